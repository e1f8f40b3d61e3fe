#ifndef QD_QDUICOLORTABLE_H
#define QD_QDUICOLORTABLE_H

#include <map>
#include <string>

#include "qdcolor4.h"
#include "qderror.h"
#include "qdinitparam.h"
#include "qdsingleton.h"
#include "qduicolor.h"

// The named colours of the skins ("colors.xml" of every skin layer) with the
// user's own colours laid over them. Handles given out refer to the entries,
// so later changes show through.
class QDUIColorTable : public QDSingleton<QDUIColorTable>
{
    QDSINGLETON_EMPTY_CTOR(QDUIColorTable);
    QD_LOG_CLASS(QDUIColorTable);

public:
    using string_color_map_t = std::map<std::string, QDUIColor>;

    struct ColorParams : public QDInitParam::ChoiceBlock<ColorParams>
    {
        Alternative<QDColor4> value{"value"};
        Alternative<std::string> reference{"reference"};
    };

    struct ColorEntryParams : public QDInitParam::Block<ColorEntryParams>
    {
        Mandatory<std::string> name{"name"};
        Mandatory<ColorParams> color{""};
    };

    struct Params : public QDInitParam::Block<Params>
    {
        Multiple<ColorEntryParams> color_entries{"color"};
    };

    // The entry of that name (user colours first), or a fixed default.
    QDUIColor getColor(const std::string& name, const QDColor4& default_color = QDColor4::magenta) const;
    bool isDefault(const std::string& name) const;

    // Sets the colour in the user table and in the palette.
    void setColor(const std::string& name, const QDColor4& color);

    // Loads every skin's colour file, then the user's; true when a skin file loaded.
    bool loadFromSettings();
    // Writes the user table to the user's colour file through a temporary
    // file, so a failed write leaves the old file whole. True on success.
    bool saveUserSettings() const;

    // Makes every entry magenta; entries are never removed, as handles point at them.
    void clear();

    bool loadFromFilename(const std::string& filename, string_color_map_t& table);
    void insertFromParams(const Params& params, string_color_map_t& table);

private:
    void setColor(const std::string& name, const QDColor4& color, string_color_map_t& table);

    string_color_map_t mLoadedColors;
    string_color_map_t mUserSetColors;
};

#endif
