/*
 * Holds one table of folder types, each with a name and three flags, and answers the static
 * queries of QDFolderType from it. The table is a singleton dictionary filled in its constructor,
 * so every row is in place before the first query reads it. When a type has no row, the flag
 * queries fall back to true and the name query to badLookup(). The ensemble test compares numbers
 * and skips the table.
 */
#include "qdfoldertype.h"

#include "qddictionary.h"
#include "qderror.h"
#include "qdsingleton.h"

namespace
{

struct FolderEntry : public QDDictionaryEntry
{
    FolderEntry(const std::string& type_name, bool is_protected, bool is_automatic, bool is_singleton)
        : QDDictionaryEntry(type_name), mIsProtected(is_protected), mIsAutomatic(is_automatic),
          mIsSingleton(is_singleton)
    {
    }

    const bool mIsProtected;
    const bool mIsAutomatic;
    const bool mIsSingleton;
};

} // namespace

class QDFolderDictionary : public QDSingleton<QDFolderDictionary>,
                           public QDDictionary<QDFolderType::EType, FolderEntry>
{
    QDSINGLETON(QDFolderDictionary);
};

QDFolderDictionary::QDFolderDictionary()
{
    struct Row
    {
        QDFolderType::EType type;
        const char* name;
        bool is_protected;
        bool is_automatic;
        bool is_singleton;
    };
    // The FT_NONE row gives ordinary folders three false flags. Without it they would get the
    // no-row answers and count as protected, automatic and singleton.
    static const Row rows[] = {
        {QDFolderType::FT_TEXTURE, "texture", true, true, true},
        {QDFolderType::FT_SOUND, "sound", true, true, true},
        {QDFolderType::FT_CALLINGCARD, "callcard", true, true, false},
        {QDFolderType::FT_LANDMARK, "landmark", true, false, false},
        {QDFolderType::FT_CLOTHING, "clothing", true, true, true},
        {QDFolderType::FT_OBJECT, "object", true, true, true},
        {QDFolderType::FT_NOTECARD, "notecard", true, true, true},
        {QDFolderType::FT_ROOT_INVENTORY, "root_inv", true, true, true},
        {QDFolderType::FT_QSC_TEXT, "qsctext", true, true, true},
        {QDFolderType::FT_BODYPART, "bodypart", true, true, true},
        {QDFolderType::FT_TRASH, "trash", true, false, true},
        {QDFolderType::FT_SNAPSHOT_CATEGORY, "snapshot", true, true, true},
        {QDFolderType::FT_LOST_AND_FOUND, "lstndfnd", true, true, true},
        {QDFolderType::FT_ANIMATION, "animatn", true, true, true},
        {QDFolderType::FT_GESTURE, "gesture", true, true, true},
        {QDFolderType::FT_FAVORITE, "favorite", true, false, true},
        {QDFolderType::FT_CURRENT_OUTFIT, "current", true, false, true},
        {QDFolderType::FT_OUTFIT, "outfit", false, false, false},
        {QDFolderType::FT_MY_OUTFITS, "my_otfts", true, false, true},
        {QDFolderType::FT_MESH, "mesh", true, false, false},
        {QDFolderType::FT_INBOX, "inbox", true, false, true},
        {QDFolderType::FT_OUTBOX, "outbox", true, false, false},
        {QDFolderType::FT_BASIC_ROOT, "basic_rt", true, false, false},
        {QDFolderType::FT_MARKETPLACE_LISTINGS, "merchant", false, false, false},
        {QDFolderType::FT_MARKETPLACE_STOCK, "stock", false, false, false},
        {QDFolderType::FT_MARKETPLACE_VERSION, "version", false, false, false},
        {QDFolderType::FT_SETTINGS, "settings", true, false, true},
        {QDFolderType::FT_NONE, "-1", false, false, false},
    };
    for (const Row& row : rows)
    {
        addEntry(row.type, new FolderEntry(row.name, row.is_protected, row.is_automatic, row.is_singleton));
    }
    // The range 26 to 45 gives twenty types, each with its own entry but all with one name. The
    // text "ensemble" therefore cannot tell which of them was meant.
    for (int type = QDFolderType::FT_ENSEMBLE_START; type <= QDFolderType::FT_ENSEMBLE_END; ++type)
    {
        addEntry(QDFolderType::EType(type), new FolderEntry("ensemble", false, false, false));
    }
}

const std::string& QDFolderType::badLookup()
{
    // The string is made on first use and never deleted, so the returned reference stays valid
    // even while other statics are destroyed at exit.
    static const std::string* sBadLookup = new std::string("qdfoldertype_bad_lookup");
    return *sBadLookup;
}

const std::string& QDFolderType::lookup(EType folder_type)
{
    const FolderEntry* entry = QDFolderDictionary::getInstance()->lookup(folder_type);
    return entry ? entry->mName : badLookup();
}

QDFolderType::EType QDFolderType::lookup(const std::string& type_name)
{
    return QDFolderDictionary::getInstance()->lookup(type_name);
}

bool QDFolderType::lookupIsProtectedType(EType folder_type)
{
    const FolderEntry* entry = QDFolderDictionary::getInstance()->lookup(folder_type);
    // The number 4, for example, has no row and so counts as protected.
    return entry ? entry->mIsProtected : true;
}

bool QDFolderType::lookupIsAutomaticType(EType folder_type)
{
    const FolderEntry* entry = QDFolderDictionary::getInstance()->lookup(folder_type);
    return entry ? entry->mIsAutomatic : true;
}

bool QDFolderType::lookupIsSingletonType(EType folder_type)
{
    const FolderEntry* entry = QDFolderDictionary::getInstance()->lookup(folder_type);
    return entry ? entry->mIsSingleton : true;
}

bool QDFolderType::lookupIsEnsembleType(EType folder_type)
{
    // Both ends belong to the range: 26 and 45 pass, 46 (FT_CURRENT_OUTFIT) does not.
    return folder_type >= FT_ENSEMBLE_START && folder_type <= FT_ENSEMBLE_END;
}

QDFolderType::EType QDFolderType::assetTypeToFolderType(QDAssetType::EType asset_type)
{
    // The number carries over unchanged, with or without a row: 0 becomes FT_TEXTURE, while 4
    // finds no row, is logged and still comes back as 4. The test compares name texts, and -1
    // passes without a warning because FT_NONE has a row.
    const EType folder_type = EType(int(asset_type));
    if (lookup(folder_type) == badLookup())
    {
        QD_LOG_WARN("Inventory") << "Converting to unknown folder type " << int(asset_type);
    }
    return folder_type;
}
