/*
 * Checks that animation ids and names map to each other, that the fixed user list and id groups
 * hold the expected entries, and that state labels go through a translation hook. Plain id-to-name
 * reads use the shared gAnimLibrary, while renames are made on a local library, so they cannot
 * leak into other tests. The translate function is static state that outlives a test, so the label
 * test sets it back to null at its end.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "qdanimationlibrary.h"
#include "qdlogcapture.h"

TEST(QDAnimationLibrary, NamesAndIdsBothWays)
{
    EXPECT_EQ(ANIM_AGENT_WALK.asString(), "6ed24bd8-91aa-4b12-ccc7-c97c857ab4e0");
    EXPECT_STREQ(gAnimLibrary.animStateToString(ANIM_AGENT_WALK), "walk");
    EXPECT_STREQ(gAnimLibrary.animStateToString(ANIM_AGENT_EMBARRASSED), "express_embarrased");
    EXPECT_STREQ(gAnimLibrary.animStateToString(ANIM_AGENT_EXPRESS_WORRY), "express_worry_emote");
    // An id without a name gives a null pointer, not an empty string, so callers must test the
    // result before using it as text.
    EXPECT_EQ(gAnimLibrary.animStateToString(QDUUID::null), nullptr);
    EXPECT_EQ(gAnimLibrary.animStateToString(ANIM_AGENT_EYE), nullptr);

    QDAnimationLibrary library;
    EXPECT_EQ(library.stringToAnimState("WALK"), ANIM_AGENT_WALK);
    const QDUUID unknown("01234567-89ab-cdef-0123-456789abcdef");
    // Text in id form is taken as the id itself, even one the library does not know, unless the
    // second argument is false.
    EXPECT_EQ(library.stringToAnimState("01234567-89ab-cdef-0123-456789abcdef"), unknown);
    EXPECT_EQ(library.stringToAnimState("01234567-89ab-cdef-0123-456789abcdef", false), QDUUID::null);
    EXPECT_EQ(library.stringToAnimState("moonwalk"), QDUUID::null);

    // A name that lost its id finds nothing, not even as an id.
    library.animStateSetString(ANIM_AGENT_DANCE1, "disco");
    EXPECT_EQ(library.stringToAnimState("disco"), ANIM_AGENT_DANCE1);
    EXPECT_EQ(library.stringToAnimState("dance1"), QDUUID::null);
    // A name given to an id new to the library can be read back by that id, but looking up the
    // name still finds nothing.
    library.animStateSetString(unknown, "Shuffle");
    EXPECT_STREQ(library.animStateToString(unknown), "Shuffle");
    EXPECT_EQ(library.stringToAnimState("Shuffle"), QDUUID::null);

    EXPECT_EQ(library.animationName(ANIM_AGENT_RUN), "run");
    EXPECT_EQ(library.animationName(unknown), "[01234567-89ab-cdef-0123-456789abcdef]");
    EXPECT_EQ(library.animationName(QDUUID::null), "[00000000-0000-0000-0000-000000000000]");
}

TEST(QDAnimationLibrary, UserListAndGroups)
{
    ASSERT_EQ(gUserAnimStatesCount, 69);
    int renamed = 0;
    for (int i = 0; i < gUserAnimStatesCount; ++i)
    {
        const QDAnimStateEntry& entry = gUserAnimStates[i];
        const char* library_name = gAnimLibrary.animStateToString(entry.mID);
        // This must stop the test on null, because strcmp below needs two real strings.
        ASSERT_NE(library_name, nullptr) << entry.mName;
        if (std::strcmp(library_name, entry.mName) != 0)
        {
            ++renamed;
        }
    }
    EXPECT_EQ(renamed, 2);
    EXPECT_STREQ(gUserAnimStates[0].mName, "express_afraid");
    EXPECT_EQ(gUserAnimStates[68].mID, ANIM_AGENT_YES);

    EXPECT_EQ(NUM_AGENT_WALK_ANIMS, 5);
    EXPECT_EQ(AGENT_WALK_ANIMS[4], ANIM_AGENT_TURNRIGHT);
    EXPECT_EQ(AGENT_GUN_AIM_ANIMS[3], ANIM_AGENT_AIM_BOW_L);
    EXPECT_EQ(AGENT_NO_ROTATE_ANIMS[2], ANIM_AGENT_STANDUP);
    EXPECT_EQ(AGENT_STAND_ANIMS[0], ANIM_AGENT_STAND);
    EXPECT_EQ(AGENT_GUN_HOLD_ANIMS[0], ANIM_AGENT_HOLD_RIFLE_R);
}

TEST(QDAnimStateLabels, LabelsComeFromTheLocalisedStrings)
{
    {
        qdtest::LogCapture log;
        EXPECT_EQ(QDAnimStateLabels::getStateLabel("dance1"), "MissingString(anim_dance1)");
        EXPECT_TRUE(log.contains("Missing String in strings.xml: [anim_dance1]"));
    }
    std::string asked;
    // The lambda holds a reference to the local string asked, so it has to be unset before this
    // test returns.
    QDAnimStateLabels::setTranslateFunction(
        [&asked](const std::string& key)
        {
            asked = key;
            return std::string("Dance 1");
        });
    EXPECT_EQ(QDAnimStateLabels::getStateLabel("dance1"), "Dance 1");
    EXPECT_EQ(asked, "anim_dance1");
    QDAnimStateLabels::setTranslateFunction(nullptr);
}
