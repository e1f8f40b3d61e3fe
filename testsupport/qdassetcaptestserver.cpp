/*
 * Serves stored bodies over plain HTTP/1.1 from a loopback socket, each with its own way of
 * delivery. The constructor listens and starts acceptLoop(), which gives each connection a thread
 * running serve(). That thread reads request heads, records their targets and passes them to
 * answer(), whose result decides whether the connection stays open. The test's threads and the
 * server's threads share their state under mMutex and wait for changes on mChanged. Replies are
 * sent without the mutex, so a slow client does not hold up the others. The destructor wakes and
 * joins the threads before the members go.
 */
#include "qdassetcaptestserver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <strings.h>

namespace qdtest
{
namespace
{

// Repeats send() until everything is handed over, since one call may take only part of the data.
// False means that the connection is of no further use.
bool sendAll(int fd, const char* data, std::size_t size)
{
    while (size > 0)
    {
        // With MSG_NOSIGNAL a client that has gone away shows up as an error here, where SIGPIPE
        // would by default end the whole process.
        const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
        {
            continue;
        }
        if (sent <= 0)
        {
            return false;
        }
        data += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

bool sendAll(int fd, const std::string& text)
{
    return sendAll(fd, text.data(), text.size());
}

// The key has the form of the query a client sends, so a lookup needs no parsing: "texture" and
// "12" give "texture_id=12".
std::string key(const std::string& type_name, const std::string& id)
{
    return type_name + "_id=" + id;
}

// The "<type>_id=<id>" query of a target, or empty.
std::string queryOf(const std::string& target)
{
    const std::size_t question = target.find('?');
    // The part before the question mark must equal the capability path plus a slash, not merely
    // start with it. The empty result for other targets matches no stored asset, because a key
    // contains at least "_id=".
    if (question == std::string::npos || target.compare(0, question, AssetCapTestServer::capPath() + "/") != 0)
    {
        return std::string();
    }
    return target.substr(question + 1);
}

// At most 18 digits fit in 64 bits, so stoull cannot throw for what passes the test. On failure
// the value keeps what the caller put there, which answer() uses for an open range end.
bool parseDigits(const std::string& text, std::size_t& value)
{
    if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos)
    {
        return false;
    }
    value = std::stoull(text);
    return true;
}

} // namespace

AssetCapTestServer::AssetCapTestServer()
{
    mListenFd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (mListenFd < 0)
    {
        throw std::runtime_error("asset test server: no socket");
    }
    const int one = 1;
    ::setsockopt(mListenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose a free port; getsockname() below reads back which one, so
    // several servers can run side by side.
    addr.sin_port = 0;
    socklen_t len = sizeof(addr);
    if (::bind(mListenFd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || ::listen(mListenFd, 128) != 0 ||
        ::getsockname(mListenFd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    {
        ::close(mListenFd);
        // The destructor does not run when the constructor throws, which is why the socket is
        // closed by hand first.
        throw std::runtime_error("asset test server: cannot listen on loopback");
    }
    mPort = ntohs(addr.sin_port);
    // Started last, because the thread uses the listening socket at once.
    mAcceptThread = std::thread([this] { acceptLoop(); });
}

AssetCapTestServer::~AssetCapTestServer()
{
    {
        // Both flags are set under the mutex so that no waiting thread misses them: mReleased
        // frees the held slow replies, mStopping makes acceptLoop() drop a connection that arrives
        // just now. Shutting the connections down wakes threads blocked in recv().
        std::lock_guard<std::mutex> lock(mMutex);
        mStopping = true;
        mReleased = true;
        for (int fd : mConnections)
        {
            ::shutdown(fd, SHUT_RDWR);
        }
        mChanged.notify_all();
    }
    ::shutdown(mListenFd, SHUT_RDWR);
    ::close(mListenFd);
    // Once this thread has ended, nobody adds connection threads, so the list taken below is
    // complete.
    mAcceptThread.join();
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        // The threads are moved out and joined without the mutex, because serve() needs it to
        // finish; joining under the lock would deadlock.
        threads.swap(mConnectionThreads);
    }
    for (auto& thread : threads)
    {
        thread.join();
    }
}

std::string AssetCapTestServer::capUrl() const
{
    return "http://127.0.0.1:" + std::to_string(mPort) + capPath();
}

void AssetCapTestServer::setAsset(const std::string& type_name, const std::string& id, const std::string& body,
                                  Delivery delivery)
{
    std::lock_guard<std::mutex> lock(mMutex);
    // Replaces an earlier asset of the same key together with its delivery. A reply already being
    // answered works on its own copy and does not change.
    mAssets[key(type_name, id)] = {body, delivery};
}

void AssetCapTestServer::removeAsset(const std::string& type_name, const std::string& id)
{
    std::lock_guard<std::mutex> lock(mMutex);
    mAssets.erase(key(type_name, id));
}

void AssetCapTestServer::releaseSlow()
{
    std::lock_guard<std::mutex> lock(mMutex);
    // Stays set for the life of the server: slow assets asked for later send both halves without a
    // pause.
    mReleased = true;
    mChanged.notify_all();
}

bool AssetCapTestServer::waitForSlowWaiting(std::size_t count, std::chrono::milliseconds limit) const
{
    std::unique_lock<std::mutex> lock(mMutex);
    // Returns false when the limit passes first. The count covers replies held at this moment, not
    // those already released.
    return mChanged.wait_for(lock, limit, [&] { return mSlowWaiting >= count; });
}

std::size_t AssetCapTestServer::slowWaiting() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mSlowWaiting;
}

std::vector<std::string> AssetCapTestServer::targets() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mTargets;
}

std::size_t AssetCapTestServer::requestCount() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mTargets.size();
}

std::size_t AssetCapTestServer::requestsFor(const std::string& type_name, const std::string& id) const
{
    const std::string wanted = key(type_name, id);
    std::lock_guard<std::mutex> lock(mMutex);
    // Compares the recorded targets by their query, so requests that ended in 404 or 416 count as
    // well.
    return static_cast<std::size_t>(
        std::count_if(mTargets.begin(), mTargets.end(), [&](const std::string& t) { return queryOf(t) == wanted; }));
}

std::size_t AssetCapTestServer::inFlight() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mInFlight;
}

std::size_t AssetCapTestServer::peakInFlight() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mPeakInFlight;
}

void AssetCapTestServer::acceptLoop()
{
    for (;;)
    {
        const int fd = ::accept(mListenFd, nullptr, nullptr);
        if (fd < 0)
        {
            if (errno == EINTR)
            {
                continue;
            }
            // Any other error ends the loop, including the one accept() reports after the
            // destructor has shut the listening socket down.
            return;
        }
        // Small writes leave at once instead of being gathered, so the first half of a slow body
        // is not delayed by the sender.
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
        std::lock_guard<std::mutex> lock(mMutex);
        // The destructor may have walked mConnections between accept() and this lock. A connection
        // added now would never be shut down, and its thread could block the final join.
        if (mStopping)
        {
            ::close(fd);
            return;
        }
        mConnections.push_back(fd);
        mConnectionThreads.emplace_back([this, fd] { serve(fd); });
    }
}

void AssetCapTestServer::serve(int fd)
{
    // Holds bytes received but not yet used. One recv() may bring part of a head or several heads,
    // and what follows the first stays here for the next round.
    std::string pending;
    char buffer[4096];
    bool open = true;
    while (open)
    {
        const std::size_t end = pending.find("\r\n\r\n");
        if (end == std::string::npos)
        {
            // A client that sends more than 64 KiB without finishing a head is disconnected, which
            // bounds the memory used.
            if (pending.size() > 64 * 1024)
            {
                break;
            }
            const ssize_t got = ::recv(fd, buffer, sizeof(buffer), 0);
            if (got < 0 && errno == EINTR)
            {
                continue;
            }
            if (got <= 0)
            {
                break;
            }
            pending.append(buffer, static_cast<std::size_t>(got));
            continue;
        }
        const std::string head = pending.substr(0, end);
        pending.erase(0, end + 4);

        // Request line, then headers; GET has no body.
        const std::size_t line_end = head.find("\r\n");
        const std::string request_line = head.substr(0, line_end);
        const std::size_t first_space = request_line.find(' ');
        const std::size_t second_space = request_line.find(' ', first_space + 1);
        // Without any space, first_space + 1 wraps round to 0 and the second search fails too, so
        // testing both afterwards is enough. Such a request is neither recorded nor answered.
        if (first_space == std::string::npos || second_space == std::string::npos)
        {
            break;
        }
        const std::string target = request_line.substr(first_space + 1, second_space - first_space - 1);
        std::string range;
        bool close_after = false;
        // pos stands on the line break before a header, hence the steps of 2 below. It is npos
        // when the request line is all there is, and the loop is then skipped.
        std::size_t pos = line_end;
        while (pos != std::string::npos && pos < head.size())
        {
            const std::size_t next = head.find("\r\n", pos + 2);
            const std::string line = head.substr(pos + 2, next == std::string::npos ? std::string::npos : next - pos - 2);
            const std::size_t colon = line.find(':');
            if (colon != std::string::npos)
            {
                const std::string name = line.substr(0, colon);
                std::string value = line.substr(colon + 1);
                // A value of spaces only becomes empty, since erase() accepts npos as "to the
                // end".
                value.erase(0, value.find_first_not_of(' '));
                if (::strcasecmp(name.c_str(), "Range") == 0)
                {
                    range = value;
                }
                else if (::strcasecmp(name.c_str(), "Connection") == 0 && ::strcasecmp(value.c_str(), "close") == 0)
                {
                    close_after = true;
                }
            }
            pos = next;
        }

        {
            std::lock_guard<std::mutex> lock(mMutex);
            // Recorded before the answer, so a test can see a request whose reply is still held
            // back. The count in flight goes down again whichever way answer() returns.
            mTargets.push_back(target);
            ++mInFlight;
            mPeakInFlight = std::max(mPeakInFlight, mInFlight);
            mChanged.notify_all();
        }
        open = answer(fd, target, range) && !close_after;
        {
            std::lock_guard<std::mutex> lock(mMutex);
            --mInFlight;
            mChanged.notify_all();
        }
    }
    std::lock_guard<std::mutex> lock(mMutex);
    // Forgetting the descriptor and closing it happen under one lock. Otherwise the destructor
    // could shut down a number the system had already given to something else.
    mConnections.erase(std::remove(mConnections.begin(), mConnections.end(), fd), mConnections.end());
    ::close(fd);
}

// Copies the asset under the mutex, applies the range to the copy, then delivers it in the stored
// way.
bool AssetCapTestServer::answer(int fd, const std::string& target, const std::string& range)
{
    Asset asset;
    bool found = false;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        const auto it = mAssets.find(queryOf(target));
        if (it != mAssets.end())
        {
            asset = it->second;
            found = true;
            if (it->second.delivery == Delivery::TRUNCATED_ONCE)
            {
                // The stored asset turns whole in the same locked step that marks this copy
                // truncated, so of several simultaneous requests just one is cut short. A request
                // that ends in 416 uses up the truncation too.
                it->second.delivery = Delivery::WHOLE;
                asset.delivery = Delivery::TRUNCATED;
            }
        }
    }
    if (!found)
    {
        return sendAll(fd, "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain\r\nContent-Length: 9\r\n\r\nnot found");
    }

    std::string status = "200 OK";
    std::string extra;
    std::string body = asset.body;
    // A Range header in another unit is ignored and the whole body is sent with 200.
    if (range.rfind("bytes=", 0) == 0)
    {
        const std::string spec = range.substr(6);
        const std::size_t dash = spec.find('-');
        std::size_t first = 0;
        // The default for an open end. An empty body would wrap size() - 1, so it gets 0; first >=
        // size() then rejects the range anyway.
        std::size_t last = body.empty() ? 0 : body.size() - 1;
        const bool good = dash != std::string::npos && parseDigits(spec.substr(0, dash), first) &&
                          (dash + 1 == spec.size() || parseDigits(spec.substr(dash + 1), last));
        if (!good || first >= body.size() || last < first)
        {
            return sendAll(fd, "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */" +
                                   std::to_string(body.size()) + "\r\nContent-Length: 0\r\n\r\n");
        }
        // An end beyond the body is cut back: for 10 bytes, "bytes=7-50" gives last 9, three
        // bytes, and "Content-Range: bytes 7-9/10".
        last = std::min(last, body.size() - 1);
        status = "206 Partial Content";
        extra = "Content-Range: bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" +
                std::to_string(body.size()) + "\r\n";
        body = body.substr(first, last - first + 1);
    }

    // Content-Length is that of the full body or range even when less will be sent; this is how
    // the client notices a truncated reply.
    const std::string head = "HTTP/1.1 " + status + "\r\nContent-Type: application/octet-stream\r\n" + extra +
                             "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    switch (asset.delivery)
    {
    case Delivery::WHOLE:
        return sendAll(fd, head + body);
    case Delivery::TRUNCATED:
    case Delivery::TRUNCATED_ONCE:
        // Of 10 bytes 5 go out, of 5 bytes 2. Returning false makes serve() close the connection,
        // without which the client would wait for the rest.
        sendAll(fd, head + body.substr(0, body.size() / 2));
        return false;
    case Delivery::SLOW:
    {
        // The first half is sent before mSlowWaiting goes up, so a test that returns from
        // waitForSlowWaiting() knows it has been handed to the socket.
        if (!sendAll(fd, head + body.substr(0, body.size() / 2)))
        {
            return false;
        }
        std::unique_lock<std::mutex> lock(mMutex);
        ++mSlowWaiting;
        mChanged.notify_all();
        mChanged.wait(lock, [this] { return mReleased; });
        --mSlowWaiting;
        // Sending may block on the client, so the mutex is let go first.
        lock.unlock();
        return sendAll(fd, body.substr(body.size() / 2));
    }
    }
    return false;
}

} // namespace qdtest
