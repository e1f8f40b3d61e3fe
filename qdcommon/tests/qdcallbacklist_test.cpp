/*
 * Checks a list of function and data pointer pairs: that it holds a pair once, calls entries in
 * order, and copes with entries that change it during a pass. The idle helpers are tested through
 * the shared gIdleCallbacks, which runs only when a test calls it. Callbacks note their names in
 * gCalls, which is emptied before each test, and gIdleCallbacks must be empty after each one.
 */
#include "qdcallbacklist.h"

#include "qdlogcapture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace
{

std::vector<std::string> gCalls;

void record(void* data)
{
    gCalls.push_back(*static_cast<std::string*>(data));
}

class QDCallbackListTest : public ::testing::Test
{
protected:
    void SetUp() override { gCalls.clear(); }
    void TearDown() override
    {
        // Entries left behind by a failed test must not reach the next.
        EXPECT_EQ(gIdleCallbacks.size(), 0u);
        gIdleCallbacks.deleteAllFunctions();
    }

    // The address of each string is the data pointer of an entry, so it tells entries with the
    // same function apart.
    std::string mA = "a";
    std::string mB = "b";
    std::string mC = "c";
};

TEST_F(QDCallbackListTest, PairsAreHeldOnceAndCalledInOrder)
{
    QDCallbackList list;
    list.addFunction(&record, &mB);
    list.addFunction(&record, &mA);
    // The pair is already held, so this adds nothing and leaves it at its place in front of "a".
    list.addFunction(&record, &mB);
    // A null function is not added, which keeps the size at 2.
    list.addFunction(nullptr, &mC);
    EXPECT_EQ(list.size(), 2u);

    list.callFunctions();
    EXPECT_EQ(gCalls, (std::vector<std::string>{"b", "a"}));

    EXPECT_TRUE(list.deleteFunction(&record, &mB));
    EXPECT_FALSE(list.deleteFunction(&record, &mB));
    EXPECT_FALSE(list.containsFunction(&record, &mB));
    EXPECT_TRUE(list.containsFunction(&record, &mA));
}

// Data for mutate(), which notes the name and then runs the action, so the action can change the
// list in the middle of a pass.
struct Mutator
{
    QDCallbackList* list;
    std::string name;
    std::function<void()> action;
};

void mutate(void* data)
{
    auto* mutator = static_cast<Mutator*>(data);
    gCalls.push_back(mutator->name);
    mutator->action();
}

TEST_F(QDCallbackListTest, EntriesChangedDuringAPass)
{
    QDCallbackList list;
    Mutator late{&list, "late", [] {}};
    // The last entry's addition waits for the next pass.
    Mutator appended{&list, "appended", [&]() { list.addFunction(&mutate, &late); }};
    Mutator removed{&list, "removed", [] {}};
    // The first entry removes itself and a later entry, and appends one: the
    // removed one is not called, the appended one is, in the same pass.
    Mutator first{&list, "first",
                  [&]()
                  {
                      list.deleteFunction(&mutate, &first);
                      list.deleteFunction(&mutate, &removed);
                      list.addFunction(&mutate, &appended);
                  }};
    Mutator last{&list, "last", [] {}};
    list.addFunction(&mutate, &first);
    list.addFunction(&mutate, &removed);
    list.addFunction(&mutate, &last);

    list.callFunctions();
    EXPECT_EQ(gCalls, (std::vector<std::string>{"first", "last", "appended"}));
    EXPECT_EQ(list.size(), 3u);

    gCalls.clear();
    // The list now holds last, appended and late. The action of appended adds late once more, but
    // the pair is already there, so it is called just once.
    list.callFunctions();
    EXPECT_EQ(gCalls, (std::vector<std::string>{"last", "appended", "late"}));
}

TEST_F(QDCallbackListTest, OneTimeAndRepeatingIdleCallbacks)
{
    int once = 0;
    int repeats = 0;
    doOnIdleOneTime([&once]() { ++once; });
    // A repeating callback returns true when it is done. The fourth pass brings the count to 4 and
    // removes it, so the last two passes change nothing.
    doOnIdleRepeating([&repeats]() { return ++repeats == 4; });

    std::vector<int> repeatsPerPass;
    for (int pass = 0; pass < 6; ++pass)
    {
        gIdleCallbacks.callFunctions();
        repeatsPerPass.push_back(repeats);
    }
    EXPECT_EQ(once, 1);
    EXPECT_EQ(repeatsPerPass, (std::vector<int>{1, 2, 3, 4, 4, 4}));
    EXPECT_EQ(gIdleCallbacks.size(), 0u);
}

TEST_F(QDCallbackListTest, OneTimeScheduledDuringAPass)
{
    // Scheduled by an entry that is not the last: runs in the same pass.
    std::vector<std::string> order;
    doOnIdleOneTime(
        [&order]()
        {
            order.push_back("outer");
            doOnIdleOneTime([&order]() { order.push_back("inner"); });
        });
    doOnIdleRepeating(
        [&order]()
        {
            order.push_back("tail");
            // In the first pass the size is 2 here, so the entry stays; "inner" makes it 3, and
            // the second pass makes it 4, which ends the repetition.
            return order.size() > 3;
        });
    gIdleCallbacks.callFunctions();
    EXPECT_EQ(order, (std::vector<std::string>{"outer", "tail", "inner"}));
    gIdleCallbacks.callFunctions();
    EXPECT_EQ(gIdleCallbacks.size(), 0u);
}

TEST_F(QDCallbackListTest, AddedFromAnotherThreadJoinsAtTheNextPass)
{
    int ran = 0;
    std::thread worker([&ran]() { doOnIdleOneTime([&ran]() { ++ran; }); });
    // Joining first means that ran is never touched by two threads at once, and the 0 below shows
    // that adding alone doesn't run the callback.
    worker.join();
    EXPECT_EQ(ran, 0);
    gIdleCallbacks.callFunctions();
    EXPECT_EQ(ran, 1);
}

TEST_F(QDCallbackListTest, EmptyCallablesAreRefused)
{
    qdtest::LogCapture log;
    // An empty callable is turned away with a message when it is added, and not stored to fail
    // later during a pass.
    doOnIdleOneTime(std::function<void()>());
    doOnIdleRepeating(std::function<bool()>());
    EXPECT_EQ(gIdleCallbacks.size(), 0u);
    EXPECT_EQ(log.count("needs a callable"), 2u);
}

} // namespace
