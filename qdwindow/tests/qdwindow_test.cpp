/*
 * Covers the window layer without a display: the manager's list of live windows, size limits,
 * coordinate conversion, default callbacks and the splash screen. Headless windows stand in for
 * real ones, and a subclass records the size requests that reach the platform level. Much of the
 * state is global, namely gKeyboard, the live windows, the splash screen and the message box
 * function. Fixtures or the tests themselves must therefore undo what they set up, or later tests
 * would see it.
 */
#include "qdwindow.h"

#include "qderror.h"
#include "qdlogcapture.h"
#include "qdwindowcallbacks.h"
#include "qdwindowheadless.h"
#include "qdwindowtestsupport.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace
{

// The caller owns the returned window; the tests here put it straight into a unique_ptr.
QDWindowHeadless* makeHeadless(QDWindowCallbacks* callbacks)
{
    return new QDWindowHeadless(callbacks, "title", "name", 0, 0, 640, 480, 0, false, false, false, false,
                                false);
}

// A headless window with a size, that records what it is asked to become.
class SizedWindow : public QDWindowHeadless
{
public:
    explicit SizedWindow(QDWindowCallbacks* callbacks)
        : QDWindowHeadless(callbacks, "t", "n", 0, 0, 0, 0, 0, false, false, false, false, false)
    {
    }

    bool getMaximized() const override { return mIsMaximized; }
    bool getSize(QDCoordScreen* size) const override
    {
        *size = mSize;
        return true;
    }
    // The two overloads record different prefixes, so a test can tell a request in screen
    // coordinates from one in window coordinates.
    bool setSizeImpl(const QDCoordScreen size) override
    {
        mCalls.push_back("screen " + std::to_string(size.mX) + "x" + std::to_string(size.mY));
        return true;
    }
    bool setSizeImpl(const QDCoordWindow size) override
    {
        mCalls.push_back("window " + std::to_string(size.mX) + "x" + std::to_string(size.mY));
        return true;
    }
    bool convertCoords(QDCoordWindow from, QDCoordGL* to) const override
    {
        // The offsets differ for x and y and are far from zero, so a skipped or swapped conversion
        // shows up in the result.
        to->set(from.mX + 1000, from.mY + 2000);
        return true;
    }
    bool convertCoords(QDCoordGL from, QDCoordWindow* to) const override
    {
        to->set(from.mX - 1000, from.mY - 2000);
        return true;
    }

    bool mIsMaximized = false;
    QDCoordScreen mSize;
    std::vector<std::string> mCalls;
};

// Frees the global keyboard after each test, since destroying a window leaves it behind. Windows
// local to a test body are gone by then, because the fixture is destroyed after the body ends.
class WindowTest : public ::testing::Test
{
protected:
    ~WindowTest() override
    {
        delete gKeyboard;
        gKeyboard = nullptr;
    }

    RecordingCallbacks mCallbacks;
};

class RecordingSplash : public QDSplashScreen
{
public:
    // Static because the splash objects are created by the factory and vanish when hidden, while
    // the record has to outlast several of them.
    static std::vector<std::string> sCalls;

protected:
    void showImpl() override { sCalls.push_back("show"); }
    void updateImpl(const std::string& text) override { sCalls.push_back("update " + text); }
    void hideImpl() override { sCalls.push_back("hide"); }
};

std::vector<std::string> RecordingSplash::sCalls;

// Installs a factory for recording splashes and starts with an empty record. Teardown hides any
// splash still showing, then removes the factory and the message box function, whose lambda refers
// to locals of a finished test and must not stay installed.
class SplashTest : public ::testing::Test
{
protected:
    SplashTest()
    {
        RecordingSplash::sCalls.clear();
        QDSplashScreen::setFactory([] { return new RecordingSplash(); });
    }
    ~SplashTest() override
    {
        QDSplashScreen::hide();
        QDSplashScreen::setFactory(nullptr);
        qdSetOSMessageBoxFunction(nullptr);
    }
};

} // namespace

TEST_F(WindowTest, HeadlessWindowFromTheManager)
{
    QDWindow* window = QDWindowManager::createWindow(&mCallbacks, "title", "name", 0, 0, 800, 600, 0, false,
                                                     false, false, false);
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(window->getVisible());
    EXPECT_FLOAT_EQ(window->getGamma(), 1.0f);
    std::int32_t count = 5;
    EXPECT_EQ(window->getSupportedResolutions(count), nullptr);
    // Creating the headless window also set up the global keyboard, in its headless form.
    EXPECT_NE(dynamic_cast<QDKeyboardHeadless*>(gKeyboard), nullptr);
    EXPECT_EQ(window->getCallbacks(), &mCallbacks);
    EXPECT_TRUE(window->getNativeKeyData().isMap());
    EXPECT_EQ(window->getNativeKeyData().size(), 0);

    // Keys set through the keyboard reach the window's callbacks.
    gKeyboard->handleTranslatedKeyDown('Q', MASK_CTL);
    // The press is reported at once, but the scan line appears only with this call. The 1 after
    // key 81 in the first string is MASK_CTL, and in the second it is the down edge.
    gKeyboard->scanKeyboard();
    const std::vector<std::string> expected = {"keydown 81 1 0", "scan 81 1 0 1"};
    EXPECT_EQ(mCallbacks.mCalls, expected);

    EXPECT_TRUE(QDWindowManager::isWindowValid(window));
    EXPECT_TRUE(QDWindowManager::destroyWindow(window));
    // The window is already gone here; its old pointer serves only as a value to look up.
    EXPECT_FALSE(QDWindowManager::isWindowValid(window));
}

TEST(QDWindowManagerDeathTest, DestroyingTwiceIsFatal)
{
    QDWindowCallbacks callbacks;
    QDWindow* window =
        QDWindowManager::createWindow(&callbacks, "t", "n", 0, 0, 1, 1, 0, false, false, false, false);
    ASSERT_TRUE(QDWindowManager::destroyWindow(window));
    // The second destroy runs in a child process, so the fatal error leaves this process able to
    // go on and clean up.
    EXPECT_DEATH(
        {
            qdtest::reportFatalOnStderr();
            QDWindowManager::destroyWindow(window);
        },
        "Window pointer not valid, this window doesn't exist!");
    // This test has no fixture to free the keyboard, so it does so itself and clears the global
    // for the next test.
    delete gKeyboard;
    gKeyboard = nullptr;
}

TEST_F(WindowTest, BusyCountNeverGoesBelowZero)
{
    std::unique_ptr<QDWindow> window(makeHeadless(&mCallbacks));
    // Starts with a decrement at zero. Had it stored -1, the two increments below would give 1
    // instead of 2.
    window->decBusyCount();
    EXPECT_EQ(window->getBusyCount(), 0);
    window->incBusyCount();
    window->incBusyCount();
    EXPECT_EQ(window->getBusyCount(), 2);
    window->resetBusyCount();
    EXPECT_EQ(window->getBusyCount(), 0);
}

TEST_F(WindowTest, CursorRequests)
{
    std::unique_ptr<QDWindow> window(makeHeadless(&mCallbacks));
    EXPECT_EQ(window->getCursor(), UI_CURSOR_ARROW);
    // Only records a request: the next cursor changes, while the current one stays the arrow in a
    // headless window.
    window->setCursor(UI_CURSOR_HAND);
    EXPECT_EQ(window->getNextCursor(), UI_CURSOR_HAND);
    EXPECT_EQ(window->getCursor(), UI_CURSOR_ARROW);
}

TEST_F(WindowTest, SetSizeRespectsTheMinimumUnlessMaximized)
{
    SizedWindow window(&mCallbacks);
    // With the last argument false the limit is stored but not applied, so no size request may
    // follow yet.
    window.setMinSize(640, 480, false);
    EXPECT_TRUE(window.mCalls.empty());
    window.setSize(QDCoordWindow(300, 200));
    window.mIsMaximized = true;
    window.setSize(QDCoordWindow(300, 200));
    // The first request of 300x200 is raised to the 640x480 minimum. The second is made while
    // maximized and passes unchanged.
    const std::vector<std::string> expected = {"window 640x480", "window 300x200"};
    EXPECT_EQ(window.mCalls, expected);
}

TEST_F(WindowTest, SetMinSizeEnforcesAtOnce)
{
    struct Case
    {
        int width;
        int height;
        bool maximized;
        const char* call;
    };
    // Each side is raised on its own: 500x800 becomes 640x800, keeping its height. A null call
    // means that no request is expected, either because 800x600 already fits or because the window
    // is maximized.
    const Case cases[] = {
        {500, 800, false, "screen 640x800"},
        {800, 600, false, nullptr},
        {500, 800, true, nullptr},
    };
    for (const Case& c : cases)
    {
        SizedWindow window(&mCallbacks);
        window.mSize.set(c.width, c.height);
        window.mIsMaximized = c.maximized;
        window.setMinSize(640, 480, true);
        // The enforcing request comes through the screen overload, whereas setSize with window
        // coordinates uses the window one.
        if (c.call)
        {
            ASSERT_EQ(window.mCalls.size(), 1u);
            EXPECT_EQ(window.mCalls[0], c.call);
        }
        else
        {
            EXPECT_TRUE(window.mCalls.empty()) << c.width << "x" << c.height;
        }
    }
}

TEST_F(WindowTest, CommonCoordinatesGoThroughALiveWindow)
{
    QDCoordWindow back;
    // With no live window the conversion passes values through unchanged. This holds only if
    // earlier tests have destroyed all their windows.
    EXPECT_EQ(QD_COORD_TYPE_WINDOW::convertToCommon(QDCoordWindow(5, 6)), QDCoordCommon(5, 6));
    QD_COORD_TYPE_WINDOW::convertFromCommon(QDCoordCommon(7, 8), back);
    EXPECT_EQ(back, QDCoordWindow(7, 8));

    // Merely constructing the window makes it the one used for conversion: 5,6 now becomes
    // 1005,2006, and 1007,2008 comes back as 7,8.
    SizedWindow window(&mCallbacks);
    EXPECT_EQ(QD_COORD_TYPE_WINDOW::convertToCommon(QDCoordWindow(5, 6)), QDCoordCommon(1005, 2006));
    QD_COORD_TYPE_WINDOW::convertFromCommon(QDCoordCommon(1007, 2008), back);
    EXPECT_EQ(back, QDCoordWindow(7, 8));
}

TEST(QDWindowCallbacks, Defaults)
{
    QDWindowCallbacks callbacks;
    qdtest::LogCapture log;
    const QDCoordGL pos(1, 2);
    EXPECT_FALSE(callbacks.handleTranslatedKeyDown('A', 0, false));
    EXPECT_FALSE(callbacks.handleTranslatedKeyUp('A', 0));
    EXPECT_FALSE(callbacks.handleUnicodeChar(L'a', 0));
    EXPECT_FALSE(callbacks.handleMouseDown(nullptr, pos, 0));
    EXPECT_FALSE(callbacks.handleMouseUp(nullptr, pos, 0));
    // Of the yes-or-no handlers called here this is the only one that defaults to true, so a close
    // request goes ahead unless a subclass objects.
    EXPECT_TRUE(callbacks.handleCloseRequest(nullptr));
    EXPECT_FALSE(callbacks.handleRightMouseDown(nullptr, pos, 0));
    EXPECT_FALSE(callbacks.handleRightMouseUp(nullptr, pos, 0));
    EXPECT_FALSE(callbacks.handleMiddleMouseDown(nullptr, pos, 0));
    EXPECT_FALSE(callbacks.handleMiddleMouseUp(nullptr, pos, 0));
    EXPECT_FALSE(callbacks.handleOtherMouseDown(nullptr, pos, 0, 4));
    EXPECT_FALSE(callbacks.handleOtherMouseUp(nullptr, pos, 0, 4));
    EXPECT_FALSE(callbacks.handleActivate(nullptr, true));
    EXPECT_FALSE(callbacks.handleActivateApp(nullptr, true));
    EXPECT_FALSE(callbacks.handlePaint(nullptr, 0, 0, 1, 1));
    EXPECT_FALSE(callbacks.handleDoubleClick(nullptr, pos, 0));
    EXPECT_FALSE(callbacks.handleTimerEvent(nullptr));
    EXPECT_FALSE(callbacks.handleDeviceChange(nullptr));
    EXPECT_FALSE(callbacks.handleDPIChanged(nullptr, 1.f, 1, 1));
    EXPECT_FALSE(callbacks.handleWindowDidChangeScreen(nullptr));
    EXPECT_EQ(callbacks.handleDragNDrop(nullptr, pos, 0, QDWindowCallbacks::DRAG_DROP, "x"),
              QDWindowCallbacks::DROP_NONE);
    EXPECT_EQ(callbacks.translateString("x"), "");
    EXPECT_EQ(callbacks.translateString("x", {{"a", "b"}}), "");
    // Must come before handleFocus, whose default logs a warning; the defaults called above stay
    // silent.
    EXPECT_EQ(log.size(), 0u);
    callbacks.handleFocus(nullptr);
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "Called handleFocus proto"));
}

TEST_F(SplashTest, UpdateCreatesAndHideRemoves)
{
    // Hiding with no splash up does nothing and creates none, so the record stays empty.
    QDSplashScreen::hide();
    EXPECT_TRUE(RecordingSplash::sCalls.empty());
    // The first update creates and shows the splash before passing on its text; the second reuses
    // it, hence a single "show".
    QDSplashScreen::update("loading");
    QDSplashScreen::update("more");
    EXPECT_TRUE(QDSplashScreen::isVisible());
    QDSplashScreen::hide();
    EXPECT_FALSE(QDSplashScreen::isVisible());
    const std::vector<std::string> expected = {"show", "update loading", "update more", "hide"};
    EXPECT_EQ(RecordingSplash::sCalls, expected);
}

TEST_F(SplashTest, MessageBoxHidesTheSplashAndBringsItBack)
{
    std::vector<std::string> seen;
    qdSetOSMessageBoxFunction(
        [&](const std::string& text, const std::string& caption, std::uint32_t type)
        {
            // Adds " splash" if the splash still exists while the box is open. The expected
            // strings lack it, which proves it was taken down first.
            seen.push_back(caption + "/" + text + "/" + std::to_string(type) +
                           (gSplashScreenp ? " splash" : ""));
            return OS_BUTTON_NO;
        });
    QDSplashScreen::show();
    EXPECT_EQ(OSMessageBox("Quit now?", "Question", OS_BOX_YES_NO), OS_BUTTON_NO);
    EXPECT_TRUE(QDSplashScreen::isVisible());
    QDSplashScreen::hide();
    // The replacement's answer is handed back unchanged, even though a box with only an OK button
    // has no such choice.
    EXPECT_EQ(OSMessageBox("No splash", "Note", OS_BOX_OK), OS_BUTTON_NO);
    EXPECT_FALSE(QDSplashScreen::isVisible());
    const std::vector<std::string> expected = {"Question/Quit now?/2", "Note/No splash/0"};
    EXPECT_EQ(seen, expected);
    // The first box turns one "show" into show, hide, show, and the explicit hide adds the last
    // entry. The second box adds nothing, as a splash is restored only if one was up before.
    const std::vector<std::string> splash = {"show", "hide", "show", "hide"};
    EXPECT_EQ(RecordingSplash::sCalls, splash);
}
