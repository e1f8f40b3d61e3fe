/*
 * Checks that a registry runs its callbacks in registration order, logs each by name, and lets an
 * exception through without running the rest. It also covers classes whose static hooks register
 * themselves through base classes. Callbacks record their runs in the shared sCalls, so a test
 * must clear it before firing.
 */
#include "qdinitdestroyclass.h"

#include "qdlogcapture.h"

#include <boost/function.hpp>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

namespace
{

std::vector<std::string> sCalls;

// Inheriting the two bases is all it takes to get the static hooks into the global lists; nothing
// here registers them by hand.
class HookedClass : public QDInitClass<HookedClass>, public QDDestroyClass<HookedClass>
{
public:
    static void initClass() { sCalls.push_back("init"); }
    static void destroyClass() { sCalls.push_back("destroy"); }
};

TEST(QDCallbackRegistry, FiresInRegistrationOrderAndLogsEachCall)
{
    sCalls.clear();
    QDCallbackRegistry registry;
    // The name that sorts last goes in first, so a registry ordered by name would yield 1, 2 and
    // fail.
    registry.registerCallback("second", [] { sCalls.push_back("2"); });
    registry.registerCallback("first", [] { sCalls.push_back("1"); });

    qdtest::LogCapture log;
    registry.fireCallbacks();
    EXPECT_EQ((std::vector<std::string>{"2", "1"}), sCalls);
    std::vector<std::string> messages = log.messages();
    ASSERT_EQ(2u, messages.size());
    EXPECT_EQ("calling second()", messages[0]);
    EXPECT_EQ("calling first()", messages[1]);
    EXPECT_TRUE(log.contains(QDError::LEVEL_INFO, "QDInitDestroyClass"));
}

TEST(QDCallbackRegistry, ExceptionsPropagateAndStopTheRest)
{
    sCalls.clear();
    QDCallbackRegistry registry;
    registry.registerCallback("throws", [] { throw std::runtime_error("boom"); });
    registry.registerCallback("after", [] { sCalls.push_back("after"); });
    EXPECT_THROW(registry.fireCallbacks(), std::runtime_error);
    EXPECT_TRUE(sCalls.empty());

    QDCallbackRegistry empty_callback;
    // An empty function is accepted at registration and throws only when it is fired.
    empty_callback.registerCallback("empty", QDCallbackRegistry::callback_t());
    EXPECT_THROW(empty_callback.fireCallbacks(), boost::bad_function_call);
}

TEST(QDInitDestroyClass, StaticHooksAreRegisteredOnceUnderTheTypeName)
{
    // Two objects show that registration goes by type: each hook must still run once.
    HookedClass first;
    HookedClass second;
    (void)first;
    (void)second;

    sCalls.clear();
    qdtest::LogCapture log;
    QDInitClassList::getInstance()->fireCallbacks();
    QDDestroyClassList::getInstance()->fireCallbacks();
    EXPECT_EQ((std::vector<std::string>{"init", "destroy"}), sCalls);
    const std::string name = typeid(HookedClass).name();
    EXPECT_EQ(1u, log.count("calling " + name + "::initClass()"));
    EXPECT_EQ(1u, log.count("calling " + name + "::destroyClass()"));
}

} // namespace
