/*
 * Answers which icon and default name go with a settings kind, from a table with one row per kind.
 * The static getters take a kind, find its row in the dictionary singleton and copy one field out.
 * Filling the table calls translate() on the QDSettingsType singleton, so that singleton must
 * exist before initSingleton() runs.
 */
#include "qdsettingstype.h"

#include "qddictionary.h"

namespace
{

struct SettingsEntry : public QDDictionaryEntry
{
    SettingsEntry(const std::string& type_name, const std::string& default_name, QDInventoryType::EIconName icon)
        : QDDictionaryEntry(type_name), mDisplayName(QDSettingsType::getInstance()->translate(type_name)),
          mDefaultNewName(default_name), mIconName(icon)
    {
    }

    const std::string mDisplayName;
    const std::string mDefaultNewName;
    const QDInventoryType::EIconName mIconName;
};

} // namespace

class QDSettingsDictionary : public QDSingleton<QDSettingsDictionary>,
                             public QDDictionary<QDSettingsType::type_e, SettingsEntry>
{
    QDSINGLETON_EMPTY_CTOR(QDSettingsDictionary);

    void initSingleton() override;

public:
    const SettingsEntry* lookupOrInvalid(QDSettingsType::type_e type) const
    {
        // A kind without a row falls back to the ST_INVALID row. That row has to stay in
        // initSingleton(), because the getters dereference the result without a null check.
        const SettingsEntry* entry = lookup(type);
        return entry ? entry : lookup(QDSettingsType::ST_INVALID);
    }
};

void QDSettingsDictionary::initSingleton()
{
    addEntry(QDSettingsType::ST_SKY, new SettingsEntry("sky", "New Sky", QDInventoryType::ICONNAME_SETTINGS_SKY));
    addEntry(QDSettingsType::ST_WATER,
             new SettingsEntry("water", "New Water", QDInventoryType::ICONNAME_SETTINGS_WATER));
    addEntry(QDSettingsType::ST_DAYCYCLE, new SettingsEntry("day", "New Day", QDInventoryType::ICONNAME_SETTINGS_DAY));
    addEntry(QDSettingsType::ST_NONE, new SettingsEntry("none", "New Settings", QDInventoryType::ICONNAME_SETTINGS));
    addEntry(QDSettingsType::ST_INVALID,
             new SettingsEntry("invalid", "New Settings", QDInventoryType::ICONNAME_SETTINGS));
}

QDSettingsType::QDSettingsType(QDTranslationBridge::ptr_t bridge) : mTranslationBridge(std::move(bridge))
{
}

std::string QDSettingsType::translate(const std::string& key) const
{
    if (mTranslationBridge)
    {
        // An empty text counts as not found, so a caller gets the key back instead of a blank
        // label.
        std::string text = mTranslationBridge->getString(key);
        if (!text.empty())
        {
            return text;
        }
    }
    return key;
}

QDSettingsType::type_e QDSettingsType::fromInventoryFlags(std::uint32_t flags)
{
    // Flags of 0x0102 give 2, ST_DAYCYCLE. A low byte of 0xFF gives 255, ST_INVALID; the mask
    // leaves no negative value, so ST_NONE cannot come out of here.
    return type_e(flags & 0xFF);
}

QDInventoryType::EIconName QDSettingsType::getIconName(type_e type)
{
    return QDSettingsDictionary::getInstance()->lookupOrInvalid(type)->mIconName;
}

std::string QDSettingsType::getDefaultName(type_e type)
{
    return QDSettingsDictionary::getInstance()->lookupOrInvalid(type)->mDefaultNewName;
}
