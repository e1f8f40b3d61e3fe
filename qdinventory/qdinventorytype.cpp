/*
 * Holds the fixed knowledge about inventory types: their names, the asset types each may hold, and
 * the type an asset gets by default. Two separate tables serve this. The dictionary, filled once
 * in its constructor, answers the name lookups and the match check, while a plain array indexed by
 * asset type answers the default. A new type usually needs an entry in both, since neither is
 * derived from the other.
 */
#include "qdinventorytype.h"

#include "qddictionary.h"
#include "qdsingleton.h"

#include <initializer_list>
#include <vector>

namespace
{

// The name lookups return references, so their fallback has to outlive the call; returning a
// temporary string would leave the caller with a dangling reference.
const std::string sEmptyString;

// One dictionary row. The type name goes to the base class as mName, and mAssetTypes lists what an
// item of this type may hold; an empty list admits nothing but links.
struct InventoryEntry : public QDDictionaryEntry
{
    InventoryEntry(const std::string& type_name, const std::string& human_name,
                   std::initializer_list<QDAssetType::EType> asset_types)
        : QDDictionaryEntry(type_name), mHumanName(human_name), mAssetTypes(asset_types)
    {
    }

    const std::string mHumanName;
    const std::vector<QDAssetType::EType> mAssetTypes;
};

using AT = QDAssetType;
using IT = QDInventoryType;

// The highest valid index, not the number of rows, hence the + 1 in the array size and the > in
// the range check.
constexpr int MAX_DEFAULT_ASSET = 56;

// Indexed by asset type and yielding an inventory type. Position is the key, so a row inserted in
// the middle shifts those after it. If the size grows without enough initialisers, the remaining
// rows become zero, which is IT_TEXTURE rather than IT_NONE.
const QDInventoryType::EType DEFAULT_ASSET_FOR_INV_TYPE[MAX_DEFAULT_ASSET + 1] = {
    IT::IT_TEXTURE,     // 0 texture
    IT::IT_SOUND,       // 1 sound
    IT::IT_CALLINGCARD, // 2 calling card
    IT::IT_LANDMARK,    // 3 landmark
    IT::IT_QSC,         // 4 script
    IT::IT_WEARABLE,    // 5 clothing
    IT::IT_OBJECT,      // 6 object
    IT::IT_NOTECARD,    // 7 notecard
    IT::IT_CATEGORY,    // 8 category
    IT::IT_NONE,        // 9
    IT::IT_QSC,         // 10 script text
    IT::IT_QSC,         // 11 script bytecode
    IT::IT_TEXTURE,     // 12 uncompressed texture
    IT::IT_WEARABLE,    // 13 body part
    IT::IT_CATEGORY,    // 14
    IT::IT_CATEGORY,    // 15
    IT::IT_CATEGORY,    // 16
    IT::IT_SOUND,       // 17 wave sound
    IT::IT_NONE,        // 18
    IT::IT_NONE,        // 19
    IT::IT_ANIMATION,   // 20 animation
    IT::IT_GESTURE,     // 21 gesture
    IT::IT_NONE,        IT::IT_NONE, IT::IT_NONE, IT::IT_NONE, IT::IT_NONE, IT::IT_NONE, // 22-27
    IT::IT_NONE,        IT::IT_NONE, IT::IT_NONE, IT::IT_NONE, IT::IT_NONE, IT::IT_NONE, // 28-33
    IT::IT_NONE,        IT::IT_NONE, IT::IT_NONE, IT::IT_NONE, IT::IT_NONE, IT::IT_NONE, // 34-39
    IT::IT_WIDGET,      // 40 widget
    IT::IT_NONE,        IT::IT_NONE, IT::IT_NONE, IT::IT_NONE, // 41-44
    IT::IT_PERSON,      // 45 person
    IT::IT_NONE,        IT::IT_NONE, IT::IT_NONE, // 46-48
    IT::IT_MESH,        // 49 mesh
    IT::IT_NONE,        IT::IT_NONE, IT::IT_NONE, IT::IT_NONE, IT::IT_NONE, IT::IT_NONE, // 50-55
    IT::IT_SETTINGS,    // 56 settings
};

} // namespace

class QDInventoryDictionary : public QDSingleton<QDInventoryDictionary>,
                              public QDDictionary<QDInventoryType::EType, InventoryEntry>
{
    QDSINGLETON(QDInventoryDictionary);
};

// IT_UNKNOWN and IT_NONE get no row, which is why the lookups have to handle a null entry.
QDInventoryDictionary::QDInventoryDictionary()
{
    addEntry(IT::IT_TEXTURE, new InventoryEntry("texture", "texture", {AT::AT_TEXTURE}));
    addEntry(IT::IT_SOUND, new InventoryEntry("sound", "sound", {AT::AT_SOUND}));
    addEntry(IT::IT_CALLINGCARD, new InventoryEntry("callcard", "calling card", {AT::AT_CALLINGCARD}));
    addEntry(IT::IT_LANDMARK, new InventoryEntry("landmark", "landmark", {AT::AT_LANDMARK}));
    addEntry(IT::IT_OBJECT, new InventoryEntry("object", "object", {AT::AT_OBJECT}));
    addEntry(IT::IT_NOTECARD, new InventoryEntry("notecard", "note card", {AT::AT_NOTECARD}));
    addEntry(IT::IT_CATEGORY, new InventoryEntry("category", "folder", {}));
    addEntry(IT::IT_ROOT_CATEGORY, new InventoryEntry("root", "root", {}));
    addEntry(IT::IT_QSC, new InventoryEntry("script", "script", {AT::AT_QSC_TEXT, AT::AT_QSC_BYTECODE}));
    // Shares its asset type with IT_TEXTURE, as IT_ATTACHMENT does with IT_OBJECT. The default
    // table names neither snapshot nor attachment, so these two must be set explicitly.
    addEntry(IT::IT_SNAPSHOT, new InventoryEntry("snapshot", "snapshot", {AT::AT_TEXTURE}));
    addEntry(IT::IT_ATTACHMENT, new InventoryEntry("attach", "attachment", {AT::AT_OBJECT}));
    addEntry(IT::IT_WEARABLE, new InventoryEntry("wearable", "wearable", {AT::AT_CLOTHING, AT::AT_BODYPART}));
    addEntry(IT::IT_ANIMATION, new InventoryEntry("animation", "animation", {AT::AT_ANIMATION}));
    addEntry(IT::IT_GESTURE, new InventoryEntry("gesture", "gesture", {AT::AT_GESTURE}));
    addEntry(IT::IT_MESH, new InventoryEntry("mesh", "mesh", {AT::AT_MESH}));
    addEntry(IT::IT_WIDGET, new InventoryEntry("widget", "widget", {AT::AT_WIDGET}));
    addEntry(IT::IT_PERSON, new InventoryEntry("person", "person", {AT::AT_PERSON}));
    addEntry(IT::IT_SETTINGS, new InventoryEntry("settings", "settings", {AT::AT_SETTINGS}));
}

const std::string& QDInventoryType::lookup(EType type)
{
    const InventoryEntry* entry = QDInventoryDictionary::getInstance()->lookup(type);
    return entry ? entry->mName : sEmptyString;
}

QDInventoryType::EType QDInventoryType::lookup(const std::string& name)
{
    return QDInventoryDictionary::getInstance()->lookup(name);
}

const std::string& QDInventoryType::lookupHumanReadable(EType type)
{
    const InventoryEntry* entry = QDInventoryDictionary::getInstance()->lookup(type);
    return entry ? entry->mHumanName : sEmptyString;
}

QDInventoryType::EType QDInventoryType::defaultForAssetType(QDAssetType::EType asset_type)
{
    // The cast folds both range checks into one: -1 becomes 4294967295, which is above 56 and
    // gives IT_UNKNOWN. Gaps inside the range, such as 9, give IT_NONE instead, while 13 gives
    // IT_WEARABLE.
    const unsigned int index = static_cast<unsigned int>(asset_type);
    if (index > unsigned(MAX_DEFAULT_ASSET))
    {
        return IT_UNKNOWN;
    }
    return DEFAULT_ASSET_FOR_INV_TYPE[index];
}

bool QDInventoryType::cannotRestrictPermissions(EType type)
{
    return type == IT_CALLINGCARD || type == IT_LANDMARK;
}

bool inventory_and_asset_types_match(QDInventoryType::EType inventory_type, QDAssetType::EType asset_type)
{
    // Tested before the dictionary, so a link passes even with an inventory type that has no row.
    if (QDAssetType::lookupIsLinkType(asset_type))
    {
        return true;
    }
    const InventoryEntry* entry = QDInventoryDictionary::getInstance()->lookup(inventory_type);
    if (!entry)
    {
        return false;
    }
    for (QDAssetType::EType admitted : entry->mAssetTypes)
    {
        if (admitted == asset_type)
        {
            return true;
        }
    }
    // Reached when no listed type fits, for example IT_WEARABLE with a texture asset, and at once
    // for IT_CATEGORY, whose list is empty.
    return false;
}
