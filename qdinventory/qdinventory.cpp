/*
 * Moves inventory items and folders between memory and three outside forms: network messages,
 * legacy text blocks and structured QDSD maps. Both kinds build on QDInventoryObject, which holds
 * the ids, type, name and thumbnail and supplies the text cleaning. An item read from text or QDSD
 * first gets its fields, then a matching inventory type, and last its permission masks, which are
 * set up from that type. The text and QDSD writers of an item disguise the asset id when the base
 * permissions are not full, and the matching readers undo it.
 */
#include "qdinventory.h"

#include "qderror.h"
#include "qdformat.h"
#include "qdlegacyblock.h"
#include "qdmessageprehash.h"
#include "qdmessagesystem.h"
#include "qdsdserialize.h"
#include "qdsdutil.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <istream>
#include <ostream>
#include <sstream>

// Keys of the QDSD forms and of the metadata value. The legacy text spells its keywords in the
// code instead, and some differ: created_at here is creation_date there, and preferred_type is
// pref_type. Changing a value here makes data already written with the old key unreadable.
const std::string INV_ITEM_ID_LABEL("item_id");
const std::string INV_FOLDER_ID_LABEL("cat_id");
const std::string INV_FOLDER_ID_LABEL_WS("category_id");
const std::string INV_PARENT_ID_LABEL("parent_id");
const std::string INV_THUMBNAIL_LABEL("thumbnail");
const std::string INV_THUMBNAIL_ID_LABEL("thumbnail_id");
const std::string INV_ASSET_TYPE_LABEL("type");
const std::string INV_ASSET_TYPE_LABEL_WS("type_default");
const std::string INV_PREFERRED_TYPE_LABEL("preferred_type");
const std::string INV_INVENTORY_TYPE_LABEL("inv_type");
const std::string INV_NAME_LABEL("name");
const std::string INV_DESC_LABEL("desc");
const std::string INV_PERMISSIONS_LABEL("permissions");
const std::string INV_SHADOW_ID_LABEL("shadow_id");
const std::string INV_ASSET_ID_LABEL("asset_id");
const std::string INV_LINKED_ID_LABEL("linked_id");
const std::string INV_SALE_INFO_LABEL("sale_info");
const std::string INV_FLAGS_LABEL("flags");
const std::string INV_CREATION_DATE_LABEL("created_at");

namespace
{

// Counted in bytes and enforced in correctInventoryName, so a name set on a path that does not
// call it can be longer.
constexpr std::size_t MAX_INVENTORY_NAME_LENGTH = 63;
// One more than the width 254 in the scan formats below, which leaves room for the terminating
// zero. Change the two together.
constexpr std::size_t LINE_BUFFER_SIZE = 255;

// Key of the reversible disguise of asset ids that the holder may not see.
const unsigned char MAGIC_ID[QDUUID::UUID_BYTES] = {0x5d, 0x3a, 0x91, 0xc4, 0x27, 0xe8, 0x4b, 0x06,
                                                    0xa9, 0x7f, 0x12, 0xbe, 0x63, 0xd0, 0x8c, 0x35};

// XOR with a fixed key is its own inverse, so one function both hides and restores. A byte 0xff
// against the key byte 0x5d gives 0xa2, and 0xa2 against 0x5d gives 0xff again.
QDUUID shadow_of(const QDUUID& id)
{
    QDUUID rv;
    for (std::size_t i = 0; i < QDUUID::UUID_BYTES; ++i)
    {
        rv.mData[i] = id.mData[i] ^ MAGIC_ID[i];
    }
    return rv;
}

// The bar ends a name or description in the legacy text, so one inside the value would cut it
// short: "a|b" would read back as "a".
void bars_to_spaces(std::string& text)
{
    std::replace(text.begin(), text.end(), '|', ' ');
}

// The thumbnail of a "metadata" value: {"thumbnail": {"asset_id": id}}.
QDUUID thumbnail_from_metadata(const char* valuestr)
{
    std::istringstream stream(valuestr);
    QDSD metadata;
    // Text that does not parse, a value that is not a map and a map without the id all end in the
    // null id rather than an error.
    if (QDSDSerialize::fromNotation(metadata, stream, std::int64_t(std::strlen(valuestr))) > 0 && metadata.isMap())
    {
        const QDSD& thumbnail = metadata[INV_THUMBNAIL_LABEL];
        if (thumbnail.isMap() && thumbnail.has(INV_ASSET_ID_LABEL))
        {
            return thumbnail[INV_ASSET_ID_LABEL].asUUID();
        }
    }
    return QDUUID::null;
}

// Writes the line that thumbnail_from_metadata reads. Both callers skip it for a null thumbnail,
// so a missing line stands for none.
void write_metadata(std::ostream& output_stream, const QDUUID& thumbnail)
{
    QDSD metadata;
    metadata[INV_THUMBNAIL_LABEL] = QDSD().with(INV_ASSET_ID_LABEL, thumbnail);
    output_stream << "\t\tmetadata\t";
    QDSDSerialize::toNotation(metadata, output_stream);
    output_stream << "|\n";
}

QDUUID thumbnail_from_sd(const QDSD& sd)
{
    // The nested map takes precedence over the flat thumbnail_id. Once the thumbnail key exists,
    // the flat key is not consulted, even if the map has no asset_id.
    if (sd.has(INV_THUMBNAIL_LABEL))
    {
        const QDSD& thumbnail = sd[INV_THUMBNAIL_LABEL];
        if (thumbnail.has(INV_ASSET_ID_LABEL))
        {
            return thumbnail[INV_ASSET_ID_LABEL].asUUID();
        }
    }
    else if (sd.has(INV_THUMBNAIL_ID_LABEL))
    {
        return sd[INV_THUMBNAIL_ID_LABEL].asUUID();
    }
    return QDUUID::null;
}

// The value after a keyword and the tabs that follow it, up to the first
// vertical bar.
std::string scan_bar_value(const char* buffer)
{
    char junk[LINE_BUFFER_SIZE];
    char tabs[LINE_BUFFER_SIZE];
    char value[LINE_BUFFER_SIZE];
    value[0] = '\0';
    // Three matches are needed: keyword, at least one tab, value. The line "name", tab, "Red hat|"
    // gives "Red hat". With nothing before the bar the third match fails and the result is empty.
    // Spaces at the start of the value are kept, because the second part takes tabs alone.
    if (std::sscanf(buffer, " %254s%254[\t]%254[^|]", junk, tabs, value) < 3)
    {
        value[0] = '\0';
    }
    return value;
}

// The value after a keyword and any white space, up to the first vertical
// bar.
std::string scan_spaced_bar_value(const char* buffer)
{
    char junk[LINE_BUFFER_SIZE];
    char value[LINE_BUFFER_SIZE];
    value[0] = '\0';
    // The blank in the format eats tabs and spaces alike, so leading spaces of the value are lost
    // here, unlike in scan_bar_value.
    if (std::sscanf(buffer, " %254s %254[^|]", junk, value) < 2)
    {
        value[0] = '\0';
    }
    return value;
}

} // namespace

QDInventoryObject::QDInventoryObject() = default;

QDInventoryObject::QDInventoryObject(const QDUUID& uuid, const QDUUID& parent_uuid, QDAssetType::EType type,
                                     const std::string& name)
    : mUUID(uuid), mParentUUID(parent_uuid), mType(type), mName(name)
{
    correctInventoryName(mName);
}

QDInventoryObject::~QDInventoryObject() = default;

// The id is copied as well, so the copy stands for the same object and not for a new one.
void QDInventoryObject::copyObject(const QDInventoryObject* other)
{
    mUUID = other->mUUID;
    mParentUUID = other->mParentUUID;
    mType = other->mType;
    mName = other->mName;
    mThumbnailUUID = other->mThumbnailUUID;
}

void QDInventoryObject::cleanText(std::string& text)
{
    for (char& c : text)
    {
        // As signed char the bytes 0x80 to 0xff are negative, so they become spaces along with the
        // control characters. A two-byte UTF-8 letter turns into two spaces. Newlines stay, and
        // the length does not change.
        if (static_cast<signed char>(c) < 32 && c != '\n')
        {
            c = ' ';
        }
    }
}

// Cleaning comes before trimming because it can create new spaces at the ends: "|Hat|" becomes "
// Hat " and then "Hat". The cut to 63 bytes cannot split a multi-byte character, since cleanText
// has already replaced such bytes.
void QDInventoryObject::correctInventoryName(std::string& name)
{
    cleanText(name);
    bars_to_spaces(name);
    const auto is_space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    const auto first = std::find_if_not(name.begin(), name.end(), is_space);
    const auto last = std::find_if_not(name.rbegin(), name.rend(), is_space).base();
    // In a name of nothing but white space, first reaches the end and last the beginning. The
    // comparison catches this reversed range, which must not be passed to the string constructor,
    // and yields an empty name.
    name = first < last ? std::string(first, last) : std::string();
    if (name.size() > MAX_INVENTORY_NAME_LENGTH)
    {
        name.resize(MAX_INVENTORY_NAME_LENGTH);
    }
}

bool QDInventoryObject::getIsLinkType() const
{
    return QDAssetType::lookupIsLinkType(mType);
}

void QDInventoryObject::rename(const std::string& new_name)
{
    std::string corrected(new_name);
    correctInventoryName(corrected);
    // A name that is empty after correction is ignored, so renaming to "||" keeps the old name.
    if (!corrected.empty() && corrected != mName)
    {
        mName = corrected;
    }
}

void QDInventoryObject::updateParentOnServer(bool) const
{
    QD_LOG_WARN("Inventory") << "QDInventoryObject::updateParentOnServer() called.  Doesn't do anything.";
}

void QDInventoryObject::updateServer(bool) const
{
    QD_LOG_WARN("Inventory") << "QDInventoryObject::updateServer() called.  Doesn't do anything.";
}

// Each line of the block reaches on_line as the whole line, its keyword and its value. An unknown
// keyword is logged and skipped, and the result is true in every case, so it tells the caller
// nothing about the content.
bool QDInventoryObject::importLegacyStream(std::istream& input_stream)
{
    const auto on_line = [&](const char* buffer, const char* keyword, const char* valuestr)
    {
        if (!std::strcmp("obj_id", keyword))
        {
            mUUID.set(valuestr);
        }
        else if (!std::strcmp("parent_id", keyword))
        {
            mParentUUID.set(valuestr);
        }
        else if (!std::strcmp("type", keyword))
        {
            mType = QDAssetType::lookup(valuestr);
        }
        else if (!std::strcmp("metadata", keyword))
        {
            mThumbnailUUID = thumbnail_from_metadata(valuestr);
        }
        else if (!std::strcmp("name", keyword))
        {
            // The name is scanned from the whole line because it may hold spaces and runs up to
            // the bar.
            mName = scan_spaced_bar_value(buffer);
            correctInventoryName(mName);
        }
        else
        {
            QD_LOG_WARN("Inventory") << "unknown keyword '" << keyword
                                     << "' in QDInventoryObject::importLegacyStream() for object " << mUUID;
        }
    };
    qdReadLegacyBlock(input_stream, on_line);
    return true;
}

bool QDInventoryObject::exportLegacyStream(std::ostream& output_stream, bool) const
{
    output_stream << "\tinv_object\t0\n\t{\n";
    output_stream << "\t\tobj_id\t" << mUUID << "\n";
    output_stream << "\t\tparent_id\t" << mParentUUID << "\n";
    output_stream << "\t\ttype\t" << QDAssetType::lookup(mType) << "\n";
    output_stream << "\t\tname\t" << mName << "|\n";
    output_stream << "\t}\n";
    return true;
}

QDInventoryItem::QDInventoryItem() = default;

QDInventoryItem::QDInventoryItem(const QDUUID& uuid, const QDUUID& parent_uuid, const QDPermissions& permissions,
                                 const QDUUID& asset_uuid, QDAssetType::EType type,
                                 QDInventoryType::EType inv_type, const std::string& name, const std::string& desc,
                                 const QDSaleInfo& sale_info, std::uint32_t flags, std::int32_t creation_date_utc)
    : QDInventoryObject(uuid, parent_uuid, type, name), mPermissions(permissions), mAssetUUID(asset_uuid),
      mDescription(desc), mSaleInfo(sale_info), mInventoryType(inv_type), mFlags(flags)
{
    mCreationDate = creation_date_utc;
    cleanText(mDescription);
    bars_to_spaces(mDescription);
    // Needs mInventoryType, so it runs in the body, after the members have been initialized.
    mPermissions.initMasks(mInventoryType);
}

QDInventoryItem::QDInventoryItem(const QDInventoryItem* other) : QDInventoryItem()
{
    copyItem(other);
}

// Masks and inventory type are taken over as a pair from the other item, so initMasks is not
// called again.
void QDInventoryItem::copyItem(const QDInventoryItem* other)
{
    copyObject(other);
    mPermissions = other->mPermissions;
    mAssetUUID = other->mAssetUUID;
    mDescription = other->mDescription;
    mSaleInfo = other->mSaleInfo;
    mInventoryType = other->mInventoryType;
    mFlags = other->mFlags;
    mCreationDate = other->mCreationDate;
}

// In a link the asset field holds the id of the item or folder it points to. Other items answer
// with their own id, so callers need not ask which kind they have.
const QDUUID& QDInventoryItem::getLinkedUUID() const
{
    return QDAssetType::lookupIsLinkType(mType) ? mAssetUUID : mUUID;
}

// Unlike a name, a description is neither trimmed nor cut, and it may become empty.
void QDInventoryItem::setDescription(const std::string& new_desc)
{
    std::string desc(new_desc);
    cleanText(desc);
    bars_to_spaces(desc);
    if (desc != mDescription)
    {
        mDescription = desc;
    }
}

void QDInventoryItem::setPermissions(const QDPermissions& perm)
{
    // Assigning replaces the masks that were set up earlier, so they must be set up again for the
    // item's inventory type.
    mPermissions = perm;
    mPermissions.initMasks(mInventoryType);
}

// Adds the parts as unsigned 32-bit numbers, with overflow wrapping around. Name and description
// do not count, so a change to either leaves the sum the same. packMessage sends the sum and
// unpackMessage compares it, so a field added or dropped here changes what both ends must agree
// on.
std::uint32_t QDInventoryItem::getCRC32() const
{
    std::uint32_t crc = mUUID.getCRC32();
    crc += mParentUUID.getCRC32();
    crc += mPermissions.getCRC32();
    crc += mAssetUUID.getCRC32();
    crc += std::uint32_t(mType);
    crc += std::uint32_t(mInventoryType);
    crc += mFlags;
    crc += mSaleInfo.getCRC32();
    crc += std::uint32_t(mCreationDate);
    crc += mThumbnailUUID.getCRC32();
    return crc;
}

// All three bits must be in the base mask: copy and modify without transfer leads to a shadow id.
// A null asset id is written openly whatever the mask, because its shadow would be the key bytes
// and not look null.
bool QDInventoryItem::isAssetShownOpenly() const
{
    constexpr PermissionMask full = PERM_COPY | PERM_MODIFY | PERM_TRANSFER;
    return (mPermissions.getMaskBase() & full) == full || mAssetUUID.isNull();
}

// Turns the mask that came with the sale info into the next owner's mask. PERM_NONE stands for
// "take the owner's mask", so the permissions must have been read before this call.
void QDInventoryItem::applySalePermMask(std::uint32_t perm_mask)
{
    if (perm_mask == PERM_NONE)
    {
        perm_mask = mPermissions.getMaskOwner();
    }
    // Without the copy right the next owner always gets transfer: a mask of PERM_MODIFY alone
    // becomes modify plus transfer, while one that includes PERM_COPY stays as it is.
    if (!(perm_mask & PERM_COPY))
    {
        perm_mask |= PERM_TRANSFER;
    }
    mPermissions.setMaskNext(perm_mask);
}

// The asset type decides: a missing or mismatched inventory type is replaced by the default for
// mType. Call it after both types have been read and before initMasks, which takes the result.
void QDInventoryItem::checkInventoryType()
{
    if (mInventoryType == QDInventoryType::IT_NONE || !inventory_and_asset_types_match(mInventoryType, mType))
    {
        QD_LOG_DEBUG("Inventory") << "Resetting inventory type for " << mUUID;
        mInventoryType = QDInventoryType::defaultForAssetType(mType);
    }
}

// Both types travel as one signed byte, so their numbers must lie between -128 and 127. The
// checksum is computed from the current fields, the same ones added above it.
void QDInventoryItem::packMessage(QDMessageSystem* msg) const
{
    msg->addUUIDFast(_PREHASH_ItemID, mUUID);
    msg->addUUIDFast(_PREHASH_FolderID, mParentUUID);
    mPermissions.packMessage(msg);
    msg->addUUIDFast(_PREHASH_AssetID, mAssetUUID);
    msg->addS8Fast(_PREHASH_Type, S8(mType));
    msg->addS8Fast(_PREHASH_InvType, S8(mInventoryType));
    msg->addU32Fast(_PREHASH_Flags, mFlags);
    mSaleInfo.packMessage(msg);
    msg->addStringFast(_PREHASH_Name, mName);
    msg->addStringFast(_PREHASH_Description, mDescription);
    msg->addS32Fast(_PREHASH_CreationDate, S32(mCreationDate));
    msg->addU32Fast(_PREHASH_CRC, getCRC32());
}

// Returns whether the received checksum matches the fields just read. They are stored before the
// comparison, so after false the item already holds the received values and the old ones are gone.
bool QDInventoryItem::unpackMessage(QDMessageSystem* msg, const char* block, int block_num)
{
    msg->getUUIDFast(block, _PREHASH_ItemID, mUUID, block_num);
    msg->getUUIDFast(block, _PREHASH_FolderID, mParentUUID, block_num);
    mPermissions.unpackMessage(msg, block, block_num);
    msg->getUUIDFast(block, _PREHASH_AssetID, mAssetUUID, block_num);

    S8 type = 0;
    msg->getS8Fast(block, _PREHASH_Type, type, block_num);
    mType = QDAssetType::EType(type);
    msg->getS8Fast(block, _PREHASH_InvType, type, block_num);
    mInventoryType = QDInventoryType::EType(type);
    // Must come after the inventory type is read and before the checksum is compared, because the
    // permissions count in that sum.
    mPermissions.initMasks(mInventoryType);

    msg->getU32Fast(block, _PREHASH_Flags, mFlags, block_num);
    mSaleInfo.unpackMultiMessage(msg, block, block_num);

    msg->getStringFast(block, _PREHASH_Name, mName, block_num);
    // Cleaning the text cannot cause a mismatch below, since the checksum leaves out name and
    // description.
    cleanText(mName);
    msg->getStringFast(block, _PREHASH_Description, mDescription, block_num);
    cleanText(mDescription);

    S32 date = 0;
    msg->getS32Fast(block, _PREHASH_CreationDate, date, block_num);
    mCreationDate = date;

    U32 crc = 0;
    msg->getU32Fast(block, _PREHASH_CRC, crc, block_num);
    return crc == getCRC32();
}

bool QDInventoryItem::importLegacyStream(std::istream& input_stream)
{
    // These two are cleared so that a block without their lines does not keep values from earlier
    // use. The other fields keep what they had when their line is missing.
    mInventoryType = QDInventoryType::IT_NONE;
    mAssetUUID.setNull();

    const auto on_line = [&](const char* buffer, const char* keyword, const char* valuestr)
    {
        if (!std::strcmp("item_id", keyword))
        {
            mUUID.set(valuestr);
        }
        else if (!std::strcmp("parent_id", keyword))
        {
            mParentUUID.set(valuestr);
        }
        else if (!std::strcmp("permissions", keyword))
        {
            // A nested block is read from the same stream, so the outer loop goes on from where
            // that reader stops. The same holds for sale_info.
            mPermissions.importLegacyStream(input_stream);
        }
        else if (!std::strcmp("sale_info", keyword))
        {
            int has_perm_mask = 0;
            std::uint32_t perm_mask = 0;
            mSaleInfo.importLegacyStream(input_stream, has_perm_mask, perm_mask);
            if (has_perm_mask)
            {
                // Sets the next owner's mask inside mPermissions, so the permissions block has to
                // come before sale_info, as exportLegacyStream writes them. A later one would be
                // read over this result.
                applySalePermMask(perm_mask);
            }
        }
        else if (!std::strcmp("shadow_id", keyword))
        {
            // Shadow and plain id end up in the same field, and if a block held both, the later
            // line would win.
            QDUUID shadow;
            shadow.set(valuestr);
            mAssetUUID = shadow_of(shadow);
        }
        else if (!std::strcmp("asset_id", keyword))
        {
            mAssetUUID.set(valuestr);
        }
        else if (!std::strcmp("type", keyword))
        {
            mType = QDAssetType::lookup(valuestr);
        }
        else if (!std::strcmp("metadata", keyword))
        {
            mThumbnailUUID = thumbnail_from_metadata(valuestr);
        }
        else if (!std::strcmp("inv_type", keyword))
        {
            mInventoryType = QDInventoryType::lookup(std::string(valuestr));
        }
        else if (!std::strcmp("flags", keyword))
        {
            // Hexadecimal without a prefix, so "00000100" gives 256. Text that is not a number
            // leaves 0.
            unsigned int flags = 0;
            std::sscanf(valuestr, "%x", &flags);
            mFlags = flags;
        }
        else if (!std::strcmp("name", keyword))
        {
            // This path does not call correctInventoryName, so spaces at the ends of the name
            // survive.
            mName = scan_bar_value(buffer);
            cleanText(mName);
            bars_to_spaces(mName);
        }
        else if (!std::strcmp("desc", keyword))
        {
            mDescription = scan_bar_value(buffer);
            cleanText(mDescription);
        }
        else if (!std::strcmp("creation_date", keyword))
        {
            int date = 0;
            std::sscanf(valuestr, "%d", &date);
            mCreationDate = date;
        }
        else
        {
            QD_LOG_WARN("Inventory") << "unknown keyword '" << keyword << "' in inventory import of item " << mUUID;
        }
    };
    qdReadLegacyBlock(input_stream, on_line);
    // Waits until the whole block is read, since type and inv_type may come in either order. The
    // masks follow because they are set up from the corrected inventory type.
    checkInventoryType();
    mPermissions.initMasks(mInventoryType);
    return true;
}

bool QDInventoryItem::exportLegacyStream(std::ostream& output_stream, bool include_asset_key) const
{
    output_stream << "\tinv_item\t0\n\t{\n";
    output_stream << "\t\titem_id\t" << mUUID << "\n";
    output_stream << "\t\tparent_id\t" << mParentUUID << "\n";
    mPermissions.exportLegacyStream(output_stream);
    if (mThumbnailUUID.notNull())
    {
        write_metadata(output_stream, mThumbnailUUID);
    }
    // Exactly one of three lines is written: a null asset_id when the caller wants no key, the
    // plain id when it may be shown, or else the shadow. After the first choice the id cannot be
    // recovered from the text.
    if (!include_asset_key)
    {
        output_stream << "\t\tasset_id\t" << QDUUID::null << "\n";
    }
    else if (isAssetShownOpenly())
    {
        output_stream << "\t\tasset_id\t" << mAssetUUID << "\n";
    }
    else
    {
        output_stream << "\t\tshadow_id\t" << shadow_of(mAssetUUID) << "\n";
    }
    output_stream << "\t\ttype\t" << QDAssetType::lookup(mType) << "\n";
    const std::string& inv_type_name = QDInventoryType::lookup(mInventoryType);
    // Without a name the line is left out. The reader then starts from IT_NONE and derives the
    // type from the asset type.
    if (!inv_type_name.empty())
    {
        output_stream << "\t\tinv_type\t" << inv_type_name << "\n";
    }
    // Eight hexadecimal digits with leading zeros, so 256 is written as 00000100, which the reader
    // scans back with %x.
    output_stream << qdformat("\t\tflags\t%08x\n", mFlags);
    mSaleInfo.exportLegacyStream(output_stream);
    output_stream << "\t\tname\t" << mName << "|\n";
    output_stream << "\t\tdesc\t" << mDescription << "|\n";
    output_stream << "\t\tcreation_date\t" << mCreationDate << "\n";
    output_stream << "\t}\n";
    return true;
}

QDSD QDInventoryItem::asQDSD() const
{
    QDSD sd;
    asQDSD(sd);
    return sd;
}

// Adds its keys to the given map and leaves its other entries in place. There is no switch to
// leave out the asset id as in exportLegacyStream: the map gets either the plain id or its shadow.
void QDInventoryItem::asQDSD(QDSD& sd) const
{
    sd[INV_ITEM_ID_LABEL] = mUUID;
    sd[INV_PARENT_ID_LABEL] = mParentUUID;
    sd[INV_PERMISSIONS_LABEL] = qd_create_sd_from_permissions(mPermissions);
    if (mThumbnailUUID.notNull())
    {
        sd[INV_THUMBNAIL_LABEL] = QDSD().with(INV_ASSET_ID_LABEL, mThumbnailUUID);
    }
    if (isAssetShownOpenly())
    {
        sd[INV_ASSET_ID_LABEL] = mAssetUUID;
    }
    else
    {
        sd[INV_SHADOW_ID_LABEL] = shadow_of(mAssetUUID);
    }
    sd[INV_ASSET_TYPE_LABEL] = QDAssetType::lookup(mType);
    const std::string& inv_type_name = QDInventoryType::lookup(mInventoryType);
    if (!inv_type_name.empty())
    {
        sd[INV_INVENTORY_TYPE_LABEL] = inv_type_name;
    }
    else
    {
        // A type without a name is written as its number instead of being dropped. fromQDSD tells
        // the two cases apart by the kind of value.
        sd[INV_INVENTORY_TYPE_LABEL] = QDSD::Integer(mInventoryType);
    }
    sd[INV_FLAGS_LABEL] = qd_sd_from_U32(mFlags);
    sd[INV_SALE_INFO_LABEL] = mSaleInfo.asQDSD();
    sd[INV_NAME_LABEL] = mName;
    sd[INV_DESC_LABEL] = mDescription;
    sd[INV_CREATION_DATE_LABEL] = QDSD::Integer(std::int32_t(mCreationDate));
}

// With is_new false the map acts as an update: most absent keys leave their fields alone. With
// is_new true the inventory type and asset id are cleared first, while the remaining fields still
// keep their values if their keys are absent.
bool QDInventoryItem::fromQDSD(const QDSD& sd, bool is_new)
{
    if (is_new)
    {
        mInventoryType = QDInventoryType::IT_NONE;
        mAssetUUID.setNull();
    }
    if (sd.has(INV_ITEM_ID_LABEL))
    {
        mUUID = sd[INV_ITEM_ID_LABEL].asUUID();
    }
    if (sd.has(INV_PARENT_ID_LABEL))
    {
        mParentUUID = sd[INV_PARENT_ID_LABEL].asUUID();
    }
    // Runs without a check for the key, so a map without a thumbnail clears the one the item had.
    mThumbnailUUID = thumbnail_from_sd(sd);
    if (sd.has(INV_PERMISSIONS_LABEL))
    {
        mPermissions = qd_permissions_from_sd(sd[INV_PERMISSIONS_LABEL]);
    }
    // Read after the permissions on purpose of order: applySalePermMask may need the owner's mask
    // and changes the next owner's mask, which a later assignment would overwrite.
    if (sd.has(INV_SALE_INFO_LABEL))
    {
        int has_perm_mask = 0;
        std::uint32_t perm_mask = 0;
        mSaleInfo.fromQDSD(sd[INV_SALE_INFO_LABEL], has_perm_mask, perm_mask);
        if (has_perm_mask)
        {
            applySalePermMask(perm_mask);
        }
    }
    // Three keys feed the one asset field, and the last one present wins: linked_id over asset_id
    // over shadow_id.
    if (sd.has(INV_SHADOW_ID_LABEL))
    {
        mAssetUUID = shadow_of(sd[INV_SHADOW_ID_LABEL].asUUID());
    }
    if (sd.has(INV_ASSET_ID_LABEL))
    {
        mAssetUUID = sd[INV_ASSET_ID_LABEL].asUUID();
    }
    if (sd.has(INV_LINKED_ID_LABEL))
    {
        mAssetUUID = sd[INV_LINKED_ID_LABEL].asUUID();
    }
    const QDSD& type = sd[INV_ASSET_TYPE_LABEL];
    // Accepts a type name or its number. A value of another kind leaves mType as it was.
    if (type.isString())
    {
        mType = QDAssetType::lookup(type.asString());
    }
    else if (type.isInteger())
    {
        // Keeps the low byte and reads it as signed, so both 255 and -1 give -1, while 49 stays
        // 49.
        mType = QDAssetType::EType(std::int8_t(type.asInteger() & 0xFF));
    }
    const QDSD& inv_type = sd[INV_INVENTORY_TYPE_LABEL];
    if (inv_type.isString())
    {
        mInventoryType = QDInventoryType::lookup(inv_type.asString());
    }
    else if (inv_type.isInteger())
    {
        mInventoryType = QDInventoryType::EType(std::int8_t(inv_type.asInteger() & 0xFF));
    }
    const QDSD& flags = sd[INV_FLAGS_LABEL];
    // asQDSD writes the flags through qd_sd_from_U32, and a plain integer is accepted as well.
    // Casting to unsigned keeps the bits, so -1 sets all 32 flags.
    if (flags.isBinary())
    {
        mFlags = qd_U32_from_sd(flags);
    }
    else if (flags.isInteger())
    {
        mFlags = std::uint32_t(flags.asInteger());
    }
    if (sd.has(INV_NAME_LABEL))
    {
        mName = sd[INV_NAME_LABEL].asString();
        cleanText(mName);
        bars_to_spaces(mName);
    }
    if (sd.has(INV_DESC_LABEL))
    {
        mDescription = sd[INV_DESC_LABEL].asString();
        cleanText(mDescription);
    }
    if (sd.has(INV_CREATION_DATE_LABEL))
    {
        mCreationDate = sd[INV_CREATION_DATE_LABEL].asInteger();
    }
    // Both types are final only here. The masks must be set up after a possible correction of the
    // inventory type.
    checkInventoryType();
    mPermissions.initMasks(mInventoryType);
    return true;
}

QDInventoryCategory::QDInventoryCategory()
{
    mType = QDAssetType::AT_CATEGORY;
}

QDInventoryCategory::QDInventoryCategory(const QDUUID& uuid, const QDUUID& parent_uuid,
                                         QDFolderType::EType preferred_type, const std::string& name)
    : QDInventoryObject(uuid, parent_uuid, QDAssetType::AT_CATEGORY, name), mPreferredType(preferred_type)
{
}

// Starts as an empty folder through the default constructor, after which copyCategory overwrites
// the type as well.
QDInventoryCategory::QDInventoryCategory(const QDInventoryCategory* other) : QDInventoryCategory()
{
    copyCategory(other);
}

void QDInventoryCategory::copyCategory(const QDInventoryCategory* other)
{
    copyObject(other);
    mPreferredType = other->mPreferredType;
}

// The Type field carries the preferred folder type and not the asset type, which is not sent. No
// checksum goes along, so unpackMessage has no result to return.
void QDInventoryCategory::packMessage(QDMessageSystem* msg) const
{
    msg->addUUIDFast(_PREHASH_FolderID, mUUID);
    msg->addUUIDFast(_PREHASH_ParentID, mParentUUID);
    msg->addS8Fast(_PREHASH_Type, S8(mPreferredType));
    msg->addStringFast(_PREHASH_Name, mName);
}

void QDInventoryCategory::unpackMessage(QDMessageSystem* msg, const char* block, int block_num)
{
    msg->getUUIDFast(block, _PREHASH_FolderID, mUUID, block_num);
    msg->getUUIDFast(block, _PREHASH_ParentID, mParentUUID, block_num);
    S8 type = 0;
    msg->getS8Fast(block, _PREHASH_Type, type, block_num);
    mPreferredType = QDFolderType::EType(type);
    msg->getStringFast(block, _PREHASH_Name, mName, block_num);
    cleanText(mName);
}

// Here type is the asset type and pref_type the folder's role. Fields without a line keep their
// earlier values, and the result is true whatever the block held.
bool QDInventoryCategory::importLegacyStream(std::istream& input_stream)
{
    const auto on_line = [&](const char* buffer, const char* keyword, const char* valuestr)
    {
        if (!std::strcmp("cat_id", keyword))
        {
            mUUID.set(valuestr);
        }
        else if (!std::strcmp("parent_id", keyword))
        {
            mParentUUID.set(valuestr);
        }
        else if (!std::strcmp("type", keyword))
        {
            mType = QDAssetType::lookup(valuestr);
        }
        else if (!std::strcmp("pref_type", keyword))
        {
            // Text that matches no type name gives FT_NONE, so an unknown role turns the folder
            // into an ordinary one.
            mPreferredType = QDFolderType::lookup(std::string(valuestr));
        }
        else if (!std::strcmp("name", keyword))
        {
            mName = scan_spaced_bar_value(buffer);
            cleanText(mName);
            bars_to_spaces(mName);
        }
        else if (!std::strcmp("metadata", keyword))
        {
            mThumbnailUUID = thumbnail_from_metadata(valuestr);
        }
        else
        {
            QD_LOG_WARN("Inventory") << "unknown keyword '" << keyword << "' in inventory import category "
                                     << mUUID;
        }
    };
    qdReadLegacyBlock(input_stream, on_line);
    return true;
}

bool QDInventoryCategory::exportLegacyStream(std::ostream& output_stream, bool) const
{
    output_stream << "\tinv_category\t0\n\t{\n";
    output_stream << "\t\tcat_id\t" << mUUID << "\n";
    output_stream << "\t\tparent_id\t" << mParentUUID << "\n";
    output_stream << "\t\ttype\t" << QDAssetType::lookup(mType) << "\n";
    // An ordinary folder writes "-1", the name in the FT_NONE row, and reads back the same. A
    // number without a row, such as 4, is written as the badLookup() text and comes back as
    // FT_NONE.
    output_stream << "\t\tpref_type\t" << QDFolderType::lookup(mPreferredType) << "\n";
    output_stream << "\t\tname\t" << mName << "|\n";
    if (mThumbnailUUID.notNull())
    {
        write_metadata(output_stream, mThumbnailUUID);
    }
    output_stream << "\t}\n";
    return true;
}

// Under "type" stands the number of the preferred folder type, whereas exportQDSD puts the asset
// type's name under the same key.
QDSD QDInventoryCategory::asQDSD() const
{
    QDSD sd;
    sd[INV_ITEM_ID_LABEL] = mUUID;
    sd[INV_PARENT_ID_LABEL] = mParentUUID;
    sd[INV_ASSET_TYPE_LABEL] = QDSD::Integer(std::int8_t(mPreferredType));
    sd[INV_NAME_LABEL] = mName;
    if (mThumbnailUUID.notNull())
    {
        sd[INV_THUMBNAIL_LABEL] = QDSD().with(INV_ASSET_ID_LABEL, mThumbnailUUID);
    }
    return sd;
}

// Uses the keys category_id and type_default, both of which fromQDSD reads.
QDSD QDInventoryCategory::asAISQDSD() const
{
    QDSD sd;
    sd[INV_FOLDER_ID_LABEL_WS] = mUUID;
    sd[INV_PARENT_ID_LABEL] = mParentUUID;
    sd[INV_ASSET_TYPE_LABEL_WS] = QDSD::Integer(std::int8_t(mPreferredType));
    sd[INV_NAME_LABEL] = mName;
    // Written even when null, unlike in asQDSD and exportQDSD, so the key is present in every map.
    sd[INV_THUMBNAIL_LABEL] = QDSD().with(INV_ASSET_ID_LABEL, mThumbnailUUID);
    return sd;
}

bool QDInventoryCategory::fromQDSD(const QDSD& sd)
{
    if (sd.has(INV_FOLDER_ID_LABEL_WS))
    {
        mUUID = sd[INV_FOLDER_ID_LABEL_WS].asUUID();
    }
    if (sd.has(INV_PARENT_ID_LABEL))
    {
        mParentUUID = sd[INV_PARENT_ID_LABEL].asUUID();
    }
    // Clears the thumbnail when the map has none, while the other absent keys leave their fields
    // alone.
    mThumbnailUUID = thumbnail_from_sd(sd);
    if (sd.has(INV_ASSET_TYPE_LABEL))
    {
        mPreferredType = QDFolderType::EType(std::int8_t(sd[INV_ASSET_TYPE_LABEL].asInteger() & 0xFF));
    }
    // Read after "type", so type_default wins when both are present. The low byte is taken as
    // signed: 255 gives -1, which is FT_NONE.
    if (sd.has(INV_ASSET_TYPE_LABEL_WS))
    {
        mPreferredType = QDFolderType::EType(std::int8_t(sd[INV_ASSET_TYPE_LABEL_WS].asInteger() & 0xFF));
    }
    if (sd.has(INV_NAME_LABEL))
    {
        mName = sd[INV_NAME_LABEL].asString();
        cleanText(mName);
        bars_to_spaces(mName);
    }
    return true;
}

// Pairs with importQDSD: the id goes under cat_id, and both types are written as names instead of
// numbers. The result is always true.
bool QDInventoryCategory::exportQDSD(QDSD& sd) const
{
    sd[INV_FOLDER_ID_LABEL] = mUUID;
    sd[INV_PARENT_ID_LABEL] = mParentUUID;
    sd[INV_ASSET_TYPE_LABEL] = QDAssetType::lookup(mType);
    sd[INV_PREFERRED_TYPE_LABEL] = QDFolderType::lookup(mPreferredType);
    sd[INV_NAME_LABEL] = mName;
    if (mThumbnailUUID.notNull())
    {
        sd[INV_THUMBNAIL_LABEL] = QDSD().with(INV_ASSET_ID_LABEL, mThumbnailUUID);
    }
    return true;
}

// Reads the names written by exportQDSD, so a number under "type" would be looked up as text.
// Absent keys leave their fields as they were.
bool QDInventoryCategory::importQDSD(const QDSD& sd)
{
    if (sd.has(INV_FOLDER_ID_LABEL))
    {
        mUUID = sd[INV_FOLDER_ID_LABEL].asUUID();
    }
    if (sd.has(INV_PARENT_ID_LABEL))
    {
        mParentUUID = sd[INV_PARENT_ID_LABEL].asUUID();
    }
    if (sd.has(INV_ASSET_TYPE_LABEL))
    {
        mType = QDAssetType::lookup(sd[INV_ASSET_TYPE_LABEL].asString());
    }
    if (sd.has(INV_PREFERRED_TYPE_LABEL))
    {
        mPreferredType = QDFolderType::lookup(sd[INV_PREFERRED_TYPE_LABEL].asString());
    }
    // A map without this key keeps the old thumbnail, unlike fromQDSD, which clears it.
    if (sd.has(INV_THUMBNAIL_LABEL))
    {
        mThumbnailUUID = sd[INV_THUMBNAIL_LABEL][INV_ASSET_ID_LABEL].asUUID();
    }
    if (sd.has(INV_NAME_LABEL))
    {
        mName = sd[INV_NAME_LABEL].asString();
        cleanText(mName);
        bars_to_spaces(mName);
    }
    return true;
}
