#include "qdwindowshade.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "qdbutton.h"
#include "qdcheckboxctrl.h"
#include "qdframetimer.h"
#include "qdiconctrl.h"
#include "qdlayoutstack.h"
#include "qdlineeditor.h"
#include "qdmortician.h"
#include "qdnotificationform.h"
#include "qdnotifications.h"
#include "qdrunframe.h"
#include "qdsdutil.h"
#include "qdsmoothinterpolation.h"
#include "qdtextbox.h"
#include "qduifixture.h"
#include "qdxmlnode.h"

namespace
{
class WindowShadeTest : public qdtest::UIFixture
{
protected:
    void SetUp() override
    {
        UIFixture::SetUp();
        if (!glReady())
        {
            GTEST_SKIP() << "no GL context";
        }
        qdtest::UIRoot::ensure();
        if (QDNotifications::instanceExists())
        {
            QDNotifications::deleteSingleton();
        }
        QDNotifications::getInstance();
    }

    void TearDown() override
    {
        UIFixture::TearDown();
        // Rows of replaced forms die at the end of a frame.
        QDMortician::updateClass();
        if (QDNotifications::instanceExists())
        {
            QDNotifications::deleteSingleton();
        }
    }

    // As wide as the window unless asked otherwise: a wide form leaves the
    // message little room in a narrow shade.
    QDWindowShade* build(const std::string& attributes = std::string(), int width = WIDTH)
    {
        return dynamic_cast<QDWindowShade*>(buildFromXUI(
            "<window_shade name=\"shade\" left=\"0\" bottom=\"0\" width=\"" + std::to_string(width) +
            "\" height=\"" + std::to_string(HEIGHT) + "\" " + attributes + "/>"));
    }

    // A notification through the manager, with the given form in place of
    // its template's; its answers are recorded in mResponses.
    QDNotificationPtr raise(const std::string& message, const std::string& form_xml = "<form/>")
    {
        QDSD substitutions = QDSD::emptyMap();
        substitutions["MESSAGE"] = message;
        QDNotificationPtr n = QDNotifications::getInstance()->add(
            "GenericAlert", substitutions, QDSD(),
            [this](const QDSD&, const QDSD& response) { mResponses.push_back(response); });
        QDXMLNodePtr node;
        EXPECT_TRUE(QDXMLNode::parseBuffer(form_xml.data(), static_cast<std::uint32_t>(form_xml.size()), node,
                                           nullptr));
        n->updateForm(std::make_shared<QDNotificationForm>(
            "ShadeTestForm", QDNotificationForm::Params::fromXML(node, "test")));
        return n;
    }

    // One frame of the main loop: layout animation, then drawing.
    void frame(double seconds = 0.02)
    {
        mClock.advance(seconds);
        QDFrameTimer::updateFrameTime();
        QDSmoothInterpolation::updateInterpolants();
        QDLayoutStack::updateClass();
        drawOneFrame();
    }

    void frames(int count)
    {
        for (int i = 0; i < count; ++i)
        {
            frame();
        }
    }

    static QDLayoutPanel* panel(QDWindowShade* shade, const std::string& name)
    {
        return dynamic_cast<QDLayoutPanel*>(shade->findChildView(name, true));
    }

    static std::string shownText(QDWindowShade* shade)
    {
        auto* text = dynamic_cast<QDTextBox*>(shade->findChildView("notification_text", true));
        return text ? text->getText() : std::string();
    }

    // A click in the middle of a view, in window coordinates.
    void click(const QDView* view)
    {
        QDRectBase<int> screen;
        view->localRectToScreen(view->getLocalRect(), &screen);
        const int x = (screen.mLeft + screen.mRight) / 2;
        const int y = (screen.mBottom + screen.mTop) / 2;
        mouseDown(x, y);
        mouseUp(x, y);
    }

    void type(const std::string& text)
    {
        for (char c : text)
        {
            typeChar(static_cast<std::uint32_t>(c));
        }
    }

    qdtest::TestClock mClock;
    std::vector<QDSD> mResponses;
};

const char* const LOGIN_FORM = R"(<form>
  <button index="0" name="OK" text="Log in" default="true"/>
  <input name="user" type="text" text="User"/>
  <input name="pass" type="password" text="Password"/>
</form>)";
} // namespace

TEST_F(WindowShadeTest, BuildsItsBarFromXUIAndTheTemplate)
{
    QDWindowShade* shade = build("can_close=\"false\"");
    ASSERT_NE(shade, nullptr);
    EXPECT_FALSE(shade->isModal());
    // An idle shade lets the mouse through.
    EXPECT_FALSE(shade->getMouseOpaque());
    for (const char* name : {"notification_stack", "notification_area", "background_area", "notification_icon",
                             "notification_text", "form_elements", "close_panel", "close_notification"})
    {
        EXPECT_NE(shade->findChildView(name, true), nullptr) << name;
    }
    // The stack and the text stretch with the shade.
    for (const char* name : {"notification_stack", "notification_text"})
    {
        EXPECT_EQ(shade->findChildView(name, true)->getFollows(), QDView::FOLLOWS_ALL) << name;
    }
    QDLayoutPanel* area = panel(shade, "notification_area");
    EXPECT_FALSE(area->getVisible());
    // The template's background image is the bar's.
    EXPECT_NE(area->getBackgroundImage(), nullptr);
    EXPECT_FALSE(panel(shade, "close_panel")->getVisible());
    shade->setCanClose(true);
    EXPECT_TRUE(panel(shade, "close_panel")->getVisible());

    // Nothing queued: the handlers do nothing.
    shade->onCloseNotification();
    shade->onClickNotificationButton("OK");
    shade->displayLatestNotification();
    EXPECT_FALSE(area->getVisible());
    frame();
    EXPECT_TRUE(shade->getNotificationQueue().empty());
}

TEST_F(WindowShadeTest, AnswersWithTheButtonAndWhatWasTyped)
{
    QDWindowShade* shade = build("", 600);
    ASSERT_NE(shade, nullptr);
    QDNotificationPtr n = raise("Sign in to the media server", LOGIN_FORM);
    shade->show(n);
    frames(20);
    EXPECT_EQ(shownText(shade), "Sign in to the media server");
    EXPECT_EQ(panel(shade, "notification_area")->getVisibleAmount(), 1.f);

    // One button row, then one row per field: H = 30 + 2 * 27 + 27.
    EXPECT_EQ(shade->getFormPanelHeight(), 111);
    QDLayoutPanel* form = panel(shade, "form_elements");
    auto* ok = dynamic_cast<QDButton*>(form->findChildView("OK", false));
    auto* user = dynamic_cast<QDLineEditor*>(form->findChildView("user", false));
    auto* pass = dynamic_cast<QDLineEditor*>(form->findChildView("pass", false));
    ASSERT_TRUE(ok && user && pass);
    EXPECT_EQ(form->getDefaultBtn(), ok);
    EXPECT_FALSE(user->getDrawAsterixes());
    EXPECT_TRUE(pass->getDrawAsterixes());
    // The rows hang from the top of the form: the button first, the fields
    // below it, 27 pixels apart, each starting at x 10.
    const QDView* user_label = form->findChildView("user_label", false);
    const QDView* pass_label = form->findChildView("pass_label", false);
    EXPECT_EQ(ok->getRect().mLeft, 10);
    EXPECT_EQ(user_label->getRect().mLeft, 10);
    EXPECT_EQ(pass_label->getRect().mLeft, 10);
    EXPECT_EQ(ok->getRect().mTop - user_label->getRect().mTop, 27);
    EXPECT_EQ(user_label->getRect().mTop - pass_label->getRect().mTop, 27);
    EXPECT_EQ(ok->getRect().mTop, shade->getFormPanelHeight() - 3);
    EXPECT_EQ(form->getRect().getHeight(), shade->getFormPanelHeight());
    EXPECT_EQ(user->getRect().mLeft, user_label->getRect().mRight + 10);

    click(user);
    type("ann");
    click(pass);
    type("s3cret");
    click(ok);
    ASSERT_EQ(mResponses.size(), 1u);
    QDSD expected = QDSD::emptyMap();
    expected["OK"] = true;
    expected["user"] = "ann";
    expected["pass"] = "s3cret";
    EXPECT_EQ(qd_pretty_print_sd(mResponses[0]), qd_pretty_print_sd(expected));

    // The answered notification leaves at the next frame and the bar shuts.
    frame();
    EXPECT_TRUE(shade->getNotificationQueue().empty());
    frames(40);
    EXPECT_EQ(panel(shade, "notification_area")->getVisibleAmount(), 0.f);
}

TEST_F(WindowShadeTest, QueuedNotificationsComeBackInTurn)
{
    QDWindowShade* shade = build();
    ASSERT_NE(shade, nullptr);
    QDNotificationPtr first = raise("First", LOGIN_FORM);
    QDNotificationPtr second = raise("Second", R"(<form><button index="0" name="Go" text="Go"/></form>)");
    QDNotificationPtr third = raise("Third", R"(<form><button index="0" name="Fine" text="Fine"/></form>)");
    shade->show(first);
    frames(20);
    QDLayoutPanel* form = panel(shade, "form_elements");
    // Typed for the first, never answered yet.
    click(form->findChildView("user", false));
    type("kept-out");

    // A newer one replaces the bar at once; the older stays queued.
    shade->show(second);
    shade->show(third);
    EXPECT_EQ(shownText(shade), "Third");
    // A form without a default button leaves the panel without one: the
    // earlier default button was deleted with the earlier rows.
    EXPECT_EQ(form->getDefaultBtn(), nullptr);
    key(KEY_RETURN);
    EXPECT_TRUE(mResponses.empty());

    click(form->findChildView("Fine", false));
    ASSERT_EQ(mResponses.size(), 1u);
    QDSD fine = QDSD::emptyMap();
    fine["Fine"] = true;
    EXPECT_EQ(qd_pretty_print_sd(mResponses[0]), qd_pretty_print_sd(fine));

    // The second comes in only once the bar has slid shut.
    frame();
    EXPECT_EQ(shownText(shade), "Third");
    frames(40);
    EXPECT_EQ(shownText(shade), "Second");
    frames(20);

    // The close button cancels without an answer.
    click(shade->findChildView("close_notification", true));
    EXPECT_TRUE(second->isCancelled());
    EXPECT_EQ(mResponses.size(), 1u);
    frames(60);
    EXPECT_EQ(shownText(shade), "First");
    frames(20);
    // Nothing typed before is carried into the new answer.
    click(form->findChildView("OK", false));
    ASSERT_EQ(mResponses.size(), 2u);
    QDSD ok = QDSD::emptyMap();
    ok["OK"] = true;
    EXPECT_EQ(qd_pretty_print_sd(mResponses[1]), qd_pretty_print_sd(ok));
    frames(60);
    EXPECT_TRUE(shade->getNotificationQueue().empty());
    EXPECT_FALSE(panel(shade, "notification_area")->getVisible());
}

TEST_F(WindowShadeTest, AResponseMayShowTheNextNotificationAtOnce)
{
    QDWindowShade* shade = build("", 600);
    ASSERT_NE(shade, nullptr);
    QDNotificationPtr next;
    QDSD substitutions = QDSD::emptyMap();
    substitutions["MESSAGE"] = "First";
    // The answer to the first shows the next while the first's button is
    // still handling its click.
    QDNotificationPtr first = QDNotifications::getInstance()->add(
        "GenericAlert", substitutions, QDSD(),
        [&](const QDSD&, const QDSD&)
        {
            next = raise("Next", R"(<form><button index="0" name="Fine" text="Fine"/></form>)");
            shade->show(next);
        });
    shade->show(first);
    frames(20);
    QDLayoutPanel* form = panel(shade, "form_elements");
    click(form->findChildView("OK", false));
    ASSERT_TRUE(next);
    EXPECT_EQ(shownText(shade), "Next");
    EXPECT_EQ(form->findChildView("OK", false), nullptr);
    // The replaced rows go at the end of the frame.
    QDMortician::updateClass();
    frames(3);
    click(form->findChildView("Fine", false));
    ASSERT_EQ(mResponses.size(), 1u);
    frames(60);
    EXPECT_TRUE(shade->getNotificationQueue().empty());
}

TEST_F(WindowShadeTest, ExpiredNotificationsAreDropped)
{
    QDWindowShade* shade = build();
    ASSERT_NE(shade, nullptr);
    QDNotificationPtr lasting = raise("Lasting");
    // The expiry date is given by the template; one long past is set here.
    QDNotification::Params p("GenericAlert");
    p.substitutions = QDSD::emptyMap();
    p.substitutions["MESSAGE"] = "Stale";
    p.expiry.secondsSinceEpoch(1.0);
    QDNotificationPtr stale = QDNotifications::getInstance()->add(p);
    ASSERT_TRUE(stale);
    ASSERT_EQ(lasting->getExpiration().secondsSinceEpoch(), 0.0);
    shade->show(lasting);
    shade->show(stale);
    EXPECT_EQ(shownText(shade), "Stale");
    frame();
    ASSERT_EQ(shade->getNotificationQueue().size(), 1u);
    frames(60);
    EXPECT_EQ(shownText(shade), "Lasting");
    EXPECT_TRUE(panel(shade, "notification_area")->getVisible());
    EXPECT_EQ(shade->getNotificationQueue().size(), 1u);
}

TEST_F(WindowShadeTest, BarHeightFollowsTheTextWithinItsBounds)
{
    struct Case
    {
        const char* name;
        int lines;
        const char* form;
        int height;
    };
    const std::string field = R"(<input name="f" type="text" text="Field"/>)";
    const std::string two_fields = "<form>" + field + R"(<input name="g" type="text" text="G"/></form>)";
    const std::string three_fields =
        "<form>" + field + R"(<input name="g" type="text" text="G"/><input name="h" type="text" text="H"/></form>)";
    const Case cases[] = {
        {"one line, no form", 1, "<form/>", 30},
        {"many lines, capped", 40, "<form/>", 100},
        // The form's height beats the cap when the text needs less.
        {"form taller than the text", 1, two_fields.c_str(), 84},
        // When the text needs more than the form, the cap holds.
        {"text taller than the form", 40, three_fields.c_str(), 100},
    };
    QDWindowShade* shade = build();
    ASSERT_NE(shade, nullptr);
    for (const Case& c : cases)
    {
        std::string message = "Line";
        for (int i = 1; i < c.lines; ++i)
        {
            message += "\nLine";
        }
        shade->show(raise(message, c.form));
        frames(3);
        EXPECT_EQ(panel(shade, "notification_area")->getRect().getHeight(), c.height) << c.name;
    }
}

TEST_F(WindowShadeTest, IgnoreCheckBoxSetsTheIgnoredState)
{
    QDWindowShade* shade = build("", 600);
    ASSERT_NE(shade, nullptr);
    QDNotificationPtr n = raise("Ignorable", R"(<form>
      <ignore text="Do not show again"/>
      <button index="0" name="OK" text="OK"/>
    </form>)");
    shade->show(n);
    frames(20);
    QDLayoutPanel* form = panel(shade, "form_elements");
    auto* check = dynamic_cast<QDCheckBoxCtrl*>(form->findChildView("ignore_check", false));
    auto* ok = form->findChildView("OK", false);
    ASSERT_TRUE(check && ok);
    // The check box spans its label; the button follows on the same row.
    EXPECT_GT(check->getRect().getWidth(), 20);
    EXPECT_EQ(ok->getRect().mLeft, check->getRect().mRight + 10);
    EXPECT_EQ(ok->getRect().mTop, shade->getFormPanelHeight() - 3);
    EXPECT_FALSE(n->isIgnored());
    click(check);
    EXPECT_TRUE(n->isIgnored());
    click(check);
    EXPECT_FALSE(n->isIgnored());
}

TEST_F(WindowShadeTest, OnlyAModalShadeDimsAndCatchesTheMouse)
{
    for (bool modal : {false, true})
    {
        QDWindowShade* shade = build(modal ? "modal=\"true\"" : "modal=\"false\"");
        ASSERT_NE(shade, nullptr);
        shade->show(raise("Modal?"));
        frames(20);
        EXPECT_EQ(panel(shade, "background_area")->getBackgroundVisible(), modal);
        EXPECT_EQ(shade->getMouseOpaque(), modal);
        // A click well below the bar.
        EXPECT_EQ(mouseDown(WIDTH / 2, 20), modal) << modal;
        mouseUp(WIDTH / 2, 20);

        // Hiding shuts the bar, and once shut the pending one comes back.
        shade->hide();
        EXPECT_FALSE(panel(shade, "notification_area")->getVisible());
        frames(60);
        EXPECT_TRUE(panel(shade, "notification_area")->getVisible());

        // Answered: once the bar is shut the shade lets the mouse through.
        shade->onClickNotificationButton("OK");
        frames(60);
        EXPECT_FALSE(panel(shade, "background_area")->getBackgroundVisible());
        EXPECT_FALSE(shade->getMouseOpaque());
        EXPECT_FALSE(mouseDown(WIDTH / 2, 20));
        root()->removeChild(shade);
        delete shade;
    }
}

TEST_F(WindowShadeTest, PictureOfAShadeWithAForm)
{
    QDWindowShade* shade = build("modal=\"true\"");
    ASSERT_NE(shade, nullptr);
    shade->show(raise("This page wants to open a new window.", R"(<form>
      <button index="0" name="Allow" text="Allow" default="true"/>
      <button index="1" name="Block" text="Block"/>
    </form>)"));
    frames(20);
    EXPECT_FALSE(savePicture("window_shade").empty());
}
