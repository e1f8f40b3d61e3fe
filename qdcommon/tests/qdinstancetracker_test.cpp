/*
 * Exercises a registry that a class joins by deriving from it: constructing an object registers
 * it, destroying it takes it out, and lookups, counts and snapshots read what is registered for
 * that class. The small classes cover the variants used here: keyed, keyed with replacement,
 * unkeyed and keyed by an enum. Registrations are shared by the tests in this process, so a test
 * has to destroy what it creates or later counts will be off.
 */
#include "qdinstancetracker.h"

#include "qderror.h"

#include <gtest/gtest.h>

#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace
{

class Keyed : public QDInstanceTracker<Keyed, std::string>
{
public:
    explicit Keyed(const std::string& key) : QDInstanceTracker(key) {}
};

class Replacing : public QDInstanceTracker<Replacing, int, KEY_COLLISION_REPLACES>
{
public:
    explicit Replacing(int key) : QDInstanceTracker(key) {}
};

// Has no key, so the tests reach its objects through snapshots and the instance count; the value
// is just a label.
class Unkeyed : public QDInstanceTracker<Unkeyed>
{
public:
    explicit Unkeyed(int value) : mValue(value) {}
    int mValue;
};

// Inside a death test: copies log lines to standard error, where the test
// looks for the fatal message.
void logToStderr()
{
    QDError::addGenericRecorder([](QDError::ELevel, const std::string& line)
                                { std::cerr << line << std::endl; });
}

enum class Colour
{
    // The explicit 3 is what the death test expects to see in the message, as an enum key is
    // printed by its number.
    RED = 3
};

class ByEnum : public QDInstanceTracker<ByEnum, Colour>
{
public:
    explicit ByEnum(Colour key) : QDInstanceTracker(key) {}
};

TEST(QDInstanceTracker, KeyedRegistrationFollowsLifetimeAndKeyChanges)
{
    EXPECT_FALSE(Keyed::getInstance("a"));
    {
        // The inner scope destroys the object before the last two checks, which need an empty
        // registry.
        Keyed a("a");
        EXPECT_EQ(Keyed::getInstance("a").get(), &a);
        EXPECT_EQ(a.getKey(), "a");
        EXPECT_EQ(Keyed::instanceCount(), 1u);

        a.setKey("b");
        EXPECT_FALSE(Keyed::getInstance("a"));
        EXPECT_EQ(Keyed::getInstance("b").get(), &a);
        EXPECT_EQ(a.getKey(), "b");

        std::weak_ptr<Keyed> weak = a.getWeak();
        EXPECT_FALSE(weak.expired());
    }
    EXPECT_FALSE(Keyed::getInstance("b"));
    EXPECT_EQ(Keyed::instanceCount(), 0u);
}

TEST(QDInstanceTracker, ReplacingKeyKeepsTheNewerInstanceFindable)
{
    auto a = std::make_unique<Replacing>(7);
    Replacing b(7);
    EXPECT_EQ(Replacing::getInstance(7).get(), &b);

    // The older instance leaving does not take the newer one's entry with it.
    a.reset();
    EXPECT_EQ(Replacing::getInstance(7).get(), &b);

    // A replaced instance moved to a free key is registered there again.
    Replacing c(8);
    Replacing d(8);
    // c lost key 8 to d, so this move must add c under 9 without removing the entry at 8, which
    // now belongs to d.
    c.setKey(9);
    EXPECT_EQ(Replacing::getInstance(9).get(), &c);
    EXPECT_EQ(Replacing::getInstance(8).get(), &d);
}

TEST(QDInstanceTrackerDeathTest, DuplicateKeyIsFatal)
{
    // The statement runs in a child process, so the recorder and the objects made there do not
    // reach the tests that follow.
    EXPECT_DEATH(
        {
            logToStderr();
            Keyed a("dup");
            Keyed b("dup");
        },
        "Keyed instance with key 'dup' already exists!");
    // Here the clash comes from a key change, not from construction: both objects were registered
    // under different keys first.
    EXPECT_DEATH(
        {
            logToStderr();
            Keyed a("one");
            Keyed b("two");
            b.setKey("one");
        },
        "Keyed instance with key 'one' already exists!");
    EXPECT_DEATH(
        {
            logToStderr();
            ByEnum a(Colour::RED);
            ByEnum b(Colour::RED);
        },
        "ByEnum instance with key 3 already exists!");
}

TEST(QDInstanceTracker, SnapshotSkipsInstancesDestroyedDuringIteration)
{
    std::vector<std::unique_ptr<Unkeyed>> owned;
    for (int i = 0; i < 3; ++i)
    {
        owned.push_back(std::make_unique<Unkeyed>(i));
    }

    Unkeyed::instance_snapshot snapshot;
    // Made after the snapshot: not visited.
    Unkeyed late(4);

    std::vector<Unkeyed*> visited;
    for (Unkeyed& instance : snapshot)
    {
        // Runs on the first visit alone and picks an object other than the current one, so the
        // test holds for any visiting order: 3 in the snapshot less 1 destroyed leaves 2.
        if (visited.empty())
        {
            // Destroy one that the iteration has not reached yet.
            for (auto& other : owned)
            {
                if (other.get() != &instance)
                {
                    other.reset();
                    break;
                }
            }
        }
        visited.push_back(&instance);
    }
    EXPECT_EQ(visited.size(), 2u);
    for (Unkeyed* instance : visited)
    {
        EXPECT_NE(instance, &late);
    }
}

TEST(QDInstanceTracker, KeySnapshotInKeyOrderAndDeleteAll)
{
    // Created in the order z, m so that the sorted result cannot come from creation order. Nothing
    // here keeps the pointers; deleteAll frees both objects.
    new Keyed("z");
    new Keyed("m");
    Keyed::key_snapshot keys;
    std::vector<std::string> seen(keys.begin(), keys.end());
    EXPECT_EQ(seen, (std::vector<std::string>{"m", "z"}));

    Keyed::instance_snapshot().deleteAll();
    EXPECT_EQ(Keyed::instanceCount(), 0u);
    EXPECT_FALSE(Keyed::getInstance("m"));
}

TEST(QDInstanceTracker, InstanceMayDeleteItselfWhileVisited)
{
    new Unkeyed(10);
    new Unkeyed(11);
    std::size_t count = 0;
    // The temporary snapshot is bound to the loop's range and lives until the loop ends. Stepping
    // on must not touch the object just deleted.
    for (Unkeyed& instance : Unkeyed::instance_snapshot())
    {
        ++count;
        delete &instance;
    }
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(Unkeyed::instanceCount(), 0u);
}

} // namespace
