#ifndef QD_QDFOLDERTYPE_H
#define QD_QDFOLDERTYPE_H

#include "qdassettype.h"

#include <string>

// The role of an inventory folder. Ordinary folders are FT_NONE; system
// folders carry the type that names their role.
class QDFolderType
{
public:
    enum EType : int
    {
        FT_TEXTURE = 0,
        FT_SOUND = 1,
        FT_CALLINGCARD = 2,
        FT_LANDMARK = 3,
        FT_CLOTHING = 5,
        FT_OBJECT = 6,
        FT_NOTECARD = 7,
        FT_ROOT_INVENTORY = 8,
        FT_QSC_TEXT = 10,
        FT_BODYPART = 13,
        FT_TRASH = 14,
        FT_SNAPSHOT_CATEGORY = 15,
        FT_LOST_AND_FOUND = 16,
        FT_ANIMATION = 20,
        FT_GESTURE = 21,
        FT_FAVORITE = 23,
        FT_ENSEMBLE_START = 26,
        FT_ENSEMBLE_END = 45,
        FT_CURRENT_OUTFIT = 46,
        FT_OUTFIT = 47,
        FT_MY_OUTFITS = 48,
        FT_MESH = 49,
        FT_INBOX = 50,
        FT_OUTBOX = 51,
        FT_BASIC_ROOT = 52,
        FT_MARKETPLACE_LISTINGS = 53,
        FT_MARKETPLACE_STOCK = 54,
        FT_MARKETPLACE_VERSION = 55,
        FT_SETTINGS = 56,
        FT_NONE = -1
    };

    // The type name; badLookup() for a type without a row.
    static const std::string& lookup(EType folder_type);
    // The type whose name equals the text exactly; FT_NONE when none does.
    static EType lookup(const std::string& type_name);

    // A type without a row counts as protected, automatic and singleton.
    static bool lookupIsProtectedType(EType folder_type);
    static bool lookupIsAutomaticType(EType folder_type);
    static bool lookupIsSingletonType(EType folder_type);
    static bool lookupIsEnsembleType(EType folder_type);

    // The folder type of the same number; warns when that number has no row.
    static EType assetTypeToFolderType(QDAssetType::EType asset_type);

    static const std::string& badLookup();
};

#endif
