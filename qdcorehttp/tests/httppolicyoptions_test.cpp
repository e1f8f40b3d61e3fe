/*
 * Checks the rules that decide whether an option call is allowed before any value is stored. The
 * static check() weighs the option number, the target class, the value type, whether the call
 * writes or reads, whether the service is running and the highest class created so far. A table of
 * named cases covers these inputs in combination, and a second test walks the class ids around the
 * upper bound. The last test reads the option descriptors from getDesc() directly.
 */
#include "_httppolicyoptions.h"

#include <gtest/gtest.h>

namespace
{

using QDCore::GLOBAL_CLASS_ID;
using QDCore::HttpPolicyOptions;
using QDCore::HttpRequest;
using QDCore::HttpStatus;
using QDCore::INVALID_CLASS_ID;

constexpr auto LONG = HttpPolicyOptions::VALUE_LONG;
constexpr auto STRING = HttpPolicyOptions::VALUE_STRING;
constexpr auto CALLBACK = HttpPolicyOptions::VALUE_CALLBACK;

struct CheckCase
{
    const char* name;
    int option;
    HttpRequest::policy_t pclass;
    HttpPolicyOptions::EValueType type;
    // True for a set, false for a get. The difference matters once the service runs: the CA path
    // can then still be read but no longer changed.
    bool isSet;
    bool running;
    // Highest class id created so far, not a count: with 3, the ids 0 to 3 are usable and 4 is
    // refused.
    HttpRequest::policy_t lastClass;
    bool accepted;
};

TEST(HttpPolicyOptionsTest, CheckAcceptsOnlyFittingCalls)
{
    // Rows often come in pairs that differ in little, so that one rule decides the result. Class
    // ids face two bounds: class 31 passes when the last class is 31, but 32 is refused even with
    // a last class of 40, because the fixed limit applies as well.
    const CheckCase cases[] = {
        {"class limit on class 0", HttpRequest::OPT_CONNECTION_LIMIT, 0, LONG, true, false, 0, true},
        {"global limit", HttpRequest::OPT_CONNECTION_LIMIT, GLOBAL_CLASS_ID, LONG, true, true, 0, true},
        {"per-host on last class", HttpRequest::OPT_PER_HOST_CONNECTION_LIMIT, 3, LONG, true, true, 3, true},
        {"per-host is class only", HttpRequest::OPT_PER_HOST_CONNECTION_LIMIT, GLOBAL_CLASS_ID, LONG, true,
         false, 3, false},
        {"pipelining is class only", HttpRequest::OPT_PIPELINING_DEPTH, GLOBAL_CLASS_ID, LONG, true, false, 0,
         false},
        {"throttle on class 31", HttpRequest::OPT_THROTTLE_RATE, 31, LONG, true, true, 31, true},
        {"class above last class", HttpRequest::OPT_THROTTLE_RATE, 4, LONG, true, false, 3, false},
        {"class 1 with only class 0", HttpRequest::OPT_CONNECTION_LIMIT, 1, LONG, false, false, 0, false},
        {"invalid class id", HttpRequest::OPT_CONNECTION_LIMIT, INVALID_CLASS_ID, LONG, true, false, 31,
         false},
        {"class beyond the limit", HttpRequest::OPT_CONNECTION_LIMIT, 32, LONG, true, false, 40, false},
        {"trace is global only", HttpRequest::OPT_TRACE, 0, LONG, true, false, 0, false},
        {"trace while running", HttpRequest::OPT_TRACE, GLOBAL_CLASS_ID, LONG, true, true, 0, true},
        {"qdproxy while running", HttpRequest::OPT_USE_QDPROXY, GLOBAL_CLASS_ID, LONG, true, true, 0, true},
        {"CA file for a class", HttpRequest::OPT_CA_FILE, 3, STRING, true, false, 3, false},
        {"CA file before start", HttpRequest::OPT_CA_FILE, GLOBAL_CLASS_ID, STRING, true, false, 0, true},
        {"CA path set while running", HttpRequest::OPT_CA_PATH, GLOBAL_CLASS_ID, STRING, true, true, 0,
         false},
        {"CA path read while running", HttpRequest::OPT_CA_PATH, GLOBAL_CLASS_ID, STRING, false, true, 0,
         true},
        {"proxy set while running", HttpRequest::OPT_HTTP_PROXY, GLOBAL_CLASS_ID, STRING, true, true, 0,
         true},
        {"text option as number", HttpRequest::OPT_HTTP_PROXY, GLOBAL_CLASS_ID, LONG, false, false, 0, false},
        {"number option as text", HttpRequest::OPT_TRACE, GLOBAL_CLASS_ID, STRING, false, false, 0, false},
        {"number option as callback", HttpRequest::OPT_TRACE, GLOBAL_CLASS_ID, CALLBACK, true, false, 0,
         false},
        {"callback before start", HttpRequest::OPT_SSL_VERIFY_CALLBACK, GLOBAL_CLASS_ID, CALLBACK, true,
         false, 0, true},
        {"callback while running", HttpRequest::OPT_SSL_VERIFY_CALLBACK, GLOBAL_CLASS_ID, CALLBACK, true,
         true, 0, false},
        {"callback as number", HttpRequest::OPT_SSL_VERIFY_CALLBACK, GLOBAL_CLASS_ID, LONG, true, false, 0,
         false},
        // Text and callback calls are told apart by the holder, not here.
        {"text option to callback call", HttpRequest::OPT_CA_FILE, GLOBAL_CLASS_ID, CALLBACK, true, false, 0,
         true},
        {"callback option to text call", HttpRequest::OPT_SSL_VERIFY_CALLBACK, GLOBAL_CLASS_ID, STRING, true,
         false, 0, true},
        {"option below the table", -1, GLOBAL_CLASS_ID, LONG, false, false, 0, false},
        {"option past the table", 10, 0, LONG, false, false, 0, false},
    };
    for (const CheckCase& c : cases)
    {
        // Names the failing row, since all of them share the same expectations below.
        SCOPED_TRACE(c.name);
        HttpStatus status =
            HttpPolicyOptions::check(c.option, c.pclass, c.type, c.isSet, c.running, c.lastClass);
        if (c.accepted)
        {
            EXPECT_TRUE(bool(status));
        }
        else
        {
            EXPECT_EQ(HttpStatus(HttpStatus::TYPE_CORE, QDCore::CORE_INVALID_ARG), status);
            EXPECT_EQ("Invalid datatype for argument or option", status.toString());
        }
    }
}

TEST(HttpPolicyOptionsTest, ClassIdsUpToTheLastCreatedClassOnly)
{
    for (HttpRequest::policy_t lastClass = 0; lastClass < QDCore::HTTP_POLICY_CLASS_LIMIT; ++lastClass)
    {
        SCOPED_TRACE(lastClass);
        // Goes one id past the last class to hit the boundary from both sides. With lastClass 0,
        // id 0 passes and id 1 is refused; in the final round the extra id equals the class limit
        // itself.
        for (HttpRequest::policy_t pclass = 0; pclass <= lastClass + 1; ++pclass)
        {
            EXPECT_EQ(pclass <= lastClass,
                      bool(HttpPolicyOptions::check(HttpRequest::OPT_PIPELINING_DEPTH, pclass, LONG, true,
                                                    true, lastClass)))
                << pclass;
        }
        // Tested apart because the loop above stops at lastClass + 1. It is a read on a stopped
        // service, so the refusal comes from the class id and not from a restriction on changes.
        EXPECT_FALSE(bool(HttpPolicyOptions::check(HttpRequest::OPT_PIPELINING_DEPTH, INVALID_CLASS_ID, LONG,
                                                   false, false, lastClass)));
    }
}

TEST(HttpPolicyOptionsTest, DescriptorLookup)
{
    EXPECT_EQ(nullptr, HttpPolicyOptions::getDesc(-1));
    EXPECT_EQ(nullptr, HttpPolicyOptions::getDesc(HttpPolicyOptions::OPTION_COUNT));
    const HttpPolicyOptions::Desc* callback =
        HttpPolicyOptions::getDesc(HttpRequest::OPT_SSL_VERIFY_CALLBACK);
    // Must stop the test on null, as the following lines dereference the descriptor.
    ASSERT_NE(nullptr, callback);
    EXPECT_TRUE(callback->mIsCallback);
    EXPECT_FALSE(callback->mIsDynamic);
    // Counts options that are both numeric and changeable at run time. The expected 6 are the
    // connection limit, per-host limit, pipelining depth, throttle rate, trace and proxy switch;
    // the connection limit counts once although it exists both globally and per class.
    int dynamicNumbers = 0;
    for (int option = 0; option < HttpPolicyOptions::OPTION_COUNT; ++option)
    {
        const HttpPolicyOptions::Desc* desc = HttpPolicyOptions::getDesc(option);
        // An option with neither flag could not be set anywhere, so each descriptor needs at least
        // one. The pointer is used unchecked because the loop stays within the table's range.
        EXPECT_TRUE(desc->mIsGlobal || desc->mIsClass) << option;
        dynamicNumbers += desc->mIsLong && desc->mIsDynamic;
    }
    // Every number option may change while the service runs.
    EXPECT_EQ(6, dynamicNumbers);
}

} // namespace
