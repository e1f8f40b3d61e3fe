/*
 * Checks that inventory items and categories survive being written to and read from three forms:
 * the legacy text, QDSD maps and message blocks. makeItem() is the common reference record; the
 * expected text and bytes are spelled out by hand, so an error made alike by writer and reader
 * still shows. The message tests use a fixture that registers the templates and assembles packets
 * byte by byte. An object's category value is tested there too.
 */
#include "messagetestsystem.h"
#include "qdcategory.h"
#include "qdinventory.h"
#include "qdlogcapture.h"
#include "qdmessageprehash.h"
#include "qdsdserialize.h"
#include "qdsdutil.h"

#include <gtest/gtest.h>

#include <sstream>

namespace
{

// The ids all differ, so a field that is read into the wrong member fails a comparison instead of
// passing by chance.
const QDUUID kItem("aaaaaaaa-0000-0000-0000-000000000001");
const QDUUID kParent("aaaaaaaa-0000-0000-0000-000000000002");
const QDUUID kAsset("aaaaaaaa-0000-0000-0000-000000000003");
const QDUUID kThumb("aaaaaaaa-0000-0000-0000-000000000004");
const QDUUID kCreator("11111111-1111-1111-1111-111111111111");
const QDUUID kOwner("22222222-2222-2222-2222-222222222222");

QDPermissions fullPerms()
{
    QDPermissions perm;
    perm.init(kCreator, kOwner, QDUUID::null, QDUUID::null);
    // The base, owner and next-owner masks are full and the group and everyone masks are empty, as
    // kItemText shows with 7fffffff and 00000000. Tests that need a restricted item take bits away
    // from this.
    perm.initMasks(PERM_ALL, PERM_ALL, PERM_NONE, PERM_NONE, PERM_ALL);
    return perm;
}

QDPointer<QDInventoryItem> makeItem(const QDPermissions& perm = fullPerms())
{
    // Each call builds a new item, so a test can change its copy without affecting the next
    // makeItem(). The flags 0x0102 have two different low bytes, which makes a wrong byte order
    // visible in the binary forms.
    QDPointer<QDInventoryItem> item =
        new QDInventoryItem(kItem, kParent, perm, kAsset, QDAssetType::AT_NOTECARD, QDInventoryType::IT_NOTECARD,
                            "Shopping list", "milk, eggs", QDSaleInfo(QDSaleInfo::SALE_COPY, 15), 0x0102, 1700000000);
    item->setThumbnailUUID(kThumb);
    return item;
}

// The text form of makeItem(), written out by hand.
const char* const kItemText = "\tinv_item\t0\n"
                              "\t{\n"
                              "\t\titem_id\taaaaaaaa-0000-0000-0000-000000000001\n"
                              "\t\tparent_id\taaaaaaaa-0000-0000-0000-000000000002\n"
                              "\tpermissions 0\n"
                              "\t{\n"
                              "\t\tbase_mask\t7fffffff\n"
                              "\t\towner_mask\t7fffffff\n"
                              "\t\tgroup_mask\t00000000\n"
                              "\t\teveryone_mask\t00000000\n"
                              "\t\tnext_owner_mask\t7fffffff\n"
                              "\t\tcreator_id\t11111111-1111-1111-1111-111111111111\n"
                              "\t\towner_id\t22222222-2222-2222-2222-222222222222\n"
                              "\t\tlast_owner_id\t00000000-0000-0000-0000-000000000000\n"
                              "\t\tgroup_id\t00000000-0000-0000-0000-000000000000\n"
                              "\t}\n"
                              "\t\tmetadata\t{'thumbnail':{'asset_id':uaaaaaaaa-0000-0000-0000-000000000004}}|\n"
                              "\t\tasset_id\taaaaaaaa-0000-0000-0000-000000000003\n"
                              "\t\ttype\tnotecard\n"
                              "\t\tinv_type\tnotecard\n"
                              "\t\tflags\t00000102\n"
                              "\tsale_info\t0\n"
                              "\t{\n"
                              "\t\tsale_type\tcopy\n"
                              "\t\tsale_price\t15\n"
                              "\t}\n"
                              "\t\tname\tShopping list|\n"
                              "\t\tdesc\tmilk, eggs|\n"
                              "\t\tcreation_date\t1700000000\n"
                              "\t}\n";

// Reads an item text after its header line.
QDPointer<QDInventoryItem> readItem(const std::string& text)
{
    std::istringstream in(text);
    std::string header;
    // The reader expects the stream to begin at the opening brace, so the inv_item line is taken
    // off here first.
    std::getline(in, header);
    QDPointer<QDInventoryItem> item = new QDInventoryItem;
    // EXPECT does not stop the test, so a failed import still returns the partly filled item and
    // the caller's own checks run as well.
    EXPECT_TRUE(item->importLegacyStream(in));
    return item;
}

void expectSameItem(const QDInventoryItem& a, const QDInventoryItem& b)
{
    EXPECT_EQ(a.getUUID(), b.getUUID());
    EXPECT_EQ(a.getParentUUID(), b.getParentUUID());
    EXPECT_EQ(a.getPermissions(), b.getPermissions());
    EXPECT_EQ(a.getAssetUUID(), b.getAssetUUID());
    EXPECT_EQ(a.getType(), b.getType());
    EXPECT_EQ(a.getInventoryType(), b.getInventoryType());
    EXPECT_EQ(a.getFlags(), b.getFlags());
    EXPECT_EQ(a.getSaleInfo(), b.getSaleInfo());
    EXPECT_EQ(a.getName(), b.getName());
    EXPECT_EQ(a.getDescription(), b.getDescription());
    EXPECT_EQ(a.getCreationDate(), b.getCreationDate());
    EXPECT_EQ(a.getThumbnailUUID(), b.getThumbnailUUID());
    // Equal checksums would not be enough on their own, because the checksum does not cover the
    // name and description; NamesAndCrc shows that.
    EXPECT_EQ(a.getCRC32(), b.getCRC32());
}

TEST(QDInventoryItemTest, TextFormWithEveryField)
{
    std::ostringstream out;
    // The second argument asks for the asset id to be included. With false a null id is written,
    // as the next test shows.
    ASSERT_TRUE(makeItem()->exportLegacyStream(out, true));
    EXPECT_EQ(out.str(), kItemText);

    const QDPointer<QDInventoryItem> read = readItem(kItemText);
    expectSameItem(*read, *makeItem());
}

TEST(QDInventoryItemTest, ShadowIdHidesAssetsThatCannotBeSeen)
{
    QDPermissions no_transfer = fullPerms();
    // Taking the transfer bit out of the base mask is enough to make the item one whose asset id
    // is not shown openly.
    no_transfer.setBaseBits(QDUUID::null, false, PERM_TRANSFER);
    const QDPointer<QDInventoryItem> item = makeItem(no_transfer);
    ASSERT_FALSE(item->isAssetShownOpenly());

    std::ostringstream out;
    item->exportLegacyStream(out, true);
    // Searching for the id's text anywhere in the output also catches it under a key other than
    // asset_id.
    EXPECT_EQ(out.str().find(kAsset.asString()), std::string::npos);
    EXPECT_NE(out.str().find("\t\tshadow_id\t"), std::string::npos);
    // The shadow id is reversible: the reader gets the real asset id back from it, and the QDSD
    // form below does the same.
    EXPECT_EQ(readItem(out.str())->getAssetUUID(), kAsset);

    const QDSD sd = item->asQDSD();
    EXPECT_FALSE(sd.has("asset_id"));
    EXPECT_NE(sd["shadow_id"].asUUID(), kAsset);
    QDInventoryItem from_sd;
    from_sd.fromQDSD(sd);
    EXPECT_EQ(from_sd.getAssetUUID(), kAsset);

    std::ostringstream hidden;
    // This item has full permissions, so the null id comes from the false argument alone and not
    // from a missing transfer bit.
    makeItem()->exportLegacyStream(hidden, false);
    EXPECT_NE(hidden.str().find("\t\tasset_id\t00000000-0000-0000-0000-000000000000\n"), std::string::npos);

    QDPointer<QDInventoryItem> null_asset = makeItem(no_transfer);
    // A null asset is written as a plain asset_id even without the transfer bit, since there is no
    // id to hide.
    null_asset->setAssetUUID(QDUUID::null);
    std::ostringstream open;
    null_asset->exportLegacyStream(open, true);
    EXPECT_NE(open.str().find("\t\tasset_id\t00000000-0000-0000-0000-000000000000\n"), std::string::npos);
}

TEST(QDInventoryItemTest, TextReaderRepairsAndBounds)
{
    // Has to exist before the import further down whose warning it is asked about.
    qdtest::LogCapture log;
    struct Case
    {
        const char* label;
        std::string body;
        QDInventoryType::EType inv_type;
        std::string name;
        std::string desc;
    };
    // In the fourth case the bytes c3 and a9 each turn into one space. Together with the space
    // before them they make the three spaces at the end of the expected name. The byte 7f in the
    // description stays as it is.
    const Case cases[] = {
        {"missing inventory type", "\t\ttype\tnotecard\n", QDInventoryType::IT_NOTECARD, "", ""},
        {"unfitting inventory type", "\t\ttype\tnotecard\n\t\tinv_type\ttexture\n", QDInventoryType::IT_NOTECARD, "",
         ""},
        {"empty name and description", "\t\ttype\ttexture\n\t\tname\t|\n\t\tdesc\t|\n", QDInventoryType::IT_TEXTURE,
         "", ""},
        {"spaces and control bytes kept, high bytes blanked",
         "\t\ttype\tobject\n\t\tname\t  a\x01z \xc3\xa9|\n\t\tdesc\t x\x7f|\n", QDInventoryType::IT_OBJECT,
         "  a z   ", " x\x7f"},
        {"unknown asset type name", "\t\ttype\tspaceship\n", QDInventoryType::IT_UNKNOWN, "", ""},
    };
    for (const Case& c : cases)
    {
        // The bodies hold only the fields under test, so each case also shows what the reader
        // leaves in place for absent fields, such as the empty name.
        const QDPointer<QDInventoryItem> item = readItem("\tinv_item\t0\n\t{\n" + c.body + "\t}\n");
        EXPECT_EQ(item->getInventoryType(), c.inv_type) << c.label;
        EXPECT_EQ(item->getName(), c.name) << c.label;
        EXPECT_EQ(item->getDescription(), c.desc) << c.label;
    }

    // Three faults in one record: an id that does not parse, an unknown keyword and a line of 400
    // characters. The import still returns true, which readItem() checks; the bad id becomes null,
    // the keyword is logged, and the long line stops reading before the name is reached.
    const QDPointer<QDInventoryItem> odd =
        readItem("\tinv_item\t0\n\t{\n\t\titem_id\tnonsense\n\t\twhatever\t1\n\t\ttype\ttexture\n" +
                 std::string(400, 'n') + "\n\t\tname\tnever read|\n\t}\n");
    EXPECT_TRUE(odd->getUUID().isNull());
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "unknown keyword 'whatever' in inventory import of item"));
    EXPECT_EQ(odd->getName(), "") << "an over-long line ends the record";
}

TEST(QDInventoryItemTest, SalePermMaskSetsNextOwnerMask)
{
    QDPermissions perm = fullPerms();
    perm.setOwnerBits(QDUUID::null, false, PERM_COPY);
    const std::string text = "\tinv_item\t0\n\t{\n\t\ttype\tobject\n\t\tinv_type\tobject\n"
                             "\tpermissions 0\n\t{\n\t\tbase_mask\t7fffffff\n\t\towner_mask\t0008e000\n\t}\n"
                             "\tsale_info\t0\n\t{\n\t\tperm_mask\t00000000\n\t}\n\t}\n";
    // A perm_mask of zero in the sale block makes the next-owner mask equal to the owner mask,
    // here 0x0008e000.
    const QDPointer<QDInventoryItem> item = readItem(text);
    EXPECT_EQ(item->getPermissions().getMaskNextOwner(), 0x0008E000u);

    const QDPointer<QDInventoryItem> no_copy = readItem(
        "\tinv_item\t0\n\t{\n\t\ttype\tobject\n\tsale_info\t0\n\t{\n\t\tperm_mask\t00084000\n\t}\n\t}\n");
    // A non-zero perm_mask is taken over with the bit 0x2000 added: 0x00084000 | 0x2000 =
    // 0x00086000.
    EXPECT_EQ(no_copy->getPermissions().getMaskNextOwner(), 0x00086000u);
}

TEST(QDInventoryItemTest, QDSDForm)
{
    const QDSD sd = makeItem()->asQDSD();
    EXPECT_EQ(sd["item_id"].asUUID(), kItem);
    EXPECT_EQ(sd["thumbnail"]["asset_id"].asUUID(), kThumb);
    EXPECT_EQ(sd["asset_id"].asUUID(), kAsset);
    EXPECT_EQ(sd["type"].asString(), "notecard");
    EXPECT_EQ(sd["inv_type"].asString(), "notecard");
    // The flags go out as four bytes with the highest first, so 0x0102 becomes 0, 0, 1, 2. The
    // message form uses the opposite order, see putU32().
    EXPECT_EQ(sd["flags"].asBinary(), (std::vector<std::uint8_t>{0, 0, 1, 2}));
    EXPECT_EQ(sd["sale_info"]["sale_type"].asString(), "copy");
    EXPECT_EQ(sd["name"].asString(), "Shopping list");
    EXPECT_EQ(sd["created_at"].asInteger(), 1700000000);
    EXPECT_EQ(sd["permissions"]["owner_id"].asUUID(), kOwner);

    QDInventoryItem read;
    ASSERT_TRUE(read.fromQDSD(sd));
    expectSameItem(read, *makeItem());

    // Hand-written notation: numbers for the types, a link id, integer flags.
    std::istringstream notation("{'item_id':uaaaaaaaa-0000-0000-0000-000000000001,"
                                "'asset_id':uaaaaaaaa-0000-0000-0000-000000000003,"
                                "'linked_id':uaaaaaaaa-0000-0000-0000-000000000009,"
                                "'type':i24,'inv_type':i6,'flags':i7,'desc':'a|b','name':'c|d',"
                                "'thumbnail_id':uaaaaaaaa-0000-0000-0000-000000000004}");
    QDSD hand;
    // An ASSERT, because the checks that follow mean nothing if the notation was not parsed.
    ASSERT_GT(QDSDSerialize::fromNotation(hand, notation, 4096), 0);
    QDInventoryItem link;
    link.fromQDSD(hand);
    // The map has both an asset_id ending in 3 and a linked_id ending in 9, and the linked one
    // wins.
    EXPECT_EQ(link.getAssetUUID(), QDUUID("aaaaaaaa-0000-0000-0000-000000000009"));
    EXPECT_EQ(link.getType(), QDAssetType::AT_LINK);
    EXPECT_EQ(link.getInventoryType(), QDInventoryType::IT_OBJECT);
    EXPECT_EQ(link.getFlags(), 7u);
    // The bar stays in a description read from QDSD, while the name just below has it replaced by
    // a space. setDescription() does replace it, as NamesAndCrc shows.
    EXPECT_EQ(link.getDescription(), "a|b");
    EXPECT_EQ(link.getName(), "c d");
    // Here the thumbnail came as a flat thumbnail_id; the map written by asQDSD() nests it as
    // thumbnail and asset_id. Both are accepted.
    EXPECT_EQ(link.getThumbnailUUID(), kThumb);
    EXPECT_EQ(link.getLinkedUUID(), link.getAssetUUID());

    QDSD odd_types;
    // A real number is no valid form for the type and a string none for the flags. Both entries
    // are ignored and the item keeps its notecard type and 0x0102. The thumbnail, absent from the
    // map, ends up null.
    odd_types["type"] = 1.5;
    odd_types["flags"] = "text";
    QDInventoryItem kept(makeItem().get());
    kept.fromQDSD(odd_types, false);
    EXPECT_EQ(kept.getType(), QDAssetType::AT_NOTECARD);
    EXPECT_EQ(kept.getFlags(), 0x0102u);
    EXPECT_TRUE(kept.getThumbnailUUID().isNull());
}

TEST(QDInventoryItemTest, NamesAndCrc)
{
    std::string name = "  left|right \x02 end ";
    QDInventoryObject::correctInventoryName(name);
    // The outer spaces are trimmed, the bar becomes a space, and the control byte becomes a space
    // between two others, which gives the three before "end".
    EXPECT_EQ(name, "left right   end");
    std::string long_name(70, 'x');
    QDInventoryObject::correctInventoryName(long_name);
    // Names are cut to 63 characters; the 70 given here lose their last seven.
    EXPECT_EQ(long_name.size(), 63u);

    QDPointer<QDInventoryItem> item = makeItem();
    // After correction nothing is left of this name, and an empty result leaves the old name in
    // place.
    item->rename("| | |");
    EXPECT_EQ(item->getName(), "Shopping list");
    item->setDescription("  keep | spaces  ");
    // Descriptions have the bar replaced but are not trimmed, so the two spaces at each end
    // remain.
    EXPECT_EQ(item->getDescription(), "  keep   spaces  ");

    const std::uint32_t crc = item->getCRC32();
    item->rename("Other");
    item->setDescription("other");
    // Renaming or describing an item leaves its checksum alone, while the thumbnail and the
    // creation date below do change it. Code that compares checksums therefore cannot detect a
    // changed name.
    EXPECT_EQ(item->getCRC32(), crc);
    item->setThumbnailUUID(QDUUID::null);
    EXPECT_NE(item->getCRC32(), crc);
    const std::uint32_t crc2 = item->getCRC32();
    item->setCreationDate(5);
    EXPECT_NE(item->getCRC32(), crc2);

    QDPermissions landmark_perms = fullPerms();
    // The owner's copy and modify bits are removed before construction, so the full mask checked
    // below can only come from the constructor putting them back.
    landmark_perms.setOwnerBits(QDUUID::null, false, PERM_COPY | PERM_MODIFY);
    QDInventoryItem landmark(kItem, kParent, landmark_perms, kAsset, QDAssetType::AT_LANDMARK,
                             QDInventoryType::IT_LANDMARK, "Home", "", QDSaleInfo(), 0, 0);
    EXPECT_EQ(landmark.getPermissions().getMaskOwner(), PERM_ALL) << "landmarks cannot be restricted";
}

TEST(QDInventoryCategoryTest, TextAndQDSDForms)
{
    // The name is given with outer spaces and a bar to show that the constructor corrects it: the
    // bar turns into a space and trimming leaves "Trash".
    QDInventoryCategory cat(kItem, kParent, QDFolderType::FT_TRASH, " Trash| ");
    cat.setThumbnailUUID(kThumb);
    EXPECT_EQ(cat.getName(), "Trash");
    EXPECT_EQ(cat.getType(), QDAssetType::AT_CATEGORY);

    // The metadata line comes after the name here, whereas an item has it before the asset id. The
    // comparison is exact, so the order of lines counts.
    const std::string text = "\tinv_category\t0\n"
                             "\t{\n"
                             "\t\tcat_id\taaaaaaaa-0000-0000-0000-000000000001\n"
                             "\t\tparent_id\taaaaaaaa-0000-0000-0000-000000000002\n"
                             "\t\ttype\tcategory\n"
                             "\t\tpref_type\ttrash\n"
                             "\t\tname\tTrash|\n"
                             "\t\tmetadata\t{'thumbnail':{'asset_id':uaaaaaaaa-0000-0000-0000-000000000004}}|\n"
                             "\t}\n";
    std::ostringstream out;
    cat.exportLegacyStream(out);
    EXPECT_EQ(out.str(), text);

    std::istringstream in(text);
    std::string header;
    std::getline(in, header);
    QDInventoryCategory read;
    read.importLegacyStream(in);
    EXPECT_EQ(read.getUUID(), kItem);
    EXPECT_EQ(read.getPreferredType(), QDFolderType::FT_TRASH);
    EXPECT_EQ(read.getName(), "Trash");
    EXPECT_EQ(read.getThumbnailUUID(), kThumb);

    QDInventoryCategory plain(kItem, kParent, QDFolderType::FT_NONE, "Stuff");
    const QDSD update = plain.asQDSD();
    EXPECT_EQ(update["item_id"].asUUID(), kItem);
    // FT_NONE travels as the number -1 in both the plain and the AIS map. The two differ in the
    // key of the folder's own id, item_id against category_id.
    EXPECT_EQ(update["type"].asInteger(), -1);
    EXPECT_FALSE(update.has("thumbnail"));
    const QDSD ais = plain.asAISQDSD();
    EXPECT_EQ(ais["category_id"].asUUID(), kItem);
    EXPECT_EQ(ais["type_default"].asInteger(), -1);
    // Without a thumbnail the AIS form still writes the entry, holding a null id, while asQDSD()
    // above leaves it out.
    EXPECT_TRUE(ais["thumbnail"].has("asset_id"));
    EXPECT_TRUE(ais["thumbnail"]["asset_id"].asUUID().isNull());

    QDSD cache;
    cat.exportQDSD(cache);
    EXPECT_EQ(cache["cat_id"].asUUID(), kItem);
    // The cache form stores the types by name, unlike the two update maps above, which use
    // numbers.
    EXPECT_EQ(cache["preferred_type"].asString(), "trash");
    EXPECT_EQ(cache["type"].asString(), "category");
    QDInventoryCategory from_cache;
    from_cache.importQDSD(cache);
    EXPECT_EQ(from_cache.getPreferredType(), QDFolderType::FT_TRASH);
    EXPECT_EQ(from_cache.getThumbnailUUID(), kThumb);

    QDSD reply;
    reply["category_id"] = kItem;
    reply["type"] = 14;
    // The low byte of 0x1FF is 0xFF, which is -1 as a signed byte and so FT_NONE. The type of 14
    // would have given FT_TRASH, so the result shows which key was used.
    reply["type_default"] = 0x1FF;
    reply["name"] = "a|b\x01";
    QDInventoryCategory from_reply;
    from_reply.fromQDSD(reply);
    EXPECT_EQ(from_reply.getPreferredType(), QDFolderType::FT_NONE) << "type_default wins, as a signed byte";
    // The bar and the control byte both become spaces, and the last one is kept: names from a
    // reply are not trimmed, unlike those given to the constructor.
    EXPECT_EQ(from_reply.getName(), "a b ");
}

class QDInventoryMessageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The order and sizes of the fields fix the layout of the bytes, so itemBlock() has to
        // follow this list exactly. Name and Description have a length prefix of one byte. No
        // field carries a thumbnail.
        mSystem.addTemplate(
            _PREHASH_FetchInventoryReply, 0xFFFF007F, FREQ_LOW,
            {{_PREHASH_InventoryData,
              MBT_VARIABLE,
              {{_PREHASH_ItemID, MVT_QDUUID, 16},    {_PREHASH_FolderID, MVT_QDUUID, 16},
               {_PREHASH_CreatorID, MVT_QDUUID, 16}, {_PREHASH_OwnerID, MVT_QDUUID, 16},
               {_PREHASH_GroupID, MVT_QDUUID, 16},   {_PREHASH_BaseMask, MVT_U32, 4},
               {_PREHASH_OwnerMask, MVT_U32, 4},     {_PREHASH_GroupMask, MVT_U32, 4},
               {_PREHASH_EveryoneMask, MVT_U32, 4},  {_PREHASH_NextOwnerMask, MVT_U32, 4},
               {_PREHASH_GroupOwned, MVT_BOOL, 1},   {_PREHASH_AssetID, MVT_QDUUID, 16},
               {_PREHASH_Type, MVT_S8, 1},           {_PREHASH_InvType, MVT_S8, 1},
               {_PREHASH_Flags, MVT_U32, 4},         {_PREHASH_SaleType, MVT_U8, 1},
               {_PREHASH_SalePrice, MVT_S32, 4},     {_PREHASH_Name, MVT_VARIABLE, 1},
               {_PREHASH_Description, MVT_VARIABLE, 1}, {_PREHASH_CreationDate, MVT_S32, 4},
               {_PREHASH_CRC, MVT_U32, 4}}}});
        mSystem.addTemplate(_PREHASH_BulkUpdateInventory, 0xFFFF002D, FREQ_LOW,
                            {{_PREHASH_FolderData,
                              MBT_VARIABLE,
                              {{_PREHASH_FolderID, MVT_QDUUID, 16},
                               {_PREHASH_ParentID, MVT_QDUUID, 16},
                               {_PREHASH_Type, MVT_S8, 1},
                               {_PREHASH_Name, MVT_VARIABLE, 1}}}});
        mSystem.addTemplate(_PREHASH_ObjectProperties, 0xFFFF0009, FREQ_LOW,
                            {{_PREHASH_ObjectData, MBT_VARIABLE, {{_PREHASH_Category, MVT_U32, 4}}}});
    }

    using Bytes = std::vector<std::uint8_t>;

    static void put(Bytes& b, std::initializer_list<std::uint8_t> bytes) { b.insert(b.end(), bytes); }
    static void putId(Bytes& b, const QDUUID& id) { b.insert(b.end(), std::begin(id.mData), std::end(id.mData)); }
    static void putU32(Bytes& b, std::uint32_t v)
    {
        // Lowest byte first, so 0x0102 is written as 02 01 00 00.
        put(b, {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)});
    }

    // Body of one InventoryData block holding makeItem() with the given name.
    static Bytes itemBlock(std::uint32_t crc, const std::string& name)
    {
        Bytes b;
        // The count of blocks comes first because InventoryData is a variable block. It also
        // shifts every later offset by one, which the tests that patch single bytes allow for.
        put(b, {1}); // one block
        putId(b, kItem);
        putId(b, kParent);
        putId(b, kCreator);
        putId(b, kOwner);
        putId(b, QDUUID::null);
        // The masks follow the template: base, owner, group, everyone, next owner.
        putU32(b, PERM_ALL);
        putU32(b, PERM_ALL);
        putU32(b, 0);
        putU32(b, 0);
        putU32(b, PERM_ALL);
        put(b, {0});
        putId(b, kAsset);
        // One byte for the asset type and one for the inventory type, both notecard.
        put(b, {7, 7});
        putU32(b, 0x0102);
        put(b, {2});
        putU32(b, 15);
        // The length counts the closing zero byte: "Shopping list" has 13 characters and is sent
        // as 14, and the description below has 10 and is sent as 11. With one byte for the length,
        // a name here can have at most 254 characters.
        put(b, {std::uint8_t(name.size() + 1)});
        b.insert(b.end(), name.begin(), name.end());
        put(b, {0});
        put(b, {11});
        const std::string desc = "milk, eggs";
        b.insert(b.end(), desc.begin(), desc.end());
        put(b, {0});
        putU32(b, 1700000000);
        putU32(b, crc);
        return b;
    }

    static Bytes packet(const Bytes& body, std::uint32_t number)
    {
        // The last four bytes are the message number, highest byte first: 0x7F gives FF FF 00 7F,
        // matching the template number 0xFFFF007F. Callers pass just the low 16 bits.
        Bytes p = {0x00, 0, 0, 0, 1, 0, 0xFF, 0xFF, std::uint8_t(number >> 8), std::uint8_t(number)};
        p.insert(p.end(), body.begin(), body.end());
        return p;
    }

    qdtest::MessageTestSystem mSystem;
};

TEST_F(QDInventoryMessageTest, ItemBlockWrittenAndRead)
{
    QDPointer<QDInventoryItem> item = makeItem();
    // The message has no place for a thumbnail, but the checksum depends on it. It is cleared
    // before the checksum is taken, or the item read back would give a different one.
    item->setThumbnailUUID(QDUUID::null);
    const std::uint32_t crc = item->getCRC32();

    QDMessageSystem* msg = &mSystem.system();
    msg->newMessageFast(_PREHASH_FetchInventoryReply);
    msg->nextBlockFast(_PREHASH_InventoryData);
    item->packMessage(msg);
    // The bytes compared start at the block count, without the message number.
    EXPECT_EQ(mSystem.builtBody(4), itemBlock(crc, "Shopping list"));

    ASSERT_TRUE(mSystem.receive(packet(itemBlock(crc, "Shopping list"), 0x7F)));
    QDInventoryItem read;
    EXPECT_TRUE(read.unpackMessage(msg, _PREHASH_InventoryData));
    expectSameItem(read, *item);

    // A checksum that is off by one makes unpackMessage() return false, yet the fields are filled
    // in all the same. Callers have to look at the result and cannot judge by the contents.
    ASSERT_TRUE(mSystem.receive(packet(itemBlock(crc + 1, "Shop\x01ping"), 0x7F)));
    QDInventoryItem bad_crc;
    EXPECT_FALSE(bad_crc.unpackMessage(msg, _PREHASH_InventoryData));
    EXPECT_EQ(bad_crc.getName(), "Shop ping");
}

TEST_F(QDInventoryMessageTest, FolderBlockAndObjectCategory)
{
    QDMessageSystem* msg = &mSystem.system();
    QDInventoryCategory cat(kItem, kParent, QDFolderType::FT_TRASH, "Trash");
    msg->newMessageFast(_PREHASH_BulkUpdateInventory);
    msg->nextBlockFast(_PREHASH_FolderData);
    cat.packMessage(msg);
    Bytes expected;
    put(expected, {1});
    putId(expected, kItem);
    putId(expected, kParent);
    // The type byte is the preferred folder type, 14 for trash. The 6 is the length of the name
    // with its closing zero.
    put(expected, {14, 6, 'T', 'r', 'a', 's', 'h', 0});
    EXPECT_EQ(mSystem.builtBody(4), expected);

    // Offset 33 is the type byte: one for the block count plus two ids of 16 bytes. As a signed
    // byte 0xFF is -1, so the same folder now reads as FT_NONE.
    expected[33] = 0xFF;
    ASSERT_TRUE(mSystem.receive(packet(expected, 0x2D)));
    QDInventoryCategory read;
    read.unpackMessage(msg, _PREHASH_FolderData);
    EXPECT_EQ(read.getUUID(), kItem);
    EXPECT_EQ(read.getPreferredType(), QDFolderType::FT_NONE);
    EXPECT_EQ(read.getName(), "Trash");

    Bytes category;
    // After the block count come the four bytes of 0x01020304, lowest first. getByte(0) returns
    // the highest byte, so the expected values count up from 1 to 4.
    put(category, {1, 0x04, 0x03, 0x02, 0x01});
    ASSERT_TRUE(mSystem.receive(packet(category, 0x09)));
    QDCategory object_category;
    object_category.unpackMessage(msg, _PREHASH_ObjectData);
    EXPECT_EQ(object_category.getByte(0), 1);
    EXPECT_EQ(object_category.getByte(1), 2);
    EXPECT_EQ(object_category.getByte(2), 3);
    EXPECT_EQ(object_category.getByte(3), 4);
}

TEST_F(QDInventoryMessageTest, ReceivedMasksNeverExceedTheBase)
{
    // The checksum of 0 is not meant to match; the result of unpackMessage() is not looked at
    // here, only the masks.
    Bytes body = itemBlock(0, "x");
    // Base mask: move only; owner and everyone masks claim everything.
    const std::size_t base_at = 1 + 5 * 16;
    // The four bytes, lowest first, make 0x00080000, which is PERM_MOVE.
    body[base_at] = 0x00;
    body[base_at + 1] = 0x00;
    body[base_at + 2] = 0x08;
    body[base_at + 3] = 0x00;
    ASSERT_TRUE(mSystem.receive(packet(body, 0x7F)));
    QDInventoryItem read;
    read.unpackMessage(&mSystem.system(), _PREHASH_InventoryData);
    // The block asks for PERM_ALL in both the owner and the next-owner mask, and each is cut down
    // to what the base mask allows.
    EXPECT_EQ(read.getPermissions().getMaskOwner(), PERM_MOVE);
    EXPECT_EQ(read.getPermissions().getMaskNextOwner(), PERM_MOVE);
}

} // namespace
