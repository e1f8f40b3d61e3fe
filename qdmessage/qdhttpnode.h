#ifndef QD_QDHTTPNODE_H
#define QD_QDHTTPNODE_H

#include "qderror.h"
#include "qdpointer.h"
#include "qdrefcount.h"
#include "qdsd.h"

#include <map>
#include <memory>
#include <string>

class QDChainIOFactory;

// Keys of the per-request context map.
extern const std::string CONTEXT_REQUEST;
extern const std::string CONTEXT_WILDCARD;
extern const std::string CONTEXT_HEADERS;
extern const std::string CONTEXT_PATH;

// A node of a tree of handlers addressed by slash-separated paths. A request
// walks the tree one segment at a time; a segment matches a named child, or
// the single wildcard child when that child's validate accepts it.
class QDHTTPNode
{
    QD_LOG_CLASS(QDHTTPNode);

public:
    // Reply object through which a verb answers.
    class Response : public QDRefCount
    {
    public:
        virtual void result(const QDSD& value) = 0;
        virtual void extendedResult(int code, const std::string& message, const QDSD& value) = 0;
        virtual void extendedResult(int code, const QDSD& result, const QDSD& headers) = 0;
        virtual void status(int code, const std::string& message) = 0;

        virtual void statusUnknownError(int code);
        virtual void notFound(const std::string& message);
        virtual void notFound();
        virtual void methodNotAllowed();
        virtual void addHeader(const std::string& name, const std::string& value);

        const QDSD& getHeaders() const { return mHeaders; }

    protected:
        ~Response() override;

        QDSD mHeaders = QDSD::emptyMap();
    };

    using ResponsePtr = QDPointer<Response>;

    // What a node tells about itself.
    class Description
    {
    public:
        void shortInfo(const std::string& text) { mInfo["description"] = text; }
        void getAPI() { mInfo["api"].append(QDSD("GET")); }
        void putAPI() { mInfo["api"].append(QDSD("PUT")); }
        void postAPI() { mInfo["api"].append(QDSD("POST")); }
        void delAPI() { mInfo["api"].append(QDSD("DELETE")); }
        void input(const std::string& text) { mInfo["input"] = text; }
        void source(const char* file, int line);
        const QDSD& getInfo() const { return mInfo; }

    private:
        QDSD mInfo = QDSD::emptyMap();
    };

    QDHTTPNode();
    virtual ~QDHTTPNode();
    QDHTTPNode(const QDHTTPNode&) = delete;
    QDHTTPNode& operator=(const QDHTTPNode&) = delete;

    // Handlers returning a value; the base ones are not implemented.
    virtual QDSD simpleGet() const;
    virtual QDSD simplePut(const QDSD& input) const;
    virtual QDSD simplePost(const QDSD& input) const;
    virtual QDSD simpleDel(const QDSD& context) const;

    // Verbs; the base ones answer through the simple handlers, or 405.
    virtual void get(ResponsePtr response, const QDSD& context) const;
    virtual void put(ResponsePtr response, const QDSD& context, const QDSD& input) const;
    virtual void post(ResponsePtr response, const QDSD& context, const QDSD& input) const;
    virtual void del(ResponsePtr response, const QDSD& context) const;
    virtual void options(ResponsePtr response, const QDSD& context) const;

    virtual const QDHTTPNode* getChild(const std::string& segment, QDSD& context) const;
    // Whether this node accepts the segments left over by a walk.
    virtual bool handles(const QDSD& remainder, QDSD& context) const;
    // Whether this node, as a wildcard child, accepts the segment.
    virtual bool validate(const std::string& segment, QDSD& context) const;

    // Attaches the node (taking ownership) at the path, creating plain nodes
    // for missing intermediate segments.
    virtual void addNode(const std::string& path, QDHTTPNode* nodeToAdd);

    virtual int getContentType() const;
    virtual void describe(Description& description) const;
    virtual const QDChainIOFactory* getProtocolHandler() const;

    // The node the path leads to, or null; records wildcard matches and the
    // unmatched segments in the context.
    const QDHTTPNode* traverse(const std::string& path, QDSD& context) const;

private:
    std::map<std::string, std::unique_ptr<QDHTTPNode>> mNamedChildren;
    std::unique_ptr<QDHTTPNode> mWildcardChild;
    std::string mWildcardName;
    std::string mWildcardKey;
};

// Records the status of the reply and drops the values.
class QDSimpleResponse : public QDHTTPNode::Response
{
public:
    static QDPointer<QDSimpleResponse> create();

    void result(const QDSD& value) override;
    void extendedResult(int code, const std::string& message, const QDSD& value) override;
    void extendedResult(int code, const QDSD& result, const QDSD& headers) override;
    void status(int code, const std::string& message) override;

    int getCode() const { return mCode; }
    const std::string& getMessage() const { return mMessage; }

protected:
    QDSimpleResponse() = default;
    ~QDSimpleResponse() override;

private:
    int mCode = 0;
    std::string mMessage;
};

// Process-wide map from path to node factory, from which a tree is built.
class QDHTTPRegistrar
{
public:
    class NodeFactory
    {
    public:
        virtual ~NodeFactory();
        // A new node that the caller owns.
        virtual QDHTTPNode* build() const = 0;
    };

    // Keeps a reference to the factory, which must outlive the registrar's use.
    static void registerFactory(const std::string& path, NodeFactory& factory);
    static void buildAllServices(QDHTTPNode& root);
};

// A static object of this type registers NodeType under a path.
template <class NodeType> class QDHTTPRegistration
{
public:
    explicit QDHTTPRegistration(const std::string& path) { QDHTTPRegistrar::registerFactory(path, mFactory); }
    QDHTTPRegistration(const QDHTTPRegistration&) = delete;
    QDHTTPRegistration& operator=(const QDHTTPRegistration&) = delete;

private:
    class Factory : public QDHTTPRegistrar::NodeFactory
    {
    public:
        QDHTTPNode* build() const override { return new NodeType; }
    };

    Factory mFactory;
};

// The text with ", &, ', < and > replaced by their XML entities.
std::string xml_escape_string(const std::string& text);

#endif
