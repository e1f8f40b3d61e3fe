/*
 * Checks a header list that keeps its entries in the order they were appended, duplicates
 * included, and compares names by exact case. Lookup and removal work from opposite ends: find()
 * yields the last match, remove() drops the first. The tests flatten the list into lines to
 * compare order and content in one step.
 */
#include "httpheaders.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using QDCore::HttpHeaders;

namespace
{

std::vector<std::string> flatten(const HttpHeaders& headers)
{
    std::vector<std::string> lines;
    for (const auto& [name, value] : headers)
    {
        lines.push_back(name + ": " + value);
    }
    return lines;
}

TEST(HttpHeadersTest, FindTakesTheLastExactMatchAndRemoveTheFirst)
{
    HttpHeaders headers;
    headers.append("a", "1");
    headers.append(std::string("A"), std::string("2"));
    headers.append("a", "3");
    headers.append("ab", "4");

    ASSERT_NE(nullptr, headers.find("a"));
    EXPECT_EQ("3", *headers.find("a"));
    EXPECT_EQ("2", *headers.find(std::string("A")));
    EXPECT_EQ("4", *headers.find("ab"));
    EXPECT_EQ(nullptr, headers.find(""));
    EXPECT_EQ(nullptr, headers.find("b"));

    // Of "a: 1" and "a: 3" the first goes, so find() still yields "3" afterwards.
    headers.remove("a");
    EXPECT_EQ((std::vector<std::string>{"A: 2", "a: 3", "ab: 4"}), flatten(headers));
    EXPECT_EQ("3", *headers.find(std::string("a")));

    headers.remove(std::string("missing"));
    headers.remove("A");
    EXPECT_EQ((std::vector<std::string>{"a: 3", "ab: 4"}), flatten(headers));
    EXPECT_EQ(nullptr, headers.find("A"));
}

TEST(HttpHeadersTest, KeepsOrderDuplicatesAndExactText)
{
    HttpHeaders headers;
    EXPECT_TRUE(headers.empty());
    EXPECT_EQ(nullptr, headers.find("content-type"));
    EXPECT_EQ(nullptr, headers.find(std::string("content-type")));

    headers.append("Content-Type", " text/plain ");
    headers.append("X-Dup", "one");
    headers.append("X-Dup", "two");
    headers.append("", "");
    EXPECT_EQ(4u, headers.size());
    // The first line has two spaces because the value keeps its own leading blank after the
    // separator.
    EXPECT_EQ((std::vector<std::string>{"Content-Type:  text/plain ", "X-Dup: one", "X-Dup: two", ": "}),
              flatten(headers));
    EXPECT_EQ(nullptr, headers.find("content-type"));
    EXPECT_EQ(" text/plain ", *headers.find("Content-Type"));
    EXPECT_EQ("", *headers.find(""));

    // A null name is stored as an empty one and is found under "". Looking up or removing a null
    // name matches nothing, so the five entries stay.
    headers.append(nullptr, "v");
    EXPECT_EQ("v", *headers.find(""));
    EXPECT_EQ(nullptr, headers.find(static_cast<const char*>(nullptr)));
    headers.remove(static_cast<const char*>(nullptr));
    EXPECT_EQ(5u, headers.size());

    headers.clear();
    EXPECT_EQ(0u, headers.size());
    EXPECT_TRUE(headers.begin() == headers.end());
}

} // namespace
