#ifndef QD_QDSETTINGSTYPE_H
#define QD_QDSETTINGSTYPE_H

#include "qdinventorytype.h"
#include "qdsingleton.h"
#include "qdtranslationbridge.h"

#include <cstdint>
#include <string>

// The kind of environment settings an inventory item holds: kept in the low
// byte of the item's flags.
class QDSettingsType : public QDParamSingleton<QDSettingsType>
{
    QDSINGLETON_C11(QDSettingsType);
    explicit QDSettingsType(QDTranslationBridge::ptr_t bridge);

public:
    enum type_e : int
    {
        ST_SKY = 0,
        ST_WATER = 1,
        ST_DAYCYCLE = 2,
        ST_INVALID = 255,
        ST_NONE = -1
    };

    static type_e fromInventoryFlags(std::uint32_t flags);
    // Kinds without a row answer with the values of ST_INVALID.
    static QDInventoryType::EIconName getIconName(type_e type);
    static std::string getDefaultName(type_e type);

    // The text the bridge gives for a key, or the key itself when the bridge
    // has nothing.
    std::string translate(const std::string& key) const;

private:
    QDTranslationBridge::ptr_t mTranslationBridge;
};

#endif
