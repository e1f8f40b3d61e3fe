/*
 * Drives a button with mouse, keys and direct calls and checks its toggle state, signals, sounds,
 * images, labels, padding, flashing and drawn pixels. Tests build their buttons through makeButton
 * or from XUI, and many attach a Recorder that counts the signals fired. Mouse positions are in
 * root coordinates, where the usual button spans 10 to 110 across and 10 to 30 up, so (50, 20) is
 * inside it. Focus, mouse capture, the keyboard, the settings and the frame count are global, so
 * tests that change settings write them again at their end, and loops delete their button before
 * the next round.
 */
#include "qdbutton.h"

#include "qdbadgeholder.h"
#include "qdcontrol.h"
#include "qdeventtimer.h"
#include "qdflashtimer.h"
#include "qdfocusmgr.h"
#include "qdframetimer.h"
#include "qdkeyboard.h"
#include "qdkeyboardtest.h"
#include "qdlogcapture.h"
#include "qdrunframe.h"
#include "qdtestimages.h"
#include "qduiconfig.h"
#include "qduictrlfactory.h"
#include "qduifixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{

constexpr KEY KEY_ENTER = 129;

// Buttons need a keyboard object even where there is no window, so the fixture readies one after
// the base has set up the interface, and clears its keys before the base takes the interface down.
class ButtonTest : public qdtest::SolidImageUITest
{
protected:
    void SetUp() override
    {
        SolidImageUITest::SetUp();
        qdtest::readyHeadlessKeyboard();
    }

    void TearDown() override
    {
        // The keyboard is global: a key left down by one test would look held, and so repeating,
        // to the next.
        gKeyboard->resetKeys();
        SolidImageUITest::TearDown();
    }

    // A 100 x 20 button at (10, 10) of the root.
    QDButton* makeButton(QDButton::Params p = QDButton::Params())
    {
        // Name and rectangle are filled in just where the caller gave none. The block is passed by
        // value, so the caller can change its own copy and build another button from it.
        if (!p.name.isProvided())
        {
            p.name = "button";
        }
        if (!p.rect.isProvided())
        {
            p.rect = QDRectBase<int>(10, 30, 110, 10);
        }
        return QDUICtrlFactory::create<QDButton>(p, root());
    }

    // Counts commits and mouse signals and keeps the held-down notices in order. The callbacks
    // hold a pointer to the recorder, so it must not move or go out of scope while the button can
    // still fire.
    struct Recorder
    {
        int commits = 0;
        int downs = 0;
        int ups = 0;
        std::vector<QDSD> held;
        void attach(QDButton* button)
        {
            button->setCommitCallback([this](QDUICtrl*, const QDSD&) { ++commits; });
            button->setMouseDownCallback([this](QDUICtrl*, const QDSD&) { ++downs; });
            button->setMouseUpCallback([this](QDUICtrl*, const QDSD&) { ++ups; });
            button->setHeldDownCallback([this](QDUICtrl*, const QDSD& info) { held.push_back(info); });
        }
    };
};

TEST_F(ButtonTest, ToggleFlipsOnceOnlyWhenReleasedInside)
{
    QDButton::Params p;
    p.is_toggle = true;
    QDButton* button = makeButton(p);
    Recorder rec;
    rec.attach(button);
    EXPECT_FALSE(button->getToggleState());
    // A rectangle set in code survives the skin's height when the defaults
    // fill the block.
    EXPECT_EQ(button->getRect(), QDRectBase<int>(10, 30, 110, 10));

    ASSERT_TRUE(mouseDown(50, 20));
    // The capture is what brings a release outside the rectangle back to this button; the second
    // press below depends on it.
    EXPECT_EQ(gFocusMgr.getMouseCapture(), button);
    EXPECT_TRUE(button->isMouseDownTimerRunning());
    ASSERT_TRUE(mouseUp(50, 20));
    EXPECT_TRUE(button->getToggleState());
    EXPECT_EQ(button->getValue().asInteger(), 1);
    EXPECT_EQ(rec.commits, 1);
    EXPECT_EQ(rec.downs, 1);
    EXPECT_EQ(rec.ups, 1);
    EXPECT_EQ(gFocusMgr.getMouseCapture(), nullptr);
    EXPECT_FALSE(button->isMouseDownTimerRunning());

    // Released outside: the mouse-up signal fires, nothing else happens.
    mouseDown(50, 20);
    mouseUp(300, 200);
    EXPECT_TRUE(button->getToggleState());
    EXPECT_EQ(rec.commits, 1);
    EXPECT_EQ(rec.ups, 2);

    // "toggle" is a synonym of "is_toggle" in XUI.
    auto* from_xui = dynamic_cast<QDButton*>(
        buildFromXUI(R"(<button name="xui" toggle="true" left="200" bottom="10" width="50" height="20"/>)"));
    ASSERT_NE(from_xui, nullptr);
    EXPECT_TRUE(from_xui->getIsToggle());
    EXPECT_FALSE(from_xui->getToggleState());
}

TEST_F(ButtonTest, SoundsAndTheBoundSetting)
{
    QDControlGroup& config = qdtest::UIRoot::config();
    const QDUUID release("11111111-2222-3333-4444-555555555555");
    // Shared with other tests: put back after.
    std::string saved;
    // A setting that already exists is remembered, otherwise it is declared here. Either way the
    // name exists before it is written.
    if (config.controlExists("UISndClickRelease"))
    {
        saved = config.getString("UISndClickRelease");
    }
    else
    {
        config.declareControl("UISndClickRelease", TYPE_STRING, QDSD(std::string()), "test",
                              QDControlVariable::PERSIST_NO);
    }
    config.setString("UISndClickRelease", release.asString());
    if (!config.controlExists("TestButtonToggle"))
    {
        config.declareBOOL("TestButtonToggle", false, "test", QDControlVariable::PERSIST_NO);
    }
    config.setBOOL("TestButtonToggle", false);

    QDButton::Params p;
    p.is_toggle = true;
    QDButton* button = makeButton(p);
    // From here the setting and the toggle state follow each other: a click writes the setting,
    // and writing the setting changes the button.
    button->setControlName("TestButtonToggle");
    // The list of played sounds is shared by the whole run, so it is emptied before each stretch
    // that is checked.
    qdtest::UIRoot::played().clear();
    // The default sound flags play nothing on the press, the release sound
    // on a click.
    mouseDown(50, 20);
    EXPECT_TRUE(qdtest::UIRoot::played().empty());
    mouseUp(50, 20);
    EXPECT_EQ(qdtest::UIRoot::played(), (std::vector<QDUUID>{release}));
    EXPECT_TRUE(config.getBOOL("TestButtonToggle"));
    // The setting drives the button back.
    config.setBOOL("TestButtonToggle", false);
    EXPECT_FALSE(button->getToggleState());
    // Released outside: no sound.
    qdtest::UIRoot::played().clear();
    mouseDown(50, 20);
    mouseUp(250, 250);
    EXPECT_TRUE(qdtest::UIRoot::played().empty());
    // The checks in this test are all EXPECTs, which do not leave the function, so a failed one
    // still gets here and the setting is put back.
    config.setString("UISndClickRelease", saved);
}

TEST_F(ButtonTest, HeldDownFiresAfterTheDelayOnEveryHover)
{
    struct Case
    {
        const char* name;
        float seconds;
        std::int32_t frames;
    };
    for (const Case& c : {Case{"by_time", 0.5f, 0}, Case{"by_frames", 0.0f, 10}})
    {
        // The test clock has to be in place, and the frame time read from it, before the press;
        // otherwise the delay would be measured from a time the clock does not share.
        qdtest::TestClock clock;
        QDFrameTimer::updateFrameTime();
        QDButton::Params p;
        p.name = c.name;
        // One row sets a delay in seconds and the other a delay in frames, leaving the other
        // interval as the skin has it.
        if (c.frames > 0)
        {
            p.held_down_delay.interval_frames = c.frames;
        }
        else
        {
            p.held_down_delay.interval_seconds = c.seconds;
        }
        QDButton* button = makeButton(p);
        Recorder rec;
        rec.attach(button);
        mouseDown(50, 20);
        // Each step is a frame of 0.13 seconds, so that rounding never decides.
        int first_fired_step = -1;
        for (int step = 1; step <= 12; ++step)
        {
            clock.advance(0.13);
            QDFrameTimer::updateFrameTime();
            // Frames are counted by hand, one for each step, so the row that waits 10 frames fires
            // on step 10.
            ++QDFrameTimer::sFrameCount;
            hover(50, 20);
            if (first_fired_step < 0 && !rec.held.empty())
            {
                first_fired_step = step;
            }
        }
        // By time, three steps make 0.39 seconds, short of the 0.5 asked for, and the fourth makes
        // 0.52.
        EXPECT_EQ(first_fired_step, c.frames > 0 ? 10 : 4) << c.name;
        // After the first firing every later hover fires too. Starting at step 4 gives steps 4 to
        // 12, which is 13 - 4 = 9 notices; starting at step 10 gives 3. Their "count" runs from 0.
        ASSERT_EQ(rec.held.size(), static_cast<std::size_t>(13 - first_fired_step)) << c.name;
        for (std::size_t i = 0; i < rec.held.size(); ++i)
        {
            EXPECT_EQ(rec.held[i]["count"].asInteger(), static_cast<std::int64_t>(i));
        }
        // The release ends the hold, so the hover after it must add nothing.
        mouseUp(50, 20);
        hover(50, 20);
        EXPECT_EQ(rec.held.size(), static_cast<std::size_t>(13 - first_fired_step));
        // The next row puts its button in the same place, so this one has to be gone first. The
        // recorder is still in scope when the button is deleted.
        root()->removeChild(button);
        delete button;
    }
}

TEST_F(ButtonTest, EnterAndSpaceCommitOncePerPress)
{
    QDButton::Params p;
    p.is_toggle = true;
    QDButton* button = makeButton(p);
    Recorder rec;
    rec.attach(button);
    button->setFocus(true);
    ASSERT_TRUE(button->hasFocus());

    // The keyboard is told of the key first, because that is where the button learns whether it is
    // a fresh press or a repeat. The second key down comes without a key up between, which makes
    // it a repeat.
    gKeyboard->handleTranslatedKeyDown(KEY_ENTER, MASK_NONE);
    EXPECT_TRUE(key(KEY_ENTER));
    // The key's auto-repeat does not press again.
    gKeyboard->handleTranslatedKeyDown(KEY_ENTER, MASK_NONE);
    EXPECT_FALSE(key(KEY_ENTER));
    gKeyboard->handleTranslatedKeyUp(KEY_ENTER, MASK_NONE);
    EXPECT_EQ(rec.commits, 1);
    EXPECT_TRUE(button->getToggleState());
    // Keys never fire the mouse signals.
    EXPECT_EQ(rec.downs, 0);

    EXPECT_TRUE(typeChar(' '));
    EXPECT_FALSE(button->getToggleState());
    EXPECT_FALSE(typeChar('x'));
    // One commit from Enter and one from the space; the repeat and the 'x' added none.
    EXPECT_EQ(rec.commits, 2);

    // With a modifier, or with commit on return off, Enter is not the button's.
    EXPECT_FALSE(key(KEY_ENTER, MASK_SHIFT));
    button->setCommitOnReturn(false);
    EXPECT_FALSE(key(KEY_ENTER));
    EXPECT_EQ(rec.commits, 2);
}

TEST_F(ButtonTest, CommitFromCodeFiresBothMouseSignals)
{
    QDButton::Params p;
    p.is_toggle = true;
    QDButton* button = makeButton(p);
    Recorder rec;
    rec.attach(button);
    // No mouse is involved, yet listeners to the press and the release are told as if the button
    // had been clicked, and the toggle state flips as well.
    button->onCommit();
    EXPECT_EQ(rec.downs, 1);
    EXPECT_EQ(rec.ups, 1);
    EXPECT_EQ(rec.commits, 1);
    EXPECT_TRUE(button->getToggleState());

    // Plain functions with user data are bound the same way.
    int clicks = 0;
    // The lambda captures nothing, so it converts to a plain function pointer, and the counter
    // travels as user data.
    button->setClickedCallback([](void* data) { ++*static_cast<int*>(data); }, &clicks);
    button->onCommit();
    EXPECT_EQ(clicks, 1);
}

TEST_F(ButtonTest, CaptureLostCommitsOnlyWhenAsked)
{
    for (bool commit_on_lost : {false, true})
    {
        QDButton::Params p;
        p.commit_on_capture_lost = commit_on_lost;
        QDButton* button = makeButton(p);
        Recorder rec;
        rec.attach(button);
        mouseDown(50, 20);
        // Takes the capture away in the middle of a press, with no release ever sent. The hold
        // timer must stop in both rows; the commit and the mouse-up signal come just in the
        // second.
        gFocusMgr.setMouseCapture(nullptr);
        EXPECT_EQ(rec.commits, commit_on_lost ? 1 : 0);
        EXPECT_EQ(rec.ups, commit_on_lost ? 1 : 0);
        EXPECT_FALSE(button->isMouseDownTimerRunning());
        root()->removeChild(button);
        delete button;
    }
}

TEST_F(ButtonTest, RightMouseIsSwallowedUnlessHandled)
{
    QDButton* button = makeButton();
    int right_downs = 0;
    // The event counts as handled, so nothing behind the button gets it, but no capture is taken.
    EXPECT_TRUE(button->handleRightMouseDown(5, 5, MASK_NONE));
    EXPECT_EQ(gFocusMgr.getMouseCapture(), nullptr);

    QDButton::Params p;
    p.name = "right";
    p.handle_right_mouse = true;
    p.rect = QDRectBase<int>(200, 30, 300, 10);
    QDButton* handling = makeButton(p);
    EXPECT_TRUE(handling->handleRightMouseDown(5, 5, MASK_NONE));
    EXPECT_EQ(gFocusMgr.getMouseCapture(), handling);
    EXPECT_TRUE(handling->handleRightMouseUp(5, 5, MASK_NONE));
    EXPECT_EQ(gFocusMgr.getMouseCapture(), nullptr);
    EXPECT_EQ(right_downs, 0);
}

TEST_F(ButtonTest, DerivedImagesFollowWhatTheBlockSets)
{
    const QDButton::Params& skin = QDUICtrlFactory::getInstance()->getDefaultParams<QDButton::Params>();
    QDUIImage* red = QDRender2D::getUIImage("Checkbox_On").get();
    QDUIImage* blue = QDRender2D::getUIImage("Checkbox_Off").get();
    ASSERT_TRUE(red && blue);

    // The images cross over: the unselected one also serves as disabled and as pressed while
    // selected, whereas the plain pressed image stays the skin's.
    QDButton::Params only_unselected;
    only_unselected.image_unselected = red;
    QDButton* a = makeButton(only_unselected);
    EXPECT_EQ(a->getImageDisabled().get(), red);
    EXPECT_EQ(a->getImagePressedSelected().get(), red);
    EXPECT_TRUE(a->getFadeWhenDisabled());
    EXPECT_EQ(a->getImagePressed().get(), skin.image_pressed());

    // The other half of the crossing: the selected image also serves as disabled while selected
    // and as pressed while unselected. A face derived for a disabled state turns fading on in both
    // cases.
    QDButton::Params only_selected;
    only_selected.name = "selected";
    only_selected.image_selected = blue;
    QDButton* b = makeButton(only_selected);
    EXPECT_EQ(b->getImageDisabledSelected().get(), blue);
    EXPECT_EQ(b->getImagePressed().get(), blue);
    EXPECT_TRUE(b->getFadeWhenDisabled());
    EXPECT_EQ(b->getImageDisabled().get(), skin.image_disabled());

    // No face at all: built, with a warning.
    QDButton::Params none;
    none.name = "faceless";
    // An image given as null differs from one not given: unset, it would be filled from the skin.
    none.image_unselected = nullptr;
    // The capture must exist before the button is made, since the first message is logged during
    // creation.
    qdtest::LogCapture log;
    QDButton* c = makeButton(none);
    EXPECT_TRUE(c->getImageUnselected().isNull());
    EXPECT_TRUE(log.contains("Button: faceless with no image!"));
    c->setImageUnselected(nullptr);
    EXPECT_TRUE(log.contains("Setting default button image for: faceless to NULL"));

    // Images named in XUI; "none" clears, an unknown name keeps the default.
    auto* xui = dynamic_cast<QDButton*>(buildFromXUI(
        R"(<button name="xui" image_selected="none" image_unselected="Missing_Button_Face" image_overlay="Flyout_Pointer"
           left="0" bottom="100" width="40" height="20"/>)"));
    ASSERT_NE(xui, nullptr);
    EXPECT_TRUE(xui->getImageSelected().isNull());
    EXPECT_EQ(xui->getImageUnselected().get(), skin.image_unselected());
    ASSERT_TRUE(xui->getImageOverlay().notNull());
    EXPECT_EQ(xui->getImageOverlay()->getName(), "Flyout_Pointer");
    EXPECT_EQ(xui->getImageOverlayHAlign(), QDFontGL::HCENTER);
}

// A plain view that takes badges.
class BadgeHolderView : public QDView, public QDBadgeHolder
{
public:
    explicit BadgeHolderView(const QDView::Params& p) : QDView(p), QDBadgeHolder(true) {}
};

TEST_F(ButtonTest, BadgeGoesToTheNearestAcceptingHolder)
{
    QDView::Params hp;
    hp.name = "holder";
    hp.rect = QDRectBase<int>(0, 100, 200, 0);
    auto* holder = new BadgeHolderView(hp);
    root()->addChild(holder);

    QDButton::Params p(QDUICtrlFactory::getInstance()->getDefaultParams<QDButton::Params>());
    p.name = "mail";
    p.rect = QDRectBase<int>(10, 30, 70, 10);
    // The skin's badge block is copied, changed and put back whole. The new label is what sets it
    // apart from the skin's and makes the badge come into being.
    QDBadge::Params badge = p.badge();
    badge.label = "3";
    p.badge = badge;
    // The holder is passed as parent to the factory, and the badge has already moved to it when
    // create returns; no further call is needed.
    QDButton* mail = QDUICtrlFactory::create<QDButton>(p, holder);
    ASSERT_NE(mail->getBadge(), nullptr);
    EXPECT_TRUE(mail->hasBadgeHolderParent());
    EXPECT_EQ(mail->getBadge()->getParent(), holder);

    // A block left at the skin's badge makes no badge.
    QDButton::Params plain(QDUICtrlFactory::getInstance()->getDefaultParams<QDButton::Params>());
    plain.name = "plain";
    plain.rect = QDRectBase<int>(100, 30, 160, 10);
    EXPECT_EQ(QDUICtrlFactory::create<QDButton>(plain, holder)->getBadge(), nullptr);
}

TEST_F(ButtonTest, LabelsAndArguments)
{
    QDButton::Params p;
    p.label = "Open [WHAT]";
    p.is_toggle = true;
    QDButton* button = makeButton(p);
    // With no selected label given, the selected state takes the plain one. The argument below is
    // then replaced in both.
    EXPECT_EQ(button->getLabelSelected(), "Open [WHAT]");
    EXPECT_TRUE(button->setLabelArg("[WHAT]", "door"));
    EXPECT_EQ(button->getLabelUnselected(), "Open door");
    EXPECT_EQ(button->getLabelSelected(), "Open door");
    button->setLabelSelected("Close");
    EXPECT_EQ(button->getCurrentLabel(), "Open door");
    button->setToggleState(true);
    EXPECT_EQ(button->getCurrentLabel(), "Close");
    button->setToolTip("tip");
    // Search uses the unselected label even though the button is toggled on and shows "Close". The
    // tool tip follows with nothing between them.
    EXPECT_EQ(button->getSearchText(), "Open doortip");
}

TEST_F(ButtonTest, AutoResizeOnlyWidensAndSameStateChangesNothing)
{
    QDButton::Params p;
    p.auto_resize = true;
    p.is_toggle = true;
    // Just 20 wide, far too narrow for the label, so the width read below comes from the resize:
    // the text plus 4 + 4 of padding.
    p.rect = QDRectBase<int>(10, 30, 30, 10);
    p.label = "A rather long label for a button";
    p.label_selected = "x";
    p.pad_left = 4;
    p.pad_right = 4;
    QDButton* button = makeButton(p);
    const std::int32_t wide = button->getRect().getWidth();
    EXPECT_EQ(wide, button->getFont()->getWidth(std::string("A rather long label for a button")) + 8);
    // The short selected label never narrows it.
    button->setToggleState(true);
    EXPECT_EQ(button->getRect().getWidth(), wide);

    // Same state: no value write, so no dirty flag and no resize.
    button->resetDirty();
    // Squeezed to 10 by hand so that any resize would show. Setting the state it already has must
    // leave the 10 alone; a real change brings the full width back.
    button->setRect(QDRectBase<int>(10, 30, 20, 10));
    button->setToggleState(true);
    EXPECT_FALSE(button->isDirty());
    EXPECT_EQ(button->getRect().getWidth(), 10);
    button->setToggleState(false);
    EXPECT_TRUE(button->isDirty());
    EXPECT_EQ(button->getRect().getWidth(), wide);
}

TEST_F(ButtonTest, NarrowButtonTakesTheOriginalPadding)
{
    QDControlGroup& config = qdtest::UIRoot::config();
    if (!config.controlExists("UIButtonOrigHPad"))
    {
        config.declareS32("UIButtonOrigHPad", 0, "test", QDControlVariable::PERSIST_NO);
    }
    config.setS32("UIButtonOrigHPad", 2);
    QDButton::Params p;
    // Paddings of 6 + 6 use up all 12 pixels and leave no room for text, so both sides fall back
    // to the 2 from the setting. The 60 wide button below has room and keeps its 6.
    p.rect = QDRectBase<int>(0, 20, 12, 0);
    p.pad_left = 6;
    p.pad_right = 6;
    QDButton* narrow = makeButton(p);
    EXPECT_EQ(narrow->getLeftHPad(), 2);
    EXPECT_EQ(narrow->getRightHPad(), 2);
    p.name = "wide";
    p.rect = QDRectBase<int>(0, 20, 60, 0);
    QDButton* wide = makeButton(p);
    EXPECT_EQ(wide->getLeftHPad(), 6);
    config.setS32("UIButtonOrigHPad", 0);
}

TEST_F(ButtonTest, FlashingThroughTheTimerStopsOnToggle)
{
    qdtest::TestClock clock;
    QDButton::Params p;
    p.is_toggle = true;
    p.button_flash_enable = true;
    p.button_flash_count = 2;
    p.button_flash_rate = 0.25f;
    QDButton* button = makeButton(p);
    QDFlashTimer* timer = button->getFlashTimer();
    ASSERT_NE(timer, nullptr);
    // The timer counts twice the flashes asked for: 2 become 4.
    EXPECT_EQ(timer->getFlashCount(), 4);
    button->setFlashing(true);
    EXPECT_TRUE(button->getFlashing());
    EXPECT_TRUE(timer->isFlashingInProgress());
    // A toggle ends the flashing in both places, the button's own flag and the timer. It also
    // leaves the button selected, which the next step relies on.
    button->toggleState();
    EXPECT_FALSE(button->getFlashing());
    EXPECT_FALSE(timer->isFlashingInProgress());

    // Selected with the sequence over: the next frame drops the flag.
    button->setFlashing(true);
    // Stopping the timer directly leaves the button's flag set, as when a sequence runs out. The
    // flag is cleared while drawing, so a frame is needed before it is read.
    timer->stopFlashing();
    drawOneFrame();
    EXPECT_FALSE(button->getFlashing());
    // Unless forced.
    button->setFlashing(true, true);
    timer->stopFlashing();
    drawOneFrame();
    EXPECT_TRUE(button->getFlashing());

    // Without a timer the flag alone flashes.
    QDButton::Params plain;
    plain.name = "plain";
    QDButton* no_timer = makeButton(plain);
    EXPECT_EQ(no_timer->getFlashTimer(), nullptr);
    no_timer->setFlashing(true);
    EXPECT_TRUE(no_timer->getFlashing());

    // A released timer is deleted by the timer pass at its next period.
    root()->removeChild(button);
    delete button;
    // One second is well past the 0.25 second rate, so the timer is due when the pass runs.
    clock.advance(1.0);
    QDEventTimer::updateClass();
}

TEST_F(ButtonTest, DrawsFaceOverlayAndLabel)
{
    if (!glReady())
    {
        GTEST_SKIP() << "no GL";
    }
    // The size is set before the image is asked for below; at 32 it is larger than the button's
    // height of 20 and has to shrink.
    qdtest::SolidImageProvider::install().setSize("YellowBigIcon", 32, 32);
    QDButton::Params p;
    p.image_unselected = QDRender2D::getUIImage("BlueFace").get();
    // White leaves the image colours as they are, so the pixels can be compared with plain blue
    // and yellow.
    p.image_color = QDUIColor(QDColor4::white);
    p.image_overlay = QDRender2D::getUIImage("YellowBigIcon").get();
    p.image_overlay_color = QDUIColor(QDColor4::white);
    p.rect = QDRectBase<int>(10, 30, 110, 10);
    QDButton* button = makeButton(p);

    // Faceless buttons get the pink outline.
    QDButton::Params faceless;
    faceless.name = "faceless";
    faceless.image_unselected = nullptr;
    faceless.image_selected = nullptr;
    faceless.rect = QDRectBase<int>(10, 70, 110, 50);
    qdtest::LogCapture log;
    makeButton(faceless);

    drawOneFrame();
    // Face: blue; the 32 x 32 overlay shrinks to 20 x 20 at the centre.
    EXPECT_TRUE(qdtest::nearColor(pixel(15, 20), qdtest::rgba(0, 0, 255, 255), 3));
    EXPECT_TRUE(qdtest::nearColor(pixel(60, 20), qdtest::rgba(255, 255, 0, 255), 3));
    // Tells a shrunk overlay from a full one. Centred on 60, a width of 20 covers 50 to 70, while
    // 32 would cover 44 to 76 and turn this pixel yellow.
    EXPECT_TRUE(qdtest::nearColor(pixel(45, 20), qdtest::rgba(0, 0, 255, 255), 3));
    bool outlined = false;
    // The outline may fall on either side of the left edge at 10, so three columns are tried,
    // halfway up the button. The pixel checked inside stays black because nothing but the outline
    // is drawn.
    for (int x = 9; x <= 11; ++x)
    {
        outlined = outlined || qdtest::nearColor(pixel(x, 60), qdtest::rgba(255, 128, 204, 255), 3);
    }
    EXPECT_TRUE(outlined);
    EXPECT_TRUE(qdtest::nearColor(pixel(40, 60), qdtest::rgba(0, 0, 0, 255), 3));

    // A label wider than the text area is truncated.
    button->setImageOverlay(std::string());
    EXPECT_TRUE(button->getImageOverlay().isNull());
    button->setLabel("A label far too long to fit into a button this narrow");
    // Whether a label was cut, and how many characters were drawn, is known from the last drawing,
    // so each new label needs a frame before the checks.
    drawOneFrame();
    EXPECT_TRUE(button->labelIsTruncated());
    button->setLabel("OK");
    drawOneFrame();
    EXPECT_FALSE(button->labelIsTruncated());
    EXPECT_EQ(button->getLastDrawCharsCount(), 2);
}

} // namespace
