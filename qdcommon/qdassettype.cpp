/*
 * Answers questions about asset types from one table that holds a row for each enumerator, with
 * its text names and yes/no properties. The table is filled when the singleton dictionary is
 * constructed, and the code here only reads it after that. Apart from the link type test, lookups
 * by value go through entry_for() and give a fallback when there is no row: BADLOOKUP for text,
 * false for a property. The search by wire name has no index and walks the rows instead.
 */
#include "qdassettype.h"

#include "qddictionary.h"
#include "qdsingleton.h"

namespace
{

// One row of the table. It keeps the wire and display name pointers without copying the text, so
// the text must outlive the row, as the string literals passed below do.
struct AssetEntry : public QDDictionaryEntry
{
    AssetEntry(const char* desc_name, const char* type_name, const char* human_name, bool can_link,
               bool can_fetch, bool can_know)
        : QDDictionaryEntry(desc_name), mTypeName(type_name), mHumanName(human_name), mCanLink(can_link),
          mCanFetch(can_fetch), mCanKnow(can_know)
    {
    }

    const char* const mTypeName;
    const char* const mHumanName;
    const bool mCanLink;
    const bool mCanFetch;
    const bool mCanKnow;
};

class QDAssetDictionary : public QDSingleton<QDAssetDictionary>,
                          public QDDictionary<QDAssetType::EType, AssetEntry>
{
    QDSINGLETON(QDAssetDictionary);
};

// A value needs a row here, or its lookups fall back to BADLOOKUP and false. Wire names must be
// non-null and distinct, because the search by name compares against them directly and returns the
// first match.
QDAssetDictionary::QDAssetDictionary()
{
    using T = QDAssetType;
    addEntry(T::AT_TEXTURE, new AssetEntry("TEXTURE", "texture", "texture", true, false, true));
    addEntry(T::AT_SOUND, new AssetEntry("SOUND", "sound", "sound", true, true, true));
    addEntry(T::AT_CALLINGCARD,
             new AssetEntry("CALLINGCARD", "callcard", "calling card", true, false, false));
    addEntry(T::AT_LANDMARK, new AssetEntry("LANDMARK", "landmark", "landmark", true, true, true));
    addEntry(T::AT_SCRIPT, new AssetEntry("SCRIPT", "script", "legacy script", true, false, false));
    addEntry(T::AT_CLOTHING, new AssetEntry("CLOTHING", "clothing", "clothing", true, true, true));
    addEntry(T::AT_OBJECT, new AssetEntry("OBJECT", "object", "object", true, false, false));
    addEntry(T::AT_NOTECARD, new AssetEntry("NOTECARD", "notecard", "note card", true, false, true));
    addEntry(T::AT_CATEGORY, new AssetEntry("CATEGORY", "category", "folder", true, false, false));
    addEntry(T::AT_QSC_TEXT, new AssetEntry("QSC_TEXT", "qsctext", "qsc2 script", true, false, false));
    addEntry(T::AT_QSC_BYTECODE,
             new AssetEntry("QSC_BYTECODE", "qscbyte", "qsc bytecode", true, false, false));
    addEntry(T::AT_TEXTURE_TGA, new AssetEntry("TEXTURE_TGA", "txtr_tga", "tga texture", true, false, false));
    addEntry(T::AT_BODYPART, new AssetEntry("BODYPART", "bodypart", "body part", true, true, true));
    addEntry(T::AT_SOUND_WAV, new AssetEntry("SOUND_WAV", "snd_wav", "sound", true, false, false));
    addEntry(T::AT_IMAGE_TGA, new AssetEntry("IMAGE_TGA", "img_tga", "targa image", true, false, false));
    addEntry(T::AT_IMAGE_JPEG, new AssetEntry("IMAGE_JPEG", "jpeg", "jpeg image", true, false, false));
    addEntry(T::AT_ANIMATION, new AssetEntry("ANIMATION", "animatn", "animation", true, true, true));
    addEntry(T::AT_GESTURE, new AssetEntry("GESTURE", "gesture", "gesture", true, true, true));
    addEntry(T::AT_SIMSTATE, new AssetEntry("SIMSTATE", "simstate", "simstate", false, false, false));
    addEntry(T::AT_LINK, new AssetEntry("LINK", "link", "sym link", false, false, true));
    addEntry(T::AT_FOLDER_LINK,
             new AssetEntry("FOLDER_LINK", "link_f", "sym folder link", false, false, true));
    addEntry(T::AT_MESH, new AssetEntry("MESH", "mesh", "mesh", false, false, false));
    addEntry(T::AT_WIDGET, new AssetEntry("WIDGET", "widget", "widget", false, false, false));
    addEntry(T::AT_PERSON, new AssetEntry("PERSON", "person", "person", false, false, false));
    addEntry(T::AT_SETTINGS, new AssetEntry("SETTINGS", "settings", "settings blob", true, true, true));
    // This row and the next have no display name; lookupHumanReadable() turns their null into
    // empty text.
    addEntry(T::AT_UNKNOWN, new AssetEntry("UNKNOWN", "invalid", nullptr, false, false, false));
    addEntry(T::AT_NONE, new AssetEntry("NONE", "-1", nullptr, false, false, false));
}

// Callers must test the result for null, which they take to mean a value without a row, such as 9.
const AssetEntry* entry_for(QDAssetType::EType asset_type)
{
    return QDAssetDictionary::getInstance()->lookup(asset_type);
}

} // namespace

const std::string QDAssetType::BADLOOKUP("qdassettype_bad_lookup");

const char* QDAssetType::lookup(EType asset_type)
{
    const AssetEntry* entry = entry_for(asset_type);
    return entry ? entry->mTypeName : BADLOOKUP.c_str();
}

// Replaces a null pointer before the std::string is built, since constructing one from null is
// undefined.
QDAssetType::EType QDAssetType::lookup(const char* name)
{
    return lookup(std::string(name ? name : ""));
}

// The match is exact and case-sensitive: "callcard" gives AT_CALLINGCARD, but the display name
// "calling card" gives AT_UNKNOWN. The text "invalid" also gives AT_UNKNOWN, through that value's
// own row, so the result alone does not tell a found name from a failed search.
QDAssetType::EType QDAssetType::lookup(const std::string& type_name)
{
    const QDAssetDictionary* dict = QDAssetDictionary::getInstance();
    for (const auto& item : *dict)
    {
        if (type_name == item.second->mTypeName)
        {
            return item.first;
        }
    }
    return AT_UNKNOWN;
}

const std::string& QDAssetType::getDesc(EType asset_type)
{
    const AssetEntry* entry = entry_for(asset_type);
    return entry ? entry->mName : BADLOOKUP;
}

const char* QDAssetType::lookupHumanReadable(EType asset_type)
{
    const AssetEntry* entry = entry_for(asset_type);
    if (!entry)
    {
        return BADLOOKUP.c_str();
    }
    // Callers use the result as text, so a row without a display name gives
    // the empty text rather than a null pointer.
    return entry->mHumanName ? entry->mHumanName : "";
}

// A missing row gives false before the pointer is read.
bool QDAssetType::lookupCanLink(EType asset_type)
{
    const AssetEntry* entry = entry_for(asset_type);
    return entry && entry->mCanLink;
}

// Compares with the two link values directly, without the table. This is a separate question from
// lookupCanLink(), which is false for both of them.
bool QDAssetType::lookupIsLinkType(EType asset_type)
{
    return asset_type == AT_LINK || asset_type == AT_FOLDER_LINK;
}

bool QDAssetType::lookupIsAssetFetchByIDAllowed(EType asset_type)
{
    const AssetEntry* entry = entry_for(asset_type);
    return entry && entry->mCanFetch;
}

// Does not follow from the fetch flag: AT_TEXTURE has a knowable ID but may not be fetched by it.
bool QDAssetType::lookupIsAssetIDKnowable(EType asset_type)
{
    const AssetEntry* entry = entry_for(asset_type);
    return entry && entry->mCanKnow;
}
