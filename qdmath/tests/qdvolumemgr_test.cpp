/*
 * Checks the reference counting of shared volumes: refVolume finds or creates a group for a
 * parameter set and hands out that group's volume for a level, and unrefVolume gives the reference
 * back. The tests read the group's counters directly to see when a level is kept and when the
 * whole group goes. The tables that turn a tangent or a scale into a level are checked as well.
 * Reference errors end the process, so those cases run as death tests through small helper
 * functions.
 */
#include "qdvolumemgr.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

#include "qdlogcapture.h"

namespace
{

QDVolumeParams boxParams()
{
    QDVolumeParams params;
    params.setType(QD_PCODE_PROFILE_SQUARE, QD_PCODE_PATH_LINE);
    return params;
}

QDVolumeParams cylinderParams()
{
    QDVolumeParams params;
    params.setType(QD_PCODE_PROFILE_CIRCLE, QD_PCODE_PATH_LINE);
    return params;
}

TEST(QDVolumeMgrTest, EqualParametersAndLevelShareOneVolume)
{
    QDVolumeMgr mgr;
    mgr.useMutex();
    QDVolume* first = mgr.refVolume(boxParams(), 2);
    QDVolume* second = mgr.refVolume(boxParams(), 2);
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(first, second);
    EXPECT_FLOAT_EQ(2.5f, first->getDetail());
    EXPECT_TRUE(first->getParams() == boxParams());

    QDVolumeLODGroup* group = mgr.getGroup(boxParams());
    ASSERT_NE(nullptr, group);
    EXPECT_EQ(2, group->getNumRefs());
    EXPECT_EQ(2, group->mLODRefs[2]);
    EXPECT_EQ(2, group->mAccessCount[2]);
    EXPECT_EQ(nullptr, mgr.getGroup(cylinderParams()));

    mgr.unrefVolume(first);
    mgr.unrefVolume(second);
    EXPECT_EQ(0u, mgr.getGroupCount());
}

TEST(QDVolumeMgrTest, LevelsOfOneShapeLiveInOneGroupUntilTheLastRefGoes)
{
    QDVolumeMgr mgr;
    // These pointers hold references of their own beside the group's, so both volumes can still be
    // inspected after the group is gone.
    QDPointer<QDVolume> low = mgr.refVolume(boxParams(), 0);
    QDPointer<QDVolume> high = mgr.refVolume(boxParams(), 3);
    QDVolume* other = mgr.refVolume(cylinderParams(), 0);
    EXPECT_NE(low.get(), high.get());
    EXPECT_FLOAT_EQ(1.f, low->getDetail());
    EXPECT_FLOAT_EQ(4.f, high->getDetail());
    EXPECT_EQ(2u, mgr.getGroupCount());

    QDVolumeLODGroup* group = mgr.getGroup(boxParams());
    mgr.unrefVolume(low.get());
    // The level has no references but stays built while the group lives.
    EXPECT_EQ(group, mgr.getGroup(boxParams()));
    EXPECT_EQ(0, group->mLODRefs[0]);
    EXPECT_EQ(low.get(), group->mVolumeLODs[0].get());
    // The volume kept from the first request answers this one, so the access count reaches 2 while
    // the level's reference count goes from 0 back to 1.
    EXPECT_EQ(low.get(), mgr.refVolume(boxParams(), 0));
    EXPECT_EQ(2, group->mAccessCount[0]);
    mgr.unrefVolume(low.get());

    // The last reference removes the group and frees its volumes; asking
    // again builds a new one.
    mgr.unrefVolume(high.get());
    EXPECT_EQ(nullptr, mgr.getGroup(boxParams()));
    EXPECT_EQ(1, low->getNumRefs());
    EXPECT_EQ(1, high->getNumRefs());
    QDVolume* rebuilt = mgr.refVolume(boxParams(), 3);
    // high still owns the old volume, so its address cannot be reused and a different pointer
    // proves a rebuild.
    EXPECT_NE(high.get(), rebuilt);
    EXPECT_EQ(1, mgr.getGroup(boxParams())->mAccessCount[3]);

    mgr.unrefVolume(rebuilt);
    mgr.unrefVolume(other);
    EXPECT_TRUE(mgr.cleanup());
}

TEST(QDVolumeMgrTest, UniqueVolumesAreNotRegistered)
{
    QDVolumeMgr mgr;
    // The last argument marks the volume as unique. Without it the same unref is fatal, as
    // unrefForeignVolume shows.
    QDPointer<QDVolume> unique = new QDVolume(boxParams(), 1.f, false, true);
    qdtest::LogCapture log;
    mgr.unrefVolume(unique.get());
    mgr.unrefVolume(nullptr);
    EXPECT_EQ(0u, log.size());
    EXPECT_EQ(0u, mgr.getGroupCount());
}

TEST(QDVolumeMgrTest, CleanupReportsLeaksAndFreesEverything)
{
    QDVolumeMgr mgr;
    QDPointer<QDVolume> leaked = mgr.refVolume(boxParams(), 1);
    // One reference is the group's and one is the local pointer's; cleanup drops only the first.
    EXPECT_EQ(2, leaked->getNumRefs());

    qdtest::LogCapture log;
    EXPECT_FALSE(mgr.cleanup());
    const auto messages = log.messages();
    ASSERT_EQ(3u, messages.size());
    EXPECT_EQ("Volume group has remaining refs:1", messages[0]);
    EXPECT_EQ(" LOD 1 refs = 1", messages[1]);
    std::ostringstream params;
    params << boxParams();
    EXPECT_EQ(params.str(), messages[2]);
    EXPECT_EQ(1, leaked->getNumRefs());
    EXPECT_EQ(0u, mgr.getGroupCount());

    log.clear();
    // The paired calls cancel out, so only the middle request leaks. The first cleanup reports it
    // and empties the manager, which lets the second one succeed.
    mgr.unrefVolume(mgr.refVolume(cylinderParams(), 0));
    mgr.refVolume(cylinderParams(), 0);
    mgr.unrefVolume(mgr.refVolume(cylinderParams(), 0));
    EXPECT_FALSE(mgr.cleanup());
    EXPECT_TRUE(mgr.cleanup());
}

TEST(QDVolumeLODGroupTest, DetailTables)
{
    struct TanCase
    {
        float tan;
        std::int32_t level;
    };
    // A limit belongs to the lower level: 0.03 still gives 0, and 0.0301 gives 1.
    for (const TanCase& c : {TanCase{0.f, 0}, TanCase{0.03f, 0}, TanCase{0.0301f, 1}, TanCase{0.06f, 1},
                             TanCase{0.24f, 2}, TanCase{0.25f, 3}, TanCase{100.f, 3}})
    {
        EXPECT_EQ(c.level, QDVolumeLODGroup::getDetailFromTan(c.tan)) << c.tan;
    }

    struct ScaleCase
    {
        float scale;
        std::int32_t level;
    };
    // Here a limit belongs to the higher level: 1.49 gives 0, but 1.5 gives 1 and 4 gives 3.
    for (const ScaleCase& c : {ScaleCase{1.f, 0}, ScaleCase{1.49f, 0}, ScaleCase{1.5f, 1}, ScaleCase{2.5f, 2},
                               ScaleCase{3.99f, 2}, ScaleCase{4.f, 3}, ScaleCase{10.f, 3}})
    {
        EXPECT_EQ(c.level, QDVolumeLODGroup::getVolumeDetailFromScale(c.scale)) << c.scale;
    }
    for (std::int32_t level = 0; level < QDVolumeLODGroup::DETAIL_LEVELS; ++level)
    {
        EXPECT_EQ(level,
                  QDVolumeLODGroup::getVolumeDetailFromScale(QDVolumeLODGroup::getVolumeScaleFromDetail(level)));
    }
}

void unrefForeignVolume()
{
    qdtest::reportFatalOnStderr();
    QDVolumeMgr mgr;
    QDPointer<QDVolume> foreign = new QDVolume(boxParams(), 1.f);
    mgr.unrefVolume(foreign.get());
}

void derefWrongVolume()
{
    qdtest::reportFatalOnStderr();
    QDVolumeMgr mgr;
    mgr.refVolume(boxParams(), 0);
    // Equal parameters lead to the existing group, but this volume is not the one the group holds.
    QDPointer<QDVolume> foreign = new QDVolume(boxParams(), 1.f);
    mgr.unrefVolume(foreign.get());
}

void derefUnreferencedLevel()
{
    qdtest::reportFatalOnStderr();
    QDVolumeLODGroup group(boxParams());
    QDVolume* volume = group.refLOD(0);
    group.derefLOD(volume);
    // The total is back to 0 here. Raising it by hand passes the check on mRefs, so the check on
    // the level's own count is reached.
    group.mRefs = 1;
    group.derefLOD(volume);
}

void derefEmptyGroup()
{
    qdtest::reportFatalOnStderr();
    QDVolumeLODGroup group(boxParams());
    group.derefLOD(nullptr);
}

void deleteReferencedGroup()
{
    qdtest::reportFatalOnStderr();
    QDVolumeLODGroup group(boxParams());
    // The reference is still held when the group goes out of scope, so the destructor's check
    // fails.
    group.refLOD(2);
}

void scaleOfBadLevel()
{
    qdtest::reportFatalOnStderr();
    QDVolumeLODGroup::getVolumeScaleFromDetail(4);
}

TEST(QDVolumeMgrDeathTest, ReferenceErrorsAreFatal)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // EXPECT_DEATH matches a regular expression against the child's stderr, hence
    // reportFatalOnStderr in each helper and the escaped brackets.
    EXPECT_DEATH(unrefForeignVolume(), "fatal: Warning! Tried to cleanup unknown volume type! ");
    EXPECT_DEATH(derefWrongVolume(), "fatal: Deref of non-matching LOD in volume LOD group");
    EXPECT_DEATH(derefUnreferencedLevel(), "fatal: ASSERT \\(mLODRefs\\[i\\] > 0\\)");
    EXPECT_DEATH(derefEmptyGroup(), "fatal: ASSERT \\(mRefs > 0\\)");
    EXPECT_DEATH(deleteReferencedGroup(), "fatal: ASSERT \\(mLODRefs\\[i\\] == 0\\)");
    EXPECT_DEATH(scaleOfBadLevel(), "fatal: ASSERT \\(");
}

} // namespace
