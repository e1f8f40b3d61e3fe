/*
 * Checks deferred deletion: die() marks an object dead and queues it, and updateClass() later
 * deletes what is queued, unless zealous mode makes die() delete at once. Body writes its name
 * into gBuried from its destructor, so the tests read the order of deletions from that list. Queue
 * and zealous flag are shared by all tests, which is why the fixture resets the flag and flushes
 * the queue after each one.
 */
#include "qdmortician.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
std::vector<std::string> gBuried;

// Records its deletion; may take another object down with it.
class Body : public QDMortician
{
public:
    explicit Body(std::string name, QDMortician* takes = nullptr) : mName(std::move(name)), mTakes(takes) {}
    ~Body() override
    {
        gBuried.push_back(mName);
        // This die() runs inside another object's deletion, so the queue can grow while
        // updateClass() is working through it.
        if (mTakes)
            mTakes->die();
    }

private:
    std::string mName;
    QDMortician* mTakes;
};

class QDMorticianTest : public ::testing::Test
{
protected:
    void SetUp() override { gBuried.clear(); }
    void TearDown() override
    {
        QDMortician::setZealous(false);
        QDMortician::updateClass();
    }
};
} // namespace

TEST_F(QDMorticianTest, BuriesInOrderOfDeathIncludingLateDeaths)
{
    Body* late = new Body("late");
    Body* a = new Body("a", late);
    Body* b = new Body("b");
    b->die();
    EXPECT_TRUE(b->isDead());
    EXPECT_FALSE(a->isDead());
    a->die();
    // Dying twice must not queue b twice: the count below stays at 2.
    b->die();
    EXPECT_EQ(QDMortician::graveyardCount(), 2u);
    EXPECT_TRUE(gBuried.empty());
    QDMortician::updateClass();
    // "late" joins the queue only when a is deleted, yet the same updateClass() call buries it.
    EXPECT_EQ(gBuried, (std::vector<std::string>{"b", "a", "late"}));
    EXPECT_EQ(QDMortician::graveyardCount(), 0u);
}

TEST_F(QDMorticianTest, DirectDeleteOfTheDeadLeavesTheGraveyard)
{
    Body* body = new Body("direct");
    body->die();
    EXPECT_EQ(QDMortician::graveyardCount(), 1u);
    // The destructor has to take the object out of the queue, or updateClass() would delete it a
    // second time.
    delete body;
    EXPECT_EQ(QDMortician::graveyardCount(), 0u);
    QDMortician::updateClass();
    EXPECT_EQ(gBuried, std::vector<std::string>{"direct"});
}

TEST_F(QDMorticianTest, ZealousDeletesAtOnce)
{
    Body* queued = new Body("queued");
    queued->die();
    QDMortician::setZealous(true);
    (new Body("now"))->die();
    EXPECT_EQ(gBuried, std::vector<std::string>{"now"});
    // An object already queued is deleted once, and leaves the queue.
    queued->die();
    EXPECT_EQ(gBuried, (std::vector<std::string>{"now", "queued"}));
    EXPECT_EQ(QDMortician::graveyardCount(), 0u);
}
