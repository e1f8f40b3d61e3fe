/*
 * Covers the rules that keep permission masks consistent, and the text and structured-data forms
 * of permissions and sale information. The masks depend on one another: base bounds owner, owner
 * bounds what group and everyone get, and fair use adds bits when others are missing. Setters,
 * ownership changes and readers are therefore checked by their final masks and not by the bits
 * passed in. The bit values used in the numeric expectations are 0x2000 transfer, 0x4000 modify,
 * 0x8000 copy and 0x80000 move. Sale information follows the same pattern on a smaller scale, with
 * prices held at zero or above.
 */
#include "qdlogcapture.h"
#include "qdpermissions.h"
#include "qdsaleinfo.h"
#include "qdsdutil.h"

#include <gtest/gtest.h>

#include <sstream>

namespace
{

const QDUUID kCreator("11111111-1111-1111-1111-111111111111");
const QDUUID kOwner("22222222-2222-2222-2222-222222222222");
const QDUUID kLastOwner("33333333-3333-3333-3333-333333333333");
const QDUUID kGroup("44444444-4444-4444-4444-444444444444");
// Matches neither the owner nor the group set up in these tests, so it plays the outsider, and the
// buyer where ownership changes.
const QDUUID kOther("55555555-5555-5555-5555-555555555555");

// Used to filter a mask before comparing it, so that other bits such as move don't affect the
// result.
constexpr PermissionMask CMT = PERM_COPY | PERM_MODIFY | PERM_TRANSFER;

// Each row gives the five masks as passed in and then the five expected after the corrections.
TEST(QDPermissionsTest, InitMasksAppliesFairUseAndFix)
{
    struct Case
    {
        const char* label;
        bool group_owned;
        // In the first row the base 0x4000 has no copy, so transfer is added, and move as well:
        // 0x4000 + 0x2000 + 0x80000 = 0x86000. Everyone then loses modify, leaving 0x82000. A
        // next-owner mask of zero stays zero, whereas the last row's PERM_COPY gains move.
        PermissionMask base, owner, everyone, group, next;
        // A base with copy but no transfer gives 0x8C000. Group and everyone then lose copy,
        // ending at 0x84000 and 0x80000, because they could otherwise pass on what the owner
        // can't. When the group itself is the owner, copy stays, giving 0x8C000 and 0x88000. In
        // the last row group and everyone shrink to the owner's mask, but the next-owner mask
        // keeps copy, since the base is what bounds it.
        PermissionMask x_base, x_owner, x_everyone, x_group, x_next;
    };
    const Case cases[] = {
        {"modify only base", false, PERM_MODIFY, PERM_ALL, PERM_ALL, PERM_ALL, PERM_NONE, 0x00086000, 0x00086000,
         0x00082000, 0x00086000, 0},
        {"copy without transfer", false, PERM_COPY | PERM_MODIFY, PERM_ALL, PERM_ALL, PERM_ALL, PERM_ALL,
         0x0008C000, 0x0008C000, 0x00080000, 0x00084000, 0x0008C000},
        {"copy without transfer, group owned", true, PERM_COPY | PERM_MODIFY, PERM_ALL, PERM_ALL, PERM_ALL, PERM_ALL,
         0x0008C000, 0x0008C000, 0x00088000, 0x0008C000, 0x0008C000},
        {"everything", false, PERM_ALL, PERM_ALL, PERM_ALL, PERM_ALL, PERM_ALL, PERM_ALL, PERM_ALL,
         PERM_ALL & ~PERM_MODIFY, PERM_ALL, PERM_ALL},
        {"owner narrower than base", false, PERM_ALL, PERM_MOVE | PERM_TRANSFER, PERM_ALL, PERM_ALL, PERM_COPY,
         PERM_ALL, PERM_MOVE | PERM_TRANSFER, PERM_MOVE | PERM_TRANSFER, PERM_MOVE | PERM_TRANSFER,
         PERM_COPY | PERM_MOVE},
    };
    for (const Case& c : cases)
    {
        QDPermissions perm;
        // Group ownership isn't a separate argument: it follows from a null owner together with a
        // group id.
        perm.init(kCreator, c.group_owned ? QDUUID::null : kOwner, kLastOwner, kGroup);
        ASSERT_EQ(perm.isGroupOwned(), c.group_owned) << c.label;
        perm.initMasks(c.base, c.owner, c.everyone, c.group, c.next);
        EXPECT_EQ(perm.getMaskBase(), c.x_base) << c.label;
        EXPECT_EQ(perm.getMaskOwner(), c.x_owner) << c.label;
        EXPECT_EQ(perm.getMaskEveryone(), c.x_everyone) << c.label;
        EXPECT_EQ(perm.getMaskGroup(), c.x_group) << c.label;
        EXPECT_EQ(perm.getMaskNextOwner(), c.x_next) << c.label;
        EXPECT_FALSE(perm.getMaskEveryone() & PERM_MODIFY) << c.label;
    }
}

TEST(QDPermissionsTest, SettersRefuseOutsiders)
{
    QDPermissions perm;
    perm.init(kCreator, kOwner, kLastOwner, kGroup);
    perm.initMasks(PERM_ALL, PERM_ALL, PERM_NONE, PERM_NONE, PERM_ALL);

    // A full copy lets one comparison show that none of the five refused calls changed anything,
    // not even a mask other than the one it aimed at.
    const QDPermissions before = perm;
    // The base is closed even to the owner. The call that succeeds further down passes a null
    // agent, which stands for the system itself.
    EXPECT_FALSE(perm.setBaseBits(kOwner, false, PERM_COPY));
    EXPECT_FALSE(perm.setOwnerBits(kOther, false, PERM_COPY));
    EXPECT_FALSE(perm.setGroupBits(kOther, kOther, true, PERM_COPY));
    EXPECT_FALSE(perm.setEveryoneBits(kOther, QDUUID::null, true, PERM_COPY));
    EXPECT_FALSE(perm.setNextOwnerBits(kOther, kOther, true, PERM_COPY));
    EXPECT_EQ(perm, before);

    // Membership is enough for the group mask: this agent isn't the owner, but the group id it
    // brings matches.
    EXPECT_TRUE(perm.setGroupBits(kOther, kGroup, true, PERM_COPY));
    EXPECT_TRUE(perm.getMaskGroup() & PERM_COPY);
    EXPECT_TRUE(perm.setEveryoneBits(kOwner, QDUUID::null, true, PERM_MODIFY | PERM_COPY));
    EXPECT_EQ(perm.getMaskEveryone() & CMT, PERM_COPY) << "everyone never gets modify";

    // The call clears copy and transfer together, but transfer comes back because a next owner
    // without copy must still be able to give the item away.
    EXPECT_TRUE(perm.setNextOwnerBits(kOwner, QDUUID::null, false, PERM_COPY | PERM_TRANSFER));
    EXPECT_TRUE(perm.getMaskNextOwner() & PERM_TRANSFER);
    EXPECT_FALSE(perm.getMaskNextOwner() & PERM_COPY);

    // The base still has copy, so fair use doesn't put transfer back. The narrower base then takes
    // transfer from the owner and from the next-owner mask too, even though the latter lacks copy.
    EXPECT_TRUE(perm.setBaseBits(QDUUID::null, false, PERM_TRANSFER));
    EXPECT_FALSE(perm.getMaskOwner() & PERM_TRANSFER) << "owner bounded by base";
    EXPECT_FALSE(perm.getMaskNextOwner() & PERM_TRANSFER);
}

TEST(QDPermissionsTest, OwnerAndGroupChange)
{
    QDPermissions perm;
    perm.init(kCreator, kOwner, QDUUID::null, QDUUID::null);
    perm.initMasks(PERM_ALL & ~PERM_TRANSFER, PERM_ALL, PERM_NONE, PERM_NONE, PERM_ALL);
    // A base without copy regains transfer through fair use; clear it on the owner.
    perm.setOwnerBits(QDUUID::null, false, PERM_TRANSFER);
    ASSERT_FALSE(perm.getMaskOwner() & PERM_TRANSFER);

    // Handing the item to someone else needs transfer in the owner's mask; the refusal leaves the
    // old owner in place.
    EXPECT_FALSE(perm.setOwnerAndGroup(kOwner, kOther, QDUUID::null, true));
    EXPECT_EQ(perm.getOwner(), kOwner);
    // Keeping the owner and setting the group isn't a transfer, so it succeeds without that bit.
    // The last owner, passed as null to init, reads as kOwner afterwards.
    EXPECT_TRUE(perm.setOwnerAndGroup(kOwner, kOwner, kGroup, true));
    EXPECT_EQ(perm.getGroup(), kGroup);
    EXPECT_EQ(perm.getLastOwner(), kOwner);

    QDPermissions group_owned;
    group_owned.init(kCreator, QDUUID::null, QDUUID::null, kGroup);
    group_owned.initMasks(PERM_ALL, PERM_ALL, PERM_NONE, PERM_NONE, PERM_MOVE | PERM_COPY);
    // The owner is null before and after, so the new group is the new owner, and the base drops
    // from PERM_ALL to the next-owner mask. That mask has copy, so transfer isn't added.
    EXPECT_TRUE(group_owned.setOwnerAndGroup(QDUUID::null, QDUUID::null, kOther, true));
    EXPECT_EQ(group_owned.getMaskBase(), PERM_MOVE | PERM_COPY) << "changing the group is a transfer";
    EXPECT_TRUE(group_owned.isGroupOwned());

    QDPermissions sold;
    sold.init(kCreator, kOwner, QDUUID::null, QDUUID::null);
    sold.initMasks(PERM_ALL, PERM_ALL, PERM_NONE, PERM_NONE, PERM_MOVE | PERM_MODIFY);
    EXPECT_TRUE(sold.setOwnerAndGroup(kOwner, kOther, QDUUID::null, true));
    EXPECT_EQ(sold.getOwner(), kOther);
    // The next-owner mask becomes the base. It has no copy, so fair use adds transfer: 0x80000 +
    // 0x4000 + 0x2000 = 0x86000.
    EXPECT_EQ(sold.getMaskBase(), PERM_MOVE | PERM_MODIFY | PERM_TRANSFER);
}

TEST(QDPermissionsTest, AllowOperationBy)
{
    QDPermissions perm;
    perm.init(kCreator, kOwner, QDUUID::null, kGroup);
    perm.initMasks(PERM_ALL, PERM_ALL, PERM_NONE, PERM_COPY, PERM_ALL);
    EXPECT_TRUE(perm.allowOperationBy(PERM_MODIFY, kOwner));
    // The same agent is allowed or refused depending on the group passed along: with kGroup the
    // group mask applies and grants copy, without it the empty everyone mask decides.
    EXPECT_TRUE(perm.allowOperationBy(PERM_COPY, kOther, kGroup));
    EXPECT_FALSE(perm.allowOperationBy(PERM_MODIFY, kOther, kGroup));
    EXPECT_FALSE(perm.allowOperationBy(PERM_COPY, kOther));

    QDPermissions none;
    none.init(kCreator, kOwner, QDUUID::null, QDUUID::null);
    none.setMasksAndFix(0, 0, 0, 0, 0);
    // A null agent is allowed even with empty masks, while the owner is held to them. Callers must
    // not let an unset id reach this check by accident.
    EXPECT_TRUE(none.allowOperationBy(PERM_MODIFY, QDUUID::null));
    EXPECT_FALSE(none.allowOperationBy(PERM_MODIFY, kOwner));

    QDPermissions group_owned;
    group_owned.init(kCreator, QDUUID::null, QDUUID::null, kGroup);
    group_owned.initMasks(PERM_ALL, PERM_MODIFY, PERM_NONE, PERM_NONE, PERM_ALL);
    // For a group-owned item the group id itself can be the requester and is judged by the owner
    // mask, which here holds modify but not copy, although the base holds both.
    EXPECT_TRUE(group_owned.allowOperationBy(PERM_MODIFY, kGroup));
    EXPECT_FALSE(group_owned.allowOperationBy(PERM_COPY, kGroup));
}

TEST(QDPermissionsTest, CrcIgnoresNextOwnerAndGroupOwned)
{
    QDPermissions a;
    a.init(kCreator, kOwner, kLastOwner, kGroup);
    QDPermissions b = a;
    // A checksum comparison can't reveal a changed next-owner mask; code that must notice such a
    // change has to compare the mask itself.
    b.setMaskNext(PERM_COPY);
    EXPECT_EQ(a.getCRC32(), b.getCRC32());
    QDPermissions c;
    c.init(kCreator, kOwner, kLastOwner, kGroup);
    // The ids are the same as in the first object, so the difference comes from the masks: the fix
    // removes modify from everyone, and the checksum covers that mask.
    c.setMasksAndFix(PERM_ALL, PERM_ALL, PERM_ALL, PERM_ALL, PERM_ALL);
    EXPECT_NE(a.getCRC32(), c.getCRC32()) << "everyone mask lost modify";
}

TEST(QDPermissionsTest, LegacyTextWrittenAndRead)
{
    QDPermissions perm;
    perm.init(kCreator, QDUUID::null, kLastOwner, kGroup);
    perm.initMasks(PERM_ALL, PERM_ALL, PERM_COPY, PERM_COPY, PERM_MOVE | PERM_TRANSFER);
    std::ostringstream out;
    ASSERT_TRUE(perm.exportLegacyStream(out));
    // Masks are written as eight hex digits with leading zeros, ids in full even when null. The
    // group_owned line is 1 because the owner is null.
    const std::string expected = "\tpermissions 0\n"
                                 "\t{\n"
                                 "\t\tbase_mask\t7fffffff\n"
                                 "\t\towner_mask\t7fffffff\n"
                                 "\t\tgroup_mask\t00008000\n"
                                 "\t\teveryone_mask\t00008000\n"
                                 "\t\tnext_owner_mask\t00082000\n"
                                 "\t\tcreator_id\t11111111-1111-1111-1111-111111111111\n"
                                 "\t\towner_id\t00000000-0000-0000-0000-000000000000\n"
                                 "\t\tlast_owner_id\t33333333-3333-3333-3333-333333333333\n"
                                 "\t\tgroup_id\t44444444-4444-4444-4444-444444444444\n"
                                 "\t\tgroup_owned\t1\n"
                                 "\t}\n";
    EXPECT_EQ(out.str(), expected);

    // The first line is cut off because the importer expects to start at the opening brace, the
    // keyword line having been consumed by its caller. The extra "tail" line shows where the
    // stream is left.
    std::istringstream in(expected.substr(std::string("\tpermissions 0\n").size()) + "tail\n");
    QDPermissions read;
    ASSERT_TRUE(read.importLegacyStream(in));
    EXPECT_EQ(read, perm);
    std::string rest;
    std::getline(in, rest);
    EXPECT_EQ(rest, "tail") << "reading stops after the closing brace";
}

TEST(QDPermissionsTest, LegacyTextOddInput)
{
    qdtest::LogCapture log;
    {
        // With an empty block the defaults stay in force, but the fix still runs: 0x7FFFFFFF
        // without modify (0x4000) is 0x7FFFBFFF for everyone.
        std::istringstream in("\t{\n\t}\n");
        QDPermissions read;
        read.importLegacyStream(in);
        EXPECT_EQ(read.getMaskBase(), PERM_ALL);
        EXPECT_EQ(read.getMaskEveryone(), 0x7FFFBFFFu);
    }
    {
        // The keyword creator_mask is taken as the base mask, and move is added to it: 0x8000 +
        // 0x80000 = 0x88000. An unreadable id becomes null rather than failing the import, and an
        // unknown keyword is logged and skipped.
        std::istringstream in("\t{\n\t\tcreator_mask\t00008000\n\t\tbogus\t1\n\t\towner_id\tnot-an-id\n\t}\n");
        QDPermissions read;
        read.importLegacyStream(in);
        EXPECT_EQ(read.getMaskBase(), 0x00088000u);
        EXPECT_TRUE(read.getOwner().isNull());
        EXPECT_TRUE(log.contains(QDError::LEVEL_INFO, "unknown keyword bogus in permissions import"));
    }
    {
        // Masks wider than the base are bounded by it.
        std::istringstream in("{\nbase_mask 00002000\nowner_mask 7fffffff\neveryone_mask 7fffffff\n}\n");
        QDPermissions read;
        read.importLegacyStream(in);
        // The base 0x2000 is used as written, with no move added, so this is exactly what remains
        // of 0x7FFFFFFF.
        EXPECT_EQ(read.getMaskOwner(), PERM_TRANSFER);
        EXPECT_EQ(read.getMaskEveryone(), PERM_TRANSFER);
    }
    {
        // An over-long line ends the reading without a crash.
        std::istringstream in("{\n" + std::string(20000, 'x') + "\n}\n");
        QDPermissions read;
        EXPECT_TRUE(read.importLegacyStream(in));
    }
}

TEST(QDPermissionsTest, QDSDForm)
{
    QDPermissions perm;
    perm.init(kCreator, kOwner, kLastOwner, kGroup);
    perm.initMasks(PERM_ALL, PERM_ALL, PERM_NONE, PERM_COPY, PERM_MOVE | PERM_TRANSFER);
    const QDSD sd = qd_create_sd_from_permissions(perm);
    EXPECT_EQ(sd["creator_id"].asUUID(), kCreator);
    EXPECT_EQ(sd["last_owner_id"].asUUID(), kLastOwner);
    EXPECT_EQ(sd["is_owner_group"].asBoolean(), false);
    // PERM_ALL fits a signed 32-bit integer, so the masks survive being stored as integers without
    // changing sign.
    EXPECT_EQ(sd["base_mask"].asInteger(), 0x7FFFFFFF);
    EXPECT_EQ(sd["group_mask"].asInteger(), int(PERM_COPY));
    EXPECT_EQ(sd["next_owner_mask"].asInteger(), int(PERM_MOVE | PERM_TRANSFER));
    EXPECT_EQ(qd_permissions_from_sd(sd), perm);

    QDSD hostile;
    hostile["owner_id"] = kOwner;
    hostile["base_mask"] = int(PERM_MOVE);
    // -1 has all 32 bits set, the widest mask that can be sent; bounding it by the base leaves
    // just move.
    hostile["owner_mask"] = -1;
    hostile["everyone_mask"] = -1;
    hostile["is_owner_group"] = true;
    const QDPermissions read = qd_permissions_from_sd(hostile);
    EXPECT_EQ(read.getMaskOwner(), PERM_MOVE);
    EXPECT_EQ(read.getMaskEveryone(), PERM_MOVE);
    // The data claims group ownership but also names an owner, and the owner id decides.
    EXPECT_FALSE(read.isGroupOwned()) << "derived from the ids, not read";
}

TEST(QDPermissionsTest, MaskToStringAndAggregates)
{
    EXPECT_EQ(mask_to_string(PERM_NONE), "    ");
    EXPECT_EQ(mask_to_string(PERM_ALL), "VMCT");
    // Each permission has a fixed column, and a missing one leaves a space, so the result is four
    // characters long in each of these cases.
    EXPECT_EQ(mask_to_string(PERM_COPY | PERM_TRANSFER), "  CT");

    QDAggregatePermissions ag;
    // Mixing all with none gives some, while none with none stays none. An empty value contributes
    // nothing, so modify remains empty.
    ag.aggregateIndex(QDAggregatePermissions::PI_COPY, QDAggregatePermissions::AP_ALL);
    ag.aggregateIndex(QDAggregatePermissions::PI_COPY, QDAggregatePermissions::AP_NONE);
    ag.aggregateIndex(QDAggregatePermissions::PI_MODIFY, QDAggregatePermissions::AP_EMPTY);
    ag.aggregateIndex(QDAggregatePermissions::PI_TRANSFER, QDAggregatePermissions::AP_NONE);
    ag.aggregateIndex(QDAggregatePermissions::PI_TRANSFER, QDAggregatePermissions::AP_NONE);
    EXPECT_EQ(ag.getValue(PERM_COPY), QDAggregatePermissions::AP_SOME);
    EXPECT_EQ(ag.getValue(PERM_MODIFY), QDAggregatePermissions::AP_EMPTY);
    EXPECT_EQ(ag.getValue(PERM_TRANSFER), QDAggregatePermissions::AP_NONE);
    // Move has no slot among the aggregated permissions, and asking for it reads as empty.
    EXPECT_EQ(ag.getValue(PERM_MOVE), QDAggregatePermissions::AP_EMPTY);

    qdtest::LogCapture log;
    ag.aggregateIndex(QDAggregatePermissions::PI_MODIFY, 7);
    ag.aggregateIndex(QDAggregatePermissions::PI_MODIFY, 1);
    // The text ends in 1, the value of the second call, so it is the aggregation following the
    // out-of-range 7 that reports the problem.
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "Bad aggregate index 1 1"));
}

TEST(QDSaleInfoTest, ValuesAndCrc)
{
    EXPECT_FALSE(QDSaleInfo::DEFAULT.isForSale());
    EXPECT_EQ(QDSaleInfo::DEFAULT.getSalePrice(), 10);
    EXPECT_EQ(QDSaleInfo::DEFAULT.getCRC32(), 10u);
    // With a price of 0 the result is still non-zero, so the sale type is mixed into the checksum;
    // for the default, which isn't for sale, the sum is simply the price 10.
    EXPECT_EQ(QDSaleInfo(QDSaleInfo::SALE_CONTENTS, 0).getCRC32(), 353735106u);
    EXPECT_EQ(QDSaleInfo(QDSaleInfo::SALE_COPY, -3).getSalePrice(), 0);

    QDSaleInfo a(QDSaleInfo::SALE_COPY, 5);
    // Adding up items with different sale types can't keep either type, so the sum is not for
    // sale, but the prices still add: 5 + 7 = 12. Equal types are kept, as the next pair shows.
    a.accumulate(QDSaleInfo(QDSaleInfo::SALE_ORIGINAL, 7));
    EXPECT_EQ(a, QDSaleInfo(QDSaleInfo::SALE_NOT, 12));
    QDSaleInfo b(QDSaleInfo::SALE_COPY, 5);
    b.accumulate(QDSaleInfo(QDSaleInfo::SALE_COPY, 5));
    EXPECT_EQ(b, QDSaleInfo(QDSaleInfo::SALE_COPY, 10));
    b.setSalePrice(-5);
    EXPECT_EQ(b.getSalePrice(), 0);
}

TEST(QDSaleInfoTest, TextForm)
{
    std::ostringstream out;
    QDSaleInfo(QDSaleInfo::SALE_COPY, 25).exportLegacyStream(out);
    EXPECT_EQ(out.str(), "\tsale_info\t0\n\t{\n\t\tsale_type\tcopy\n\t\tsale_price\t25\n\t}\n");

    struct Case
    {
        const char* text;
        QDSaleInfo::EForSale type;
        int price;
        int has_mask;
        std::uint32_t mask;
    };
    // Without a price line the default of 10 remains, as in the row whose unknown type "swap"
    // reads as not for sale. A negative price becomes 0. A perm_mask line is read as hex and
    // counts as present even when its value is 0, which is why presence is reported separately
    // from the mask.
    const Case cases[] = {
        {"\t{\n\t\tsale_type\tcntn\n\t\tsale_price\t3\n\t}\n", QDSaleInfo::SALE_CONTENTS, 3, 0, 0},
        {"\t{\n\t\tsale_type\tswap\n\t}\n", QDSaleInfo::SALE_NOT, 10, 0, 0},
        {"\t{\n\t\tsale_price\t-9\n\t}\n", QDSaleInfo::SALE_NOT, 0, 0, 0},
        {"\t{\n\t\tperm_mask\t0\n\t}\n", QDSaleInfo::SALE_NOT, 10, 1, 0},
        {"\t{\n\t\tperm_mask\t0008e000\n\t}\n", QDSaleInfo::SALE_NOT, 10, 1, 0x8e000},
    };
    for (const Case& c : cases)
    {
        std::istringstream in(c.text);
        QDSaleInfo info;
        // Starts at a value that is neither 0 nor 1, so the check proves that the importer writes
        // the flag even when no mask line is found.
        int has_mask = 7;
        std::uint32_t mask = 0;
        ASSERT_TRUE(info.importLegacyStream(in, has_mask, mask));
        EXPECT_EQ(info.getSaleType(), c.type) << c.text;
        EXPECT_EQ(info.getSalePrice(), c.price) << c.text;
        EXPECT_EQ(has_mask, c.has_mask) << c.text;
        // The mask is compared only when one was present; otherwise its content isn't part of what
        // is being tested.
        if (c.has_mask)
        {
            EXPECT_EQ(mask, c.mask) << c.text;
        }
    }
}

TEST(QDSaleInfoTest, QDSDForm)
{
    const QDSD sd = QDSaleInfo(QDSaleInfo::SALE_ORIGINAL, 4).asQDSD();
    EXPECT_EQ(sd["sale_type"].asString(), "orig");
    EXPECT_EQ(sd["sale_price"].asInteger(), 4);

    int has_mask = 0;
    std::uint32_t mask = 0;
    // The same object is read into twice, so the second half starts from the type that the first
    // one left. Its price of 50 shows that a missing price overwrites the old one with 0, unlike
    // the text form, where the default of 10 stays.
    QDSaleInfo info(QDSaleInfo::SALE_COPY, 50);
    QDSD by_number;
    by_number["sale_type"] = 2;
    info.fromQDSD(by_number, has_mask, mask);
    EXPECT_EQ(info.getSaleType(), QDSaleInfo::SALE_COPY);
    EXPECT_EQ(info.getSalePrice(), 0) << "a missing price reads as 0";
    EXPECT_EQ(has_mask, 0);

    QDSD by_real;
    // A type may be given as a number, but 1.5 is a Real and is ignored, leaving SALE_COPY. The
    // price of -4 is still applied and held at 0.
    by_real["sale_type"] = 1.5;
    by_real["sale_price"] = -4;
    by_real["perm_mask"] = qd_sd_from_U32(0x0008E000);
    info.fromQDSD(by_real, has_mask, mask);
    EXPECT_EQ(info.getSaleType(), QDSaleInfo::SALE_COPY) << "a Real leaves the type";
    EXPECT_EQ(info.getSalePrice(), 0);
    EXPECT_EQ(has_mask, 1);
    EXPECT_EQ(mask, 0x0008E000u);
}

} // namespace
