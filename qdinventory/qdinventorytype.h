#ifndef QD_QDINVENTORYTYPE_H
#define QD_QDINVENTORYTYPE_H

#include "qdassettype.h"

#include <string>

// How an inventory item presents itself, beside the asset type of its asset.
class QDInventoryType
{
public:
    enum EType : int
    {
        IT_TEXTURE = 0,
        IT_SOUND = 1,
        IT_CALLINGCARD = 2,
        IT_LANDMARK = 3,
        IT_OBJECT = 6,
        IT_NOTECARD = 7,
        IT_CATEGORY = 8,
        IT_ROOT_CATEGORY = 9,
        IT_QSC = 10,
        IT_SNAPSHOT = 15,
        IT_ATTACHMENT = 17,
        IT_WEARABLE = 18,
        IT_ANIMATION = 19,
        IT_GESTURE = 20,
        IT_MESH = 22,
        IT_WIDGET = 23,
        IT_PERSON = 24,
        IT_SETTINGS = 25,
        IT_UNKNOWN = 255,
        IT_NONE = -1
    };

    enum EIconName : int
    {
        ICONNAME_SETTINGS = 35,
        ICONNAME_SETTINGS_SKY = 36,
        ICONNAME_SETTINGS_WATER = 37,
        ICONNAME_SETTINGS_DAY = 38
    };

    // The type name; the empty string for a type without a row.
    static const std::string& lookup(EType type);
    // The type whose name equals the text exactly; IT_NONE when none does.
    static EType lookup(const std::string& name);
    static const std::string& lookupHumanReadable(EType type);

    // IT_UNKNOWN for asset types outside 0 to 56.
    static EType defaultForAssetType(QDAssetType::EType asset_type);

    // Calling cards and landmarks always carry full permissions.
    static bool cannotRestrictPermissions(EType type);
};

// Whether an item of the inventory type may hold an asset of the asset type.
// Link assets fit every inventory type.
bool inventory_and_asset_types_match(QDInventoryType::EType inventory_type, QDAssetType::EType asset_type);

#endif
