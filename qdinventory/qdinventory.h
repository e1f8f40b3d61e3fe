/*
 * Declares the reference-counted records of an inventory tree: a common base with ids, name and
 * date, and two kinds derived from it, items and folders. A record refers to its parent by id, not
 * by pointer, so the tree is whatever the parent ids say. Items and folders each convert to and
 * from legacy text, message blocks and QDSD, and a new persistent field has to be considered in
 * each of these forms. Many getters are virtual so that a subclass can answer differently from the
 * stored fields, while most setters write the fields directly.
 */
#ifndef QD_QDINVENTORY_H
#define QD_QDINVENTORY_H

#include "qdassettype.h"
#include "qdfoldertype.h"
#include "qdinventorytype.h"
#include "qdpermissions.h"
#include "qdpointer.h"
#include "qdrefcount.h"
#include "qdsaleinfo.h"
#include "qdsd.h"
#include "qduuid.h"

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

// A forward declaration is enough here because the message system is used through pointers alone,
// which spares includers its header.
class QDMessageSystem;

// These labels are std::string objects defined in another translation unit. C++ does not fix the
// order of dynamic initialisation between units, so a static initialiser elsewhere must not read
// them.
extern const std::string INV_ITEM_ID_LABEL;
extern const std::string INV_FOLDER_ID_LABEL;
extern const std::string INV_FOLDER_ID_LABEL_WS;
extern const std::string INV_PARENT_ID_LABEL;
extern const std::string INV_THUMBNAIL_LABEL;
extern const std::string INV_THUMBNAIL_ID_LABEL;
extern const std::string INV_ASSET_TYPE_LABEL;
extern const std::string INV_ASSET_TYPE_LABEL_WS;
extern const std::string INV_PREFERRED_TYPE_LABEL;
extern const std::string INV_INVENTORY_TYPE_LABEL;
extern const std::string INV_NAME_LABEL;
extern const std::string INV_DESC_LABEL;
extern const std::string INV_PERMISSIONS_LABEL;
extern const std::string INV_SHADOW_ID_LABEL;
extern const std::string INV_ASSET_ID_LABEL;
extern const std::string INV_LINKED_ID_LABEL;
extern const std::string INV_SALE_INFO_LABEL;
extern const std::string INV_FLAGS_LABEL;
extern const std::string INV_CREATION_DATE_LABEL;

// What every inventory entry has: ids, thumbnail, asset type, name and date.
class QDInventoryObject : public QDRefCount
{
public:
    using object_list_t = std::vector<QDPointer<QDInventoryObject>>;

    QDInventoryObject();
    QDInventoryObject(const QDUUID& uuid, const QDUUID& parent_uuid, QDAssetType::EType type,
                      const std::string& name);
    ~QDInventoryObject() override;

    void copyObject(const QDInventoryObject* other);

    // Printable ASCII only, no vertical bars, trimmed, at most 63 bytes.
    static void correctInventoryName(std::string& name);
    // Control bytes other than the line feed and bytes 128 to 255 become
    // spaces.
    static void cleanText(std::string& text);

    // Virtual, so code that holds a QDInventoryObject gets the subclass's answer. In this base
    // class the linked id is simply the record's own id; items override that one.
    virtual const QDUUID& getUUID() const { return mUUID; }
    virtual const QDUUID& getLinkedUUID() const { return mUUID; }
    virtual const QDUUID& getThumbnailUUID() const { return mThumbnailUUID; }
    virtual const std::string& getName() const { return mName; }
    virtual QDAssetType::EType getType() const { return mType; }
    virtual std::int64_t getCreationDate() const { return mCreationDate; }
    virtual void rename(const std::string& new_name);
    virtual void setThumbnailUUID(const QDUUID& thumbnail_uuid) { mThumbnailUUID = thumbnail_uuid; }
    virtual void setCreationDate(std::int64_t creation_date_utc) { mCreationDate = creation_date_utc; }
    virtual bool importLegacyStream(std::istream& input_stream);
    // A default argument is taken from the static type of the caller's expression, not from the
    // override that runs. The overrides in items and folders therefore repeat the same default,
    // and the three must be changed together.
    virtual bool exportLegacyStream(std::ostream& output_stream, bool include_asset_key = true) const;
    virtual void updateParentOnServer(bool restamp_children) const;
    virtual void updateServer(bool is_new) const;

    const QDUUID& getParentUUID() const { return mParentUUID; }
    // Not virtual: it reads the stored type even where a subclass overrides getType(), so the two
    // may differ for the same object.
    QDAssetType::EType getActualType() const { return mType; }
    bool getIsLinkType() const;

    void setUUID(const QDUUID& new_uuid) { mUUID = new_uuid; }
    // Changes the field in this object and nothing else. Telling the server is a separate step,
    // for which updateParentOnServer() exists.
    void setParent(const QDUUID& new_parent) { mParentUUID = new_parent; }
    void setType(QDAssetType::EType type) { mType = type; }

protected:
    QDUUID mUUID;
    QDUUID mParentUUID;
    QDUUID mThumbnailUUID;
    QDAssetType::EType mType = QDAssetType::AT_NONE;
    std::string mName;
    std::int64_t mCreationDate = 0;
};

// An inventory item: permissions, asset, description, sale info, inventory
// type and flags.
class QDInventoryItem : public QDInventoryObject
{
public:
    using item_array_t = std::vector<QDPointer<QDInventoryItem>>;

    QDInventoryItem();
    // The date arrives here as 32 bits, while the field and setCreationDate() hold 64, so a date
    // outside the 32-bit range has to be set after construction.
    QDInventoryItem(const QDUUID& uuid, const QDUUID& parent_uuid, const QDPermissions& permissions,
                    const QDUUID& asset_uuid, QDAssetType::EType type, QDInventoryType::EType inv_type,
                    const std::string& name, const std::string& desc, const QDSaleInfo& sale_info,
                    std::uint32_t flags, std::int32_t creation_date_utc);
    // Takes a pointer, so it is not the C++ copy constructor. Being explicit, it keeps a plain
    // item pointer from turning into a new item by implicit conversion.
    explicit QDInventoryItem(const QDInventoryItem* other);

    virtual void copyItem(const QDInventoryItem* other);

    const QDUUID& getLinkedUUID() const override;
    std::int64_t getCreationDate() const override { return mCreationDate; }
    bool importLegacyStream(std::istream& input_stream) override;
    bool exportLegacyStream(std::ostream& output_stream, bool include_asset_key = true) const override;

    virtual const QDPermissions& getPermissions() const { return mPermissions; }
    // The creator is not a field of the item: it lives in mPermissions. Replacing the permissions
    // as a whole can therefore change the creator too, and setCreator() edits the permissions.
    virtual const QDUUID& getCreatorUUID() const { return mPermissions.getCreator(); }
    virtual const QDUUID& getAssetUUID() const { return mAssetUUID; }
    virtual const std::string& getDescription() const { return mDescription; }
    virtual const std::string& getActualDescription() const { return mDescription; }
    virtual const QDSaleInfo& getSaleInfo() const { return mSaleInfo; }
    virtual QDInventoryType::EType getInventoryType() const { return mInventoryType; }
    virtual std::uint32_t getFlags() const { return mFlags; }
    virtual std::uint32_t getCRC32() const;
    virtual void packMessage(QDMessageSystem* msg) const;
    // False when the received CRC does not match the record read.
    virtual bool unpackMessage(QDMessageSystem* msg, const char* block, int block_num = 0);

    void setCreator(const QDUUID& creator) { mPermissions.setCreator(creator); }
    void setDescription(const std::string& new_desc);
    void setPermissions(const QDPermissions& perm);
    void setAssetUUID(const QDUUID& asset_id) { mAssetUUID = asset_id; }
    void setSaleInfo(const QDSaleInfo& sale_info) { mSaleInfo = sale_info; }
    void setInventoryType(QDInventoryType::EType inv_type) { mInventoryType = inv_type; }
    void setFlags(std::uint32_t flags) { mFlags = flags; }

    QDSD asQDSD() const;
    void asQDSD(QDSD& sd) const;
    bool fromQDSD(const QDSD& sd, bool is_new = true);

    // Whether the writers may show the asset id rather than its shadow.
    bool isAssetShownOpenly() const;

protected:
    // A sale block that carried the next owner's mask hands it to the
    // permissions.
    void applySalePermMask(std::uint32_t perm_mask);
    // A missing or unfitting inventory type becomes the asset type's default.
    void checkInventoryType();

    QDPermissions mPermissions;
    QDUUID mAssetUUID;
    std::string mDescription;
    QDSaleInfo mSaleInfo;
    // Kept beside mType because the asset type alone does not settle it: IT_TEXTURE (0) and
    // IT_SNAPSHOT (15) both hold a texture asset. The initial IT_NONE (-1) has no row in the type
    // dictionary, so it matches no asset type except links.
    QDInventoryType::EType mInventoryType = QDInventoryType::IT_NONE;
    std::uint32_t mFlags = 0;
};

// An inventory folder and its preferred (system) type.
class QDInventoryCategory : public QDInventoryObject
{
public:
    using cat_array_t = std::vector<QDPointer<QDInventoryCategory>>;

    QDInventoryCategory();
    // Takes no asset type. The preferred type is a QDFolderType kept in its own field, separate
    // from the asset type in the inherited mType.
    QDInventoryCategory(const QDUUID& uuid, const QDUUID& parent_uuid, QDFolderType::EType preferred_type,
                        const std::string& name);
    explicit QDInventoryCategory(const QDInventoryCategory* other);

    void copyCategory(const QDInventoryCategory* other);

    bool importLegacyStream(std::istream& input_stream) override;
    bool exportLegacyStream(std::ostream& output_stream, bool include_asset_key = true) const override;

    QDFolderType::EType getPreferredType() const { return mPreferredType; }
    void setPreferredType(QDFolderType::EType type) { mPreferredType = type; }

    virtual void packMessage(QDMessageSystem* msg) const;
    // Unlike the item version this returns nothing, so a caller has no result to check after
    // reading a folder block.
    virtual void unpackMessage(QDMessageSystem* msg, const char* block, int block_num = 0);

    // Folder updates sent to the server.
    QDSD asQDSD() const;
    // Folder creation through the inventory web API.
    QDSD asAISQDSD() const;
    bool fromQDSD(const QDSD& sd);
    // The inventory cache record.
    bool exportQDSD(QDSD& sd) const;
    // Counterpart of exportQDSD(), the cache form. Records in the server form go through
    // fromQDSD() instead.
    bool importQDSD(const QDSD& sd);

protected:
    QDFolderType::EType mPreferredType = QDFolderType::FT_NONE;
};

#endif
