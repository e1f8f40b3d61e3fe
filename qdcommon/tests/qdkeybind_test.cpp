/*
 * Exercises input bindings: a single binding combines a mouse click, a key, a modifier mask and a
 * flag that tolerates extra modifiers, and a bind holds a list of them in numbered slots. The
 * tests match input against the list, edit it by slot, and convert both forms to structured data
 * and back. Empty slots count as real positions: they keep later bindings at their index, are
 * written out with the rest, and go away just when they trail at the end and the list is trimmed.
 */
#include "qdkeybind.h"

#include "qdsd.h"

#include <gtest/gtest.h>

namespace
{

// The masks are separate bits, so they can be combined with a bitwise or.
const unsigned int MASK_CONTROL = 0x1;
const unsigned int MASK_ALT = 0x2;
const unsigned int MASK_SHIFT = 0x4;
const unsigned char KEY_A = 'A';
// 255 stands for no key, because 0 counts as a real key.
const unsigned char KEY_NONE = 255;

TEST(QDKeyDataTest, DefaultIsEmptyWhateverMaskAndFlag)
{
    const QDKeyData empty;
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_EQ(CLICK_NONE, empty.mMouse);
    EXPECT_EQ(KEY_NONE, empty.mKey);
    EXPECT_EQ(0u, empty.mMask);
    EXPECT_FALSE(empty.mIgnoreAccelerators);

    // Emptiness depends on the mouse and key alone: a mask and a set flag do not make a binding,
    // while key 0 does.
    EXPECT_TRUE(QDKeyData(CLICK_NONE, KEY_NONE, MASK_SHIFT, true).isEmpty());
    EXPECT_FALSE(QDKeyData(CLICK_LMB, KEY_NONE, 0, false).isEmpty());
    EXPECT_FALSE(QDKeyData(CLICK_NONE, 0, 0, false).isEmpty());
}

TEST(QDKeyDataTest, EqualityComparesAllFourFields)
{
    const QDKeyData base(CLICK_RMB, KEY_A, MASK_CONTROL, false);
    EXPECT_TRUE(base == QDKeyData(CLICK_RMB, KEY_A, MASK_CONTROL, false));
    EXPECT_FALSE(base != QDKeyData(CLICK_RMB, KEY_A, MASK_CONTROL, false));
    // Each entry differs from the base in one field, so a comparison that ignored a field would
    // fail on the entry for it.
    const QDKeyData others[] = {
        QDKeyData(CLICK_LMB, KEY_A, MASK_CONTROL, false),
        QDKeyData(CLICK_RMB, 'B', MASK_CONTROL, false),
        QDKeyData(CLICK_RMB, KEY_A, MASK_ALT, false),
        QDKeyData(CLICK_RMB, KEY_A, MASK_CONTROL, true),
    };
    for (const QDKeyData& other : others)
    {
        EXPECT_FALSE(base == other);
        EXPECT_TRUE(base != other);
    }
}

TEST(QDKeyDataTest, StructuredFormRoundTrips)
{
    const QDSD emptyForm = QDKeyData().asQDSD();
    ASSERT_TRUE(emptyForm.isMap());
    // Three entries, because the flag is written when it is true and left out when false; reading
    // a missing flag gives false again.
    EXPECT_EQ(3u, emptyForm.size());
    EXPECT_EQ(-1, emptyForm["mouse"].asInteger());
    EXPECT_EQ(255, emptyForm["key"].asInteger());
    EXPECT_EQ(0, emptyForm["mask"].asInteger());
    EXPECT_FALSE(emptyForm.has("ignore_accelerators"));
    EXPECT_TRUE(QDKeyData(emptyForm).isEmpty());

    // With every mask bit set, the round trip shows that the top bit survives being stored as an
    // integer entry.
    const QDKeyData full(CLICK_DOUBLE_LMB, KEY_A, 0xFFFFFFFFu, true);
    const QDSD fullForm = full.asQDSD();
    EXPECT_TRUE(fullForm["ignore_accelerators"].isBoolean());
    EXPECT_TRUE(fullForm["ignore_accelerators"].asBoolean());
    EXPECT_EQ(QDSD::TypeInteger, fullForm["mask"].type());
    EXPECT_EQ(full, QDKeyData(fullForm));
}

TEST(QDKeyDataTest, ReadingTakesOnlyTheKeysPresent)
{
    QDSD partial;
    // 0x141 is 0x100 + 0x41, so the key read back is 0x41, the letter A. The other fields keep
    // their defaults.
    partial["key"] = 0x141; // only the low 8 bits count
    const QDKeyData fromPartial(partial);
    EXPECT_EQ(CLICK_NONE, fromPartial.mMouse);
    EXPECT_EQ(0x41, fromPartial.mKey);
    EXPECT_EQ(0u, fromPartial.mMask);
    EXPECT_FALSE(fromPartial.mIgnoreAccelerators);

    // Input that is not a map gives the default binding instead of an error.
    EXPECT_TRUE(QDKeyData(QDSD(5)).isEmpty());
    EXPECT_TRUE(QDKeyData(QDSD()).isEmpty());
    QDSD array;
    array.append(QDSD(1));
    EXPECT_TRUE(QDKeyData(array).isEmpty());
}

TEST(QDKeyBindTest, MatchingHonoursExtraModifierFlag)
{
    // Both binds ask for A with Control and differ in the flag alone. Control with Shift is 0x1 |
    // 0x4 = 0x5: the strict bind needs exactly 0x1 and refuses, while the lenient one accepts
    // since bit 0x1 is present. Shift alone, 0x4, lacks that bit and fails for both.
    QDKeyBind strict;
    strict.addKeyData(CLICK_NONE, KEY_A, MASK_CONTROL, false);
    QDKeyBind lenient;
    lenient.addKeyData(CLICK_NONE, KEY_A, MASK_CONTROL, true);

    struct Case
    {
        EMouseClickType mouse;
        unsigned char key;
        unsigned int mask;
        bool strictMatch;
        bool lenientMatch;
    };
    const Case cases[] = {
        {CLICK_NONE, KEY_A, MASK_CONTROL, true, true},
        {CLICK_NONE, KEY_A, MASK_CONTROL | MASK_SHIFT, false, true},
        {CLICK_NONE, KEY_A, MASK_SHIFT, false, false},
        {CLICK_NONE, KEY_A, 0, false, false},
        {CLICK_NONE, 'B', MASK_CONTROL, false, false},
        {CLICK_LMB, KEY_A, MASK_CONTROL, false, false},
    };
    for (const Case& c : cases)
    {
        // The key is cast to int so that the trace prints a number and not a raw character.
        SCOPED_TRACE(testing::Message()
                     << "mouse " << c.mouse << " key " << int(c.key) << " mask " << c.mask);
        EXPECT_EQ(c.strictMatch, strict.canHandle(c.mouse, c.key, c.mask));
        EXPECT_EQ(c.lenientMatch, lenient.canHandle(c.mouse, c.key, c.mask));
    }
}

TEST(QDKeyBindTest, NothingHandlesTheEmptyInput)
{
    // The stored empty slot equals the empty input field by field, so matching has to rule it out
    // on its own; otherwise a cleared slot would fire on no input at all.
    QDKeyBind bind;
    EXPECT_TRUE(bind.addKeyData(CLICK_NONE, KEY_NONE, 0, false));
    EXPECT_FALSE(bind.canHandle(CLICK_NONE, KEY_NONE, 0));
    EXPECT_FALSE(QDKeyBind().canHandle(CLICK_LMB, KEY_NONE, 0));
}

TEST(QDKeyBindTest, AddingRefusesDuplicatesButAlwaysAppendsEmpty)
{
    QDKeyBind bind;
    EXPECT_TRUE(bind.addKeyData(CLICK_LMB, KEY_NONE, MASK_ALT, false));
    EXPECT_FALSE(bind.addKeyData(CLICK_LMB, KEY_NONE, MASK_ALT, false));
    EXPECT_EQ(1u, bind.getDataCount());
    // Differs from the first binding in the flag alone, which is enough to be no duplicate. With
    // the two empty ones the count becomes 1 + 1 + 2 = 4.
    EXPECT_TRUE(bind.addKeyData(CLICK_LMB, KEY_NONE, MASK_ALT, true));
    EXPECT_TRUE(bind.addKeyData(CLICK_NONE, KEY_NONE, 0, false));
    EXPECT_TRUE(bind.addKeyData(CLICK_NONE, KEY_NONE, 0, false));
    EXPECT_EQ(4u, bind.getDataCount());
}

TEST(QDKeyBindTest, FindAndGetByIndex)
{
    QDKeyBind bind;
    bind.addKeyData(CLICK_NONE, KEY_NONE, 0, false);
    bind.addKeyData(CLICK_MMB, KEY_A, 0, false);
    EXPECT_EQ(1, bind.findKeyData(QDKeyData(CLICK_MMB, KEY_A, 0, false)));
    EXPECT_EQ(-1, bind.findKeyData(QDKeyData(CLICK_MMB, KEY_A, 0, true)));
    // Slot 0 is empty, yet a search for the empty binding reports -1 and not 0.
    EXPECT_EQ(-1, bind.findKeyData(QDKeyData()));

    EXPECT_EQ(QDKeyData(CLICK_MMB, KEY_A, 0, false), bind.getKeyData(1));
    // An index past the end gives an empty binding. 0xFFFFFFFF is also what a -1 from a failed
    // search becomes as an unsigned int.
    EXPECT_TRUE(bind.getKeyData(2).isEmpty());
    EXPECT_TRUE(bind.getKeyData(0xFFFFFFFFu).isEmpty());
}

TEST(QDKeyBindTest, ReplacingGrowsTheListAndMovesTheBinding)
{
    const QDKeyData first(CLICK_LMB, KEY_NONE, 0, false);
    const QDKeyData second(CLICK_NONE, KEY_A, MASK_SHIFT, false);

    QDKeyBind bind;
    bind.addKeyData(first.mMouse, first.mKey, first.mMask, first.mIgnoreAccelerators);
    // Slot 3 lies beyond the single entry, so the list grows to four and slots 1 and 2 are filled
    // with empty bindings.
    bind.replaceKeyData(second, 3);
    ASSERT_EQ(4u, bind.getDataCount());
    EXPECT_EQ(first, bind.getKeyData(0));
    EXPECT_TRUE(bind.getKeyData(1).isEmpty());
    EXPECT_TRUE(bind.getKeyData(2).isEmpty());
    EXPECT_EQ(second, bind.getKeyData(3));

    // The binding already sits in slot 0. Putting it in slot 1 clears slot 0, so the same binding
    // does not end up in two slots, and the length stays 4.
    bind.replaceKeyData(first, 1);
    EXPECT_TRUE(bind.getKeyData(0).isEmpty());
    EXPECT_EQ(first, bind.getKeyData(1));
    EXPECT_EQ(4u, bind.getDataCount());

    // An empty binding clears the slot without touching other empty slots.
    bind.replaceKeyData(QDKeyData(), 3);
    EXPECT_EQ(first, bind.getKeyData(1));
    EXPECT_TRUE(bind.getKeyData(3).isEmpty());
}

TEST(QDKeyBindTest, ResetAndTrim)
{
    QDKeyBind bind;
    bind.addKeyData(CLICK_LMB, KEY_NONE, 0, false);
    bind.addKeyData(CLICK_NONE, KEY_NONE, 0, false);
    bind.addKeyData(CLICK_RMB, KEY_NONE, 0, false);
    bind.addKeyData(CLICK_NONE, KEY_NONE, 0, false);
    bind.addKeyData(CLICK_MB4, KEY_NONE, MASK_ALT, true);

    // The list has slots 0 to 4, so -1, 5 and 1000 are all out of range and must change nothing.
    for (int index : {-1, 5, 1000})
    {
        bind.resetKeyData(index);
    }
    EXPECT_EQ(5u, bind.getDataCount());
    EXPECT_FALSE(bind.isEmpty());

    // Resetting clears the mask and flag too, not just the click, and keeps the slot: the count is
    // still 5.
    bind.resetKeyData(4);
    EXPECT_EQ(QDKeyData(), bind.getKeyData(4));
    // Trimming drops empty slots from the end until a used one is met: slots 4 and 3 go, while the
    // empty slot 1 stays because slot 2 is in use.
    bind.trimEmpty();
    EXPECT_EQ(3u, bind.getDataCount());
    EXPECT_EQ(QDKeyData(CLICK_RMB, KEY_NONE, 0, false), bind.getKeyData(2));

    // Now all three slots are empty, so the bind counts as empty although its length is 3 until
    // the trim brings it to 0.
    bind.resetKeyData(0);
    bind.resetKeyData(2);
    EXPECT_TRUE(bind.isEmpty());
    bind.trimEmpty();
    EXPECT_EQ(0u, bind.getDataCount());
    EXPECT_TRUE(QDKeyBind().isEmpty());
}

TEST(QDKeyBindTest, StructuredFormKeepsSlotsAndOrder)
{
    // A list without slots is written as an undefined value, not as an empty array.
    EXPECT_TRUE(QDKeyBind().asQDSD().isUndefined());

    QDKeyBind bind;
    bind.addKeyData(CLICK_LMB, KEY_NONE, MASK_CONTROL, true);
    bind.addKeyData(CLICK_NONE, KEY_NONE, 0, false);
    bind.addKeyData(CLICK_NONE, KEY_A, 0, false);

    const QDSD form = bind.asQDSD();
    ASSERT_TRUE(form.isArray());
    ASSERT_EQ(3u, form.size());
    // The empty middle slot is written as well, with mouse -1; leaving it out would move the A
    // binding from index 2 to 1.
    EXPECT_EQ(-1, form[1]["mouse"].asInteger());
    EXPECT_EQ('A', form[2]["key"].asInteger());

    const QDKeyBind back(form);
    ASSERT_EQ(3u, back.getDataCount());
    for (unsigned int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(bind.getKeyData(i), back.getKeyData(i));
    }

    // Input that is not an array reads as a list without slots.
    EXPECT_EQ(0u, QDKeyBind(QDSD::emptyMap()).getDataCount());
    EXPECT_EQ(0u, QDKeyBind(QDSD("x")).getDataCount());
}

} // namespace
