/*
 * Tests a table that holds, for each joint, a rigged flag and a box given by its minimum and
 * maximum corners. Resizing to a different count discards the old entries, and merge() relies on
 * this when the source is larger: it grows the table first and then joins the boxes entry by
 * entry. Copies own their entries, and an index outside the table ends the program.
 */
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "qderror.h"
#include "qdjointrigginginfo.h"
#include "qdlogcapture.h"

namespace
{

// A fresh entry is unrigged and has both corners zero in all four components, compared with no
// tolerance.
bool isFresh(const QDJointRiggingInfo& e)
{
    return !e.isRiggedTo() && e.getRiggedExtents()[0].equals4(QD_V4A_ZERO, 0.f) &&
           e.getRiggedExtents()[1].equals4(QD_V4A_ZERO, 0.f);
}

// Writes through the references returned by the table: element 0 of the extents is the minimum
// corner and element 1 the maximum.
void rig(QDJointRiggingInfoTab& tab, int i, const QDVector4a& min, const QDVector4a& max)
{
    tab[i].setIsRiggedTo(true);
    tab[i].getRiggedExtents()[0] = min;
    tab[i].getRiggedExtents()[1] = max;
}

TEST(QDJointRiggingInfoTest, Resize)
{
    QDJointRiggingInfoTab tab;
    EXPECT_EQ(0, tab.size());
    EXPECT_TRUE(tab.needsUpdate());
    tab.clear();
    EXPECT_EQ(0, tab.size());

    tab.resize(3);
    ASSERT_EQ(3, tab.size());
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_TRUE(isFresh(tab[i])) << i;
    }
    rig(tab, 1, QDVector4a(1.f, 2.f, 3.f), QDVector4a(4.f, 5.f, 6.f));

    // The same size keeps the entries; another size starts afresh.
    tab.resize(3);
    EXPECT_TRUE(tab[1].isRiggedTo());
    // Growing by one doesn't carry entries over, so the box just stored in entry 1 is lost.
    tab.resize(4);
    ASSERT_EQ(4, tab.size());
    EXPECT_TRUE(isFresh(tab[1]));

    tab.setNeedsUpdate(false);
    const int empties[] = {0, -2};
    for (int n : empties)
    {
        // Refills the table so that both counts empty a table that has entries. A negative count
        // is treated as zero.
        tab.resize(2);
        tab.resize(n);
        EXPECT_EQ(0, tab.size()) << n;
    }
    // None of the resizes above may set the flag again. Callers that need an update after a resize
    // must request it themselves.
    EXPECT_FALSE(tab.needsUpdate());
}

TEST(QDJointRiggingInfoTest, Merge)
{
    QDJointRiggingInfoTab src;
    src.resize(3);
    rig(src, 0, QDVector4a(-1.f, 2.f, 0.f, 0.f), QDVector4a(0.f, 3.f, 0.5f, 0.f));
    rig(src, 2, QDVector4a(7.f, 7.f, 7.f, 7.f), QDVector4a(8.f, 8.f, 8.f, 8.f));

    // Into an empty table: src's rigged entries, fresh ones elsewhere.
    QDJointRiggingInfoTab tab;
    tab.merge(src);
    ASSERT_EQ(3, tab.size());
    EXPECT_TRUE(tab[0].isRiggedTo());
    EXPECT_TRUE(tab[0].getRiggedExtents()[1].equals4(QDVector4a(0.f, 3.f, 0.5f, 0.f), 0.f));
    EXPECT_TRUE(isFresh(tab[1]));
    EXPECT_TRUE(tab[2].getRiggedExtents()[0].equals4(QDVector4a(7.f, 7.f, 7.f, 7.f), 0.f));

    // Two rigged entries: the union of the boxes.
    QDJointRiggingInfoTab mine;
    mine.resize(3);
    rig(mine, 0, QDVector4a(0.f, 0.f, 0.f, 0.f), QDVector4a(1.f, 1.f, 1.f, 0.f));
    mine.merge(src);
    // The union takes the smaller minimum and the larger maximum per component: min(0, -1) = -1 in
    // x, and max(1, 3) = 3 in y.
    EXPECT_TRUE(mine[0].getRiggedExtents()[0].equals4(QDVector4a(-1.f, 0.f, 0.f, 0.f), 0.f));
    EXPECT_TRUE(mine[0].getRiggedExtents()[1].equals4(QDVector4a(1.f, 3.f, 1.f, 0.f), 0.f));
    EXPECT_TRUE(isFresh(mine[1]));

    // An empty source changes nothing.
    mine.merge(QDJointRiggingInfoTab());
    EXPECT_EQ(3, mine.size());
    EXPECT_TRUE(mine[0].getRiggedExtents()[1].equals4(QDVector4a(1.f, 3.f, 1.f, 0.f), 0.f));

    // A larger source first drops the smaller table's entries.
    QDJointRiggingInfoTab small;
    small.resize(2);
    rig(small, 1, QDVector4a(-9.f), QDVector4a(9.f));
    small.merge(src);
    ASSERT_EQ(3, small.size());
    // Entry 1 was rigged before the merge but is not rigged in src, so nothing restores it after
    // the table grows from 2 to 3.
    EXPECT_TRUE(isFresh(small[1]));
    EXPECT_TRUE(small[0].isRiggedTo());

    // A smaller source merges into the matching entries only.
    QDJointRiggingInfoTab big;
    big.resize(5);
    big.merge(src);
    EXPECT_EQ(5, big.size());
    EXPECT_TRUE(big[2].isRiggedTo());
    EXPECT_TRUE(isFresh(big[3]));
}

TEST(QDJointRiggingInfoTest, CopiesOwnTheirEntries)
{
    QDJointRiggingInfoTab tab;
    tab.resize(2);
    rig(tab, 1, QDVector4a(1.f), QDVector4a(2.f));
    QDJointRiggingInfoTab copy(tab);
    // Empties the original first: if the copy shared its storage, the reads below would find the
    // entries gone.
    tab.resize(0);
    ASSERT_EQ(2, copy.size());
    EXPECT_TRUE(copy[1].getRiggedExtents()[1].equals4(QDVector4a(2.f), 0.f));
    tab = copy;
    copy.clear();
    EXPECT_TRUE(tab[1].isRiggedTo());
}

TEST(QDJointRiggingInfoDeathTest, IndexOutsideTheTable)
{
    QDJointRiggingInfoTab tab;
    tab.resize(2);
    // The comma expression calls reportFatalOnStderr() before the index, in the same child
    // process, because EXPECT_DEATH matches its text against stderr. Index 2 is the first one past
    // a table of 2.
    EXPECT_DEATH((qdtest::reportFatalOnStderr(), tab[2]), "Joint rigging index 2 outside a table of 2");
    EXPECT_DEATH((qdtest::reportFatalOnStderr(), tab[-1]), "Joint rigging index -1");
}

} // namespace
