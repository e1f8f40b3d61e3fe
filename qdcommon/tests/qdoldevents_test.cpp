/*
 * Covers event dispatch from an observable through its dispatcher to listeners chosen by a filter.
 * Recorder appends a line to gHeard for each event it receives, so a test fires and then compares
 * the whole list, which checks both selection and order. Observable, dispatcher and listeners can
 * end in different orders, and the later tests check that the surviving side forgets the one that
 * went.
 */
#include "qdoldevents.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace
{

using QDOldEvents::QDEvent;
using QDOldEvents::QDEventDispatcher;
using QDOldEvents::QDObservable;
using QDOldEvents::QDSimpleListener;

// Shared by the recorders in a test, so that the order between listeners is visible; a test that
// fires repeatedly clears it in between.
std::vector<std::string> gHeard;

class Recorder : public QDSimpleListener
{
public:
    explicit Recorder(const std::string& name, bool result = false) : mName(name), mResult(result) {}

    bool handleEvent(QDPointer<QDEvent> event, const QDSD& userdata) override
    {
        // Recorder "A" attached with userdata "1" adds "A:evt:1" for the event that fire() sends.
        gHeard.push_back(mName + ":" + event->desc() + ":" + userdata.asString());
        // The hook runs in the middle of a firing, which lets a test change the listener list
        // while the dispatcher is walking it.
        if (mOnEvent)
        {
            mOnEvent();
        }
        return mResult;
    }

    std::function<void()> mOnEvent;

private:
    std::string mName;
    bool mResult;
};

class QDOldEventsTest : public ::testing::Test
{
protected:
    void SetUp() override { gHeard.clear(); }

    // The event is not deleted here; listeners receive it in a counted pointer.
    void fire(const QDSD& filter) { mObservable.fireEvent(new QDEvent(&mObservable, "evt"), filter); }

    // Declared before the recorders and so destroyed after them: they detach from a dispatcher
    // that still exists.
    QDObservable mObservable;
    // A answers true and B false, so that a firing which stopped at the first true would miss B.
    QDPointer<Recorder> mA{new Recorder("A", true)};
    QDPointer<Recorder> mB{new Recorder("B")};
};

TEST_F(QDOldEventsTest, ListenersAreAttachedOnceInOrder)
{
    QDPointer<QDEventDispatcher> dispatcher = mObservable.getDispatcher();
    dispatcher->addListener(mA.get(), "add", "ua");
    dispatcher->addListener(mB.get(), "add", "ub");
    // Adding A again replaces its entry and moves it to the end, which is why B comes first below.
    dispatcher->addListener(mA.get(), "remove", "ua2");
    dispatcher->addListener(nullptr, "add", QDSD());

    const auto entries = dispatcher->getListeners();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].listener, mB.get());
    EXPECT_EQ(entries[0].userdata.asString(), "ub");
    EXPECT_EQ(entries[1].listener, mA.get());
    EXPECT_EQ(entries[1].filter.asString(), "remove");
    EXPECT_EQ(entries[1].userdata.asString(), "ua2");
    // Two additions to one dispatcher leave a single back reference in the listener.
    EXPECT_EQ(mA->getDispatchers().size(), 1u);
}

TEST_F(QDOldEventsTest, FilterSelectsListenersAndEveryMatchIsCalled)
{
    QDPointer<Recorder> c(new Recorder("C"));
    QDPointer<QDEventDispatcher> dispatcher = mObservable.getDispatcher();
    dispatcher->addListener(mA.get(), "add", "1");
    dispatcher->addListener(mB.get(), "add", "2");
    dispatcher->addListener(c.get(), "clear", "3");

    struct Case
    {
        QDSD filter;
        std::vector<std::string> heard;
    };
    // A default QDSD as the filter reaches all three listeners whatever filter they were attached
    // with, while a name that no listener uses reaches none.
    const std::vector<Case> cases = {
        {QDSD(), {"A:evt:1", "B:evt:2", "C:evt:3"}},
        {QDSD(""), {"A:evt:1", "B:evt:2", "C:evt:3"}},
        // A returning true does not stop B.
        {QDSD("add"), {"A:evt:1", "B:evt:2"}},
        {QDSD("clear"), {"C:evt:3"}},
        {QDSD("none"), {}},
    };
    for (const Case& c : cases)
    {
        // Names the filter in any failure below, since all cases share the same expectation line.
        SCOPED_TRACE(c.filter.asString());
        gHeard.clear();
        fire(c.filter);
        EXPECT_EQ(gHeard, c.heard);
    }
}

TEST_F(QDOldEventsTest, ChangesDuringAFiring)
{
    QDPointer<Recorder> c(new Recorder("C"));
    QDPointer<Recorder> late(new Recorder("late"));
    QDPointer<QDEventDispatcher> dispatcher = mObservable.getDispatcher();
    // A detaches C and attaches a newcomer: C is skipped, the newcomer waits
    // for the next firing.
    mA->mOnEvent = [&]()
    {
        // C was attached when the firing began, so the dispatcher has to notice the removal before
        // it gets to C.
        dispatcher->removeListener(c.get());
        dispatcher->addListener(late.get(), QDSD(), "n");
    };
    dispatcher->addListener(mA.get(), QDSD(), "1");
    dispatcher->addListener(mB.get(), QDSD(), "2");
    dispatcher->addListener(c.get(), QDSD(), "3");

    fire(QDSD());
    EXPECT_EQ(gHeard, (std::vector<std::string>{"A:evt:1", "B:evt:2"}));

    // The hook refers to locals of this test while mA belongs to the fixture, and left in place it
    // would change the list again during the second firing.
    mA->mOnEvent = nullptr;
    gHeard.clear();
    fire(QDSD());
    EXPECT_EQ(gHeard, (std::vector<std::string>{"A:evt:1", "B:evt:2", "late:evt:n"}));
}

TEST_F(QDOldEventsTest, EndingEitherSideDetachesTheOther)
{
    QDObservable second;
    {
        // This is the sole counted pointer to the recorder. Attaching must not add a reference, or
        // the recorder would outlive the block and stay in both lists.
        QDPointer<Recorder> both(new Recorder("both"));
        mObservable.getDispatcher()->addListener(both.get(), "x", QDSD());
        second.getDispatcher()->addListener(both.get(), "y", QDSD());
        second.getDispatcher()->addListener(mB.get(), "y", QDSD());
        EXPECT_EQ(both->getDispatchers().size(), 2u);
    }
    EXPECT_TRUE(mObservable.getDispatcher()->getListeners().empty());
    // B remains, so the ending listener took out its own entry and not its neighbours.
    ASSERT_EQ(second.getDispatcher()->getListeners().size(), 1u);

    {
        // Now the dispatcher side ends first, and B must drop its back reference to it while
        // keeping the one to second.
        QDObservable shortLived;
        shortLived.getDispatcher()->addListener(mB.get(), QDSD(), QDSD());
        EXPECT_EQ(mB->getDispatchers().size(), 2u);
    }
    EXPECT_EQ(mB->getDispatchers().size(), 1u);
    EXPECT_EQ(mB->getDispatchers()[0], second.getDispatcher().get());
}

TEST_F(QDOldEventsTest, SetDispatcher)
{
    mObservable.getDispatcher()->addListener(mA.get(), QDSD(), QDSD());
    // The result tells whether a dispatcher is set after the call: false for null here, true for
    // the shared one below.
    EXPECT_FALSE(mObservable.setDispatcher(nullptr));
    EXPECT_TRUE(mObservable.getDispatcher().isNull());
    // Firing without a dispatcher is allowed and reaches nobody.
    fire(QDSD());
    EXPECT_TRUE(gHeard.empty());
    // The old dispatcher went with the last reference to it.
    EXPECT_TRUE(mA->getDispatchers().empty());

    // A dispatcher can be filled before any observable uses it; its listeners hear the first
    // firing after it is set.
    QDPointer<QDEventDispatcher> shared(new QDEventDispatcher());
    shared->addListener(mB.get(), QDSD(), "s");
    EXPECT_TRUE(mObservable.setDispatcher(shared));
    fire(QDSD());
    EXPECT_EQ(gHeard, std::vector<std::string>{"B:evt:s"});
}

} // namespace
