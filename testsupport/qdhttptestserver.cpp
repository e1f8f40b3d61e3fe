/*
 * Runs an HTTP or HTTPS server on loopback, with blocking calls and one thread per connection. The
 * constructor prepares certificates if needed, listens and starts acceptLoop(), which hands each
 * socket to serveConnection(). From there session() reads and records requests one after another,
 * and respond() answers each from stored content, a route of the test or a built-in path.
 * Settings, counters and records are shared with the test under one mutex, and waiting threads are
 * woken through one condition variable. The destructor shuts the sockets down and joins the
 * threads before the state they use is freed.
 */
#include "qdhttptestserver.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast.hpp>

#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <strings.h>
#include <thread>

namespace qdtest
{

namespace
{

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
using tcp = boost::asio::ip::tcp;

// Upper bound for sizes asked through the query, so a mistyped test cannot
// make the server allocate without limit.
constexpr std::size_t MAX_BODY_SIZE = 256u * 1024u * 1024u;
// The length "/slow-body" announces; half of it, 5 bytes, goes out before the hold.
constexpr std::size_t SLOW_BODY_SIZE = 10;

struct PathAndQuery
{
    std::string path;
    std::string query;
};

// "/retry?fails=2" gives "/retry" and "fails=2"; without a question mark the query is empty.
PathAndQuery splitTarget(const std::string& target)
{
    const std::size_t q = target.find('?');
    if (q == std::string::npos)
    {
        return {target, {}};
    }
    return {target.substr(0, q), target.substr(q + 1)};
}

// The limit of 18 digits keeps the number within 64 bits, so stoull cannot throw. Signs, spaces
// and empty text are refused, and the value is then left alone.
bool parseNumber(const std::string& text, std::size_t& value)
{
    if (text.empty() || text.size() > 18 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    {
        return false;
    }
    value = std::stoull(text);
    return true;
}

// The number given as key=<digits> in the query, capped, or the fallback.
std::size_t numberFromQuery(const std::string& query, const std::string& key, std::size_t fallback,
                            std::size_t cap = MAX_BODY_SIZE)
{
    std::size_t start = 0;
    // Goes through the items between ampersands. For "fails=2&status=500" and the key "status",
    // the first item ends at 7, the next starts at 8 and yields 500. The last item sets start past
    // the end, which stops the loop. An item whose value is no number is passed over like a
    // foreign key.
    while (start <= query.size())
    {
        std::size_t end = query.find('&', start);
        if (end == std::string::npos)
        {
            end = query.size();
        }
        const std::string item = query.substr(start, end - start);
        std::size_t value = 0;
        if (item.rfind(key + "=", 0) == 0 && parseNumber(item.substr(key.size() + 1), value))
        {
            return std::min(value, cap);
        }
        start = end + 1;
    }
    return fallback;
}

// "bytes=a-b" or "bytes=a-"; last is SIZE_MAX for an open end.
bool parseRange(const std::string& header, std::size_t& first, std::size_t& last)
{
    const std::string prefix = "bytes=";
    if (header.rfind(prefix, 0) != 0)
    {
        return false;
    }
    const std::string spec = header.substr(prefix.size());
    const std::size_t dash = spec.find('-');
    if (dash == std::string::npos || !parseNumber(spec.substr(0, dash), first))
    {
        return false;
    }
    const std::string tail = spec.substr(dash + 1);
    if (tail.empty())
    {
        // The caller cuts this down to the last byte of the body, so an open end needs no case of
        // its own.
        last = SIZE_MAX;
        return true;
    }
    return parseNumber(tail, last);
}

struct PkeyDeleter
{
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct X509Deleter
{
    void operator()(X509* p) const { X509_free(p); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyDeleter>;
using X509Ptr = std::unique_ptr<X509, X509Deleter>;

// Turns a failed step into an exception, which leaves the server's constructor; the step's name is
// all the message tells.
void check(bool ok, const char* what)
{
    if (!ok)
    {
        throw std::runtime_error(std::string("test certificate: ") + what);
    }
}

// The context carries both certificates because the key identifier extensions are computed from
// them, so public key and names must be set before this is called.
void addExtension(X509* cert, X509* issuer, int nid, const char* value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    check(ext != nullptr, "extension");
    // X509_add_ext() appends a copy, so the extension made here still has to be freed.
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// Without an issuer the result is a certificate authority signed with its own key; with one it is
// a server certificate signed with issuerKey. altNames is used only in the second case and
// issuerKey may be null in the first.
X509Ptr makeCertificate(EVP_PKEY* key, const char* commonName, const char* altNames, X509* issuer,
                        EVP_PKEY* issuerKey, long serial)
{
    X509Ptr cert(X509_new());
    check(cert != nullptr, "X509_new");
    // X.509 counts versions from zero, so 2 means version 3, which extensions require.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
    // Valid from an hour ago, so that a clock running slightly behind does not refuse it, and for
    // 30 days from now.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 30L * 24 * 3600);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    X509* signer = issuer ? issuer : cert.get();
    // For a self-signed certificate the signer is the certificate itself, so its subject has to be
    // filled in before it is copied here.
    X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
    if (!issuer)
    {
        addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
        // The server certificate's "keyid" below is taken from this extension of its issuer, so
        // the authority needs it.
        addExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
    }
    else
    {
        addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
        addExtension(cert.get(), signer, NID_key_usage, "critical,digitalSignature,keyEncipherment");
        addExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
        addExtension(cert.get(), signer, NID_subject_alt_name, altNames);
        addExtension(cert.get(), signer, NID_authority_key_identifier, "keyid");
    }
    // Signed last, because the signature covers everything set above.
    check(X509_sign(cert.get(), issuer ? issuerKey : key, EVP_sha256()) > 0, "X509_sign");
    return cert;
}

// The writer reports success as a bool. The file is closed before the result is checked, so an
// exception does not leave it open.
template <typename Writer> void writePem(const std::filesystem::path& path, Writer write)
{
    FILE* file = std::fopen(path.c_str(), "w");
    check(file != nullptr, "open");
    const bool ok = write(file);
    std::fclose(file);
    check(ok, "PEM write");
}

} // namespace

// The state behind the public class. What stands above the threads is set up before the accept
// thread starts; from there on, what stands below the mutex is read and changed under it. Streams
// are used without the mutex, each by its own connection's thread.
struct HttpTestServer::Impl
{
    explicit Impl(Mode m)
        : mode(m),
          acceptor(ioc),
          sslContext(asio::ssl::context::tls_server)
    {
    }

    Mode mode;
    asio::io_context ioc;
    tcp::acceptor acceptor;
    asio::ssl::context sslContext;
    std::uint16_t port = 0;
    std::filesystem::path certDir;
    std::string caFile;

    std::thread acceptThread;
    // Grows by one per connection; threads that have finished stay here until the destructor joins
    // them.
    std::vector<std::thread> connectionThreads;

    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    bool stopping = false;
    bool released = false;
    std::string retryAfter = "2";
    std::size_t slowWaiting = 0;
    std::size_t open = 0;
    std::size_t peak = 0;
    std::size_t accepted = 0;
    std::set<int> openSockets;
    // Requests seen per full target, query included: "/retry?fails=2" and "/retry?fails=2&run=b"
    // count separately.
    std::map<std::string, std::size_t> retryCounts;
    struct Content
    {
        std::string type;
        std::string body;
        // Bytes sent before the reply is held. At or beyond the body's size nothing is held and
        // the reply takes the ordinary way.
        std::size_t holdAfter;
    };
    std::map<std::string, Content> contents;
    std::vector<Request> requests;
    std::map<std::string, Route> routes;

    void makeCertificates();
    void acceptLoop();
    void serveConnection(tcp::socket socket);
    template <typename Stream> void session(Stream& stream);
    template <typename Stream>
    bool respond(Stream& stream, const http::request<http::string_body>& req, bool keepAlive);
    void waitForRelease();
    std::string scheme() const { return mode == Mode::PLAIN ? "http" : "https"; }
};

void HttpTestServer::Impl::makeCertificates()
{
    std::string dir = (std::filesystem::temp_directory_path() / "qdhttptest-XXXXXX").string();
    // mkdtemp() writes the final name over the X characters, which is why it is given the string's
    // own buffer.
    check(mkdtemp(dir.data()) != nullptr, "mkdtemp");
    certDir = dir;

    PkeyPtr caKey(EVP_EC_gen("P-256"));
    PkeyPtr serverKey(EVP_EC_gen("P-256"));
    check(caKey && serverKey, "key generation");
    X509Ptr ca = makeCertificate(caKey.get(), "qdtest CA", nullptr, nullptr, nullptr, 1);
    const bool otherHost = mode == Mode::TLS_OTHER_HOST;
    const std::string otherNames = std::string("DNS:") + HttpTestServer::OTHER_HOST;
    X509Ptr server = makeCertificate(serverKey.get(), otherHost ? HttpTestServer::OTHER_HOST : "127.0.0.1",
                                     otherHost ? otherNames.c_str() : "IP:127.0.0.1,DNS:localhost", ca.get(),
                                     caKey.get(), 2);

    // Only the authority's certificate is written for clients to trust; its key stays in memory
    // and is gone when this method returns.
    caFile = (certDir / "ca.pem").string();
    writePem(caFile, [&](FILE* f) { return PEM_write_X509(f, ca.get()) == 1; });
    writePem(certDir / "server.pem", [&](FILE* f) { return PEM_write_X509(f, server.get()) == 1; });
    writePem(certDir / "server.key", [&](FILE* f) {
        return PEM_write_PrivateKey(f, serverKey.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1;
    });

    sslContext.use_certificate_chain_file((certDir / "server.pem").string());
    sslContext.use_private_key_file((certDir / "server.key").string(), asio::ssl::context::pem);
}

void HttpTestServer::Impl::acceptLoop()
{
    for (;;)
    {
        tcp::socket socket(ioc);
        boost::system::error_code ec;
        acceptor.accept(socket, ec);
        // The lock is taken after accept() returns, as that call may block for as long as no
        // client comes. stopping is tested before the error, since the destructor's shutdown
        // itself makes accept() fail; other errors lead to another try.
        std::lock_guard<std::mutex> lock(mutex);
        if (stopping)
        {
            return;
        }
        if (ec)
        {
            continue;
        }
        // Counted before any TLS handshake, so connections whose handshake fails are included.
        ++accepted;
        ++open;
        peak = std::max(peak, open);
        // Entered before the thread starts, so the erase at that thread's end always finds it.
        openSockets.insert(socket.native_handle());
        changed.notify_all();
        connectionThreads.emplace_back([this, s = std::move(socket)]() mutable {
            serveConnection(std::move(s));
        });
    }
}

void HttpTestServer::Impl::serveConnection(tcp::socket socket)
{
    // Leaves the open set before the socket closes (the tracker goes first),
    // so that a stop never shuts a descriptor number reused by then.
    struct Tracker
    {
        Impl& impl;
        int fd;
        ~Tracker()
        {
            std::lock_guard<std::mutex> lock(impl.mutex);
            impl.openSockets.erase(fd);
            --impl.open;
            impl.changed.notify_all();
        }
    };
    // Read before the socket is moved into the TLS stream, after which it no longer has a
    // descriptor.
    const int fd = socket.native_handle();
    if (mode != Mode::PLAIN)
    {
        asio::ssl::stream<tcp::socket> stream(std::move(socket), sslContext);
        Tracker tracker{*this, fd};
        // An exception leaving a thread's function would end the process. A client that refuses
        // the certificate makes the handshake throw and ends up here, as does an exception from a
        // route.
        try
        {
            stream.handshake(asio::ssl::stream_base::server);
            session(stream);
            // Sends close_notify without waiting for the peer's.
            SSL_shutdown(stream.native_handle());
        }
        catch (const std::exception&)
        {
        }
    }
    else
    {
        Tracker tracker{*this, fd};
        try
        {
            session(socket);
        }
        catch (const std::exception&)
        {
        }
    }
}

template <typename Stream> void HttpTestServer::Impl::session(Stream& stream)
{
    // Lives as long as the connection: a read may take in the start of the next request, which
    // must still be there in the next round.
    beast::flat_buffer buffer;
    for (;;)
    {
        // A parser handles one message only, so each request gets a new one. Its body limit is
        // raised because Beast's default for requests is far smaller.
        http::request_parser<http::string_body> parser;
        parser.body_limit(MAX_BODY_SIZE);
        beast::error_code ec;
        http::read(stream, buffer, parser, ec);
        // Covers the client closing the connection as well as malformed requests; neither gets a
        // reply.
        if (ec)
        {
            return;
        }
        const http::request<http::string_body>& req = parser.get();
        Request record;
        record.method = std::string(req.method_string());
        record.target = std::string(req.target());
        for (const auto& field : req)
        {
            record.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
        }
        record.body = req.body();
        {
            std::lock_guard<std::mutex> lock(mutex);
            // Recorded before respond() runs, so waitForRequests() can return while the reply is
            // still held.
            requests.push_back(std::move(record));
            changed.notify_all();
        }
        const bool keepAlive = req.keep_alive();
        if (!respond(stream, req, keepAlive) || !keepAlive)
        {
            return;
        }
    }
}

// Called without the mutex, which the wait lets go while it sleeps. After a release it returns at
// once for later requests too, and stopping ends it so that the destructor can join the thread.
void HttpTestServer::Impl::waitForRelease()
{
    std::unique_lock<std::mutex> lock(mutex);
    ++slowWaiting;
    changed.notify_all();
    changed.wait(lock, [this] { return released || stopping; });
    --slowWaiting;
}

// Stored content wins over a route, a route over the built-in paths, and whatever remains gets the
// 404 set at the start. Most branches only fill in status, body and extra for the common end;
// those that need control over the bytes write to the stream themselves. False tells session() to
// end the connection.
template <typename Stream>
bool HttpTestServer::Impl::respond(Stream& stream, const http::request<http::string_body>& req,
                                   bool keepAlive)
{
    const PathAndQuery where = splitTarget(std::string(req.target()));

    unsigned status = 404;
    std::string body = "not found";
    std::vector<std::pair<std::string, std::string>> extra;

    // Route and content are copied under the mutex and used without it. A route may block for
    // long, as that of EventQueueTestServer does, and the test must be able to go on using the
    // server meanwhile.
    Route route;
    std::optional<Content> content;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (const auto found = routes.find(where.path); found != routes.end())
        {
            route = found->second;
        }
        if (const auto found = contents.find(where.path); found != contents.end())
        {
            content = found->second;
        }
    }
    // HEAD goes the ordinary way, as it has no body to hold back. Otherwise the head is written by
    // hand with the full length, and the body follows in two pieces: with holdAfter 3 and 10
    // bytes, 3 go now and 7 after the release.
    if (content && content->holdAfter < content->body.size() && req.method() != http::verb::head)
    {
        // The first bytes at once, the rest once released.
        std::string head = "HTTP/1.1 200 OK\r\nContent-Type: " + content->type +
                           "\r\nContent-Length: " + std::to_string(content->body.size()) + "\r\n";
        if (!keepAlive)
        {
            head += "Connection: close\r\n";
        }
        head += "\r\n" + content->body.substr(0, content->holdAfter);
        boost::system::error_code ec;
        asio::write(stream, asio::buffer(head), ec);
        if (ec)
        {
            return false;
        }
        waitForRelease();
        asio::write(stream, asio::buffer(content->body.substr(content->holdAfter)), ec);
        return !ec;
    }
    if (content)
    {
        status = 200;
        body = content->body;
        extra.emplace_back("Content-Type", content->type);
    }
    else if (route)
    {
        Request record;
        record.method = std::string(req.method_string());
        record.target = std::string(req.target());
        for (const auto& field : req)
        {
            record.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
        }
        record.body = req.body();
        Reply reply = route(record);
        // Status 0 is how a route asks for the connection to be closed without any reply.
        if (reply.status == 0)
        {
            return false;
        }
        status = reply.status;
        body = std::move(reply.body);
        extra = std::move(reply.headers);
    }
    else if (where.path.rfind("/status/", 0) == 0)
    {
        std::size_t code = 0;
        // "/status/503" leaves "503" after the first 8 characters. Text that is no number, or a
        // number outside 200 to 999, keeps the 404.
        if (parseNumber(where.path.substr(8), code) && code >= 200 && code <= 999)
        {
            status = static_cast<unsigned>(code);
            body = code == 200 ? "ok" : "status " + std::to_string(code);
            // HTTP allows no body in replies with these two codes.
            if (code == 204 || code == 304)
            {
                body.clear();
            }
            if (code == 503)
            {
                std::lock_guard<std::mutex> lock(mutex);
                extra.emplace_back("Retry-After", retryAfter);
            }
        }
    }
    else if (where.path.rfind("/rawstatus/", 0) == 0)
    {
        // Written by hand: the reply code goes out as given, even where no
        // HTTP library would write it.
        const std::string code = where.path.substr(11);
        std::size_t ignored = 0;
        // Up to six digits are copied as text, so "/rawstatus/007" sends "007". The connection
        // ends afterwards, as the reply announces; anything else falls through to the 404.
        if (code.size() <= 6 && parseNumber(code, ignored))
        {
            const std::string raw = "HTTP/1.1 " + code +
                                    " Odd\r\nContent-Type: text/plain\r\nContent-Length: 2\r\n"
                                    "Connection: close\r\n\r\nok";
            boost::system::error_code ec;
            asio::write(stream, asio::buffer(raw), ec);
            return false;
        }
    }
    else if (where.path == "/cookie")
    {
        status = 200;
        body = "ok";
        extra.emplace_back("Set-Cookie", HttpTestServer::COOKIE);
    }
    else if (where.path == "/retry")
    {
        const std::size_t fails = numberFromQuery(where.query, "fails", 1);
        const std::size_t code = numberFromQuery(where.query, "status", 503);
        std::size_t seen = 0;
        {
            std::lock_guard<std::mutex> lock(mutex);
            // The old count is used and raised in one locked step. With fails=2 the first two
            // requests see 0 and 1 and get the failure status; the third sees 2 and gets 200.
            seen = retryCounts[std::string(req.target())]++;
            if (seen < fails && code == 503)
            {
                extra.emplace_back("Retry-After", retryAfter);
            }
        }
        if (seen < fails && code >= 200 && code <= 999)
        {
            status = static_cast<unsigned>(code);
            body = "status " + std::to_string(code);
        }
        else
        {
            status = 200;
            body = "ok";
        }
    }
    else if (where.path == "/redirect")
    {
        status = 302;
        body = "moved";
        extra.emplace_back("Location", scheme() + "://127.0.0.1:" + std::to_string(port) + "/status/200");
    }
    else if (where.path == "/range")
    {
        const std::size_t total = numberFromQuery(where.query, "size", 1000);
        std::size_t first = 0;
        std::size_t last = 0;
        const auto range = req.find(http::field::range);
        // A missing or unreadable range gives the whole body with 200.
        if (range != req.end() && parseRange(std::string(range->value()), first, last))
        {
            // Also catches a total of 0, so total - 1 below cannot wrap.
            if (first >= total || last < first)
            {
                status = 416;
                body.clear();
                extra.emplace_back("Content-Range", "bytes */" + std::to_string(total));
            }
            else
            {
                // For size 1000, "bytes=990-2000" becomes 990 to 999: 10 bytes and "bytes
                // 990-999/1000".
                last = std::min(last, total - 1);
                status = 206;
                // The bytes equal those at the same offset of the whole body, so a client can join
                // parts and compare.
                body = HttpTestServer::patternBody(first, last - first + 1);
                extra.emplace_back("Content-Range", "bytes " + std::to_string(first) + "-" +
                                                        std::to_string(last) + "/" + std::to_string(total));
            }
        }
        else
        {
            status = 200;
            body = HttpTestServer::patternBody(0, total);
        }
    }
    else if (where.path == "/large")
    {
        status = 200;
        body = HttpTestServer::patternBody(0, numberFromQuery(where.query, "size", DEFAULT_LARGE_SIZE));
    }
    else if (where.path == "/echo")
    {
        status = 200;
        // Beast gives the version as one number: 11 becomes "1.1".
        body = std::string(req.method_string()) + " " + std::string(req.target()) + " HTTP/" +
               std::to_string(req.version() / 10) + "." + std::to_string(req.version() % 10) + "\r\n";
        for (const auto& field : req)
        {
            body += std::string(field.name_string()) + ": " + std::string(field.value()) + "\r\n";
        }
        body += "\r\n" + req.body();
    }
    else if (where.path == "/slow")
    {
        // Nothing is sent before the release, not even the status line, unlike "/slow-body", which
        // stops halfway through the body.
        waitForRelease();
        status = 200;
        body = "slow";
    }
    else if (where.path == "/slow-body")
    {
        const std::string whole = patternBody(0, SLOW_BODY_SIZE);
        std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
                           std::to_string(SLOW_BODY_SIZE) + "\r\n";
        if (!keepAlive)
        {
            head += "Connection: close\r\n";
        }
        head += "\r\n" + whole.substr(0, SLOW_BODY_SIZE / 2);
        boost::system::error_code ec;
        asio::write(stream, asio::buffer(head), ec);
        if (ec)
        {
            return false;
        }
        waitForRelease();
        asio::write(stream, asio::buffer(whole.substr(SLOW_BODY_SIZE / 2)), ec);
        return !ec;
    }

    http::response<http::string_body> res;
    res.version(req.version());
    res.result(status);
    // Beast has no phrase for codes it does not know, such as 299, so they get a fixed one.
    if (res.reason().empty() || res.reason() == "<unknown-status>")
    {
        res.reason("Unknown");
    }
    res.set(http::field::server, "qdtest");
    // Set before the extra headers, so that a Content-Type among them replaces it. set() keeps one
    // value per name: of a header given twice, the last goes out.
    if (!body.empty())
    {
        res.set(http::field::content_type, "text/plain");
    }
    for (const auto& [name, value] : extra)
    {
        res.set(name, value);
    }
    res.body() = std::move(body);
    res.keep_alive(keepAlive);
    // Works out Content-Length, so the body must be in place by now.
    res.prepare_payload();
    beast::error_code ec;
    if (req.method() == http::verb::head)
    {
        // The reply to HEAD describes the body without sending it.
        http::response_serializer<http::string_body> serializer(res);
        http::write_header(stream, serializer, ec);
    }
    else
    {
        http::write(stream, res, ec);
    }
    return !ec;
}

std::string HttpTestServer::Request::header(const std::string& name) const
{
    // Header names are compared without regard to case. The first match wins, and a missing header
    // reads the same as an empty one.
    for (const auto& [key, value] : headers)
    {
        if (strcasecmp(key.c_str(), name.c_str()) == 0)
        {
            return value;
        }
    }
    return {};
}

HttpTestServer::HttpTestServer(Mode mode)
    : mImpl(std::make_unique<Impl>(mode))
{
    // Must happen before the accept thread starts, since the first handshake needs the loaded
    // certificate and key.
    if (mode != Mode::PLAIN)
    {
        mImpl->makeCertificates();
    }
    const tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
    mImpl->acceptor.open(endpoint.protocol());
    mImpl->acceptor.set_option(tcp::acceptor::reuse_address(true));
    mImpl->acceptor.bind(endpoint);
    mImpl->acceptor.listen();
    // The endpoint asked for port 0, so the system's choice is known only after bind().
    mImpl->port = mImpl->acceptor.local_endpoint().port();
    // Listening has already begun, so a client may connect as soon as the constructor returns. The
    // thread gets the plain pointer, which stays valid until the destructor has joined it.
    mImpl->acceptThread = std::thread([impl = mImpl.get()] { impl->acceptLoop(); });
}

HttpTestServer::~HttpTestServer()
{
    {
        std::lock_guard<std::mutex> lock(mImpl->mutex);
        mImpl->stopping = true;
        // Shutting a socket down wakes a thread blocked on it, where closing
        // it from here would race with that thread.
        ::shutdown(mImpl->acceptor.native_handle(), SHUT_RDWR);
        for (int fd : mImpl->openSockets)
        {
            ::shutdown(fd, SHUT_RDWR);
        }
        // Wakes the threads in waitForRelease(), which a socket shutdown does not reach.
        mImpl->changed.notify_all();
    }
    mImpl->acceptThread.join();
    // No thread adds connection threads once the accept thread has ended.
    for (std::thread& thread : mImpl->connectionThreads)
    {
        // A route blocked in a wait of its own is not woken from here. Its owner has to let it go
        // first, or this join never ends.
        thread.join();
    }
    boost::system::error_code ec;
    mImpl->acceptor.close(ec);
    if (!mImpl->certDir.empty())
    {
        std::error_code fsError;
        // The error code overload is used because a destructor must not throw; a directory that
        // cannot be removed is left behind.
        std::filesystem::remove_all(mImpl->certDir, fsError);
    }
}

std::uint16_t HttpTestServer::port() const
{
    return mImpl->port;
}

std::string HttpTestServer::baseUrl() const
{
    return mImpl->scheme() + "://127.0.0.1:" + std::to_string(mImpl->port);
}

std::string HttpTestServer::url(const std::string& path) const
{
    return baseUrl() + path;
}

std::string HttpTestServer::caFile() const
{
    // Empty in plain mode, where no certificates are made.
    return mImpl->caFile;
}

void HttpTestServer::setContent(const std::string& path, const std::string& contentType, const std::string& body,
                                std::size_t holdAfter)
{
    std::lock_guard<std::mutex> lock(mImpl->mutex);
    // Replaces what the path had; replies already under way keep their copy.
    mImpl->contents[path] = {contentType, body, holdAfter};
}

void HttpTestServer::setRetryAfter(const std::string& value)
{
    std::lock_guard<std::mutex> lock(mImpl->mutex);
    // Sent as given, so a test can also use text that is not a number of seconds.
    mImpl->retryAfter = value;
}

void HttpTestServer::releaseSlow()
{
    std::lock_guard<std::mutex> lock(mImpl->mutex);
    // Never reset, so replies that would be held later pass straight through.
    mImpl->released = true;
    mImpl->changed.notify_all();
}

std::size_t HttpTestServer::slowWaiting() const
{
    std::lock_guard<std::mutex> lock(mImpl->mutex);
    return mImpl->slowWaiting;
}

bool HttpTestServer::waitForSlowWaiting(std::size_t count, std::chrono::milliseconds limit) const
{
    std::unique_lock<std::mutex> lock(mImpl->mutex);
    return mImpl->changed.wait_for(lock, limit, [&] { return mImpl->slowWaiting >= count; });
}

std::size_t HttpTestServer::openConnections() const
{
    std::lock_guard<std::mutex> lock(mImpl->mutex);
    return mImpl->open;
}

std::size_t HttpTestServer::peakConnections() const
{
    std::lock_guard<std::mutex> lock(mImpl->mutex);
    return mImpl->peak;
}

std::size_t HttpTestServer::acceptedConnections() const
{
    std::lock_guard<std::mutex> lock(mImpl->mutex);
    return mImpl->accepted;
}

bool HttpTestServer::waitForOpenConnections(std::size_t count, std::chrono::milliseconds limit) const
{
    std::unique_lock<std::mutex> lock(mImpl->mutex);
    // Waits for exactly this number, unlike the other waits, so that a test can wait for
    // connections to close, down to 0. A count passed through briefly may go unnoticed.
    return mImpl->changed.wait_for(lock, limit, [&] { return mImpl->open == count; });
}

void HttpTestServer::setRoute(const std::string& path, Route route)
{
    std::lock_guard<std::mutex> lock(mImpl->mutex);
    mImpl->routes[path] = std::move(route);
}

std::vector<HttpTestServer::Request> HttpTestServer::requests() const
{
    std::lock_guard<std::mutex> lock(mImpl->mutex);
    return mImpl->requests;
}

std::size_t HttpTestServer::requestCount() const
{
    std::lock_guard<std::mutex> lock(mImpl->mutex);
    return mImpl->requests.size();
}

bool HttpTestServer::waitForRequests(std::size_t count, std::chrono::milliseconds limit) const
{
    std::unique_lock<std::mutex> lock(mImpl->mutex);
    return mImpl->changed.wait_for(lock, limit, [&] { return mImpl->requests.size() >= count; });
}

// The letter moves on by one with each byte and by one more after every 97: byte 96 is 'S' and
// byte 97 is 'U'.
char HttpTestServer::patternByte(std::size_t i)
{
    // Not a power-of-two period, so misplaced block boundaries show.
    return static_cast<char>('A' + (i + i / 97) % 26);
}

std::string HttpTestServer::patternBody(std::size_t offset, std::size_t length)
{
    // patternByte repeats every 97 * 13 bytes: make one period, then double
    // it, so that bodies of many megabytes cost only copies.
    constexpr std::size_t PERIOD = 97 * 13;
    std::string body(length, '\0');
    const std::size_t head = std::min(length, PERIOD);
    for (std::size_t i = 0; i < head; ++i)
    {
        body[i] = patternByte(offset + i);
    }
    for (std::size_t done = head; done < length;)
    {
        // Never copies more than is already there, so source and target do not overlap. For a
        // length of 3000, 1261 bytes are made one by one, then 1261 and 478 are copied. Whole
        // periods precede each copy, so the pattern continues without a break for any offset.
        const std::size_t n = std::min(done, length - done);
        std::memcpy(&body[done], body.data(), n);
        done += n;
    }
    return body;
}

} // namespace qdtest
