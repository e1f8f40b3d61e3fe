/*
 * Routes HTTP requests through a tree of nodes, one level per path segment. addNode() grows the
 * tree, and traverse() walks it with getChild() until a segment has no match, then asks the node
 * it reached whether it handles the rest. Captured wildcards and unmatched segments travel in the
 * request context. The verb methods answer through a Response and by default call their simple
 * counterparts. QDHTTPRegistrar collects factories by path first and later attaches a node from
 * each to a root.
 */
#include "qdhttpnode.h"

#include "qdexception.h"
#include "qdhttpconstants.h"
#include "qdsdserialize.h"

#include <boost/tokenizer.hpp>

#include <utility>
#include <vector>

const std::string CONTEXT_REQUEST("request");
const std::string CONTEXT_WILDCARD("wildcard");
const std::string CONTEXT_HEADERS("headers");
const std::string CONTEXT_PATH("path");

namespace
{

const std::string CONTEXT_REMAINDER("remainder");

// Tells a verb method that the node did not override the matching simple method. It is caught
// there and turned into a 405.
class NotImplemented : public QDException
{
public:
    NotImplemented() : QDException("QDHTTPNode::NotImplemented") {}
};

// char_separator drops empty tokens, so "/a//b/" gives "a" and "b", and "/" gives nothing. No
// segment is empty, which lets addNode() read segment[0] unchecked.
std::vector<std::string> splitPath(const std::string& path)
{
    using tokenizer = boost::tokenizer<boost::char_separator<char>>;
    const boost::char_separator<char> separator("/");
    const tokenizer tokens(path, separator);
    return std::vector<std::string>(tokens.begin(), tokens.end());
}

std::map<std::string, QDHTTPRegistrar::NodeFactory*>& factoryMap()
{
    // Built on first use, so factories can register from static constructors in other files
    // whatever order those run in.
    static std::map<std::string, QDHTTPRegistrar::NodeFactory*> factories;
    return factories;
}

} // namespace

QDHTTPNode::Response::~Response() = default;

void QDHTTPNode::Response::statusUnknownError(int code)
{
    status(code, "Unknown Error");
}

void QDHTTPNode::Response::notFound(const std::string& message)
{
    status(404, message);
}

void QDHTTPNode::Response::notFound()
{
    status(404, "Not Found");
}

void QDHTTPNode::Response::methodNotAllowed()
{
    status(405, "Method Not Allowed");
}

// A second value for the same name replaces the first.
void QDHTTPNode::Response::addHeader(const std::string& name, const std::string& value)
{
    mHeaders[name] = value;
}

void QDHTTPNode::Description::source(const char* file, int line)
{
    mInfo["__file__"] = std::string(file ? file : "");
    mInfo["__line__"] = line;
}

QDHTTPNode::QDHTTPNode() = default;

QDHTTPNode::~QDHTTPNode() = default;

QDSD QDHTTPNode::simpleGet() const
{
    QD_THROW(NotImplemented());
}

QDSD QDHTTPNode::simplePut(const QDSD&) const
{
    QD_THROW(NotImplemented());
}

QDSD QDHTTPNode::simplePost(const QDSD&) const
{
    QD_THROW(NotImplemented());
}

QDSD QDHTTPNode::simpleDel(const QDSD&) const
{
    QD_THROW(NotImplemented());
}

void QDHTTPNode::get(ResponsePtr response, const QDSD&) const
{
    try
    {
        // The result is sent only after simpleGet() returns, so a node without one sends 405
        // alone. Other exceptions pass on to the caller.
        response->result(simpleGet());
    }
    catch (const NotImplemented&)
    {
        response->methodNotAllowed();
    }
}

void QDHTTPNode::put(ResponsePtr response, const QDSD&, const QDSD& input) const
{
    try
    {
        response->result(simplePut(input));
    }
    catch (const NotImplemented&)
    {
        response->methodNotAllowed();
    }
}

void QDHTTPNode::post(ResponsePtr response, const QDSD&, const QDSD& input) const
{
    try
    {
        response->result(simplePost(input));
    }
    catch (const NotImplemented&)
    {
        response->methodNotAllowed();
    }
}

void QDHTTPNode::del(ResponsePtr response, const QDSD& context) const
{
    try
    {
        // A delete has no input body, so the context is passed instead.
        response->result(simpleDel(context));
    }
    catch (const NotImplemented&)
    {
        response->methodNotAllowed();
    }
}

void QDHTTPNode::options(ResponsePtr response, const QDSD& context) const
{
    QD_LOG_DEBUG("QDHTTPNode") << "context: " << QDSDOStreamer<QDSDNotationFormatter>(context);

    const std::string host = context[CONTEXT_REQUEST][CONTEXT_HEADERS][HTTP_IN_HEADER_HOST].asString();
    if (host.empty())
    {
        response->status(400, "Bad Request -- need Host header");
        return;
    }
    response->addHeader("X-Documentation-URL", "http://" + host + "/web/server/api" +
                                                   context[CONTEXT_REQUEST][CONTEXT_PATH].asString());
    response->status(200, "OK");
}

// A named child wins over the wildcard, which is tried only when no name matches and must accept
// the segment. With a wildcard added as "<id>", the segment "42" is stored in the context under
// "id".
const QDHTTPNode* QDHTTPNode::getChild(const std::string& segment, QDSD& context) const
{
    const auto it = mNamedChildren.find(segment);
    if (it != mNamedChildren.end())
    {
        return it->second.get();
    }
    if (mWildcardChild && mWildcardChild->validate(segment, context))
    {
        context[CONTEXT_REQUEST][CONTEXT_WILDCARD][mWildcardKey] = segment;
        return mWildcardChild.get();
    }
    return nullptr;
}

// Accepts only a fully matched path. A node that serves deeper paths itself must override this.
bool QDHTTPNode::handles(const QDSD& remainder, QDSD&) const
{
    return remainder.size() == 0;
}

// A node attached as a wildcard must override this to be reached. The plain nodes addNode()
// creates for middle segments do not, so add a real node for "/a/<id>" before "/a/<id>/b".
bool QDHTTPNode::validate(const std::string&, QDSD&) const
{
    return false;
}

void QDHTTPNode::addNode(const std::string& path, QDHTTPNode* nodeToAdd)
{
    // Ownership is taken at once, so the node is deleted on the early returns too.
    std::unique_ptr<QDHTTPNode> owned(nodeToAdd);
    const std::vector<std::string> segments = splitPath(path);

    QDHTTPNode* current = this;
    std::size_t index = 0;
    // Follows the part of the path that already exists. A segment starting with '*' matches
    // whatever wildcard is there, while "<id>" must equal the stored name.
    for (; index < segments.size(); ++index)
    {
        const std::string& segment = segments[index];
        const auto it = current->mNamedChildren.find(segment);
        if (it != current->mNamedChildren.end())
        {
            current = it->second.get();
        }
        else if (current->mWildcardChild && (segment[0] == '*' || segment == current->mWildcardName))
        {
            current = current->mWildcardChild.get();
        }
        else
        {
            break;
        }
    }

    // An existing node is kept, even a plain one made for a longer path. An empty path also ends
    // here, as it means this node itself.
    if (index == segments.size())
    {
        QD_LOG_WARN() << "QDHTTPNode::addNode: already a node that handles " << path;
        return;
    }
    if (!owned)
    {
        QD_LOG_WARN() << "QDHTTPNode::addNode: no node given for " << path;
        return;
    }

    // Creates what is left. If only "a" exists, "/a/b/c" gets a plain node for "b" and the given
    // node for "c".
    for (; index < segments.size(); ++index)
    {
        const std::string& segment = segments[index];
        std::unique_ptr<QDHTTPNode> child =
            (index + 1 == segments.size()) ? std::move(owned) : std::make_unique<QDHTTPNode>();
        // Taken before child is moved into the tree, which leaves child empty.
        QDHTTPNode* attached = child.get();
        if (segment[0] == '*')
        {
            current->mWildcardChild = std::move(child);
            if (current->mWildcardName.empty())
            {
                current->mWildcardName = segment;
            }
        }
        else if (segment[0] == '<')
        {
            current->mWildcardChild = std::move(child);
            current->mWildcardName = segment;
            if (current->mWildcardKey.empty())
            {
                // Strips the brackets: "<id>" has four characters, so two are taken from index 1,
                // giving "id".
                current->mWildcardKey =
                    segment.size() >= 2 ? segment.substr(1, segment.size() - 2) : std::string();
            }
        }
        else
        {
            current->mNamedChildren[segment] = std::move(child);
        }
        current = attached;
    }
}

int QDHTTPNode::getContentType() const
{
    return 0;
}

void QDHTTPNode::describe(Description& description) const
{
    description.shortInfo("unknown service (missing describe() method)");
}

const QDChainIOFactory* QDHTTPNode::getProtocolHandler() const
{
    return nullptr;
}

// For "/a/b/c" with only "a" in the tree, the walk stops at "a" with "b" and "c" as remainder. The
// result is null unless that node's handles() accepts them.
const QDHTTPNode* QDHTTPNode::traverse(const std::string& path, QDSD& context) const
{
    const std::vector<std::string> segments = splitPath(path);

    const QDHTTPNode* current = this;
    std::size_t index = 0;
    for (; index < segments.size(); ++index)
    {
        const std::string& segment = segments[index];
        const QDHTTPNode* child = current->getChild(segment, context);
        if (!child)
        {
            QD_LOG_DEBUG() << "QDHTTPNode::traverse: Couldn't find '" << segment << "'";
            break;
        }
        QD_LOG_DEBUG() << "QDHTTPNode::traverse: Found '" << segment << "'";
        current = child;
    }

    for (; index < segments.size(); ++index)
    {
        // Appends to what the context already holds, so each request needs a fresh one.
        context[CONTEXT_REQUEST][CONTEXT_REMAINDER].append(QDSD(segments[index]));
    }

    // The const view selects the const lookup, which cannot add a remainder entry to the context.
    const QDSD remainder = std::as_const(context)[CONTEXT_REQUEST][CONTEXT_REMAINDER];
    if (current->handles(remainder, context))
    {
        return current;
    }
    return nullptr;
}

QDSimpleResponse::~QDSimpleResponse() = default;

QDPointer<QDSimpleResponse> QDSimpleResponse::create()
{
    return QDPointer<QDSimpleResponse>(new QDSimpleResponse);
}

// Only the code and message are kept; the content is dropped.
void QDSimpleResponse::result(const QDSD&)
{
    status(200, "OK");
}

void QDSimpleResponse::extendedResult(int code, const std::string& message, const QDSD&)
{
    status(code, message);
}

void QDSimpleResponse::extendedResult(int code, const QDSD&, const QDSD&)
{
    status(code, "(QDSD)");
}

void QDSimpleResponse::status(int code, const std::string& message)
{
    mCode = code;
    mMessage = message;
}

QDHTTPRegistrar::NodeFactory::~NodeFactory() = default;

// Only the address is stored, so the factory must outlive the call to buildAllServices().
// Registering a path again replaces its earlier factory.
void QDHTTPRegistrar::registerFactory(const std::string& path, NodeFactory& factory)
{
    factoryMap()[path] = &factory;
}

void QDHTTPRegistrar::buildAllServices(QDHTTPNode& root)
{
    // The map's sorted order puts "/a" before "/a/b", so a parent gets its real node first. The
    // other way round, addNode() would find a plain node at "/a" and refuse the real one.
    for (const auto& [path, factory] : factoryMap())
    {
        QD_LOG_DEBUG("AppInit") << "QDHTTPRegistrar::buildAllServices adding node for path " << path;
        root.addNode(path, factory->build());
    }
}

std::string xml_escape_string(const std::string& text)
{
    std::string escaped;
    escaped.reserve(text.size());
    // One pass over the source, so the ampersands it adds are not escaped again. Text that is
    // already escaped does get escaped twice.
    for (const char c : text)
    {
        switch (c)
        {
        case '"':
            escaped += "&quot;";
            break;
        case '&':
            escaped += "&amp;";
            break;
        case '\'':
            escaped += "&apos;";
            break;
        case '<':
            escaped += "&lt;";
            break;
        case '>':
            escaped += "&gt;";
            break;
        default:
            escaped += c;
            break;
        }
    }
    return escaped;
}
