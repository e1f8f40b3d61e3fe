/*
 * Checks the holder of the global policy options, which keeps three kinds of value: numbers, texts
 * and one SSL verify callback. Its set() and get() are overloaded by value type, and a call
 * succeeds when the option's kind matches the overload used. Numbers are clamped, while texts and
 * the callback are kept as given and are cleared by storing an empty one. Refused calls return an
 * invalid-argument status and must leave both the stored fields and the caller's output variable
 * as they were.
 */
#include "_httppolicyglobal.h"

#include "qdlogcapture.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

using QDCore::HttpPolicyGlobal;
using QDCore::HttpRequest;
using QDCore::HttpStatus;

// Compares type and code together, so a call that fails with some other error does not count as
// the expected refusal.
bool isInvalidArg(const HttpStatus& status)
{
    return status == HttpStatus(HttpStatus::TYPE_CORE, QDCore::CORE_INVALID_ARG);
}

TEST(HttpPolicyGlobalTest, Defaults)
{
    HttpPolicyGlobal global;
    long value = -1;
    EXPECT_TRUE(bool(global.get(HttpRequest::OPT_CONNECTION_LIMIT, &value)));
    EXPECT_EQ(8, value);
    EXPECT_TRUE(bool(global.get(HttpRequest::OPT_TRACE, &value)));
    EXPECT_EQ(0, value);
    EXPECT_TRUE(bool(global.get(HttpRequest::OPT_USE_QDPROXY, &value)));
    EXPECT_EQ(0, value);
    for (HttpRequest::EPolicyOption opt :
         {HttpRequest::OPT_CA_PATH, HttpRequest::OPT_CA_FILE, HttpRequest::OPT_HTTP_PROXY})
    {
        // The default is an empty text, so the variable starts non-empty to prove that get()
        // overwrote it.
        std::string text = "x";
        EXPECT_TRUE(bool(global.get(opt, &text)));
        EXPECT_EQ("", text);
    }
    // Starts as a working callback for the same reason: it can only test false afterwards if get()
    // replaced it with the empty default.
    HttpRequest::SSLVerifyCallback callback = [](const std::string&, const QDCore::HttpHandler::ptr_t&, void*)
    { return HttpStatus(); };
    EXPECT_TRUE(bool(global.get(HttpRequest::OPT_SSL_VERIFY_CALLBACK, &callback)));
    EXPECT_FALSE(callback);
}

TEST(HttpPolicyGlobalTest, NumberSetsAreClamped)
{
    struct Case
    {
        HttpRequest::EPolicyOption opt;
        long input;
        long stored;
    };
    // The rows pin the ranges 1 to 256 for the connection limit, 0 to 3 for the trace level and 0
    // to 1 for the proxy switch. Input outside a range is accepted and moved to the nearer end, so
    // trace 7 succeeds and reads back as 3.
    const Case cases[] = {
        {HttpRequest::OPT_CONNECTION_LIMIT, 0, 1},
        {HttpRequest::OPT_CONNECTION_LIMIT, -4, 1},
        {HttpRequest::OPT_CONNECTION_LIMIT, 12, 12},
        {HttpRequest::OPT_CONNECTION_LIMIT, 256, 256},
        {HttpRequest::OPT_CONNECTION_LIMIT, 1000, 256},
        {HttpRequest::OPT_TRACE, -1, 0},
        {HttpRequest::OPT_TRACE, 2, 2},
        {HttpRequest::OPT_TRACE, 7, 3},
        {HttpRequest::OPT_USE_QDPROXY, -2, 0},
        {HttpRequest::OPT_USE_QDPROXY, 1, 1},
        {HttpRequest::OPT_USE_QDPROXY, 5, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "option " << c.opt << " input " << c.input);
        HttpPolicyGlobal global;
        EXPECT_TRUE(bool(global.set(c.opt, c.input)));
        long value = -100;
        EXPECT_TRUE(bool(global.get(c.opt, &value)));
        EXPECT_EQ(c.stored, value);
    }
}

TEST(HttpPolicyGlobalTest, TextsAreStoredAsGivenAndLogged)
{
    struct Case
    {
        HttpRequest::EPolicyOption opt;
        const char* logText;
        // Pointer to the member that must receive the text, which lets one loop check three
        // different fields directly, without going through get().
        std::string HttpPolicyGlobal::*field;
    };
    const Case cases[] = {
        {HttpRequest::OPT_CA_PATH, "Setting global CA Path to /etc/certs", &HttpPolicyGlobal::mCAPath},
        {HttpRequest::OPT_CA_FILE, "Setting global CA File to /etc/certs", &HttpPolicyGlobal::mCAFile},
        {HttpRequest::OPT_HTTP_PROXY, "Setting global Proxy to /etc/certs", &HttpPolicyGlobal::mHttpProxy},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.logText);
        HttpPolicyGlobal global;
        // Created before set(), since the message to be found is logged during that call.
        qdtest::LogCapture log;
        EXPECT_TRUE(bool(global.set(c.opt, std::string("/etc/certs"))));
        EXPECT_TRUE(log.contains(QDError::LEVEL_DEBUG, c.logText));
        EXPECT_TRUE(log.contains("CoreHttp"));
        EXPECT_EQ("/etc/certs", global.*c.field);

        // An empty text switches the feature off.
        EXPECT_TRUE(bool(global.set(c.opt, std::string())));
        std::string text = "x";
        EXPECT_TRUE(bool(global.get(c.opt, &text)));
        EXPECT_EQ("", text);
    }
}

TEST(HttpPolicyGlobalTest, CallbackIsStoredAndCanBeRemoved)
{
    HttpPolicyGlobal global;
    // Captured by reference and raised on each call, so the final count of 2 shows that the
    // callback returned by get() still runs the function handed to set().
    int calls = 0;
    HttpRequest::SSLVerifyCallback check =
        [&calls](const std::string& url, const QDCore::HttpHandler::ptr_t&, void*)
    {
        ++calls;
        return url == "https://good/" ? HttpStatus()
                                      : HttpStatus(HttpStatus::TYPE_CORE, QDCore::CORE_INVALID_ARG);
    };
    EXPECT_TRUE(bool(global.set(HttpRequest::OPT_SSL_VERIFY_CALLBACK, check)));
    HttpRequest::SSLVerifyCallback stored;
    EXPECT_TRUE(bool(global.get(HttpRequest::OPT_SSL_VERIFY_CALLBACK, &stored)));
    // Stops the test here if nothing was stored, because the next lines call the function and an
    // empty one cannot be invoked.
    ASSERT_TRUE(stored);
    EXPECT_TRUE(bool(stored("https://good/", nullptr, nullptr)));
    EXPECT_FALSE(bool(stored("https://bad/", nullptr, nullptr)));
    EXPECT_EQ(2, calls);

    EXPECT_TRUE(bool(global.set(HttpRequest::OPT_SSL_VERIFY_CALLBACK, HttpRequest::SSLVerifyCallback())));
    EXPECT_FALSE(global.mSslCtxCallback);
}

TEST(HttpPolicyGlobalTest, OptionsOfAnotherKindAreRefusedAndChangeNothing)
{
    HttpPolicyGlobal global;
    // Runs from one below the first option number to one past the last. An option skips the block
    // of its own kind and goes through the other two; a number that fits none of the three kinds,
    // such as -1 or a class-only option, goes through all three.
    for (int raw = -1; raw <= 10; ++raw)
    {
        const auto opt = HttpRequest::EPolicyOption(raw);
        SCOPED_TRACE(raw);
        const bool isNumber = opt == HttpRequest::OPT_CONNECTION_LIMIT || opt == HttpRequest::OPT_TRACE ||
                              opt == HttpRequest::OPT_USE_QDPROXY;
        const bool isText = opt == HttpRequest::OPT_CA_PATH || opt == HttpRequest::OPT_CA_FILE ||
                            opt == HttpRequest::OPT_HTTP_PROXY;
        const bool isCallback = opt == HttpRequest::OPT_SSL_VERIFY_CALLBACK;

        long number = 42;
        std::string text = "untouched";
        HttpRequest::SSLVerifyCallback callback;
        if (!isNumber)
        {
            // The values offered in these blocks differ from the defaults, so one stored by
            // mistake would show up in the field checks after the loop.
            EXPECT_TRUE(isInvalidArg(global.set(opt, 2L)));
            EXPECT_TRUE(isInvalidArg(global.get(opt, &number)));
        }
        if (!isText)
        {
            EXPECT_TRUE(isInvalidArg(global.set(opt, std::string("/x"))));
            EXPECT_TRUE(isInvalidArg(global.get(opt, &text)));
        }
        if (!isCallback)
        {
            EXPECT_TRUE(isInvalidArg(global.set(
                opt, HttpRequest::SSLVerifyCallback([](const std::string&, const QDCore::HttpHandler::ptr_t&,
                                                       void*) { return HttpStatus(); }))));
            EXPECT_TRUE(isInvalidArg(global.get(opt, &callback)));
        }
        EXPECT_EQ(42, number);
        EXPECT_EQ("untouched", text);
        EXPECT_FALSE(callback);
    }
    // Nothing was stored by the refused calls.
    EXPECT_EQ(8, global.mConnectionLimit);
    EXPECT_EQ(0, global.mTrace);
    EXPECT_EQ(0, global.mUseQDProxy);
    EXPECT_EQ("", global.mCAPath);
    EXPECT_EQ("", global.mCAFile);
    EXPECT_EQ("", global.mHttpProxy);
    EXPECT_FALSE(global.mSslCtxCallback);
}

TEST(HttpPolicyGlobalTest, NullOutputIsRefused)
{
    HttpPolicyGlobal global;
    // Each option matches the kind of its pointer, which leaves the null as the sole reason for
    // refusal. The casts choose the overload; a bare nullptr would fit all three equally well.
    EXPECT_TRUE(isInvalidArg(global.get(HttpRequest::OPT_TRACE, static_cast<long*>(nullptr))));
    EXPECT_TRUE(isInvalidArg(global.get(HttpRequest::OPT_CA_FILE, static_cast<std::string*>(nullptr))));
    EXPECT_TRUE(isInvalidArg(global.get(HttpRequest::OPT_SSL_VERIFY_CALLBACK,
                                        static_cast<HttpRequest::SSLVerifyCallback*>(nullptr))));
}

} // namespace
