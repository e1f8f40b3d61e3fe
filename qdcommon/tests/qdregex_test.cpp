/*
 * Checks that a regex must match the whole text and that a failure inside the engine counts as no
 * match.
 */
#include "qdregex.h"

#include "qdlogcapture.h"

#include <gtest/gtest.h>

TEST(QDRegex, FullMatchesOnly)
{
    const boost::regex expression("a+b");
    EXPECT_TRUE(qd_regex_match("aab", expression));
    EXPECT_FALSE(qd_regex_match("aabc", expression));
    boost::smatch results;
    const std::string text("xyz");
    // The match results hold iterators into text, so it must be a named string that outlives them.
    ASSERT_TRUE(qd_regex_match(text, results, boost::regex("x(y)z")));
    EXPECT_EQ(results[1].str(), "y");
}

TEST(QDRegex, EngineFailureIsNoMatchWithAWarning)
{
    // Nested repeats over a long non-matching text exhaust the engine.
    const boost::regex expression("(a*)*b");
    const std::string text(5000, 'a');
    qdtest::LogCapture log;
    EXPECT_FALSE(qd_regex_match(text, expression));
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "error matching with '(a*)*b': "));
}
