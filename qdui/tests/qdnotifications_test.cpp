/*
 * Tests notifications from definition to answer. The fixture writes XML definitions and visibility
 * rules to a temporary skin folder and makes a new QDNotifications that loads them. The tests
 * raise notifications by name, follow them through the linked channels, and collect the answers in
 * functions registered by name. A derived fixture drives the same manager with events on pumps.
 * The last test leaves the temporary files aside and compares the installed definitions with the
 * names raised in the source tree.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>

#include "qdavatarname.h"
#include "qdavatarnamecache.h"
#include "qdcontrol.h"
#include "qddir.h"
#include "qdframetimer.h"
#include "qdlogcapture.h"
#include "qdmortician.h"
#include "qdnotifications.h"
#include "qdnotificationslistener.h"
#include "qdpostponednotification.h"
#include "qdrunframe.h"
#include "qdtemphome.h"
#include "qdui.h"
#include "qduictrl.h"
#include "qduifixture.h"

namespace
{
// The tests depend on details of these entries. Twice is defined two times, apple is the one name
// in lower case, and the unique entries give their context as a key, as a value and as text.
// Adding, removing or reordering buttons changes the indices and element counts expected below.
const char* const DEFINITIONS = R"(<?xml version="1.0" ?>
<notifications>
  <global name="Standard">Standard text</global>
  <template name="okcancel">
    <form>
      <ignore text="$ignoretext"/>
      <button index="0" name="Yes" text="$yestext"/>
      <button index="1" name="No" text="$notext" default="true"/>
      <button index="2" name="Cancel" text="$canceltext later"/>
    </form>
  </template>
  <notification name="MissingAlert" type="alertmodal">Missing [_NAME]</notification>
  <notification name="Alert" type="alert" label="Hi [WHO]" priority="high" functor="AlertAnswer">
    Hello [WHO]
    <url option="1">https://example.org/[WHO]</url>
    <form>
      <button index="0" name="OK" text="OK [WHO]"/>
      <button index="1" name="Later" text="Later" default="true"/>
      <input name="note" type="text" text="Note">about [WHO]</input>
    </form>
  </notification>
  <notification name="Ignorable" type="notify">
    Can be ignored
    <form>
      <ignore text="Do not show again"/>
      <button index="0" name="OK" text="OK"/>
      <button index="1" name="Skip" text="Skip" default="true"/>
    </form>
  </notification>
  <notification name="Remember" type="notify">
    Remembers
    <form>
      <ignore text="Remember" save_option="true"/>
      <button index="0" name="Yes" text="Yes"/>
      <button index="1" name="No" text="No" default="true"/>
    </form>
  </notification>
  <notification name="Templated" type="alert">
    From a template
    <usetemplate name="okcancel" yestext="Sure" ignoretext="Stop asking" canceltext="Drop"/>
  </notification>
  <notification name="UniqueKeep"><unique combine="keep_old"><context key="who"/></unique></notification>
  <notification name="UniqueCancel"><unique combine="cancel_old"><context value="who"/></unique></notification>
  <notification name="UniqueReplace"><unique><context>who</context></unique></notification>
  <notification name="UniqueCombine"><unique combine="combine_with_new"><context key="who"/></unique>
    <form><button index="0" name="OK" text="OK"/></form></notification>
  <notification name="Persisted" persist="true" type="notify">Kept</notification>
  <notification name="Hidden" type="notify"><tag>quiet</tag><tag>x</tag><tag>quiet</tag></notification>
  <notification name="AutoAnswer" type="notify">
    <form>
      <button index="0" name="Yes" text="Yes"/>
      <button index="1" name="No" text="No"/>
    </form>
  </notification>
  <notification name="Expiring" duration="60" priority="High">Soon gone</notification>
  <notification name="Twice">First</notification>
  <notification name="Twice">Second</notification>
  <notification name="apple" duration="-3" persist="maybe">Lower case</notification>
</notifications>
)";

// Hidden carries the quiet tag and AutoAnswer is named directly, so those two are caught. The
// bogus element must not affect Alert, which other tests expect to see in the Visible channel.
const char* const RULES = R"(<?xml version="1.0" ?>
<notification_visibility>
  <hide tag="quiet"/>
  <respond name="AutoAnswer" response="No"/>
  <bogus name="Alert"/>
  <show/>
</notification_visibility>
)";

// Counts the answers a named response function receives while it lives.
class Answers
{
public:
    // The registered function holds a pointer to this object, so the destructor has to take it out
    // of the registry. Create the object before raising a notification that may be answered at
    // once, or that answer is missed.
    explicit Answers(const std::string& name) : mName(name)
    {
        QDFunctorRegistry::getInstance()->registerFunctor(name,
                                                          [this](const QDSD& n, const QDSD& r)
                                                          {
                                                              // Both lists grow together, so the same index gives
                                                              // a notification and the answer it received.
                                                              mNotifications.push_back(n);
                                                              mResponses.push_back(r);
                                                          });
    }
    ~Answers() { QDFunctorRegistry::getInstance()->unregisterFunctor(mName); }

    std::string mName;
    std::vector<QDSD> mNotifications;
    std::vector<QDSD> mResponses;
};

// Gives each test its own definitions and a manager made from them. The UI root and its settings
// groups are shared by the whole program, so state kept there has to be reset by hand.
class NotificationsTest : public qdtest::TempHomeFileTest
{
protected:
    // The order matters: the folders and files must exist and the skin folder must be chosen
    // before restart() makes the manager that loads them.
    void SetUp() override
    {
        qdtest::TempHomeFileTest::SetUp();
        // The program's one UI root, whichever test makes it first.
        qdtest::UIRoot::ensure();
        // Stands for a setting owned by other code, which the form with a control attribute reads
        // and writes in FormIgnoreKindsAndElements.
        config().declareBOOL("NotifyTestShowSetting", false, "", QDControlVariable::PERSIST_NO);
        gDirUtilp->initAppDirs("Vantomere", path("app"));
        std::filesystem::create_directories(path("app/skins/default/xui/en"));
        writeFile("app/skins/default/xui/en/notifications.xml", DEFINITIONS);
        writeFile("app/skins/default/xui/en/notification_visibility.xml", RULES);
        gDirUtilp->setSkinFolder("default", "en");
        restart();
    }

    void TearDown() override
    {
        // The manager goes before the base fixture undoes its own setup.
        QDNotifications::deleteSingleton();
        qdtest::TempHomeFileTest::TearDown();
    }

    // Stands in for a program restart: the old manager goes and a new one loads the definitions
    // for the current skin and language. Channel pointers taken from the old manager must not be
    // used to look at the new one.
    void restart()
    {
        if (QDNotifications::instanceExists())
        {
            QDNotifications::deleteSingleton();
        }
        mN = QDNotifications::getInstance();
        for (const char* name : {"Ignorable", "Remember", "Templated"})
        {
            // Ignored states are kept in the shared settings and outlive the manager. Without this
            // reset, a test that ignores one of these three would change the result of the next.
            mN->setIgnored(name, false);
        }
    }

    static QDControlGroup& config() { return *QDUI::getInstance()->getSettingsGroup("config"); }
    static QDControlGroup& ignores() { return *QDUI::getInstance()->getSettingsGroup("ignores"); }

    static QDSD subs(const std::string& key, const QDSD& value)
    {
        QDSD s = QDSD::emptyMap();
        s[key] = value;
        return s;
    }

    // A channel that does not exist also gives false, so a misspelt channel name would let an
    // EXPECT_FALSE pass.
    bool inChannel(const std::string& channel, const QDNotificationPtr& n) const
    {
        QDNotificationChannelPtr c = mN->getChannel(channel);
        return c.notNull() && c->holds(n->id());
    }

    // Replaced by restart(); a copy of the pointer kept across that call would dangle.
    QDNotifications* mN = nullptr;
};

TEST_F(NotificationsTest, DefinitionsBecomeTemplatesAndForms)
{
    std::vector<std::string> names = mN->getTemplateNames();
    // The second definition of a name takes the place of the first, so the name is listed once and
    // the message is Second.
    EXPECT_EQ(std::count(names.begin(), names.end(), "Twice"), 1);
    // The order is by character code, where capitals come before small letters, so apple ends up
    // last.
    EXPECT_EQ(names.back(), "apple");
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    EXPECT_EQ(mN->getTemplate("Twice")->mMessage, "Second");
    EXPECT_FALSE(mN->templateExists("Nothing"));
    // An unknown name yields the MissingAlert template and not null. Code that must tell the two
    // apart has to ask templateExists().
    EXPECT_EQ(mN->getTemplate("Nothing")->mName, "MissingAlert");
    EXPECT_EQ(mN->getGlobalString("Standard"), "Standard text");
    // An unknown global string comes back as its own key.
    EXPECT_EQ(mN->getGlobalString("Unknown"), "Unknown");

    QDNotificationTemplatePtr alert = mN->getTemplate("Alert");
    EXPECT_EQ(alert->mFunctorName, "AlertAnswer");
    // Without a functor attribute, the notification's name is used.
    EXPECT_EQ(mN->getTemplate("Ignorable")->mFunctorName, "Ignorable");
    EXPECT_EQ(alert->mPriority, NOTIFICATION_PRIORITY_HIGH);
    EXPECT_EQ(alert->mURLOption, 1);
    // The definition gives no target for the link, so this is the default.
    EXPECT_EQ(alert->mURLTarget, "_blank");
    // Tags keep their order, and the repeated one is not merged.
    EXPECT_EQ(mN->getTemplate("Hidden")->mTags, (std::vector<std::string>{"quiet", "x", "quiet"}));
    // Names of priorities are case-sensitive; bad values keep their defaults.
    EXPECT_EQ(mN->getTemplate("Expiring")->mPriority, NOTIFICATION_PRIORITY_UNSET);
    // A duration of -3 becomes 0 and a persist value of maybe becomes false; neither stops the
    // template from loading.
    EXPECT_EQ(mN->getTemplate("apple")->mDuration, 0u);
    EXPECT_FALSE(mN->getTemplate("apple")->mPersist);

    const QDSD elements = alert->mForm->asQDSD();
    // Two buttons and one input make three; the url is kept on the template and is no form
    // element.
    ASSERT_EQ(elements.size(), 3u);
    EXPECT_EQ(elements[0]["type"].asString(), "button");
    // The key is absent, not false, on a button that is not the default.
    EXPECT_FALSE(elements[0].has("default"));
    // For an input, the type attribute decides the element's type, not the tag name.
    EXPECT_EQ(elements[2]["type"].asString(), "text");
    EXPECT_EQ(elements[2]["value"].asString(), "about [WHO]");
    EXPECT_EQ(alert->mForm->getIgnoreType(), QDNotificationForm::IGNORE_KIND_NONE);

    for (const char* name : {"UniqueKeep", "UniqueCancel", "UniqueReplace"})
    {
        QDNotificationTemplatePtr t = mN->getTemplate(name);
        EXPECT_TRUE(t->mUnique) << name;
        // The key, the value and the text form of a context all give the same single entry.
        EXPECT_EQ(t->mUniqueContexts, std::vector<std::string>{"who"}) << name;
    }
    // This definition has no combine attribute, so replacing is the default behaviour.
    EXPECT_EQ(mN->getTemplate("UniqueReplace")->mCombineBehavior, QDNotificationTemplate::REPLACE_WITH_NEW);
    EXPECT_FALSE(mN->getTemplate("Alert")->mUnique);

    // Whole placeholder texts are replaced; others and missing ones stay.
    QDNotificationFormPtr templated = mN->getTemplate("Templated")->mForm;
    // The Yes text is exactly one placeholder, so it becomes Sure. The template use gives no
    // notext, so that placeholder stays. For Cancel a value is given, but the text has a further
    // word after the placeholder and is left alone.
    EXPECT_EQ(templated->getElement("Yes")["text"].asString(), "Sure");
    EXPECT_EQ(templated->getElement("No")["text"].asString(), "$notext");
    EXPECT_EQ(templated->getElement("Cancel")["text"].asString(), "$canceltext later");
    EXPECT_EQ(templated->getIgnoreMessage(), "Stop asking");
}

TEST_F(NotificationsTest, FormIgnoreKindsAndElements)
{
    struct Case
    {
        const char* attrs;
        QDNotificationForm::e_ignore_kind kind;
        bool own_setting;
    };
    // The last two cases set two attributes at once to fix their precedence: save_option wins over
    // session_only, and checkbox_only wins over save_option. The flag says whether the form
    // declares a setting under its own name.
    const Case cases[] = {
        {"text=\"t\"", QDNotificationForm::IGNORE_KIND_DEFAULT_RESPONSE, true},
        {"session_only=\"true\"", QDNotificationForm::IGNORE_KIND_DEFAULT_RESPONSE_SESSION, true},
        {"save_option=\"true\" session_only=\"true\"", QDNotificationForm::IGNORE_KIND_LAST_RESPONSE, true},
        {"checkbox_only=\"true\" save_option=\"true\"", QDNotificationForm::IGNORE_KIND_CHECKBOX_ONLY, false},
    };
    int n = 0;
    for (const Case& c : cases)
    {
        // The settings stay declared after the form is gone, so each case needs a name of its own
        // or it would find the setting of the case before.
        const std::string name = "FormCase" + std::to_string(n++);
        QDXMLNodePtr node;
        const std::string xml = std::string("<form><ignore ") + c.attrs + "/></form>";
        ASSERT_TRUE(
            QDXMLNode::parseBuffer(xml.data(), static_cast<std::uint32_t>(xml.size()), node, nullptr));
        QDNotificationForm form(name, QDNotificationForm::Params::fromXML(node, "test"));
        EXPECT_EQ(form.getIgnoreType(), c.kind) << c.attrs;
        EXPECT_EQ(ignores().controlExists(name), c.own_setting) << c.attrs;
        // The extra setting holds the answer to replay, which just the last-response kind needs.
        EXPECT_EQ(ignores().controlExists("Default" + name),
                  c.kind == QDNotificationForm::IGNORE_KIND_LAST_RESPONSE);
        EXPECT_FALSE(form.getIgnored());
        form.setIgnored(true);
        // A checkbox-only form has no setting to write, so ignoring it has no effect and it still
        // reads as not ignored.
        EXPECT_EQ(form.getIgnored(), c.own_setting) << c.attrs;
        if (c.own_setting)
        {
            // The stored setting means show, the opposite of ignored, so ignoring the form writes
            // false.
            EXPECT_FALSE(ignores().getBOOL(name));
        }
    }

    // A "control" setting that holds the ignored state itself.
    QDXMLNodePtr node;
    const std::string xml =
        "<form><ignore control=\"NotifyTestShowSetting\" invert_control=\"true\"/></form>";
    ASSERT_TRUE(QDXMLNode::parseBuffer(xml.data(), static_cast<std::uint32_t>(xml.size()), node, nullptr));
    // Starts at false so that the change can be seen. With invert_control the setting means
    // ignored, so setIgnored(true) stores true here, unlike the forms above.
    config().setBOOL("NotifyTestShowSetting", false);
    QDNotificationForm controlled("Controlled", QDNotificationForm::Params::fromXML(node, "test"));
    controlled.setIgnored(true);
    EXPECT_TRUE(config().getBOOL("NotifyTestShowSetting"));
    EXPECT_TRUE(controlled.getIgnored());
    EXPECT_FALSE(ignores().controlExists("Controlled"));

    QDNotificationForm form(mN->getTemplate("Alert")->mForm->asQDSD());
    form.addElement("button", "Extra");
    QDSD added = form.getElement("Extra");
    // The form already holds OK, Later and note, so the new button gets index 3, the number of
    // elements before it.
    EXPECT_EQ(added["index"].asInteger(), 3);
    EXPECT_EQ(added["text"].asString(), "Extra");
    form.setElementEnabled("OK", false);
    EXPECT_FALSE(form.getElement("OK")["enabled"].asBoolean());
    form.formatElements(subs("WHO", "Ann"));
    EXPECT_EQ(form.getElement("OK")["text"].asString(), "OK Ann");
    // Placeholders are filled in the value of an input as well as in the text of a button.
    EXPECT_EQ(form.getElement("note")["value"].asString(), "about Ann");
    // Asking for an unknown element gives an undefined value, not an empty map.
    EXPECT_TRUE(form.getElement("missing").isUndefined());

    qdtest::LogCapture log;
    QDNotificationForm bad(QDSD("not a form"));
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "Invalid form data "));
    // Data of the wrong type is warned about and leaves an empty form that can still be used.
    EXPECT_EQ(bad.getNumElements(), 0);
}

TEST_F(NotificationsTest, NotificationFromTemplate)
{
    // Expiry times are compared exactly below, so time may move just when the test advances it.
    qdtest::TestClock clock;
    QDNotification::Params p("Alert");
    p.substitutions = subs("WHO", "Bob");
    QDNotificationPtr alert = std::make_shared<QDNotification>(p);
    // The message keeps the line break and indentation of the XML. Comparing with the first
    // character that is not a space or line break shows that the text comes first without
    // depending on the amount of white space.
    EXPECT_EQ(alert->getMessage().find("Hello Bob"), alert->getMessage().find_first_not_of(" \n"));
    EXPECT_EQ(alert->getLabel(), "Hi Bob");
    // The link is filled in with the same substitutions and then becomes a substitution itself,
    // next to the notification's name.
    EXPECT_EQ(alert->getSubstitutions()["_URL"].asString(), "https://example.org/Bob");
    EXPECT_EQ(alert->getSubstitutions()["_NAME"].asString(), "Alert");
    EXPECT_EQ(alert->getPriority(), NOTIFICATION_PRIORITY_HIGH);
    EXPECT_EQ(alert->getForm()->getElement("OK")["text"].asString(), "OK Bob");

    p.priority = NOTIFICATION_PRIORITY_LOW;
    // A priority given in the parameters wins over the high one of the template.
    EXPECT_EQ(std::make_shared<QDNotification>(p)->getPriority(), NOTIFICATION_PRIORITY_LOW);

    QDNotification::Params missing("NoSuchThing");
    QDNotificationPtr stand_in = std::make_shared<QDNotification>(missing);
    EXPECT_EQ(stand_in->getName(), "MissingAlert");
    // The placeholder gets the name that was asked for, while getName() gives the name of the
    // template in use.
    EXPECT_EQ(stand_in->getMessage(), "Missing NoSuchThing");

    QDNotification::Params expiring("Expiring");
    expiring.expiry = QDDate(5.0);
    const double now = QDDate::now().secondsSinceEpoch();
    QDNotificationPtr e = std::make_shared<QDNotification>(expiring);
    // The template's duration of 60 seconds wins over the expiry in the parameters, which lies far
    // in the past.
    EXPECT_DOUBLE_EQ(e->getExpiration().secondsSinceEpoch(), now + 60);
    clock.advance(10);
    // The duration counts from the creation of the notification: 10 seconds later it ends at 10 +
    // 60 = 70.
    EXPECT_DOUBLE_EQ(std::make_shared<QDNotification>(expiring)->getExpiration().secondsSinceEpoch(),
                     now + 70);

    QDSD with_default = alert->getResponseTemplate(QDNotification::WITH_DEFAULT_BUTTON);
    // Only the default button is set to true. Inputs come with their current value, here the
    // filled-in text.
    EXPECT_TRUE(with_default["Later"].asBoolean());
    EXPECT_TRUE(with_default["OK"].isUndefined());
    EXPECT_EQ(with_default["note"].asString(), "about Bob");
    EXPECT_TRUE(alert->getResponseTemplate()["Later"].isUndefined());

    QDSD picked = QDSD::emptyMap();
    picked["a"] = 1;
    picked["b"] = true;
    // The integer 1 under a is not taken as a choice, although it would convert to true; the
    // boolean under b is.
    EXPECT_EQ(QDNotification::getSelectedOptionName(picked), "b");
    // The result is the index of the chosen button, so Later gives 1. No choice at all gives -1,
    // which callers must keep apart from index 0.
    EXPECT_EQ(QDNotificationsUtil::getSelectedOption(alert->asQDSD(), with_default), 1);
    EXPECT_EQ(QDNotificationsUtil::getSelectedOption(alert->asQDSD(), QDSD::emptyMap()), -1);

    // With true, just what differs from the template is written. The unchanged form is left out,
    // and after one button is added the form holds that button alone. The full record has all 3 +
    // 1 = 4 elements.
    EXPECT_FALSE(alert->asQDSD(true).has("form"));
    alert->getForm()->addElement("button", "More");
    EXPECT_EQ(alert->asQDSD(true)["form"].size(), 1u);
    EXPECT_EQ(alert->asQDSD(false)["form"].size(), 4u);
}

TEST_F(NotificationsTest, AnswersRunTheFunctorAndLeaveTheTree)
{
    // Registered under the notification's own name, not the AlertAnswer of its functor attribute,
    // and the answer still arrives here.
    Answers answers("Alert");
    QDNotificationPtr n = QDNotificationsUtil::add("Alert", subs("WHO", "Cy"));
    EXPECT_TRUE(inChannel("Visible", n));
    EXPECT_EQ(QDNotificationsUtil::find(n->id()), n);
    // Answering also ends the notification: it is marked as cancelled, can no longer be found by
    // its id and leaves the channels.
    n->respondWithDefault();
    ASSERT_EQ(answers.mResponses.size(), 1u);
    EXPECT_TRUE(answers.mResponses[0]["Later"].asBoolean());
    EXPECT_EQ(answers.mNotifications[0]["id"].asUUID(), n->id());
    EXPECT_TRUE(n->isCancelled());
    EXPECT_FALSE(QDNotificationsUtil::find(n->id()));
    EXPECT_FALSE(inChannel("Visible", n));

    // A function given at creation answers once, then leaves the registry.
    int calls = 0;
    QDNotificationPtr f =
        QDNotificationsUtil::add("Alert", QDSD(), QDSD(), [&](const QDSD&, const QDSD&) { ++calls; });
    // The function passed to add() is registered under a generated name, which the notification
    // carries as its functor name.
    const std::string generated = f->getResponseFunctorName();
    EXPECT_TRUE(QDFunctorRegistry::getInstance()->hasFunctor(generated));
    // The second answer finds nothing left to call, so the count stays at one.
    f->respond(QDSD::emptyMap());
    f->respond(QDSD::emptyMap());
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(QDFunctorRegistry::getInstance()->hasFunctor(generated));

    // Without a registered function the answer is only logged.
    QDNotificationPtr unanswered = QDNotificationsUtil::add("Persisted");
    unanswered->respond(QDSD::emptyMap());
    // The notification leaves the manager even though no function took the answer.
    EXPECT_FALSE(mN->find(unanswered->id()));

    // Cancelling twice sends one delete.
    QDNotificationPtr c = QDNotificationsUtil::add("Twice");
    // The counter is declared before the connection so that it outlives it; the listener writes to
    // it by reference.
    int deletes = 0;
    boost::signals2::scoped_connection watch = mN->getChannel("Unexpired")
                                                   ->connectChangedImpl(
                                                       [&](const QDSD& e)
                                                       {
                                                           // A new listener is first told about what the
                                                           // channel already holds, so other kinds of change
                                                           // must not be counted.
                                                           deletes += e["sigtype"].asString() == "delete";
                                                           // False means the change is not handled here, so it
                                                           // goes on as usual.
                                                           return false;
                                                       });
    QDNotificationsUtil::cancel(c);
    QDNotificationsUtil::cancel(c);
    EXPECT_EQ(deletes, 1);
    EXPECT_FALSE(QDNotificationsUtil::find(c->id()));
}

TEST_F(NotificationsTest, ForceResponseAndCancelGroups)
{
    Answers answers("Alert");
    QDNotification::Params p("Alert");
    qdtest::LogCapture log;
    // Alert has three form elements with positions 0 to 2, so 3 is the first one out of range. It
    // brings a warning and no answer.
    mN->forceResponse(p, 3);
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "Invalid option3 for notification Alert"));
    EXPECT_TRUE(answers.mResponses.empty());
    // The option counts form elements, not buttons. Position 2 is the note input, which is then
    // set to true in the answer.
    mN->forceResponse(p, 2);
    ASSERT_EQ(answers.mResponses.size(), 1u);
    EXPECT_TRUE(answers.mResponses[0]["note"].asBoolean());

    std::vector<QDNotificationPtr> twice;
    for (int i = 0; i < 3; ++i)
    {
        twice.push_back(QDNotificationsUtil::add("Twice"));
    }
    QDSD owned = QDSD::emptyMap();
    QDUUID owner;
    owner.generate();
    // The owner is an ordinary payload entry, and cancelByOwner() finds the notification through
    // it. The second Persisted has no such entry and has to survive.
    owned["owner_id"] = owner;
    QDNotificationPtr mine = QDNotificationsUtil::add("Persisted", QDSD(), owned);
    QDNotificationPtr other = QDNotificationsUtil::add("Persisted");
    mN->cancelByOwner(owner);
    EXPECT_TRUE(mine->isCancelled());
    EXPECT_FALSE(other->isCancelled());
    mN->cancelByName("Twice");
    for (const QDNotificationPtr& n : twice)
    {
        EXPECT_TRUE(n->isCancelled());
    }

    // The commit callback raises a notification by name.
    const QDUICtrl::commit_callback_t* show =
        QDUICtrl::CommitCallbackRegistry::instance().getValue("Notification.Show");
    ASSERT_NE(show, nullptr);
    // Counted from here because the uncancelled Persisted may still be in the channel.
    const std::size_t before = mN->getChannel("Visible")->size();
    (*show)(nullptr, QDSD("Twice"));
    EXPECT_EQ(mN->getChannel("Visible")->size(), before + 1);
}

TEST_F(NotificationsTest, IgnoreAllAndIgnoredNotificationsAreAnsweredAtOnce)
{
    Answers ignorable("Ignorable");
    mN->setIgnoreAllNotifications(true);
    // The switch for all also covers Alert, whose form has no ignore element.
    EXPECT_TRUE(mN->getIgnored("Alert"));
    QDNotificationPtr n = QDNotificationsUtil::add("Ignorable");
    ASSERT_EQ(ignorable.mResponses.size(), 1u);
    // The default button answers, and it does so before add() returns.
    EXPECT_TRUE(ignorable.mResponses[0]["Skip"].asBoolean());
    EXPECT_FALSE(inChannel("Enabled", n));
    // The notification stays in the manager although it does not get into Enabled. One that is
    // ignored by its own form, as below, is removed.
    EXPECT_TRUE(mN->holds(n->id()));
    // Switched off again so that the next part tests the form's own ignore setting alone.
    mN->setIgnoreAllNotifications(false);

    mN->setIgnored("Ignorable", true);
    EXPECT_TRUE(mN->getIgnored("Ignorable"));
    QDNotificationPtr ignored = QDNotificationsUtil::add("Ignorable");
    ASSERT_EQ(ignorable.mResponses.size(), 2u);
    EXPECT_TRUE(ignorable.mResponses[1]["Skip"].asBoolean());
    EXPECT_TRUE(ignored->isIgnored());
    EXPECT_FALSE(inChannel("VisibilityRules", ignored));
    // An ignored notification is answered and then dropped, so its id finds nothing.
    EXPECT_FALSE(mN->find(ignored->id()));

    // The last answer is replayed for a form that remembers it.
    Answers remember("Remember");
    QDNotificationPtr first = QDNotificationsUtil::add("Remember");
    EXPECT_TRUE(inChannel("Visible", first));
    // Ignoring comes before answering, as with a ticked box in a dialog. This answer is then the
    // one stored for later.
    first->setIgnored(true);
    QDSD yes = first->getResponseTemplate();
    yes["Yes"] = true;
    first->respond(yes);
    EXPECT_TRUE(mN->getIgnored("Remember"));
    QDNotificationsUtil::add("Remember");
    ASSERT_EQ(remember.mResponses.size(), 2u);
    // Yes comes back although No is the default button, so the answer is the stored one.
    EXPECT_TRUE(remember.mResponses[1]["Yes"].asBoolean());

    // A restored notification of an ignored kind is not answered.
    QDNotificationPtr restored = std::make_shared<QDNotification>(QDNotification::Params("Remember"));
    // load() puts back a notification that existed before, while add() raises a new one. Just
    // add() gives the automatic answer, so the count stays at two.
    mN->load(restored);
    EXPECT_EQ(remember.mResponses.size(), 2u);
    EXPECT_FALSE(restored->isRespondedTo());
}

TEST_F(NotificationsTest, UniqueCombineBehaviours)
{
    const QDSD ann = subs("who", "ann");
    // The number 7 is paired below with the text 7, to show that contexts of different types can
    // still match.
    const QDSD ann_as_number = subs("who", 7);
    {
        QDNotificationPtr a = QDNotificationsUtil::add("UniqueKeep", ann);
        QDNotificationPtr b = QDNotificationsUtil::add("UniqueKeep", ann);
        QDNotificationPtr c = QDNotificationsUtil::add("UniqueKeep", subs("who", "bea"));
        EXPECT_TRUE(inChannel("Visible", a));
        // The newcomer gets as far as Unexpired and is stopped before Unique, so the user sees the
        // old one alone. The third has another value of who and is no duplicate.
        EXPECT_TRUE(inChannel("Unexpired", b));
        EXPECT_FALSE(inChannel("Unique", b));
        EXPECT_TRUE(inChannel("Visible", c));
        // Cancelling one clears every entry of its name from the registry.
        mN->cancel(a);
        // The third notification has the same context and is still there, yet this one passes,
        // because cancelling the first cleared the registry for the whole name.
        QDNotificationPtr d = QDNotificationsUtil::add("UniqueKeep", subs("who", "bea"));
        EXPECT_TRUE(inChannel("Visible", d));
    }
    {
        QDNotificationPtr a = QDNotificationsUtil::add("UniqueCancel", ann);
        QDNotificationPtr b = QDNotificationsUtil::add("UniqueCancel", ann);
        // With cancel_old the earlier one goes and the newcomer takes its place.
        EXPECT_TRUE(a->isCancelled());
        EXPECT_TRUE(inChannel("Visible", b));
    }
    {
        QDNotificationPtr a = QDNotificationsUtil::add("UniqueReplace", ann);
        QDSD payload = QDSD::emptyMap();
        payload["extra"] = 1;
        QDSD s = subs("who", "ann");
        s["more"] = "x";
        // Only the listed context, who, is compared. The extra substitution and the payload do not
        // stop the two from matching.
        QDNotificationPtr b = QDNotificationsUtil::add("UniqueReplace", s, payload);
        // The newcomer is cancelled and the old object stays, now with the new substitutions.
        // Pointers to the old notification therefore remain good, but its contents change.
        EXPECT_TRUE(b->isCancelled());
        EXPECT_EQ(a->getSubstitutions()["more"].asString(), "x");
        EXPECT_TRUE(inChannel("Visible", a));
    }
    {
        Answers combined("UniqueCombine");
        QDNotificationPtr a = QDNotificationsUtil::add("UniqueCombine", subs("who", "7"));
        QDNotificationPtr b = QDNotificationsUtil::add("UniqueCombine", ann_as_number);
        // The later notification is attached to the first one. Answering the first answers both,
        // which gives two calls of the function.
        ASSERT_EQ(a->getCombinedNotifications().size(), 1u);
        a->respondWithDefault();
        EXPECT_EQ(combined.mResponses.size(), 2u);
        EXPECT_TRUE(b->isRespondedTo());
    }
}

TEST_F(NotificationsTest, VisibilityRules)
{
    qdtest::LogCapture log;
    QDNotificationPtr hidden = QDNotificationsUtil::add("Hidden");
    // A hide rule cancels the notification; it does not merely keep it out of the Visible channel.
    EXPECT_TRUE(hidden->isCancelled());

    Answers auto_answer("AutoAnswer");
    QDNotificationPtr answered = QDNotificationsUtil::add("AutoAnswer");
    ASSERT_EQ(auto_answer.mResponses.size(), 1u);
    // The rule names the button to press. The answer still has a key for the other button, with an
    // undefined value, so has() alone does not tell which one was chosen.
    EXPECT_TRUE(auto_answer.mResponses[0]["No"].asBoolean());
    EXPECT_TRUE(auto_answer.mResponses[0]["Yes"].isUndefined());
    EXPECT_TRUE(auto_answer.mResponses[0].has("Yes"));
    EXPECT_FALSE(inChannel("Visible", answered));

    QDNotificationPtr shown = QDNotificationsUtil::add("Twice");
    EXPECT_TRUE(inChannel("Visible", shown));

    // Without a rules file everything passes.
    std::filesystem::remove(path("app/skins/default/xui/en/notification_visibility.xml"));
    // A missing rules file counts as success, and the rules loaded earlier are dropped: the quiet
    // tag no longer hides anything.
    EXPECT_TRUE(mN->loadVisibilityRules());
    QDNotificationPtr now_shown = QDNotificationsUtil::add("Hidden");
    EXPECT_TRUE(inChannel("Visible", now_shown));
}

// Records which hook the channel calls for each change, in order, so a test can tell an addition
// from a load or a deletion.
class Watcher : public QDNotificationChannel
{
public:
    explicit Watcher(const Params& p) : QDNotificationChannel(p) {}
    std::vector<std::string> mHooks;

protected:
    void onAdd(QDNotificationPtr) override { mHooks.push_back("add"); }
    void onLoad(QDNotificationPtr) override { mHooks.push_back("load"); }
    void onChange(QDNotificationPtr) override { mHooks.push_back("change"); }
    void onDelete(QDNotificationPtr) override { mHooks.push_back("delete"); }
};

TEST_F(NotificationsTest, CustomChannelsWithFilters)
{
    // Raised before the channels below exist, to show that a new channel takes over what its
    // parent already holds.
    QDNotificationPtr early = QDNotificationsUtil::add("Twice");
    using Filter = QDNotificationFilters::filterBy<std::string>;
    QDPointer<Watcher> notify(
        new Watcher(QDNotificationChannel::Params()
                        .withName("TestNotify")
                        .fromChannel("Visible")
                        .withFilter(Filter([](QDNotificationPtr n) { return n->getType(); }, "notify"))));
    QDNotificationChannelPtr all(new QDNotificationChannel(
        QDNotificationChannel::Params().withName("TestAll").fromChannel("Visible")));
    EXPECT_TRUE(all->holds(early->id()));
    // The filter applies to those earlier notifications too. Twice has no type of notify, so this
    // channel starts empty.
    EXPECT_EQ(notify->size(), 0u);
    EXPECT_EQ(notify->getParents(), std::vector<std::string>{"Visible"});

    QDNotificationPtr p = QDNotificationsUtil::add("Persisted");
    EXPECT_TRUE(notify->holds(p->id()));
    // Nothing was recorded for the earlier notification, which the filter kept out.
    EXPECT_EQ(notify->mHooks, std::vector<std::string>{"add"});
    mN->cancel(p);
    EXPECT_FALSE(notify->holds(p->id()));
    EXPECT_EQ(notify->mHooks.back(), "delete");

    // A new listener first hears what the channel holds, in id order; one
    // connected later at the front hears live changes first.
    QDNotificationsUtil::add("Twice");
    std::vector<std::string> heard;
    boost::signals2::scoped_connection back = all->connectChangedImpl(
        [&](const QDSD& e)
        {
            heard.push_back("back:" + e["sigtype"].asString() + ":" + e["id"].asString());
            return false;
        });
    // The listener is called once for each notification held, before connectChangedImpl() returns.
    // The lines share the same start, so sorted lines mean sorted ids.
    ASSERT_EQ(heard.size(), all->size());
    EXPECT_TRUE(std::is_sorted(heard.begin(), heard.end()));
    EXPECT_EQ(heard[0].rfind("back:load:", 0), 0u);
    heard.clear();
    boost::signals2::scoped_connection front = all->connectAtFrontChangedImpl(
        [&](const QDSD& e)
        {
            heard.push_back("front:" + e["sigtype"].asString());
            return false;
        });
    // Drops what was heard while the front listener was being connected, so that just the live
    // addition is left.
    heard.clear();
    QDNotificationPtr live = QDNotificationsUtil::add("Twice");
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[0], "front:add");
    EXPECT_EQ(heard[1], "back:add:" + live->id().asString());
    // Both go now, so that the additions below no longer reach the list.
    front.disconnect();
    back.disconnect();

    // A passed-filter listener that handles the change keeps it from the set.
    boost::signals2::scoped_connection stop = all->connectPassedFilterImpl([](const QDSD&) { return true; });
    QDNotificationPtr stopped = QDNotificationsUtil::add("Twice");
    EXPECT_FALSE(all->holds(stopped->id()));

    // The last argument picks the comparison. With 9 even an equal name is refused. With 1 the
    // name has to be smaller than the given one, and Twice comes before Twicf.
    Filter odd([](QDNotificationPtr n) { return n->getName(); }, "Twice", 9);
    EXPECT_FALSE(odd(early));
    Filter less([](QDNotificationPtr n) { return n->getName(); }, "Twicf", 1);
    EXPECT_TRUE(less(early));

    qdtest::LogCapture log;
    QDNotificationChannelPtr orphan(new QDNotificationChannel(
        QDNotificationChannel::Params().withName("TestOrphan").fromChannel("NoParent")));
    // The channel is still made, but with no parent to feed it.
    EXPECT_TRUE(orphan->getParents().empty());
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "unknown channel NoParent"));
}

TEST_F(NotificationsTest, PersistentNotificationsAreCollectedAndRestored)
{
    qdtest::TestClock clock;
    QDNotificationPtr first = QDNotificationsUtil::add("Persisted", subs("k", "v"));
    // Gives the two notifications different dates, so that sorting by time has one possible
    // result.
    clock.advance(5);
    QDNotificationPtr second = QDNotificationsUtil::add("Persisted");
    QDNotificationsUtil::add("Twice");
    auto* persistent = dynamic_cast<QDPersistentNotificationChannel*>(mN->getChannel("Persistent").get());
    ASSERT_NE(persistent, nullptr);
    mN->cancel(first);
    std::vector<QDNotificationPtr> kept = persistent->getCollected();
    // The cancelled notification is still among those collected, and Twice is missing because its
    // definition does not set persist.
    ASSERT_EQ(kept.size(), 2u);
    std::sort(kept.begin(), kept.end(), QDPersistentNotificationChannel::sortByTime());
    EXPECT_EQ(kept[0], first);

    const QDSD saved = first->asQDSD(true);
    // The function is saved by name, so a restored notification can be answered once that name is
    // registered again.
    EXPECT_EQ(saved["responseFunctor"].asString(), "Persisted");
    // The record has to work with a manager that has never seen the notification.
    restart();
    QDNotificationPtr restored = std::make_shared<QDNotification>(QDNotification::Params::fromQDSD(saved));
    mN->load(restored);
    EXPECT_EQ(restored->id(), first->id());
    EXPECT_EQ(restored->getSubstitutions()["k"].asString(), "v");
    EXPECT_DOUBLE_EQ(restored->getDate().secondsSinceEpoch(), first->getDate().secondsSinceEpoch());
    EXPECT_TRUE(inChannel("Persistent", restored));
    // The restored notification keeps its old id and date, but it is a new object; the id now
    // leads to this one.
    EXPECT_EQ(mN->find(first->id()), restored);

    // A stored record with foreign form elements keeps only the maps.
    QDSD tampered = saved;
    tampered["id"] = QDUUID();
    tampered["form"] = QDSD::emptyArray();
    // A bare string stands where a map is expected. It is skipped with a warning, and the valid
    // button after it is kept, which leaves one element.
    tampered["form"].append(QDSD("button"));
    QDSD extra = QDSD::emptyMap();
    extra["name"] = "Extra";
    extra["type"] = "button";
    tampered["form"].append(extra);
    qdtest::LogCapture log;
    QDNotificationPtr mended = std::make_shared<QDNotification>(QDNotification::Params::fromQDSD(tampered));
    EXPECT_EQ(mended->getForm()->getNumElements(), 1);
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "Ignoring form element that is not a map"));
}

TEST_F(NotificationsTest, BrokenDefinitionsAreWarnings)
{
    qdtest::LogCapture log;
    writeFile("app/skins/default/xui/en/notifications.xml", "<notifications><notification name=\"A\"");
    // The XML breaks off in the middle, so loading fails and the earlier templates stay in use.
    EXPECT_FALSE(mN->loadTemplates());
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "Problem reading XML from UI Notifications file: "));
    EXPECT_TRUE(mN->templateExists("Alert"));

    writeFile("app/skins/default/xui/en/notifications.xml",
              "<notifications><notification name=\"B\" duration=\"soon\"><form><button index=\"x\"/>"
              "<slider/></form><usetemplate name=\"none\"/></notification></notifications>");
    // Here the XML is well formed and just the values are bad. The template is still made, without
    // the button, the slider or the unknown form template, and loading succeeds.
    EXPECT_TRUE(mN->loadTemplates());
    EXPECT_TRUE(mN->templateExists("B"));
    EXPECT_EQ(mN->getTemplate("B")->mForm->getNumElements(), 0);
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "is not a number: soon"));
}

TEST_F(NotificationsTest, LayeredTranslationChangesTextsOnly)
{
    std::filesystem::create_directories(path("app/skins/default/xui/fr"));
    writeFile("app/skins/default/xui/fr/notifications.xml",
              "<notifications><notification name=\"Persisted\">Garde</notification>"
              "<notification name=\"OnlyFrench\">Nouveau</notification></notifications>");
    gDirUtilp->setSkinFolder("default", "fr");
    // A change of language has no effect on templates already loaded, so the manager is made
    // again.
    restart();
    EXPECT_EQ(mN->getTemplate("Persisted")->mMessage, "Garde");
    // The French entry has no persist attribute; the value still comes from the English
    // definition.
    EXPECT_TRUE(mN->getTemplate("Persisted")->mPersist);
    // A translation can change known notifications but not bring in new ones.
    EXPECT_FALSE(mN->templateExists("OnlyFrench"));
    // The directory object is shared by the program, so the language is set back.
    gDirUtilp->setSkinFolder("default", "en");
}

TEST_F(NotificationsTest, AddingTwiceIsFatal)
{
    // The threadsafe style runs the test again from the start in a new process, so the child goes
    // through SetUp() and has a manager of its own.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            QDError::setFatalFunction([](const std::string& message)
                                      { std::fprintf(stderr, "fatal: %s\n", message.c_str()); });
            QDNotificationPtr n = QDNotificationsUtil::add("Twice");
            mN->add(n);
        },
        "Notification added a second time to the master notification channel.");
}

class NamedOffer : public QDPostponedNotification
{
protected:
    // Runs when the sender's name is known and before the notification is raised, so what is set
    // here appears in it. The map replaces any substitutions given earlier.
    void modifyNotificationParams() override
    {
        mParams.substitutions = QDSD::emptyMap();
        mParams.substitutions["NAME"] = mName;
    }
};

TEST_F(NotificationsTest, PostponedNotificationWaitsForTheName)
{
    QDAvatarNameCache* cache = QDAvatarNameCache::getInstance();
    QDUUID sender;
    sender.generate();
    QDAvatarName name;
    name.mUsername = "eve.example";
    name.mDisplayName = "Eve";
    name.mIsDisplayNameDefault = false;
    // The expiry lies 100 seconds ahead, so the entry counts as current and the lookup can use it.
    name.mExpires = QDFrameTimer::getTotalSeconds() + 100.0;
    cache->insert(sender, name);
    cache->idle();

    const std::size_t before = mN->getChannel("Visible")->size();
    // The test does not delete the offer and does not touch the pointer after lookupName(), since
    // the object may be disposed of from then on.
    auto* offer = new NamedOffer();
    offer->mParams = QDNotification::Params("Persisted");
    offer->lookupName(sender, false);
    QDMortician::updateClass();
    ASSERT_EQ(mN->getChannel("Visible")->size(), before + 1);
    bool found = false;
    for (const QDNotificationPtr& n : *mN->getChannel("Visible"))
    {
        // The channel can hold other notifications, so it is searched for one with the complete
        // name.
        found = found || n->getSubstitutions()["NAME"].asString() == name.getCompleteName();
    }
    EXPECT_TRUE(found);

    qdtest::LogCapture log;
    auto* nobody = new NamedOffer();
    nobody->mParams = QDNotification::Params("Persisted");
    // A null sender has no name to wait for. The offer is dropped with a warning and nothing is
    // raised.
    nobody->lookupName(QDUUID(), false);
    QDMortician::updateClass();
    EXPECT_EQ(mN->getChannel("Visible")->size(), before + 1);
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "without a sender is dropped"));
    // Removes the cache with its invented name, so that later tests do not find it.
    QDAvatarNameCache::deleteSingleton();
}

// Drives the event API the way a child process does: requests posted on the
// "QDNotifications" pump, replies read from pumps of its own.
class NotificationsEventAPITest : public NotificationsTest
{
protected:
    void SetUp() override
    {
        NotificationsTest::SetUp();
        mReply = QDEventPumps::getInstance()
                     ->obtain("notifytest_reply")
                     .listen("collect",
                             [this](const QDSD& e)
                             {
                                 mReplies.push_back(e);
                                 // False lets the event go on to other listeners of the pump.
                                 return false;
                             });
    }

    static void post(const QDSD& request)
    {
        QDEventPumps::getInstance()->obtain("QDNotifications").post(request);
    }

    static QDSD request(const char* op)
    {
        QDSD r = QDSD::emptyMap();
        r["op"] = op;
        return r;
    }

    std::vector<QDSD> mReplies;
    // Declared after mReplies and so destroyed before it; the listening function writes into that
    // list.
    QDTempBoundListener mReply;
};

TEST_F(NotificationsEventAPITest, RequestAddAndRespond)
{
    QDSD add = request("requestAdd");
    add["name"] = "Alert";
    add["substitutions"] = subs("WHO", "Dee");
    // The pump named here gets its message when the notification is answered, not when it is
    // added. The number in reqid comes back with it, so a caller can match answers to requests.
    add["reply"] = "notifytest_reply";
    add["reqid"] = 7;
    post(add);
    QDNotificationChannelPtr visible = mN->getChannel("Visible");
    ASSERT_EQ(visible->size(), 1u);
    QDNotificationPtr n = *visible->begin();

    qdtest::LogCapture log;
    QDSD bad = request("respond");
    bad["uuid"] = n->id();
    // A plain string is refused even though it names a button. The notification stays open for a
    // proper answer.
    bad["response"] = "OK";
    post(bad);
    EXPECT_FALSE(n->isRespondedTo());
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "not a map"));

    QDSD respond = request("respond");
    respond["uuid"] = n->id();
    respond["response"] = subs("OK", true);
    post(respond);
    ASSERT_EQ(mReplies.size(), 1u);
    EXPECT_EQ(mReplies[0]["reqid"].asInteger(), 7);
    EXPECT_TRUE(mReplies[0]["response"]["OK"].asBoolean());
    // The request number also travels in the notification's payload.
    EXPECT_EQ(mReplies[0]["notification"]["payload"]["reqid"].asInteger(), 7);

    // An answered notification can no longer be answered from outside.
    mN->load(n);
    post(respond);
    EXPECT_EQ(mReplies.size(), 1u);
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "no longer waiting"));

    QDSD quiet = request("requestAdd");
    quiet["name"] = "NotDefinedAnywhere";
    post(quiet);
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "requestAdd of unknown notification 'NotDefinedAnywhere'"));
    // An unknown name brings a warning, but a notification is still raised, in the form of
    // MissingAlert. The answered one loaded above is not in this channel, so the count is one.
    ASSERT_EQ(visible->size(), 1u);
    QDNotificationPtr stand_in = *visible->begin();
    EXPECT_EQ(stand_in->getName(), "MissingAlert");
    QDSD cancel = request("cancel");
    cancel["uuid"] = stand_in->id();
    post(cancel);
    EXPECT_TRUE(stand_in->isCancelled());

    // Missing required keys are refused by the dispatcher.
    post(request("cancel"));
    // No reply is sent for the refused request, so the count is unchanged.
    EXPECT_TRUE(mReplies.size() == 1u);
}

TEST_F(NotificationsEventAPITest, ListsIgnoresAndForwards)
{
    QDSD list = request("listChannels");
    list["reply"] = "notifytest_reply";
    list["reqid"] = 3;
    post(list);
    ASSERT_EQ(mReplies.size(), 1u);
    EXPECT_EQ(mReplies[0]["reqid"].asInteger(), 3);
    EXPECT_EQ(mReplies[0]["Persistent"]["parent"].asString(), "Visible");
    // Enabled is the first channel under the manager. Its parent is an empty string, and the list
    // of parents is still an array, so callers need no special case.
    EXPECT_EQ(mReplies[0]["Enabled"]["parent"].asString(), "");
    EXPECT_TRUE(mReplies[0]["Enabled"]["parents"].isArray());

    QDNotificationPtr n = QDNotificationsUtil::add("Persisted");
    QDSD in_channel = request("listChannelNotifications");
    in_channel["reply"] = "notifytest_reply";
    in_channel["channel"] = "Persistent";
    post(in_channel);
    ASSERT_EQ(mReplies.size(), 2u);
    EXPECT_EQ(mReplies[1]["notifications"][0]["id"].asUUID(), n->id());
    EXPECT_EQ(mReplies[1]["notifications"][0]["type"].asString(), "notify");
    in_channel["channel"] = "Nowhere";
    in_channel["reqid"] = 4;
    post(in_channel);
    // An unknown channel still gets a reply, with the request number but no list, so the caller is
    // not left waiting.
    EXPECT_FALSE(mReplies[2].has("notifications"));
    EXPECT_EQ(mReplies[2]["reqid"].asInteger(), 4);

    qdtest::LogCapture log;
    QDSD ignore = request("ignore");
    ignore["name"] = "Ignorable";
    // Without an ignore key the request means true; the next one has to say false to undo it.
    post(ignore);
    EXPECT_TRUE(mN->getIgnored("Ignorable"));
    ignore["ignore"] = false;
    post(ignore);
    EXPECT_FALSE(mN->getIgnored("Ignorable"));
    ignore["name"] = "NoSuchName";
    ignore["ignore"] = true;
    post(ignore);
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "Cannot ignore unknown notification 'NoSuchName'"));
    // The unknown name must not fall through to MissingAlert, as a template lookup would, or all
    // warnings about missing definitions would be silenced.
    EXPECT_FALSE(mN->getIgnored("MissingAlert") && !mN->getIgnoreAllNotifications());
    // With neither a name nor a value, the request turns on ignoring for all notifications.
    post(request("ignore"));
    EXPECT_TRUE(mN->getIgnoreAllNotifications());
    QDSD unignore = request("ignore");
    unignore["ignore"] = false;
    post(unignore);
    EXPECT_FALSE(mN->getIgnoreAllNotifications());

    std::vector<QDSD> forwarded;
    QDTempBoundListener fw = QDEventPumps::getInstance()
                                 ->obtain("notifytest_fw")
                                 .listen("collect",
                                         [&](const QDSD& e)
                                         {
                                             forwarded.push_back(e);
                                             return false;
                                         });
    QDSD forward = request("forward");
    forward["channel"] = "Visible";
    forward["pump"] = "notifytest_fw";
    // Persisted is of type notify, so the filter on alert keeps it from the pump.
    forward["types"] = "alert";
    post(forward);
    QDNotificationsUtil::add("Persisted");
    EXPECT_TRUE(forwarded.empty());
    Answers answers("Alert");
    forward["respond"] = true;
    // The same channel and pump are posted again with a new option. One event arrives for the next
    // alert and not two, so the second request replaces the first.
    post(forward);
    QDNotificationPtr alert = QDNotificationsUtil::add("Alert");
    ASSERT_EQ(forwarded.size(), 1u);
    EXPECT_EQ(forwarded[0]["id"].asUUID(), alert->id());
    EXPECT_EQ(forwarded[0]["summary"].asString().rfind("Notification(Alert) : ", 0), 0u);
    // With respond set, the alert is answered as soon as it is forwarded and is gone from the
    // manager when add() returns.
    EXPECT_EQ(answers.mResponses.size(), 1u);
    EXPECT_FALSE(mN->find(alert->id()));

    forward["forward"] = false;
    post(forward);
    // Forwarding is now off, so this alert must not add to the count.
    QDNotificationsUtil::add("Alert");
    EXPECT_EQ(forwarded.size(), 1u);
}

// The installed definitions hold every notification the sources raise.
TEST_F(NotificationsTest, InstalledDefinitionsHoldEveryRaisedName)
{
    // The check needs the source tree at run time, so it is skipped where the variable does not
    // say where that is.
    const char* root = std::getenv("QD_TEST_SOURCE_DIR");
    if (!root)
    {
        GTEST_SKIP() << "QD_TEST_SOURCE_DIR is not set";
    }
    const std::string definitions = std::string(root) + "/newview/skins/default/xui/en/notifications.xml";
    QDXMLNodePtr doc;
    ASSERT_TRUE(QDXMLNode::parseFile(definitions, doc, nullptr));
    ASSERT_EQ(std::string(doc->getNameText()), "notifications");
    std::set<std::string> defined;
    for (QDXMLNodePtr child = doc->getFirstChild(); child.notNull(); child = child->getNextSibling())
    {
        std::string name;
        // Global strings and form templates are children of the same root and are passed over;
        // just notifications with a name count.
        if (std::string(child->getNameText()) == "notification" && child->getAttributeString("name", name))
        {
            defined.insert(name);
        }
    }
    EXPECT_TRUE(defined.count("MissingAlert"));

    // From here on the manager loads the installed definitions in place of those in the temporary
    // folder. The next test's SetUp() sets the folders again.
    gDirUtilp->initAppDirs("Vantomere", std::string(root) + "/newview");
    gDirUtilp->setSkinFolder("default", "en");
    restart();
    // Names are unique on both sides, so equal sizes mean that no definition was lost while
    // loading.
    EXPECT_EQ(mN->getTemplateNames().size(), defined.size());
    QDNotificationPtr missing_alert = QDNotificationsUtil::add("NoSuchNotification");
    // The quotes belong to the installed message, which has to show the name that was asked for.
    EXPECT_NE(missing_alert->getMessage().find("'NoSuchNotification'"), std::string::npos);
    EXPECT_EQ(missing_alert->getForm()->getElement("OK")["text"].asString(), "OK");
    mN->cancel(missing_alert);

    // The second group is the notification's name. It has to be a string literal right after the
    // bracket, possibly on the next line; names held in variables are not found by this search.
    const std::regex raise(
        R"((QDNotificationsUtil::add|QDNotifications::getInstance\(\)->add)\(\s*"([A-Za-z0-9_]+)\")");
    std::vector<std::string> missing;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
    {
        const std::string p = entry.path().string();
        // Build output and repository data are not sources to check, and tests raise undefined
        // names on purpose, as this one does above.
        if (!entry.is_regular_file() || p.find("/build") != std::string::npos ||
            p.find("/.git") != std::string::npos ||
            (entry.path().extension() != ".cpp" && entry.path().extension() != ".h") ||
            p.find("/tests/") != std::string::npos)
        {
            continue;
        }
        std::ifstream in(p);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        for (std::sregex_iterator it(text.begin(), text.end(), raise), end; it != end; ++it)
        {
            if (!defined.count((*it)[2].str()))
            {
                missing.push_back((*it)[2].str() + " in " + p);
            }
        }
    }
    // All misses are collected, but the message shows the first one with its file.
    EXPECT_TRUE(missing.empty()) << (missing.empty() ? std::string() : missing.front());
}
} // namespace
