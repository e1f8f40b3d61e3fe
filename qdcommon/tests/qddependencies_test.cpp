/*
 * Checks the ordering, cycle reports and descriptions of a keyed dependency container. Nodes are
 * added with a value and two key lists, after and before, and sort yields them in an order that
 * respects both. The exact order is checked, not merely a valid one, so a change in how ties are
 * broken shows up here. Later tests change the nodes between sorts, which proves that an earlier
 * result is not reused.
 */
#include "qddependencies.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace
{

using StringDeps = QDDependencies<std::string, int>;

// Collects only the keys, in the order sort yields them.
std::vector<std::string> sortedKeys(const StringDeps& deps)
{
    std::vector<std::string> keys;
    for (const auto& node : deps.sort())
    {
        keys.push_back(node.first);
    }
    return keys;
}

// Returns the whole text when it holds no line break.
std::string lastLine(const std::string& text)
{
    auto pos = text.rfind('\n');
    return pos == std::string::npos ? text : text.substr(pos + 1);
}

TEST(QDDependencies, OrdersNodes)
{
    // Each tuple holds a key, the keys it must come after, and the keys it must come before.
    struct Case
    {
        const char* name;
        std::vector<std::tuple<std::string, std::vector<std::string>, std::vector<std::string>>> nodes;
        std::vector<std::string> expected;
    };
    // The "after" and "before" cases both demand c ahead of a, yet b lands in a different place,
    // so the way a constraint is stated affects ties. In the case with x, a precedes x and x
    // precedes b. That puts a first, although x has no node and does not appear in the result.
    const std::vector<Case> cases = {
        {"unconstrained nodes come out in descending key order",
         {{"a", {}, {}}, {"b", {}, {}}, {"c", {}, {}}},
         {"c", "b", "a"}},
        {"after", {{"a", {"c"}, {}}, {"b", {}, {}}, {"c", {}, {}}}, {"b", "c", "a"}},
        {"before", {{"a", {}, {}}, {"b", {}, {}}, {"c", {}, {"a"}}}, {"c", "b", "a"}},
        {"after moves a key past a higher one", {{"a", {}, {}}, {"b", {"a"}, {}}}, {"a", "b"}},
        {"chain", {{"a", {"b"}, {}}, {"b", {"c"}, {}}, {"c", {}, {}}}, {"c", "b", "a"}},
        {"key only named in constraints orders but is not yielded",
         {{"a", {}, {"x"}}, {"b", {"x"}, {}}},
         {"a", "b"}},
        {"repeated keys in a list count once", {{"a", {"b", "b", "b"}, {}}, {"b", {}, {}}}, {"b", "a"}},
        {"empty", {}, {}},
    };
    for (const auto& c : cases)
    {
        StringDeps deps;
        for (const auto& [key, after, before] : c.nodes)
        {
            deps.add(key, 0, after, before);
        }
        EXPECT_EQ(sortedKeys(deps), c.expected) << c.name;
    }
}

TEST(QDDependencies, TopoSortFollowsDepthFirstOrder)
{
    QDDependencies<int, QDDependenciesEmpty> deps;
    // 0 -> 2, 1 -> 2, 0 -> 2 again: 1 first (highest unordered root), then 0, then 2.
    EXPECT_EQ(deps.topo_sort(3, {{0, 2}, {1, 2}, {0, 2}}), (QDDependenciesBase::VertexList{1, 0, 2}));
    EXPECT_EQ(deps.topo_sort(0, {}), QDDependenciesBase::VertexList{});
    // Two edges pointing at each other leave no valid order.
    EXPECT_THROW(deps.topo_sort(2, {{0, 1}, {1, 0}}), QDDependenciesBase::Cycle);
}

TEST(QDDependencies, SelfCycleThrowsWithDescription)
{
    StringDeps deps;
    deps.add("a", 1);
    // The node asks to come before itself, the smallest possible cycle.
    deps.add("b", 2, {}, {"b"});
    try
    {
        deps.sort();
        FAIL() << "no Cycle thrown";
    }
    catch (const QDDependenciesBase::Cycle& e)
    {
        const std::string what = e.what();
        // Node a has no constraints and is left out of the message, which helps to find the
        // culprit.
        EXPECT_EQ(what, "QDDependencies cycle: The graph must be a DAG.\nb -> before (b)");
        EXPECT_EQ(lastLine(what), "b -> before (b)");
    }
    // The nodes survive: replacing the bad constraint lets the sort succeed.
    deps.add("b", 2, {}, {});
    EXPECT_EQ(sortedKeys(deps), (std::vector<std::string>{"b", "a"}));
}

TEST(QDDependencies, TwoNodeCycleNamesBothInMessage)
{
    StringDeps deps;
    deps.add("a", 0, {"b"});
    deps.add("b", 0, {"a"});
    try
    {
        deps.sort();
        FAIL() << "no Cycle thrown";
    }
    catch (const QDDependenciesBase::Cycle& e)
    {
        // Both nodes are listed in key order, each with the constraint that closes the loop.
        EXPECT_EQ(std::string(e.what()),
                  "QDDependencies cycle: The graph must be a DAG.\nafter (b) -> a\nafter (a) -> b");
    }
}

TEST(QDDependencies, AddKeepsFirstValueAndReplacesConstraints)
{
    StringDeps deps;
    deps.add("a", 1, {}, {"b"});
    deps.add("b", 2);
    EXPECT_EQ(sortedKeys(deps), (std::vector<std::string>{"a", "b"}));

    // Same sets, other value: the stored value stays.
    int& value = deps.add("a", 99, {}, {"b"});
    // The result refers to the stored value, not to the 99 just passed in.
    EXPECT_EQ(value, 1);
    EXPECT_EQ(sortedKeys(deps), (std::vector<std::string>{"a", "b"}));

    // Different after set: both sets are replaced, not merged.
    deps.add("a", 5, {"b"}, {});
    // Merged sets would hold both "a before b" and "a after b", and sort would throw a Cycle here.
    EXPECT_EQ(sortedKeys(deps), (std::vector<std::string>{"b", "a"}));
    EXPECT_EQ(deps.describe(false), "after (b) -> a");

    // The reference is still good after the later add, and the next sort must show the value
    // written through it.
    value = 7;
    for (const auto& node : deps.sort())
    {
        if (node.first == "a")
        {
            EXPECT_EQ(node.second, 7);
        }
    }
}

TEST(QDDependencies, RemoveDropsNodeAndCache)
{
    StringDeps deps;
    deps.add("a");
    deps.add("b", 0, {"a"});
    // Sorting before the removal matters, because it creates a result that remove has to discard.
    EXPECT_EQ(sortedKeys(deps), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(deps.remove("a"));
    EXPECT_FALSE(deps.remove("a"));
    // Node b still names a, but a key without a node is not yielded.
    EXPECT_EQ(sortedKeys(deps), (std::vector<std::string>{"b"}));
}

TEST(QDDependencies, Describe)
{
    StringDeps deps;
    deps.add("x");
    deps.add("y");
    // With false, nodes without constraints are left out; with true, they get a line of their own.
    EXPECT_EQ(deps.describe(false), "");
    EXPECT_EQ(deps.describe(true), "x\ny");

    deps.add("b", 0, {"a"}, {"d", "c", "c"});
    // The lists are kept as sets, so d, c, c comes out as c, d.
    EXPECT_EQ(deps.describe(false), "after (a) -> b -> before (c, d)");
    std::ostringstream out;
    deps.describe(out, true);
    // Keys named only in constraints get no line, so a, c and d appear only beside b.
    EXPECT_EQ(out.str(), "after (a) -> b -> before (c, d)\nx\ny");
}

} // namespace
