/*
 * Checks how URL paths map to a tree of handler nodes and how the nodes answer HTTP verbs. addNode
 * splits a path at slashes and takes ownership of the node. traverse walks the segments, returns
 * the node reached or null, and leaves the wildcard value or the unmatched remainder under
 * "request" in the caller's context. A verb is then called on a node with a response object, whose
 * code and message show the outcome. The registrar test relies on namespace-scope objects that
 * register their paths during static initialisation.
 */
#include "qdhttpnode.h"

#include "qderrorcontrol.h"
#include "qdlogcapture.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace
{

// A wildcard node that accepts every segment but "Bad".
class AcceptingWildcard : public QDHTTPNode
{
public:
    // Returning false makes traverse stop here and put the segment into the remainder, as
    // "/message/Bad/sub" shows.
    bool validate(const std::string& segment, QDSD&) const override { return segment != "Bad"; }
};

// Counts live instances, so a node the tree drops can be seen to be freed.
class CountedNode : public QDHTTPNode
{
public:
    CountedNode() { ++sLive; }
    // The base destructor is virtual, as override requires, so a delete through a QDHTTPNode
    // pointer still lowers the count.
    ~CountedNode() override { --sLive; }
    static int sLive;
};
int CountedNode::sLive = 0;

// Overrides only the simple form of POST. The inherited post() calls it and answers 200 when it
// returns, while the other verbs keep their default answer.
class PostingNode : public QDHTTPNode
{
public:
    QDSD simplePost(const QDSD& input) const override { return input; }
};

// Throws an exception type that get() does not turn into a status, so it has to reach the caller.
class FailingNode : public QDHTTPNode
{
public:
    QDSD simpleGet() const override { throw std::runtime_error("boom"); }
};

// Turns an array value into a vector of strings, so a remainder can be compared in one step, order
// included.
std::vector<std::string> asStrings(const QDSD& array)
{
    std::vector<std::string> out;
    for (std::size_t i = 0; i < array.size(); ++i)
    {
        out.push_back(array.get(static_cast<int>(i)).asString());
    }
    return out;
}

// Holds a tree in which /message has both a wildcard child and a child named X, so that their
// precedence can be tested. The raw pointers only borrow: after addNode the nodes belong to mRoot
// and are destroyed with it.
class QDHTTPNodeTreeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mWildcard = new AcceptingWildcard;
        mX = new QDHTTPNode;
        mB = new QDHTTPNode;
        mRoot.addNode("/message/<message-name>", mWildcard);
        mRoot.addNode("/message/X", mX);
        mRoot.addNode("/a/b", mB);
        // This path runs through the wildcard, so mWildcard has to be added first. Otherwise
        // addNode would fill that place with a plain node, which accepts no segment, and would
        // then refuse mWildcard as a duplicate.
        mSub = new QDHTTPNode;
        mRoot.addNode("/message/<message-name>/sub", mSub);
    }

    QDHTTPNode mRoot;
    QDHTTPNode* mWildcard = nullptr;
    QDHTTPNode* mX = nullptr;
    QDHTTPNode* mB = nullptr;
    QDHTTPNode* mSub = nullptr;
};

TEST_F(QDHTTPNodeTreeTest, TraversesByPath)
{
    struct Case
    {
        const char* path;
        const QDHTTPNode* expected;
        const char* wildcard; // null: the wildcard map stays undefined
        std::vector<std::string> remainder;
    };
    // Empty segments are skipped, so doubled, leading and trailing slashes make no difference, and
    // a path of slashes alone reaches the root. A named child wins over the wildcard. On a miss
    // the remainder starts at the segment that failed: "/message/X/extra" matches message and X,
    // then leaves {"extra"}.
    const Case cases[] = {
        {"/message/X", mX, nullptr, {}},
        {"//message///X", mX, nullptr, {}},
        {"/message/X/", mX, nullptr, {}},
        {"/message/Y", mWildcard, "Y", {}},
        {"/message/Y/sub", mSub, "Y", {}},
        {"/message/Bad/sub", nullptr, nullptr, {"Bad", "sub"}},
        {"/message/X/extra", nullptr, nullptr, {"extra"}},
        {"/message/Bad", nullptr, nullptr, {"Bad"}},
        {"/nothing/here", nullptr, nullptr, {"nothing", "here"}},
        {"", &mRoot, nullptr, {}},
        {"/", &mRoot, nullptr, {}},
        {"//", &mRoot, nullptr, {}},
        {"a//b", mB, nullptr, {}},
        {"/a/b/", mB, nullptr, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path);
        QDSD context;
        EXPECT_EQ(mRoot.traverse(c.path, context), c.expected);
        // Read through a const view, because subscripts on a non-const value can create the
        // entries they name, and the checks below need to see just what traverse wrote.
        const QDSD& request = std::as_const(context)["request"];
        if (c.wildcard)
        {
            EXPECT_EQ(request["wildcard"]["message-name"].asString(), c.wildcard);
        }
        else
        {
            EXPECT_TRUE(request["wildcard"].isUndefined());
        }
        // An empty list in the table means that no remainder was written at all, not that an empty
        // array was.
        if (c.remainder.empty())
        {
            EXPECT_TRUE(request["remainder"].isUndefined());
        }
        else
        {
            EXPECT_EQ(asStrings(request["remainder"]), c.remainder);
        }
    }
}

TEST_F(QDHTTPNodeTreeTest, TraverseLogsEachSegment)
{
    const QDError::ELevel saved = QDError::getDefaultLevel();
    // The segment messages are logged at debug level, so the default level is lowered for the
    // walk. It is put back before the checks, so that later tests do not inherit it.
    QDError::setDefaultLevel(QDError::LEVEL_DEBUG);
    qdtest::LogCapture log;
    QDSD context;
    mRoot.traverse("/message/X/extra/more", context);
    QDError::setDefaultLevel(saved);
    // The walk ends at the first miss, so "more" gets no message of its own but still lands in the
    // remainder after "extra".
    const std::vector<std::string> expected = {
        "QDHTTPNode::traverse: Found 'message'",
        "QDHTTPNode::traverse: Found 'X'",
        "QDHTTPNode::traverse: Couldn't find 'extra'",
    };
    EXPECT_EQ(log.messages(), expected);
    EXPECT_EQ(asStrings(std::as_const(context)["request"]["remainder"]),
              (std::vector<std::string>{"extra", "more"}));
}

TEST(QDHTTPNodeTest, WildcardWithoutValidateIsNeverReached)
{
    QDHTTPNode root;
    root.addNode("/w/*any", new QDHTTPNode);
    root.addNode("/w/*any/below", new QDHTTPNode);
    // A plain node's validate() rejects every segment tried here, even the literal "*any". Nodes
    // below the wildcard are cut off with it.
    for (const char* path : {"/w/*any", "/w/z", "/w/*any/below", "/w/z/below"})
    {
        SCOPED_TRACE(path);
        QDSD context;
        EXPECT_EQ(root.traverse(path, context), nullptr);
    }
}

TEST_F(QDHTTPNodeTreeTest, AddingAnExistingPathChangesNothing)
{
    // Each of these places is taken: "" and "/" mean the root itself, "a//b/" reduces to /a/b, and
    // "*other" meets <message-name> because a parent has one wildcard place, whatever the name in
    // it.
    for (const char* path : {"/a/b", "a//b/", "", "/", "/message/<message-name>", "/message/*other"})
    {
        SCOPED_TRACE(path);
        qdtest::LogCapture log;
        mRoot.addNode(path, new CountedNode);
        // The refused node was already handed over, so addNode itself has to delete it. A count of
        // one here would be a leak.
        EXPECT_EQ(CountedNode::sLive, 0);
        EXPECT_TRUE(log.contains(QDError::LEVEL_WARN,
                                 std::string("QDHTTPNode::addNode: already a node that handles ") + path));
    }
    QDSD context;
    EXPECT_EQ(mRoot.traverse("/a/b", context), mB);
    EXPECT_EQ(mRoot.traverse("/message/Z", context), mWildcard);
}

TEST(QDHTTPNodeTest, AddingDeepPathCreatesPlainIntermediateNodes)
{
    QDHTTPNode root;
    QDHTTPNode* c = new QDHTTPNode;
    root.addNode("/a/b/c", c);
    QDSD context;
    // Adding /a/b/c to an empty root also creates /a and /a/b, and traverse returns these filler
    // nodes like any others.
    const QDHTTPNode* a = root.traverse("/a", context);
    const QDHTTPNode* b = root.traverse("/a/b", context);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_NE(b, c);
    EXPECT_EQ(root.traverse("/a/b/c", context), c);

    QDHTTPNode* d = new QDHTTPNode;
    // /a exists by now, so only d is added below it, and the branch that leads to c has to
    // survive.
    root.addNode("/a/d", d);
    EXPECT_EQ(root.traverse("/a/d", context), d);
    EXPECT_EQ(root.traverse("/a/b/c", context), c);
}

TEST(QDHTTPNodeTest, DestroyingATreeDestroysItsNodes)
{
    {
        // The inner scope ends the root's life before the count is read again. The node for /a is
        // a plain one made by the tree, so three instances are counted and not four.
        QDHTTPNode root;
        root.addNode("/a/<key>", new CountedNode);
        root.addNode("/a/n", new CountedNode);
        root.addNode("/a/n/deeper", new CountedNode);
        EXPECT_EQ(CountedNode::sLive, 3);
    }
    EXPECT_EQ(CountedNode::sLive, 0);
}

TEST(QDHTTPNodeTest, DefaultVerbsAnswerMethodNotAllowed)
{
    const QDHTTPNode node;
    const QDSD context = QDSD::emptyMap();
    auto check = [](const QDPointer<QDSimpleResponse>& response)
    {
        EXPECT_EQ(response->getCode(), 405);
        EXPECT_EQ(response->getMessage(), "Method Not Allowed");
    };
    auto response = QDSimpleResponse::create();
    node.get(response, context);
    check(response);
    // Each verb gets a new response. With the old one, a leftover 405 would let a verb that does
    // nothing pass.
    response = QDSimpleResponse::create();
    node.put(response, context, QDSD(1));
    check(response);
    response = QDSimpleResponse::create();
    node.post(response, context, QDSD(1));
    check(response);
    response = QDSimpleResponse::create();
    node.del(response, context);
    check(response);
}

TEST(QDHTTPNodeTest, SimpleHandlerAnswersThroughResult)
{
    const PostingNode node;
    auto response = QDSimpleResponse::create();
    node.post(response, QDSD::emptyMap(), QDSD("body"));
    EXPECT_EQ(response->getCode(), 200);
    EXPECT_EQ(response->getMessage(), "OK");

    response = QDSimpleResponse::create();
    node.get(response, QDSD::emptyMap());
    EXPECT_EQ(response->getCode(), 405);
}

TEST(QDHTTPNodeTest, OtherExceptionsPassThrough)
{
    const FailingNode node;
    auto response = QDSimpleResponse::create();
    EXPECT_THROW(node.get(response, QDSD::emptyMap()), std::runtime_error);
    // A new response starts with code 0, so this shows that get() set no status before the
    // exception left it.
    EXPECT_EQ(response->getCode(), 0);
}

TEST(QDHTTPNodeTest, OptionsNeedsHostHeader)
{
    const QDHTTPNode node;
    auto response = QDSimpleResponse::create();
    // The documentation URL is built from the Host header. Without it the answer is 400 and the
    // URL header is left out.
    node.options(response, QDSD::emptyMap());
    EXPECT_EQ(response->getCode(), 400);
    EXPECT_EQ(response->getMessage(), "Bad Request -- need Host header");
    EXPECT_FALSE(response->getHeaders().has("X-Documentation-URL"));

    QDSD context;
    context["request"]["headers"]["host"] = "example.org:12043";
    context["request"]["path"] = "/message/X";
    response = QDSimpleResponse::create();
    node.options(response, context);
    EXPECT_EQ(response->getCode(), 200);
    EXPECT_EQ(response->getMessage(), "OK");
    EXPECT_EQ(response->getHeaders()["X-Documentation-URL"].asString(),
              "http://example.org:12043/web/server/api/message/X");
}

TEST(QDSimpleResponseTest, RecordsStatus)
{
    auto response = QDSimpleResponse::create();
    EXPECT_EQ(response->getCode(), 0);
    EXPECT_EQ(response->getMessage(), "");

    response->result(QDSD("anything"));
    EXPECT_EQ(response->getCode(), 200);
    EXPECT_EQ(response->getMessage(), "OK");
    // This overload is given no text, so the message becomes the fixed "(QDSD)", while the string
    // overload below keeps its string. One response is reused throughout, and each call replaces
    // the status left by the one before.
    response->extendedResult(500, QDSD(1), QDSD(2));
    EXPECT_EQ(response->getCode(), 500);
    EXPECT_EQ(response->getMessage(), "(QDSD)");
    response->extendedResult(302, std::string("Found"), QDSD());
    EXPECT_EQ(response->getMessage(), "Found");
    response->statusUnknownError(599);
    EXPECT_EQ(response->getCode(), 599);
    EXPECT_EQ(response->getMessage(), "Unknown Error");
    response->notFound();
    EXPECT_EQ(response->getMessage(), "Not Found");
    response->notFound("gone");
    EXPECT_EQ(response->getCode(), 404);
    EXPECT_EQ(response->getMessage(), "gone");

    response->addHeader("X-A", "1");
    // A second value under the same name replaces the first; the two are not joined.
    response->addHeader("X-A", "2");
    EXPECT_EQ(response->getHeaders()["X-A"].asString(), "2");
}

TEST(QDHTTPNodeTest, DefaultDescription)
{
    const QDHTTPNode node;
    QDHTTPNode::Description description;
    node.describe(description);
    // A node without its own describe() still yields a placeholder text. Its protocol handler is
    // null, so a caller has to test for that.
    EXPECT_EQ(description.getInfo()["description"].asString(), "unknown service (missing describe() method)");
    EXPECT_EQ(node.getContentType(), 0);
    EXPECT_EQ(node.getProtocolHandler(), nullptr);
}

// Adds nothing to the base. Its distinct type lets dynamic_cast tell which registration produced a
// node.
class RegisteredNamed : public QDHTTPNode
{
};

class Replacement : public QDHTTPNode
{
};

const QDHTTPRegistration<RegisteredNamed> gRegisterNamed("/registrartest/Named");
const QDHTTPRegistration<AcceptingWildcard> gRegisterWildcard("/registrartest/<item-name>");
// Objects at namespace scope in one source file are built from top to bottom, so
// gRegisterReplacement registers this path second and wins.
const QDHTTPRegistration<RegisteredNamed> gRegisterReplaced("/registrartest/Replaced");
const QDHTTPRegistration<Replacement> gRegisterReplacement("/registrartest/Replaced");

TEST(QDHTTPRegistrarTest, BuildsTreeFromRegistrations)
{
    QDHTTPNode root;
    const QDError::ELevel saved = QDError::getDefaultLevel();
    QDError::setDefaultLevel(QDError::LEVEL_DEBUG);
    qdtest::LogCapture log;
    QDHTTPRegistrar::buildAllServices(root);
    QDError::setDefaultLevel(saved);

    // Paths are added in byte order, so the wildcard comes before its
    // named siblings whatever the order of registration.
    std::vector<std::string> added;
    for (const std::string& message : log.messages())
    {
        // Other registrations in the same program would be logged too, so only paths below
        // /registrartest/ are kept. rfind with position 0 matches at the start of the message and
        // nowhere else.
        const std::string prefix = "QDHTTPRegistrar::buildAllServices adding node for path /registrartest/";
        if (message.rfind(prefix, 0) == 0)
        {
            added.push_back(message.substr(prefix.size()));
        }
    }
    // '<' is 0x3C and 'N' is 0x4E, which puts the wildcard first. "Replaced" appears once although
    // it was registered twice.
    EXPECT_EQ(added, (std::vector<std::string>{"<item-name>", "Named", "Replaced"}));
    EXPECT_TRUE(log.contains("AppInit"));
    // addNode warns about a duplicate path, so its silence shows that the earlier "Replaced" entry
    // never reached the tree.
    EXPECT_EQ(log.count("QDHTTPNode::addNode"), 0u);

    QDSD context;
    EXPECT_NE(dynamic_cast<const RegisteredNamed*>(root.traverse("/registrartest/Named", context)), nullptr);
    // This has to be checked before the next lookup, which stores "Other" in the same context.
    EXPECT_TRUE(std::as_const(context)["request"]["wildcard"].isUndefined());

    EXPECT_NE(dynamic_cast<const AcceptingWildcard*>(root.traverse("/registrartest/Other", context)),
              nullptr);
    EXPECT_EQ(context["request"]["wildcard"]["item-name"].asString(), "Other");

    // A later registration under the same path replaces the earlier one.
    EXPECT_NE(dynamic_cast<const Replacement*>(root.traverse("/registrartest/Replaced", context)), nullptr);
}

TEST(XmlEscapeStringTest, EscapesTheFiveCharacters)
{
    // Text that is already escaped is escaped again: the ampersand of "&amp;" is replaced like any
    // other. Control characters and the bytes of UTF-8 sequences pass through unchanged.
    const std::pair<std::string, std::string> cases[] = {
        {"a<b", "a&lt;b"},
        {"a&b", "a&amp;b"},
        {"\"x\" 'y' <z>", "&quot;x&quot; &apos;y&apos; &lt;z&gt;"},
        {"&amp;", "&amp;amp;"},
        {"plain text\n\t\x01\xc3\xa9", "plain text\n\t\x01\xc3\xa9"},
        {"", ""},
    };
    for (const auto& [in, out] : cases)
    {
        EXPECT_EQ(xml_escape_string(in), out) << in;
    }
}

} // namespace
