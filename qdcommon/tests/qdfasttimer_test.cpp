/*
 * Drives the block timers on a clock that the tests step by hand, so expected times are exact
 * counts. A BlockTimer scope looks for its thread's BlockTimerStackRecord and, on closing, adds
 * its time, call and caller to the block's accumulator in the current buffer group. processTimes()
 * then arranges the blocks into a tree by those callers, and dumpCurTimes() prints the last frame
 * along that tree. logStats() queues records until writeLog() drains them. The scope tests install
 * a record and group themselves, whereas the tree tests rely on a ThreadRecorder.
 */
#include "qdfasttimer.h"

#include "qderrorcontrol.h"
#include "qdlogcapture.h"
#include "qdmutex.h"
#include "qdsdserialize.h"
#include "qdtracerecording.h"
#include "qdtracethreadrecorder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{

using QDTrace::BlockTimer;
using QDTrace::BlockTimerStackRecord;
using QDTrace::BlockTimerStatHandle;
using QDTrace::TimeBlockAccumulator;
using QDTrace::TimeBlockTreeNode;

// These handles are static so that they exist before a test starts a recorder; a block declared
// later gets no tree node. The shared name prefix lets the dump test pick out its own lines.
BlockTimerStatHandle sOuter("qdfasttimer test outer");
BlockTimerStatHandle sInner("qdfasttimer test inner");
BlockTimerStatHandle sLeaf("qdfasttimer test leaf");
BlockTimerStatHandle sOther("qdfasttimer test other");
BlockTimerStatHandle sSortB("qdfasttimer test B");
BlockTimerStatHandle sSortA("qdfasttimer test a");
BlockTimerStatHandle sSortAB("qdfasttimer test ab");

// The block-timer clock, stepped by the tests; one count is a millisecond.
std::uint64_t sNow = 0;
// A plain function, since the timers take their clock as a function pointer.
std::uint64_t test_clock()
{
    return sNow;
}

class BlockTimerClockTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Restarts the count for each test, so that what earlier tests added through advance()
        // does not carry over.
        sNow = 1000;
        BlockTimer::sClockCountFunction = &test_clock;
        BlockTimer::setCountsPerSecondOverride(1000);
    }

    void TearDown() override
    {
        // Both hooks are static and outlive the test. A null function brings back the built-in
        // clock, and 0 drops the fixed rate.
        BlockTimer::sClockCountFunction = nullptr;
        BlockTimer::setCountsPerSecondOverride(0);
    }

    static void advance(std::uint64_t counts) { sNow += counts; }
};

// Scopes against a stack record and a buffer group of the fixture's own, so
// that the accounting is seen apart from any recorder.
class BlockTimerScopeTest : public BlockTimerClockTest
{
protected:
    void SetUp() override
    {
        BlockTimerClockTest::SetUp();
        mGroup.reset();
        // From here on getCurrentAccumulator() resolves into mGroup, which is what acc() reads.
        mGroup.makeCurrent();
        // The outermost scope takes its caller from here, which is why sOuter's mLastCaller comes
        // out as the root block.
        mRecord.mTimeBlock = &BlockTimer::getRootTimeBlock();
        QDThreadLocalSingletonPointer<BlockTimerStackRecord>::setInstance(&mRecord);
    }

    void TearDown() override
    {
        // The thread-local pointer and the current group refer to members of this fixture, so both
        // must be let go before the fixture is destroyed.
        QDThreadLocalSingletonPointer<BlockTimerStackRecord>::setInstance(nullptr);
        QDTrace::AccumulatorBufferGroup::clearCurrent();
        BlockTimerClockTest::TearDown();
    }

    static const TimeBlockAccumulator& acc(BlockTimerStatHandle& block)
    {
        return block.getCurrentAccumulator();
    }

    QDTrace::AccumulatorBufferGroup mGroup;
    BlockTimerStackRecord mRecord;
};

// Outer is open for 10 + 20 + 10 + 5 + 55 = 100 counts. Inner takes 20 + 5 = 25 of them over two
// scopes, which leaves outer 75 counts of self time.
TEST_F(BlockTimerScopeTest, NestedScopesSplitTotalAndSelfTime)
{
    {
        BlockTimer outer(sOuter);
        advance(10);
        {
            BlockTimer inner(sInner);
            advance(20);
        }
        advance(10);
        {
            BlockTimer inner(sInner);
            // mActiveCount is the number of scopes open at the moment, not a running total: this
            // is the second inner scope, and the first has already been taken off.
            EXPECT_EQ(acc(sInner).mActiveCount, 1);
            advance(5);
        }
        advance(55);
    }
    EXPECT_EQ(acc(sOuter).mTotalTimeCounter, 100u);
    EXPECT_EQ(acc(sOuter).mSelfTimeCounter, 75u);
    EXPECT_EQ(acc(sOuter).mCalls, 1u);
    EXPECT_EQ(acc(sOuter).mLastCaller, &BlockTimer::getRootTimeBlock());
    EXPECT_EQ(acc(sInner).mTotalTimeCounter, 25u);
    EXPECT_EQ(acc(sInner).mSelfTimeCounter, 25u);
    EXPECT_EQ(acc(sInner).mCalls, 2u);
    EXPECT_EQ(acc(sInner).mLastCaller, &sOuter);
    EXPECT_EQ(acc(sInner).mActiveCount, 0);
    EXPECT_EQ(acc(sOuter).mActiveCount, 0);
    // The enclosing frame sees the closed scope as child time.
    EXPECT_EQ(mRecord.mActiveTimer, nullptr);
    EXPECT_EQ(mRecord.mTimeBlock, &BlockTimer::getRootTimeBlock());
    // Outer's 100 counts already contain inner's 25, which are not added again at this level.
    EXPECT_EQ(mRecord.mChildTime, 100u);
}

// Runs the same scopes with and without an updateTimes() in the middle. The final sums must match,
// so time that the update has credited may not be added again when the scopes close.
TEST_F(BlockTimerScopeTest, UpdateTimesCreditsOpenScopesWithoutChangingTheSums)
{
    struct Totals
    {
        std::uint64_t outer_total, outer_self, inner_total, inner_self;
        std::uint32_t outer_calls, inner_calls;
        bool operator==(const Totals&) const = default;
    };
    auto run = [this](bool update)
    {
        // Clears the sums of the previous run, which would otherwise be added to this one.
        mGroup.reset();
        {
            BlockTimer outer(sOuter);
            advance(10);
            {
                BlockTimer inner(sInner);
                advance(20);
                if (update)
                {
                    // At this point inner has run 20 counts and outer 10 + 20 = 30, of which 10
                    // are its own.
                    BlockTimer::updateTimes();
                    // The elapsed time is credited; no scope counts as closed.
                    EXPECT_EQ(acc(sInner).mTotalTimeCounter, 20u);
                    EXPECT_EQ(acc(sInner).mSelfTimeCounter, 20u);
                    EXPECT_EQ(acc(sOuter).mTotalTimeCounter, 30u);
                    EXPECT_EQ(acc(sOuter).mSelfTimeCounter, 10u);
                    EXPECT_EQ(acc(sInner).mCalls + acc(sOuter).mCalls, 0u);
                }
                advance(20);
            }
            advance(10);
        }
        return Totals{
            acc(sOuter).mTotalTimeCounter, acc(sOuter).mSelfTimeCounter, acc(sInner).mTotalTimeCounter,
            acc(sInner).mSelfTimeCounter,  acc(sOuter).mCalls,           acc(sInner).mCalls};
    };
    Totals plain = run(false);
    // Outer runs 10 + 20 + 20 + 10 = 60 counts, of which inner takes 40 and leaves 20; each block
    // closes one scope.
    EXPECT_EQ(plain, (Totals{60, 20, 40, 40, 1, 1}));
    EXPECT_EQ(run(true), plain);
}

// mLastCaller is written when a scope closes. The recursive scope closes first and leaves sLeaf as
// its own caller; the leaf scope around it closes later and overwrites that with sOuter.
TEST_F(BlockTimerScopeTest, RecursionKeepsTheOutermostCaller)
{
    {
        BlockTimer outer(sOuter);
        // Declared after outer and so destroyed before it, which keeps the scopes properly nested.
        BlockTimer leaf(sLeaf);
        advance(3);
        {
            BlockTimer again(sLeaf);
            advance(4);
        }
        EXPECT_EQ(acc(sLeaf).mLastCaller, &sLeaf);
    }
    EXPECT_EQ(acc(sLeaf).mLastCaller, &sOuter);
    EXPECT_EQ(acc(sLeaf).mCalls, 2u);
    // The total counts the recursive scope twice, 4 for itself and 3 + 4 = 7 for the scope around
    // it, so it exceeds the 7 counts that passed. The self time does not: 4 + 3 = 7.
    EXPECT_EQ(acc(sLeaf).mTotalTimeCounter, 11u);
    EXPECT_EQ(acc(sLeaf).mSelfTimeCounter, 7u);
}

TEST_F(BlockTimerScopeTest, ScopesWithoutAStackRecordRecordNothing)
{
    // A thread without a record.
    std::thread(
        []
        {
            // The instance pointer is thread-local, so the record installed by SetUp() is not seen
            // here. The join() finishes the thread before sNow and the accumulators are used
            // again.
            BlockTimer timer(sOther);
            advance(1);
        })
        .join();
    EXPECT_EQ(acc(sOther).mCalls, 0u);
    // Looks in the default buffer too, in case the call was counted there and not in this test's
    // group.
    EXPECT_EQ(QDTrace::AccumulatorBuffer<TimeBlockAccumulator>::getDefaultBuffer()[sOther.getIndex()].mCalls,
              0u);

    // A scope opened before the record existed does not pop the scopes of a
    // record set since.
    QDThreadLocalSingletonPointer<BlockTimerStackRecord>::setInstance(nullptr);
    {
        // Opened with no record and closed with one. The closing side must go by what the opening
        // side found, since popping here would disturb the root block set in SetUp().
        BlockTimer early(sOther);
        QDThreadLocalSingletonPointer<BlockTimerStackRecord>::setInstance(&mRecord);
        advance(2);
    }
    EXPECT_EQ(mRecord.mTimeBlock, &BlockTimer::getRootTimeBlock());
    EXPECT_EQ(acc(sOther).mCalls, 0u);

    QDThreadLocalSingletonPointer<BlockTimerStackRecord>::setInstance(nullptr);
    // Without a record there is nothing to credit; the call just has to return.
    BlockTimer::updateTimes();
}

TEST(BlockTimerClock, CountsPerSecondIsMeasuredOnceAndThe32BitClockIsShifted)
{
    std::uint64_t counts = BlockTimer::countsPerSecond();
    EXPECT_GT(counts, 0u);
    // A second measurement would be unlikely to give exactly the same figure, so equality shows
    // that the first result is kept.
    EXPECT_EQ(BlockTimer::countsPerSecond(), counts);

    // The 32-bit reading drops the low 8 bits, 0x1234567890 >> 8 = 0x12345678, and so wraps 256
    // times later than the plain low half would.
    sNow = 0x12'3456'7890ull;
    BlockTimer::sClockCountFunction = &test_clock;
    EXPECT_EQ(BlockTimer::getCPUClockCount32(), 0x1234'5678u);
    BlockTimer::sClockCountFunction = nullptr;
    // The built-in clock is back. Two readings in a row may be equal, so the check is that it does
    // not run backwards.
    std::uint64_t a = BlockTimer::getCPUClockCount64();
    EXPECT_GE(BlockTimer::getCPUClockCount64(), a);
}

// A small tree for the iterators: each node lists its children.
struct Node
{
    std::string mName;
    std::vector<Node*> mChildren;
};
using NodeIter = std::vector<Node*>::iterator;

// The child lists point at nodes of the same object, so a copied Tree would still lead into the
// one it was copied from.
struct Tree
{
    // r{a{c, d}, b{e}}
    Node r{"r", {}}, a{"a", {}}, b{"b", {}}, c{"c", {}}, d{"d", {}}, e{"e", {}};
    Tree()
    {
        r.mChildren = {&a, &b};
        a.mChildren = {&c, &d};
        b.mChildren = {&e};
    }
    // Static, so that they can be handed to the iterators as plain functions.
    static NodeIter begin(Node* n) { return n->mChildren.begin(); }
    static NodeIter end(Node* n) { return n->mChildren.end(); }
};

// Joins the names in visiting order. The skip is requested while the iterator still stands on
// skip_at, and shows in what the following steps reach.
template <typename ITER> std::string walk(ITER it, Node* skip_at = nullptr)
{
    std::string order;
    for (; !it.done(); ++it)
    {
        order += (*it)->mName;
        if (*it == skip_at)
        {
            // The two iterators offer different skips. The requires test picks the one that exists
            // at compile time and the other branch is discarded, so one walk() serves both.
            if constexpr (requires { it.skipDescendants(true); })
                it.skipDescendants(true);
            else
                it.skipAncestors(true);
        }
    }
    return order;
}

TEST(QDTreeIterators, PreAndPostOrderWithSkips)
{
    Tree t;
    using Pre = QDTreeDFSIter<Node, NodeIter>;
    using Post = QDTreeDFSPostIter<Node, NodeIter>;
    EXPECT_EQ(walk(Pre(&t.r, &Tree::begin, &Tree::end)), "racdbe");
    // Skipping at a keeps a itself and drops c and d below it.
    EXPECT_EQ(walk(Pre(&t.r, &Tree::begin, &Tree::end), &t.a), "rabe");
    EXPECT_EQ(walk(Post(&t.r, &Tree::begin, &Tree::end)), "cdaebr");
    // Skipping at c drops its pending ancestors a and r, not its sibling d.
    EXPECT_EQ(walk(Post(&t.r, &Tree::begin, &Tree::end), &t.c), "cdeb");
    // A null root yields the default-constructed iterator, which stands for the end; an iterator
    // on a single leaf still has that leaf to visit.
    EXPECT_TRUE(Pre(nullptr, &Tree::begin, &Tree::end) == Pre());
    EXPECT_TRUE(Post(&t.c, &Tree::begin, &Tree::end) != Post());
}

// EXPECT_DEATH runs its statement in a child process, so the fatal report is switched to stderr
// inside that statement, where the pattern can match it.
TEST(BlockTimerTreeNodeDeathTest, ParentMustBeAnotherBlock)
{
    TimeBlockTreeNode node;
    node.mBlock = &sOuter;
    EXPECT_DEATH((qdtest::reportFatalOnStderr(), node.setParent(&sOuter)), "fatal: ASSERT \\(parent != mBlock\\)");
    EXPECT_DEATH((qdtest::reportFatalOnStderr(), node.setParent(nullptr)), "fatal: ASSERT \\(parent != NULL\\)");
}

// The tree passes, against a recorder of the test thread.
class BlockTimerTreeTest : public BlockTimerClockTest
{
protected:
    void SetUp() override
    {
        // The clock comes first, so that the recorder starts out on the stepped clock.
        BlockTimerClockTest::SetUp();
        mRecorder = std::make_unique<QDTrace::ThreadRecorder>();
        // Skipping here leaves SetUp() before the restart and keeps the test body from running,
        // but TearDown() still runs.
        if (!QDThreadLocalSingletonPointer<BlockTimerStackRecord>::getInstance() || !sOuter.getTreeNode())
            GTEST_SKIP() << "the thread recorder holds no block-timer stack record or tree nodes";
        QDTrace::get_frame_recording().restart();
    }

    void TearDown() override
    {
        // The recorder goes while the stepped clock is still in place.
        mRecorder.reset();
        BlockTimerClockTest::TearDown();
    }

    static BlockTimerStatHandle* parentOf(BlockTimerStatHandle& block) { return block.getParent(); }

    // Gives the names in the order the tree holds them, so that tests can check sorting as well as
    // membership.
    static std::vector<std::string> childNames(BlockTimerStatHandle& block)
    {
        std::vector<std::string> names;
        for (BlockTimerStatHandle* child : block.getChildren())
            names.push_back(child->getName());
        return names;
    }

    // outer{inner{leaf}} with the given times of each block's own scope.
    static void nest(std::uint64_t outer, std::uint64_t inner, std::uint64_t leaf)
    {
        BlockTimer o(sOuter);
        // Each argument includes the ones after it, so nest(50, 20, 1) advances by 30, 19 and 1.
        // They must not increase from outer to leaf, as the unsigned subtraction would wrap.
        advance(outer - inner);
        BlockTimer i(sInner);
        advance(inner - leaf);
        BlockTimer l(sLeaf);
        advance(leaf);
    }

    std::unique_ptr<QDTrace::ThreadRecorder> mRecorder;
};

TEST_F(BlockTimerTreeTest, BlocksMoveUnderTheirCallerAfterOnePass)
{
    BlockTimerStatHandle* root = &BlockTimer::getRootTimeBlock();
    // The root is its own parent, so a walk upwards has to stop at it instead of waiting for null.
    EXPECT_EQ(parentOf(*root), root);
    EXPECT_EQ(parentOf(sInner), root);
    {
        BlockTimer outer(sOuter);
        {
            BlockTimer inner(sInner);
        }
        // A block none of whose scopes has closed stays under the root.
        std::optional<BlockTimer> open(std::in_place, sOther);
        // Inner has closed by now with outer as its last caller, which is enough to move it, even
        // though outer itself is still open.
        BlockTimer::processTimes();
        EXPECT_EQ(parentOf(sOther), root);
    }
    EXPECT_EQ(parentOf(sInner), &sOuter);
    EXPECT_EQ(childNames(sOuter), std::vector<std::string>{"qdfasttimer test inner"});
    // The new parent shows in the current accumulator as well as in the tree.
    EXPECT_EQ(sInner.getCurrentAccumulator().mParent, &sOuter);
}

TEST_F(BlockTimerTreeTest, BlockWithTwoParentsSettlesUnderTheirCommonAncestor)
{
    // outer{inner{leaf}}, then outer{other{leaf}}: leaf climbs to outer.
    auto frame = [](BlockTimerStatHandle& middle)
    {
        BlockTimer o(sOuter);
        BlockTimer m(middle);
        BlockTimer l(sLeaf);
    };
    frame(sInner);
    BlockTimer::processTimes();
    EXPECT_EQ(parentOf(sLeaf), &sInner);

    qdtest::LogCapture capture;
    QDError::ELevel level = QDError::getDefaultLevel();
    // The move is reported at debug level, so the default level is lowered for this one pass and
    // then restored.
    QDError::setDefaultLevel(QDError::LEVEL_DEBUG);
    // Leaf sits under inner but is now called by other. Outer is the nearest block above both, so
    // leaf goes there and not under its latest caller.
    frame(sOther);
    BlockTimer::processTimes();
    QDError::setDefaultLevel(level);
    EXPECT_EQ(parentOf(sLeaf), &sOuter);
    EXPECT_TRUE(
        capture.contains("Moving qdfasttimer test leaf from child of qdfasttimer test inner to child of "
                         "qdfasttimer test outer"));

    // Neither caller pulls leaf back down once it sits under outer, so the tree does not flip from
    // frame to frame.
    for (int i = 0; i < 2; ++i)
    {
        frame(i ? sOther : sInner);
        BlockTimer::processTimes();
        EXPECT_EQ(parentOf(sLeaf), &sOuter);
    }
}

TEST_F(BlockTimerTreeTest, ChildrenAreSortedByteWiseAndCyclesAreRefused)
{
    // Outer joins the root's children once a scope of it has closed.
    {
        BlockTimer outer(sOuter);
    }
    BlockTimer::processTimes();
    // Attached in the order ab, a, B, so the sorted result cannot come from the order of
    // insertion.
    for (BlockTimerStatHandle* block : {&sSortAB, &sSortA, &sSortB})
        block->getTreeNode()->setParent(&sOuter);
    BlockTimer::incrementalUpdateTimerTree();
    // By byte value 'B' (0x42) comes before 'a' (0x61), and a name comes before a longer one that
    // starts with it. Ignoring case would give a, ab, B.
    EXPECT_EQ(childNames(sOuter),
              (std::vector<std::string>{"qdfasttimer test B", "qdfasttimer test a", "qdfasttimer test ab"}));

    // Moving a block under its own descendant would cut both off the tree.
    sOuter.getTreeNode()->setParent(&sSortA);
    EXPECT_EQ(parentOf(sOuter), &BlockTimer::getRootTimeBlock());

    // A block declared after the recorder started has no node to move under.
    BlockTimerStatHandle late("qdfasttimer test late");
    EXPECT_EQ(late.getTreeNode(), nullptr);
    sInner.getTreeNode()->setParent(&late);
    EXPECT_EQ(parentOf(sInner), &BlockTimer::getRootTimeBlock());
    {
        // A block without a node can still be timed, and the pass has to get past it.
        BlockTimer timer(late);
        advance(1);
    }
    BlockTimer::processTimes();
}

TEST_F(BlockTimerTreeTest, GroupsBecomingCurrentTakeTheParentsOfTheTree)
{
    {
        BlockTimer outer(sOuter);
        BlockTimer inner(sInner);
    }
    BlockTimer::processTimes();
    ASSERT_EQ(parentOf(sInner), &sOuter);

    // A block declared after the recorder started has no node; its link stays.
    BlockTimerStatHandle late("qdfasttimer test late link");
    QDTrace::AccumulatorBufferGroup group;
    TimeBlockAccumulator& inner_slot = group.mStackTimers[sInner.getIndex()];
    TimeBlockAccumulator& late_slot = group.mStackTimers[late.getIndex()];
    // Both links are set by hand. makeCurrent() rewrites inner's from its node and leaves late's,
    // as late has no node to take a parent from.
    inner_slot.mParent = nullptr;
    late_slot.mParent = &sOther;
    group.makeCurrent();
    EXPECT_EQ(inner_slot.mParent, &sOuter);
    EXPECT_EQ(group.mStackTimers[sOuter.getIndex()].mParent, &BlockTimer::getRootTimeBlock());
    EXPECT_EQ(late_slot.mParent, &sOther);
    EXPECT_EQ(&sInner.getCurrentAccumulator(), &inner_slot);
}

TEST_F(BlockTimerTreeTest, DumpPrintsTheLastFrameAsAnIndentedTree)
{
    QDTrace::PeriodicRecording& frames = QDTrace::get_frame_recording();
    // This frame shapes the tree, putting leaf under inner. nextPeriod() closes it, so its times
    // stay out of the dump.
    nest(50, 20, 1);
    BlockTimer::processTimes();
    frames.nextPeriod();

    // One count is a microsecond. Inner takes under 0.1 ms; leaf, still its
    // child in the tree, takes more when called from outer directly.
    BlockTimer::setCountsPerSecondOverride(1'000'000);
    {
        BlockTimer o(sOuter);
        advance(12'345);
        {
            BlockTimer i(sInner);
            advance(50);
        }
        BlockTimer l(sLeaf);
        advance(1'500);
    }
    // No processTimes() ran in this frame, so leaf keeps its place under inner although outer
    // called it.
    frames.nextPeriod();

    qdtest::LogCapture capture;
    BlockTimer::dumpCurTimes();
    std::vector<std::string> mine;
    for (const std::string& message : capture.messages())
        if (message.find("qdfasttimer test") != std::string::npos)
            mine.push_back(message);
    // Outer took 12345 + 50 + 1500 = 13895 microseconds, printed as 13.9 ms. Inner's line is left
    // out at 0.05 ms, yet leaf keeps the three tabs of its depth in the tree.
    EXPECT_EQ(mine, (std::vector<std::string>{"\tqdfasttimer test outer 13.9 ms, 1 calls",
                                              "\t\t\tqdfasttimer test leaf 1.5 ms, 1 calls"}));
}

TEST_F(BlockTimerTreeTest, LogStatsQueuesOneRecordPerCallAndDiagnosticsEveryHundred)
{
    // Empties the queue, which may still hold records from earlier tests.
    std::ostringstream drained;
    BlockTimer::writeLog(drained);
    nest(30, 20, 10);
    BlockTimer::processTimes();
    QDTrace::get_frame_recording().nextPeriod();

    // sLog is still off, so this call must queue nothing.
    BlockTimer::logStats();
    std::ostringstream off;
    BlockTimer::writeLog(off);
    EXPECT_EQ(off.str(), "");

    BlockTimer::sLog = true;
    QDError::ELevel level = QDError::getDefaultLevel();
    QDError::setDefaultLevel(QDError::LEVEL_DEBUG);
    qdtest::LogCapture capture;
    std::vector<int> diagnostic_calls;
    // Earlier calls may have moved the call counter on, so the first report can come at any of the
    // first 100 calls. Any 200 calls in a row hold two reports, and their distance of 100 is what
    // can be checked.
    for (int call = 0; call < 200; ++call)
    {
        std::size_t before = capture.count("countsPerSecond: ");
        BlockTimer::logStats();
        if (capture.count("countsPerSecond: ") != before)
            diagnostic_calls.push_back(call);
    }
    // Restored ahead of the ASSERT below, which leaves the test at once when it fails.
    QDError::setDefaultLevel(level);
    BlockTimer::sLog = false;
    ASSERT_EQ(diagnostic_calls.size(), 2u);
    EXPECT_EQ(diagnostic_calls[1] - diagnostic_calls[0], 100);
    std::vector<std::string> first_five;
    // Cutting each message at its first digit removes the measured values, and also shortens the
    // 32-bit and 64-bit clock names to the same getCPUClockCount.
    for (const std::string& message : capture.messages())
        if (first_five.size() < 5)
            first_five.push_back(message.substr(0, message.find_first_of("0123456789")));
    EXPECT_EQ(first_five,
              (std::vector<std::string>{"countsPerSecond: ", "QDProcessorInfo().getCPUFrequency() ",
                                        "getCPUClockCount", "getCPUClockCount", "elapsed sec "}));

    std::ostringstream os;
    BlockTimer::writeLog(os);
    std::istringstream is(os.str());
    int records = 0;
    QDSD record;
    // The records follow each other as separate documents, so they are parsed one by one until
    // nothing more is read.
    while (QDSDSerialize::fromXMLEmbedded(record, is, false) > 0)
    {
        ++records;
        // No frame ends between the logStats() calls, so each record repeats the same frame:
        // outer's 30 counts at 1000 a second are 0.030 s.
        EXPECT_EQ(record["Total"]["Calls"].asInteger(), 1);
        EXPECT_DOUBLE_EQ(record["qdfasttimer test outer"]["Time"].asReal(), 0.030);
        EXPECT_EQ(record["qdfasttimer test inner"]["Calls"].asInteger(), 1);
        EXPECT_TRUE(record["Total"]["Time"].isReal());
        // Starts from an empty value, so that nothing of the previous record can satisfy the
        // checks.
        record = QDSD();
    }
    EXPECT_EQ(records, 200);
}

TEST(BlockTimerLog, WriteLogDrainsRecordsInOrderAsXMLDocuments)
{
    std::ostringstream ignored;
    BlockTimer::writeLog(ignored);
    QDMutex lock;
    // The lock is passed by pointer and is local to this test, so it has to be taken back before
    // the test ends.
    BlockTimer::setLogLock(&lock);
    std::string expected;
    for (int i = 0; i < 3; ++i)
    {
        QDSD record;
        record["n"] = i;
        BlockTimer::pushLog(record);
        // The expected text is each record's own XML in push order, with nothing between the
        // records.
        std::ostringstream one;
        QDSDSerialize::toXML(record, one);
        expected += one.str();
    }
    std::ostringstream os;
    BlockTimer::writeLog(os);
    EXPECT_EQ(os.str(), expected);
    // Writing removed the records, so a second call has none left.
    std::ostringstream again;
    BlockTimer::writeLog(again);
    EXPECT_EQ(again.str(), "");
    BlockTimer::setLogLock(nullptr);
}

} // namespace
