/*
 * Checks what QDUrlAction sends out when a link is clicked or chosen from a menu. The fixture
 * installs two callbacks that append to vectors, so most tests run several actions and then
 * compare the whole list of commands, including which calls sent nothing. The clipboard test goes
 * another way, through a window installed in QDUI. Callbacks and window are global state, so they
 * are taken out again before the objects behind them die.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "qdtemphome.h"
#include "qdui.h"
#include "qduifixture.h"
#include "qdurlaction.h"
#include "qdwindowheadless.h"

namespace
{
const std::string ID = "12345678-1234-1234-1234-123456789abc";

// Keeps the last copied text in a member, so a test can read back what went through QDUI to the
// window.
class CopyWindow : public QDWindowHeadless
{
public:
    CopyWindow() : QDWindowHeadless(nullptr, "t", "t", 0, 0, 100, 100, 0, false, false, false, false, false)
    {
    }
    bool copyTextToClipboard(const QDWString& src) override
    {
        mText = src;
        return true;
    }
    QDWString mText;
};

// Records what the URL actions hand to the application.
class QDUrlActionTest : public qdtest::TempHomeTest
{
protected:
    void SetUp() override
    {
        // Both lambdas capture this, so TearDown has to clear them before the fixture is
        // destroyed.
        QDUrlAction::setExecuteVNURLCallback(
            [this](const std::string& url, bool trusted)
            {
                // The flag is folded into the string, so one comparison covers url, order and
                // trust: a trusted call for "u" is stored as "u trusted".
                mExecuted.push_back(url + (trusted ? " trusted" : ""));
                return mHandle;
            });
        QDUrlAction::setOpenURLCallback([this](const std::string& url) { mOpened.push_back(url); });
    }
    void TearDown() override
    {
        QDUrlAction::setExecuteVNURLCallback(nullptr);
        QDUrlAction::setOpenURLCallback(nullptr);
    }

    std::vector<std::string> mExecuted;
    std::vector<std::string> mOpened;
    // The answer of the execute callback: true claims the link, false lets clickAction go on to
    // the open callback.
    bool mHandle = true;
};
} // namespace

TEST_F(QDUrlActionTest, ClicksTryTheApplicationFirst)
{
    QDUrlAction::clickAction("vantomere:///app/chat/1/x", false);
    EXPECT_EQ(mExecuted, (std::vector<std::string>{"vantomere:///app/chat/1/x"}));
    EXPECT_TRUE(mOpened.empty());

    mHandle = false;
    QDUrlAction::clickAction("http://example.com", true);
    EXPECT_EQ(mOpened, (std::vector<std::string>{"http://example.com"}));

    // Without the execute callback nothing happens, even with an open callback.
    QDUrlAction::setExecuteVNURLCallback(nullptr);
    QDUrlAction::clickAction("http://example.com", true);
    EXPECT_EQ(mOpened.size(), 1u);
    EXPECT_FALSE(QDUrlAction::executeVNURL("x", true));
}

TEST_F(QDUrlActionTest, CommandsBuiltFromLinks)
{
    const std::string agent = "vantomere:///app/agent/" + ID;
    EXPECT_EQ(QDUrlAction::getUserID(agent + "/about"), ID);
    // One more path segment after the verb makes getUserID give up, while getObjectId still finds
    // the id.
    EXPECT_EQ(QDUrlAction::getUserID(agent + "/about/more"), "");
    EXPECT_EQ(QDUrlAction::getObjectId(agent + "/about/more"), ID);
    EXPECT_EQ(QDUrlAction::getObjectId("vantomere:///app"), "");

    // Eleven calls follow but eight commands are expected: the two agent links with a malformed id
    // and the plain web address send nothing.
    QDUrlAction::showProfile(agent + "/inspect");
    QDUrlAction::showProfile("vantomere:///app/group/" + ID + "/im");
    QDUrlAction::showProfile("vantomere:///app/agent/not-an-id/im");
    QDUrlAction::sendIM(agent + "/about");
    QDUrlAction::addFriend(agent + "/about");
    QDUrlAction::removeFriend(agent + "/about");
    QDUrlAction::reportAbuse(agent + "/about");
    QDUrlAction::sendIM("vantomere:///app/agent/bad/about");
    // The region link yields just its region name, Home, whereas the map address below keeps
    // Home/1/2/3.
    QDUrlAction::teleportToLocation("vantomere:///app/region/Home/1/2/3");
    QDUrlAction::showLocationOnMap("https://maps.vantomere.com/vantomere/Home/1/2/3");
    // A web address has no location to go to.
    QDUrlAction::teleportToLocation("http://example.com/");
    EXPECT_EQ(mExecuted, (std::vector<std::string>{
                             agent + "/about trusted",
                             "vantomere:///app/group/" + ID + "/about trusted",
                             agent + "/im trusted",
                             agent + "/requestfriend trusted",
                             agent + "/removefriend trusted",
                             agent + "/reportAbuse trusted",
                             "vantomere:///app/teleport/Home trusted",
                             "vantomere:///app/worldmap/Home/1/2/3 trusted",
                         }));
}

TEST_F(QDUrlActionTest, BlockingEscapesTheObjectName)
{
    // The name holds encoded slashes. It is decoded for display, but must be encoded again in the
    // command, or "My Box/../mute" would split into several path segments.
    const std::string object = "vantomere:///app/objectim/" + ID + "/?name=My%20Box%2F..%2Fmute&owner=x";
    EXPECT_EQ(QDUrlAction::getObjectName(object), "My Box/../mute");
    EXPECT_EQ(QDUrlAction::getObjectName("vantomere:///app/objectim/" + ID), "");
    QDUrlAction::blockObject(object);
    QDUrlAction::unblockObject(object);
    QDUrlAction::blockObject("vantomere:///app/objectim/bad/?name=x");
    EXPECT_EQ(mExecuted, (std::vector<std::string>{
                             "vantomere:///app/agent/" + ID + "/block/My%20Box%2F..%2Fmute trusted",
                             "vantomere:///app/agent/" + ID + "/unblock/My%20Box%2F..%2Fmute trusted",
                         }));
}

TEST_F(QDUrlActionTest, CopiesThroughTheWindow)
{
    qdtest::UIRoot::ensure();
    CopyWindow window;
    // The window lives on the stack, so QDUI must let go of it before the test returns.
    QDUI::getInstance()->setWindow(&window);
    QDUrlAction::copyURLToClipboard("http://example.com/\xC3\xA9");
    EXPECT_EQ(wstring_to_utf8str(window.mText), "http://example.com/\xC3\xA9");
    // The label of a web link leaves out the path, so scheme and host are what gets copied.
    QDUrlAction::copyLabelToClipboard("http://example.com/path");
    EXPECT_EQ(wstring_to_utf8str(window.mText), "http://example.com");
    // No link: the clipboard keeps what it had.
    QDUrlAction::copyLabelToClipboard("no link here");
    EXPECT_EQ(wstring_to_utf8str(window.mText), "http://example.com");
    QDUI::getInstance()->setWindow(nullptr);
}
