/*
 * Drives a real QDWindowSDL, once on an X server and once on SDL's offscreen driver, and checks
 * its effects through SDL, OpenGL and the recorded callbacks. WindowedTest opens a window before
 * each test; events pushed into SDL's queue reach the callbacks when gatherInput runs.
 * WindowedStartTest leaves the creation to the test, so that GL hooks, message boxes or cursor
 * images can be prepared first. The video driver has to be chosen before a window is created, and
 * both fixtures reset it together with gKeyboard.
 */
#include "qdwindowsdl.h"

#include "../qdwindowtestsupport.h"
#include "qddir.h"
#include "qdkeyboardsdl.h"
#include "qdtemphome.h"
#include "qdxvfb.h"

#include <GL/gl.h>
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <thread>

namespace
{

// Every case runs on a real X server (Xvfb) and on SDL's display-less EGL
// driver.
class WindowedTest : public ::testing::TestWithParam<std::string>
{
protected:
    // A fatal failure here skips the test body but not TearDown, which is why TearDown can meet a
    // null mWindow.
    void SetUp() override
    {
        if (x11())
        {
            // The server is shared between tests and is asked for only when the x11 driver runs,
            // so the offscreen cases don't depend on it.
            const qdtest::XvfbServer& server = qdtest::XvfbServer::shared();
            ASSERT_TRUE(server.started()) << server.error();
        }
        QDWindowSDL::sVideoDriver = GetParam();
        mWindow = QDWindowManager::createWindow(&mCallbacks, "Vantomere test", "test", 0, 0, 320, 240, 0,
                                                false, false, false, true);
        ASSERT_NE(mWindow, nullptr);
        mSDL = static_cast<QDWindowSDL*>(mWindow);
        // Pushed events must carry this id, as the input ignores events meant for other windows.
        mWindowID = SDL_GetWindowID(static_cast<SDL_Window*>(mWindow->getPlatformWindow()));
    }

    void TearDown() override
    {
        if (mWindow)
        {
            QDWindowManager::destroyWindow(mWindow);
        }
        // The keyboard goes after the window, which may still use it while being destroyed.
        delete gKeyboard;
        gKeyboard = nullptr;
        QDWindowSDL::sVideoDriver.clear();
    }

    bool x11() const { return GetParam() == "x11"; }

    // The calls of the kinds a test pushed, without those the display server
    // sends on its own (focus, pointer crossing, exposure).
    std::vector<std::string> calls(const std::vector<std::string>& kinds) const
    {
        std::vector<std::string> out;
        for (const std::string& call : mCallbacks.mCalls)
        {
            // For a line without a space, such as "quit", find returns npos and substr yields the
            // whole line.
            const std::string kind = call.substr(0, call.find(' '));
            if (std::find(kinds.begin(), kinds.end(), kind) != kinds.end())
            {
                out.push_back(call);
            }
        }
        return out;
    }

    // SDL copies the event into its queue, so a caller may change the same struct and push it
    // again. A filtered event gives 0 and an error a negative value, so both fail here.
    void push(SDL_Event event) { ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError(); }

    RecordingCallbacks mCallbacks;
    QDWindow* mWindow = nullptr;
    QDWindowSDL* mSDL = nullptr;
    Uint32 mWindowID = 0;
};

} // namespace

TEST_P(WindowedTest, OpensWithACurrentCompatibilityContext)
{
    EXPECT_TRUE(mWindow->isValid());
    EXPECT_NE(mSDL->getGLContext(), nullptr);
    EXPECT_EQ(SDL_GL_GetCurrentContext(), mSDL->getGLContext());
    int profile = 0;
    SDL_GL_GetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, &profile);
    // The drawing code in this test has no core profile guarantee to lean on, so the version
    // string is checked as well as the attribute.
    EXPECT_NE(profile, SDL_GL_CONTEXT_PROFILE_CORE);
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    ASSERT_NE(version, nullptr);
    EXPECT_NE(std::string(version).find("Compatibility Profile"), std::string::npos) << version;

    QDCoordWindow size;
    ASSERT_TRUE(mWindow->getSize(&size));
    EXPECT_EQ(size, QDCoordWindow(320, 240));
    // The second getSize overload answers in screen coordinates; the two sizes agree because the
    // scale is 1 here.
    QDCoordScreen screen_size;
    ASSERT_TRUE(mWindow->getSize(&screen_size));
    EXPECT_EQ(screen_size, QDCoordScreen(320, 240));
    EXPECT_GT(mWindow->getRefreshRate(), 0);
    EXPECT_NE(dynamic_cast<QDKeyboardSDL*>(gKeyboard), nullptr);

    // Draw into the back buffer and read it back.
    glClearColor(0.f, 1.f, 0.f, 1.f);
    // The pixel must be read before swapBuffers, as the contents of the back buffer are undefined
    // after a swap.
    glClear(GL_COLOR_BUFFER_BIT);
    unsigned char pixel[4] = {};
    glReadPixels(10, 10, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    EXPECT_EQ(pixel[0], 0);
    EXPECT_EQ(pixel[1], 255);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    mWindow->swapBuffers();

    // close gives up the GL context but leaves the object alive; TearDown still destroys it, so
    // destroyWindow has to cope with a closed window.
    mWindow->close();
    EXPECT_FALSE(mWindow->isValid());
    EXPECT_EQ(SDL_GL_GetCurrentContext(), nullptr);
}

TEST_P(WindowedTest, ResizeReachesTheCallbacks)
{
    ASSERT_TRUE(mWindow->setSize(QDCoordWindow(400, 300)));
    QDCoordWindow size;
    ASSERT_TRUE(mWindow->getSize(&size));
    EXPECT_EQ(size, QDCoordWindow(400, 300));
    // setSize alone only queues the event; the callback comes from gatherInput. The last resize
    // line is compared because earlier sizes may have been reported before it.
    mWindow->gatherInput();
    EXPECT_EQ(calls({"resize"}).back(), "resize 400 300");
}

TEST_P(WindowedTest, PushedEventsReachTheCallbacksTranslated)
{
    // Handles what the new window has queued so far and then clears the record, so start-up events
    // don't mix with the pushed ones.
    mWindow->gatherInput();
    mCallbacks.mCalls.clear();

    SDL_Event e{};
    e.key.type = SDL_KEYDOWN;
    e.key.windowID = mWindowID;
    e.key.state = SDL_PRESSED;
    e.key.keysym.scancode = SDL_SCANCODE_S;
    e.key.keysym.sym = SDLK_s;
    e.key.keysym.mod = KMOD_LCTRL;
    push(e);
    // Only the type and state change; the key up keeps the control modifier and so is recorded
    // with mask 1 too.
    e.key.type = SDL_KEYUP;
    e.key.state = SDL_RELEASED;
    push(e);

    SDL_Event t{};
    t.text.type = SDL_TEXTINPUT;
    t.text.windowID = mWindowID;
    std::strcpy(t.text.text, "\xC3\xA9");
    push(t);

    SDL_Event b{};
    b.button.type = SDL_MOUSEBUTTONDOWN;
    b.button.windowID = mWindowID;
    b.button.button = SDL_BUTTON_RIGHT;
    b.button.state = SDL_PRESSED;
    b.button.x = 30;
    b.button.y = 40;
    push(b);

    SDL_Event m{};
    m.motion.type = SDL_MOUSEMOTION;
    m.motion.windowID = mWindowID;
    // The held right button is what makes this movement a "drag" instead of a "move".
    m.motion.state = SDL_BUTTON_RMASK;
    m.motion.x = 35;
    m.motion.y = 45;
    push(m);

    SDL_Event w{};
    w.wheel.type = SDL_MOUSEWHEEL;
    w.wheel.windowID = mWindowID;
    w.wheel.y = 2;
    push(w);

    SDL_Event c{};
    c.window.type = SDL_WINDOWEVENT;
    c.window.windowID = mWindowID;
    c.window.event = SDL_WINDOWEVENT_CLOSE;
    push(c);

    // One call empties the queue, and the lines must appear in the order of pushing. With 240 rows
    // the GL row is 239 - y: 40 becomes 199 and 45 becomes 194. A wheel y of 2 is reported as -2,
    // after a horizontal 0.
    mWindow->gatherInput();
    const std::vector<std::string> expected = {"keydown 83 1 0", "keyup 83 1",    "char 233 0",
                                               "rdown 30,199 0", "drag 35,194 0", "hwheel 0",
                                               "wheel -2",       "closerequest",  "quit"};
    EXPECT_EQ(calls({"keydown", "keyup", "char", "rdown", "drag", "hwheel", "wheel", "closerequest", "quit"}),
              expected);

    // Dropped text is handed on as a URL at the pointer.
    SDL_Event d{};
    d.drop.type = SDL_DROPTEXT;
    d.drop.windowID = mWindowID;
    // SDL's drop events carry text from SDL's allocator, to be released with SDL_free, so a string
    // literal would not do here.
    d.drop.file = SDL_strdup("https://example.com/a\xFF");
    push(d);
    // The close request above was only recorded, so the window still works and can take the drop.
    mCallbacks.mCalls.clear();
    mWindow->gatherInput();
    ASSERT_EQ(calls({"dnd"}).size(), 1u);
    // The fields are mask 0, action 3 and the text, in which the invalid byte FF has become '?'.
    EXPECT_EQ(calls({"dnd"})[0], "dnd 0 3 https://example.com/a?");
}

TEST_P(WindowedTest, SharedContextWorksOnAnotherThread)
{
    void* shared = mWindow->createSharedContext();
    ASSERT_NE(shared, nullptr);
    // Creating a shared context must not disturb this thread: the window's own context has to be
    // current again afterwards.
    EXPECT_EQ(SDL_GL_GetCurrentContext(), mSDL->getGLContext());
    GLuint texture = 0;
    bool had_context = false;
    std::thread worker(
        [&]
        {
            // A GL context is current per thread, so the worker has to bind the shared one itself
            // before its first GL call.
            mWindow->makeContextCurrent(shared);
            had_context = glGetString(GL_VERSION) != nullptr;
            glGenTextures(1, &texture);
            glBindTexture(GL_TEXTURE_2D, texture);
            const unsigned char texel[4] = {1, 2, 3, 4};
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
            // Waits until the upload is complete, so the texture is ready before the context that
            // made it goes away.
            glFinish();
            // Destroyed on the worker, where it is current, rather than on the main thread.
            mWindow->destroySharedContext(shared);
        });
    // The worker writes to texture and had_context by reference, so neither may be read before the
    // join.
    worker.join();
    EXPECT_TRUE(had_context);
    ASSERT_NE(texture, 0u);
    EXPECT_EQ(SDL_GL_GetCurrentContext(), mSDL->getGLContext());
    // The texture belongs to the share group, so it outlives the context it was created in.
    // glIsTexture is true only for a name that has been bound, which the worker did.
    EXPECT_EQ(glIsTexture(texture), GL_TRUE);
}

TEST_P(WindowedTest, ClipboardTextIsUntrusted)
{
    const QDWString text = utf8str_to_wstring("h\xC3\xA9llo \xF0\x9F\x98\x80");
    ASSERT_TRUE(mWindow->copyTextToClipboard(text));
    EXPECT_TRUE(mWindow->isClipboardTextAvailable());
    QDWString pasted;
    ASSERT_TRUE(mWindow->pasteTextFromClipboard(pasted));
    EXPECT_EQ(pasted, text);

    // The literal is split because a hex escape takes as many hex digits as follow; in one piece,
    // "\xFFb" would be read as a single escape.
    ASSERT_EQ(SDL_SetClipboardText("a\xFF"
                                   "b"),
              0);
    ASSERT_TRUE(mWindow->pasteTextFromClipboard(pasted));
    EXPECT_EQ(pasted, L"a?b");

    ASSERT_EQ(SDL_SetClipboardText(""), 0);
    // An empty clipboard makes the paste fail, and it also empties the output, so the earlier
    // "a?b" doesn't linger.
    EXPECT_FALSE(mWindow->pasteTextFromClipboard(pasted));
    EXPECT_TRUE(pasted.empty());

    // The primary selection is an X11 notion, so it is tried with that driver alone.
    if (x11())
    {
        ASSERT_TRUE(mWindow->copyTextToPrimary(L"selected"));
        EXPECT_TRUE(mWindow->isPrimaryTextAvailable());
        ASSERT_TRUE(mWindow->pasteTextFromPrimary(pasted));
        EXPECT_EQ(pasted, L"selected");
    }
}

TEST_P(WindowedTest, CursorShapes)
{
    // While the window is busy the plain arrow is shown as the working cursor, but a specific
    // shape such as the hand is kept.
    mWindow->incBusyCount();
    mWindow->setCursor(UI_CURSOR_HAND);
    mWindow->updateCursor();
    EXPECT_EQ(mWindow->getCursor(), UI_CURSOR_HAND);
    mWindow->setCursor(UI_CURSOR_ARROW);
    mWindow->updateCursor();
    EXPECT_EQ(mWindow->getCursor(), UI_CURSOR_WORKING);
    // Ends the busy state; otherwise the checks below could not be told apart from its effect.
    mWindow->resetBusyCount();
    mWindow->setCursor(UI_CURSOR_ARROWDRAGMULTI);
    mWindow->updateCursor();
    // The shape for several items is replaced by the one for a single item, both in the pending
    // cursor and in the current one.
    EXPECT_EQ(mWindow->getNextCursor(), UI_CURSOR_ARROWDRAG);
    EXPECT_EQ(mWindow->getCursor(), UI_CURSOR_ARROWDRAG);
    mWindow->setCursor(UI_CURSOR_ARROWCOPYMULTI);
    mWindow->updateCursor();
    EXPECT_EQ(mWindow->getCursor(), UI_CURSOR_ARROWCOPY);
}

TEST_P(WindowedTest, DragVerdictHoldsTheCursor)
{
    // The verdict has to be set before the call, because handleDragNDrop turns the callback's
    // answer into the override at once: copy gives the copy arrow, consumed the "no" sign and none
    // the plain arrow.
    mCallbacks.mVerdict = QDWindowCallbacks::DROP_COPY;
    mSDL->handleDragNDrop("https://example.com/", QDWindowCallbacks::DRAG_TRACK);
    EXPECT_EQ(mSDL->getDragCursorOverride(), UI_CURSOR_ARROWCOPY);
    mWindow->setCursor(UI_CURSOR_HAND);
    mWindow->updateCursor();
    // A normal cursor change during a drag does not displace the override. The hand is remembered,
    // though, and comes up once the override ends.
    EXPECT_EQ(mSDL->getDragCursorOverride(), UI_CURSOR_ARROWCOPY);

    mCallbacks.mVerdict = QDWindowCallbacks::DROP_CONSUMED;
    mSDL->handleDragNDrop("https://example.com/", QDWindowCallbacks::DRAG_DROP);
    EXPECT_EQ(mSDL->getDragCursorOverride(), UI_CURSOR_NO);

    mCallbacks.mVerdict = QDWindowCallbacks::DROP_NONE;
    mSDL->handleDragNDrop("https://example.com/", QDWindowCallbacks::DRAG_TRACK);
    EXPECT_EQ(mSDL->getDragCursorOverride(), UI_CURSOR_ARROW);

    mCallbacks.mVerdict = QDWindowCallbacks::DROP_NAVIGATE;
    mSDL->handleDragNDrop("https://example.com/", QDWindowCallbacks::DRAG_TRACK);
    // -1 means that no override is in force, so the next updateCursor shows the hand that was set
    // earlier.
    EXPECT_EQ(mSDL->getDragCursorOverride(), -1);
    mWindow->updateCursor();
    EXPECT_EQ(mWindow->getCursor(), UI_CURSOR_HAND);

    // An empty URL reaches nobody.
    mCallbacks.mCalls.clear();
    mSDL->handleDragNDrop("", QDWindowCallbacks::DRAG_DROP);
    EXPECT_TRUE(calls({"dnd"}).empty());
}

TEST_P(WindowedTest, CursorWarpAndDetachedMotion)
{
    mCallbacks.mCalls.clear();
    ASSERT_TRUE(mWindow->setCursorPosition(QDCoordWindow(50, 60)));
    // The move is reported by setCursorPosition itself, before any gatherInput. The assertion
    // guards the access to the first line below.
    ASSERT_FALSE(calls({"move"}).empty());
    EXPECT_EQ(calls({"move"})[0], "move 50,60 0");
    QDCoordWindow pos;
    ASSERT_TRUE(mWindow->getCursorPosition(&pos));
    EXPECT_EQ(pos, QDCoordWindow(50, 60));

    // Hidden and clipped: the cursor is detached at the warp point.
    mWindow->hideCursor();
    EXPECT_TRUE(mWindow->isCursorHidden());
    // It takes both a hidden cursor and clipping to detach it; showing the cursor again is enough
    // to attach it, even with clipping still on.
    mWindow->setMouseClipping(true);
    mWindow->setCursorPosition(QDCoordWindow(100, 120));
    EXPECT_TRUE(mSDL->getInput().getCursorDetached());
    ASSERT_TRUE(mWindow->getCursorPosition(&pos));
    EXPECT_EQ(pos, QDCoordWindow(100, 120));
    mWindow->showCursor();
    EXPECT_FALSE(mWindow->isCursorHidden());
    EXPECT_FALSE(mSDL->getInput().getCursorDetached());

    mWindow->hideCursorUntilMouseMove();
    EXPECT_TRUE(mWindow->isCursorHidden());
    mWindow->showCursorFromMouseMove();
    EXPECT_FALSE(mWindow->isCursorHidden());
}

TEST_P(WindowedTest, CoordinateConversionsRoundTrip)
{
    const QDCoordGL gl(12, 34);
    QDCoordScreen screen;
    ASSERT_TRUE(mWindow->convertCoords(gl, &screen));
    QDCoordGL back;
    ASSERT_TRUE(mWindow->convertCoords(screen, &back));
    EXPECT_EQ(back, gl);
    QDCoordScreen origin;
    ASSERT_TRUE(mWindow->getPosition(&origin));
    // GL counts rows from the bottom and the screen from the top, so row 34 of 240 lies 239 - 34 =
    // 205 below the window's top. The origin is read from the window, as its place on the screen
    // isn't known in advance.
    EXPECT_EQ(screen, QDCoordScreen(origin.mX + 12, origin.mY + 239 - 34));
}

TEST_P(WindowedTest, DisplaysAndGamma)
{
    // Starts at -1 so that a call which never writes the count fails the next check.
    std::int32_t count = -1;
    QDWindow::QDWindowResolution* resolutions = mWindow->getSupportedResolutions(count);
    EXPECT_GE(count, 0);
    EXPECT_LE(count, 32);
    // A second call must return the same array, so a pointer handed out earlier stays usable.
    EXPECT_EQ(mWindow->getSupportedResolutions(count), resolutions);
    const std::vector<std::string> displays = QDWindow::getDisplaysResolutionList();
    ASSERT_FALSE(displays.empty());
    EXPECT_EQ(displays[0], x11() ? "1280x1024" : "1024x768");
    // The ratio follows from the display size: 1280 / 1024 = 1.25 on the X server.
    EXPECT_FLOAT_EQ(mWindow->getNativeAspectRatio(), x11() ? 1.25f : 1024.f / 768.f);
    mWindow->setNativeAspectRatio(1.6f);
    EXPECT_FLOAT_EQ(mWindow->getNativeAspectRatio(), 1.6f);
    // A ratio of 0 removes the value set above and brings back the display's own.
    mWindow->setNativeAspectRatio(0.f);
    EXPECT_FLOAT_EQ(mWindow->getNativeAspectRatio(), x11() ? 1.25f : 1024.f / 768.f);
    EXPECT_FLOAT_EQ(mWindow->getSystemUISize(), 1.f);

    // Setting gamma needs a display with ramps: the X server has them, the
    // offscreen driver reports only the identity ramp.
    EXPECT_NEAR(mWindow->getGamma(), 1.0f, 0.01f);
    EXPECT_EQ(mWindow->setGamma(1.8f), x11());
    EXPECT_NEAR(mWindow->getGamma(), x11() ? 1.8f : 1.0f, 0.01f);
    // Restoring succeeds on both drivers, also where setting was refused and nothing had changed.
    EXPECT_TRUE(mWindow->restoreGamma());
    EXPECT_NEAR(mWindow->getGamma(), 1.0f, 0.01f);
}

TEST_P(WindowedTest, TitleVisibilityAndLanguageInput)
{
    mWindow->setTitle("Another title");
    EXPECT_STREQ(SDL_GetWindowTitle(static_cast<SDL_Window*>(mWindow->getPlatformWindow())), "Another title");
    EXPECT_TRUE(mWindow->getVisible());
    mWindow->hide();
    EXPECT_FALSE(mWindow->getVisible());
    mWindow->show();
    EXPECT_TRUE(mWindow->getVisible());
    // Text input can be allowed without a preeditor; the flag is set all the same.
    mWindow->allowLanguageTextInput(nullptr, true);
    EXPECT_TRUE(mSDL->getInput().getTextInputAllowed());
    // This call and the three after it give no result to compare; they are only required to run
    // without failing.
    mWindow->interruptLanguageTextInput();
    mWindow->flashIcon(1.f);
    mWindow->captureMouse();
    mWindow->releaseMouse();
    EXPECT_FALSE(mWindow->switchContext(true, QDCoordScreen(1, 1), false));
}

namespace
{

class WindowedStartTest : public ::testing::TestWithParam<std::string>
{
protected:
    void SetUp() override
    {
        if (GetParam() == "x11")
        {
            const qdtest::XvfbServer& server = qdtest::XvfbServer::shared();
            ASSERT_TRUE(server.started()) << server.error();
        }
        QDWindowSDL::sVideoDriver = GetParam();
        // Collects each message box as "caption|text|type" and answers at once, since a real box
        // would wait for a user. The lambda holds this, so TearDown has to take it out again.
        qdSetOSMessageBoxFunction(
            [this](const std::string& text, const std::string& caption, std::uint32_t type)
            {
                mBoxes.push_back(caption + "|" + text + "|" + std::to_string(type));
                return OS_BUTTON_FIRST;
            });
    }

    void TearDown() override
    {
        // The tests' hooks refer to local variables of the test body, which are gone by now, so
        // they must not stay installed for the next window.
        QDWindowSDL::setGLHooks({});
        qdSetOSMessageBoxFunction(nullptr);
        QDWindowSDL::sVideoDriver.clear();
        delete gKeyboard;
        gKeyboard = nullptr;
    }

    QDWindow* create()
    {
        // The final 4 is the number of antialiasing samples, which one test reads back through
        // getFSAASamples.
        return QDWindowManager::createWindow(&mCallbacks, "t", "n", 0, 0, 64, 48, 0, false, false, true, true,
                                             false, 4);
    }

    RecordingCallbacks mCallbacks;
    std::vector<std::string> mBoxes;
};

} // namespace

TEST_P(WindowedStartTest, FailedGLSetUpGivesNoWindow)
{
    int shutdowns = 0;
    QDWindowSDL::setGLHooks({[] { return false; }, [&] { ++shutdowns; }});
    EXPECT_EQ(create(), nullptr);
    // The shutdown hook runs even though the set-up hook reported failure, and it runs exactly
    // once.
    EXPECT_EQ(shutdowns, 1);
    ASSERT_EQ(mBoxes.size(), 1u);
    EXPECT_EQ(mBoxes[0], "Error|Vantomere is unable to run because your video card drivers\n"
                         "are out of date or unsupported. Please make sure you have\n"
                         "the latest video card drivers installed.\n"
                         "If you continue to receive this message, contact customer service.|0");
    EXPECT_EQ(gWindowImplementation, nullptr);
}

TEST_P(WindowedStartTest, GLSetUpRunsWithTheContextCurrentAndShutsDownOnce)
{
    bool current_at_init = false;
    int shutdowns = 0;
    QDWindowSDL::setGLHooks({[&]
                             {
                                 // Records whether the context is already current when the hook
                                 // runs, since GL functions can't be used before that.
                                 current_at_init = SDL_GL_GetCurrentContext() != nullptr;
                                 return true;
                             },
                             [&] { ++shutdowns; }});
    QDWindow* window = create();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(current_at_init);
    EXPECT_TRUE(mBoxes.empty());
    EXPECT_EQ(window->getFSAASamples(), 4u);
    window->close();
    EXPECT_EQ(shutdowns, 1);
    // Destroying a window that is already closed succeeds and must not run the shutdown hook a
    // second time.
    EXPECT_TRUE(QDWindowManager::destroyWindow(window));
    EXPECT_EQ(shutdowns, 1);
}

TEST_P(WindowedStartTest, FullscreenCoversTheDisplay)
{
    // 64x48 is requested together with the fullscreen flag, and the display's size must win.
    QDWindow* window = QDWindowManager::createWindow(&mCallbacks, "t", "n", 0, 0, 64, 48, 0, true, false,
                                                     false, true, false, 0);
    ASSERT_NE(window, nullptr);
    window->gatherInput();
    const QDCoordWindow expected = GetParam() == "x11" ? QDCoordWindow(1280, 1024) : QDCoordWindow(1024, 768);
    QDCoordWindow size;
    ASSERT_TRUE(window->getSize(&size));
    EXPECT_EQ(size, expected);
    // Starts away from the origin, so a getPosition that writes nothing would be noticed.
    QDCoordScreen position(5, 5);
    ASSERT_TRUE(window->getPosition(&position));
    EXPECT_EQ(position, QDCoordScreen(0, 0));
    EXPECT_FLOAT_EQ(window->getNativeAspectRatio(), float(expected.mX) / float(expected.mY));
    EXPECT_TRUE(QDWindowManager::destroyWindow(window));
}

TEST_P(WindowedStartTest, CursorsFromTheSkinImages)
{
    qdtest::TempHome home;
    const std::string folder = home.path("app");
    std::filesystem::create_directories(folder + "/cursors_sdl");
    SDL_Surface* image = SDL_CreateRGBSurfaceWithFormat(0, 32, 32, 32, SDL_PIXELFORMAT_ARGB8888);
    ASSERT_NE(image, nullptr);
    SDL_FillRect(image, nullptr, 0xFF00FF00);
    // The file is named after the cursor constant, which is how an image and its shape are
    // matched.
    ASSERT_EQ(SDL_SaveBMP(image, (folder + "/cursors_sdl/UI_CURSOR_TOOLSIT.bmp").c_str()), 0);
    SDL_FreeSurface(image);
    // Has the right name but no image data, so it must be skipped without stopping the window from
    // opening.
    home.writeFile("app/cursors_sdl/UI_CURSOR_TOOLBUY.bmp", "not an image");
    // Set before create(), so that the images can already be found when the window is made.
    gDirUtilp->initAppDirs("Vantomere", folder);

    QDWindow* window = create();
    ASSERT_NE(window, nullptr);
    auto* sdl_window = static_cast<QDWindowSDL*>(window);
    // Drivers without cursors (offscreen) make none.
    EXPECT_EQ(sdl_window->hasCursorImage(UI_CURSOR_TOOLSIT), GetParam() == "x11");
    EXPECT_FALSE(sdl_window->hasCursorImage(UI_CURSOR_TOOLBUY));
    EXPECT_FALSE(sdl_window->hasCursorImage(UI_CURSOR_HAND));
    // A shape without a cursor of its own shows the arrow.
    window->setCursor(UI_CURSOR_TOOLBUY);
    window->updateCursor();
    // getCursor still names the requested shape, although no image could be made for it.
    EXPECT_EQ(window->getCursor(), UI_CURSOR_TOOLBUY);
    window->setCursor(UI_CURSOR_TOOLSIT);
    window->updateCursor();
    EXPECT_EQ(window->getCursor(), UI_CURSOR_TOOLSIT);
    EXPECT_TRUE(QDWindowManager::destroyWindow(window));
    // gDirUtilp is global and would otherwise keep pointing into this test's temporary folder.
    gDirUtilp->initAppDirs("Vantomere");
}

// The driver name becomes the end of each test's name. gtest accepts only letters, digits and
// underscores there, which a new driver name has to respect.
INSTANTIATE_TEST_SUITE_P(Drivers, WindowedStartTest, ::testing::Values("x11", "offscreen"),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

INSTANTIATE_TEST_SUITE_P(Drivers, WindowedTest, ::testing::Values("x11", "offscreen"),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });
