/*
 * Checks how handleAnyMouseClick routes a click type and a down flag to the separate virtual
 * handlers. A recording subclass writes down the handler reached and its arguments, and returns a
 * result chosen by the test. Types without a handler must return false, call nothing and leave a
 * log message instead.
 */
#include "qdmousehandler.h"

#include "qdlogcapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// Implements the whole handler interface, but only the click handlers record; hover, scrolling,
// tool tips, capture and coordinate conversion are inert stubs needed to make the class concrete.
class RecordingHandler : public QDMouseHandler
{
public:
    std::vector<std::string> mCalls;
    // Returned by every recording handler, so a test can see whether the dispatcher passes the
    // answer on.
    bool mResult = true;

    // Builds one string per call, for example "down 3,-4 5" for position 3,-4 and mask 5, which
    // checks the handler and all its arguments in a single comparison.
    bool note(const char* name, std::int32_t x, std::int32_t y, MASK mask)
    {
        mCalls.push_back(std::string(name) + " " + std::to_string(x) + "," + std::to_string(y) + " " +
                         std::to_string(mask));
        return mResult;
    }

    bool handleMouseDown(std::int32_t x, std::int32_t y, MASK m) override { return note("down", x, y, m); }
    bool handleMouseUp(std::int32_t x, std::int32_t y, MASK m) override { return note("up", x, y, m); }
    bool handleMiddleMouseDown(std::int32_t x, std::int32_t y, MASK m) override
    {
        return note("mdown", x, y, m);
    }
    bool handleMiddleMouseUp(std::int32_t x, std::int32_t y, MASK m) override { return note("mup", x, y, m); }
    bool handleRightMouseDown(std::int32_t x, std::int32_t y, MASK m) override
    {
        return note("rdown", x, y, m);
    }
    bool handleRightMouseUp(std::int32_t x, std::int32_t y, MASK m) override { return note("rup", x, y, m); }
    bool handleDoubleClick(std::int32_t x, std::int32_t y, MASK m) override
    {
        return note("double", x, y, m);
    }
    bool handleHover(std::int32_t, std::int32_t, MASK) override { return false; }
    bool handleScrollWheel(std::int32_t, std::int32_t, std::int32_t) override { return false; }
    bool handleScrollHWheel(std::int32_t, std::int32_t, std::int32_t) override { return false; }
    bool handleToolTip(std::int32_t, std::int32_t, MASK) override { return false; }
    const std::string& getName() const override { return mName; }
    void onMouseCaptureLost() override {}
    void screenPointToLocal(std::int32_t, std::int32_t, std::int32_t*, std::int32_t*) const override {}
    void localPointToScreen(std::int32_t, std::int32_t, std::int32_t*, std::int32_t*) const override {}
    bool hasMouseCapture() override { return false; }

    std::string mName = "recorder";
};

} // namespace

TEST(QDMouseHandler, DispatchesEachClickTypeToItsHandler)
{
    struct Case
    {
        EMouseClickType type;
        bool down;
        const char* call;
    };
    // A double click reaches the same handler whether the flag says down or up; the other buttons
    // have one handler for each. The negative y shows that coordinates pass through unclamped.
    const Case cases[] = {
        {CLICK_LMB, true, "down 3,-4 5"},          {CLICK_LMB, false, "up 3,-4 5"},
        {CLICK_MMB, true, "mdown 3,-4 5"},         {CLICK_MMB, false, "mup 3,-4 5"},
        {CLICK_RMB, true, "rdown 3,-4 5"},         {CLICK_RMB, false, "rup 3,-4 5"},
        {CLICK_DOUBLE_LMB, true, "double 3,-4 5"}, {CLICK_DOUBLE_LMB, false, "double 3,-4 5"},
    };
    for (const Case& c : cases)
    {
        // Both results are tried because a dispatcher that always returned true would pass with
        // only one.
        for (bool result : {true, false})
        {
            RecordingHandler handler;
            handler.mResult = result;
            EXPECT_EQ(handler.handleAnyMouseClick(3, -4, 5, c.type, c.down), result) << c.call;
            ASSERT_EQ(handler.mCalls.size(), 1u) << c.call;
            EXPECT_EQ(handler.mCalls[0], c.call);
        }
    }
}

TEST(QDMouseHandler, ExtraButtonsAndUnknownTypesAreNotHandled)
{
    struct Case
    {
        // Kept as a plain int so the table can hold 6, which is cast to the enum at the call and
        // gets the same warning as CLICK_NONE.
        int type;
        bool down;
        QDError::ELevel level;
        const char* message;
    };
    const Case cases[] = {
        {CLICK_MB4, true, QDError::LEVEL_INFO, "Handle mouse button 4 down."},
        {CLICK_MB5, false, QDError::LEVEL_INFO, "Handle mouse button 5 up."},
        {CLICK_NONE, true, QDError::LEVEL_WARN, "Unhandled enum."},
        {CLICK_NONE, false, QDError::LEVEL_WARN, "Unhandled enum."},
        {6, true, QDError::LEVEL_WARN, "Unhandled enum."},
        {6, false, QDError::LEVEL_WARN, "Unhandled enum."},
    };
    for (const Case& c : cases)
    {
        // A new capture for each case keeps a message logged by an earlier row from satisfying
        // this one, as several rows expect the same text.
        qdtest::LogCapture log;
        RecordingHandler handler;
        EXPECT_FALSE(handler.handleAnyMouseClick(1, 2, 0, static_cast<EMouseClickType>(c.type), c.down));
        EXPECT_TRUE(handler.mCalls.empty());
        EXPECT_TRUE(log.contains(c.level, c.message)) << c.message;
    }
}
