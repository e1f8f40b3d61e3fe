/*
 * Checks the parts of QDWindowSDL that can be tested without a display: resolution filtering,
 * gamma from a ramp, message box answers and the opening of URLs. The URL tests share a fixture
 * that swaps the launcher for a recorder, so a URL passes through openURL and its checks and ends
 * up in mLaunched instead of a browser. The last test takes the display variables away and follows
 * a failed start through QDWindowManager. The launcher, the video driver and gKeyboard outlive a
 * test, so the code that sets them also resets them.
 */
#include "qdwindowsdl.h"

#include "qdlogcapture.h"
#include "qdscopedenv.h"
#include "qdwindowtestsupport.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <array>

TEST(QDWindowSDLModes, ResolutionFilter)
{
    using Mode = QDWindowSDL::DisplayModeInfo;
    // 800x600 falls out for the 2 in its third field, 1920x599 for being one row short of 600, and
    // 799x1080 for being one column short of 800. The repeated 1024x768 is kept once, and the
    // survivors stay in input order.
    const std::vector<Mode> modes = {
        {1024, 768, 4}, {1024, 768, 4}, {800, 600, 2},  {640, 480, 4},
        {1280, 800, 4}, {1920, 599, 4}, {799, 1080, 4},
    };
    const std::vector<QDWindow::QDWindowResolution> kept = QDWindowSDL::filterResolutions(modes);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].mWidth, 1024);
    EXPECT_EQ(kept[0].mHeight, 768);
    EXPECT_EQ(kept[1].mWidth, 1280);
    EXPECT_EQ(kept[1].mHeight, 800);

    std::vector<Mode> many;
    // Each of these 40 sizes would pass, but the result stops at 32 and keeps the first ones, so
    // the last width is 800 + 31 = 831.
    for (int i = 0; i < 40; ++i)
    {
        many.push_back({800 + i, 600, 4});
    }
    const std::vector<QDWindow::QDWindowResolution> first = QDWindowSDL::filterResolutions(many);
    ASSERT_EQ(first.size(), 32u);
    EXPECT_EQ(first.back().mWidth, 831);
}

TEST(QDWindowSDLGamma, RampGamma)
{
    std::array<std::uint16_t, 256> ramp{};
    for (float gamma : {1.0f, 1.8f, 2.2f})
    {
        SDL_CalculateGammaRamp(gamma, ramp.data());
        EXPECT_NEAR(QDWindowSDL::gammaFromRamp(ramp.data()), gamma, 0.01f) << gamma;
    }
    ramp.fill(0);
    EXPECT_EQ(QDWindowSDL::gammaFromRamp(ramp.data()), 0.f);
}

TEST(QDWindowSDLMessageBox, ButtonsMapToAnswers)
{
    struct Case
    {
        std::uint32_t type;
        std::int32_t button;
        std::int32_t answer;
    };
    // SDL reports -1 when a box is closed without a button. That counts as No or Cancel where the
    // box has one, and as the single answer of an OK box.
    const Case cases[] = {
        {OS_BOX_YES_NO, 0, OS_BUTTON_YES},       {OS_BOX_YES_NO, 1, OS_BUTTON_NO},
        {OS_BOX_YES_NO, -1, OS_BUTTON_NO},       {OS_BOX_OK_CANCEL, 0, OS_BUTTON_OKAY},
        {OS_BOX_OK_CANCEL, 1, OS_BUTTON_CANCEL}, {OS_BOX_OK_CANCEL, -1, OS_BUTTON_CANCEL},
        {OS_BOX_OK, 0, OS_BUTTON_FIRST},         {OS_BOX_OK, -1, OS_BUTTON_FIRST},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(qdMessageBoxAnswer(c.type, c.button), c.answer) << c.type << " " << c.button;
    }
}

class BrowserTest : public ::testing::Test
{
protected:
    BrowserTest()
    {
        // The launcher is static and the lambda holds this, so the destructor has to remove it
        // before a later test opens a URL.
        QDWindowSDL::setBrowserLauncher(
            [this](const std::vector<std::string>& argv)
            {
                mLaunched.push_back(argv);
                return mLaunchWorks;
            });
    }
    ~BrowserTest() override { QDWindowSDL::setBrowserLauncher(nullptr); }

    std::vector<std::vector<std::string>> mLaunched;
    bool mLaunchWorks = true;
};

TEST_F(BrowserTest, OnlyAllowedSchemesAreOpenedWithoutAShell)
{
    struct Case
    {
        const char* url;
        bool allowed_scheme;
        bool opened;
    };
    // The scheme must stand at the very start and in lower case, so a "http:" at the end or a
    // leading dash does not pass. The two flags differ where the scheme is allowed but the rest of
    // the URL is refused.
    const Case cases[] = {
        {"https://example.com/a?b=c;d", true, true},
        {"vantomere:///app/login", true, true},
        {"http://example.com", true, true},
        {"mailto:someone@example.com", true, true},
        {"data:text/plain,hi", true, true},
        {"file:///etc/passwd", false, false},
        {"javascript:alert(1)http:", false, false},
        {"HTTPS://example.com", false, false},
        {"-https://example.com", false, false},
        {"", false, false},
        // No URL holds white space or control characters.
        {"https://example.com/a b", true, false},
        {"https://example.com/\n", true, false},
    };
    for (const Case& c : cases)
    {
        mLaunched.clear();
        qdtest::LogCapture log;
        EXPECT_EQ(QDWindowSDL::isURLAllowed(c.url), c.allowed_scheme) << c.url;
        QDWindowSDL::openURL(c.url);
        if (c.opened)
        {
            ASSERT_EQ(mLaunched.size(), 1u) << c.url;
            // The URL is one argument of its own, so the & or ; in it is never read as shell
            // syntax.
            EXPECT_EQ(mLaunched[0], (std::vector<std::string>{"xdg-open", c.url}));
            EXPECT_TRUE(log.contains(QDError::LEVEL_INFO, std::string("Opening URL ") + c.url));
        }
        else
        {
            EXPECT_TRUE(mLaunched.empty()) << c.url;
        }
    }
}

TEST_F(BrowserTest, RefusalsAndFailuresAreLogged)
{
    qdtest::LogCapture log;
    QDWindowSDL::openURL("ftp://example.com");
    EXPECT_TRUE(
        log.contains(QDError::LEVEL_WARN,
                     "spawn_web_browser called for url with protocol not on whitelist: ftp://example.com"));
    QDWindowSDL::openURL("https://example.com/a b");
    EXPECT_TRUE(log.contains(QDError::LEVEL_INFO, "Error: couldn't create URL."));
    mLaunchWorks = false;
    QDWindowSDL::openURL("https://example.com/");
    EXPECT_TRUE(log.contains(QDError::LEVEL_INFO, " on open."));
}

TEST(QDWindowSDLStart, NoDisplayGivesNoWindow)
{
    qdtest::ScopedEnv display("DISPLAY", nullptr);
    qdtest::ScopedEnv wayland("WAYLAND_DISPLAY", nullptr);
    QDWindowSDL::sVideoDriver = "x11";
    RecordingCallbacks callbacks;
    qdtest::LogCapture log;
    QDWindow* window =
        QDWindowManager::createWindow(&callbacks, "t", "n", 0, 0, 320, 240, 0, false, false, false, true);
    EXPECT_TRUE(QDWindow::getDisplaysResolutionList().empty());
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "Couldn't get a list of active displays"));
    QDWindowSDL::sVideoDriver.clear();
    EXPECT_EQ(window, nullptr);
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "Cannot start the video system"));
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "QDWindowManager::create() : Error creating window."));
    EXPECT_EQ(gWindowImplementation, nullptr);
    // Deleting null does nothing, so this works whether or not the failed start left a keyboard
    // behind.
    delete gKeyboard;
    gKeyboard = nullptr;
}
