#ifndef QD_TESTSIMULATOR_H
#define QD_TESTSIMULATOR_H

#include "qdhost.h"
#include "qdmessagetemplate.h"
#include "qdmessagetypes.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

class QDTemplateMessageBuilder;
class QDTemplateMessageReader;

namespace qdtest
{

// A region simulator for tests: one UDP socket on 127.0.0.1 with an
// ephemeral port that speaks the datagram format and the messages of a
// template file. It answers "UseCircuitCode" (by accepting the circuit),
// pings and acknowledgements, acknowledges what the client sends reliably,
// resends its own reliable messages until acknowledged, and can drop,
// duplicate and reorder a chosen share of datagrams in each direction.
// Nothing runs on its own: the test calls pump() between the client's
// passes, so runs are repeatable with a fixed seed.
class TestSimulator
{
public:
    struct Received
    {
        std::string name;
        U32 packetId = 0;
        U8 flags = 0;
        std::vector<U8> bytes;
    };

    explicit TestSimulator(const std::string& template_file);
    ~TestSimulator();
    TestSimulator(const TestSimulator&) = delete;
    TestSimulator& operator=(const TestSimulator&) = delete;

    QDHost host() const;

    // Shares in [0, 1] of datagrams dropped on the way in (from the client)
    // and on the way out, duplicated on the way out, and held back on the
    // way out to leave after the next one.
    void setFaults(float drop_in, float drop_out, float duplicate_out, float reorder_out, unsigned seed = 1);

    // Reads and handles every datagram waiting; returns how many were read.
    int pump();
    // Sends a finished datagram as it stands (through the fault settings
    // when faults is true).
    void sendRaw(const std::vector<U8>& datagram, const QDHost& to, bool faults = false);
    // Acknowledgements owed are sent as one or more "PacketAck" messages.
    void flushAcks();
    // Resends every reliable message not yet acknowledged.
    void resendUnacked();

    // Builds a message of the template file: start(name), then blocks and
    // fields through builder(), then send().
    QDTemplateMessageBuilder& start(const char* name);
    U32 send(bool reliable);
    // Builds the message started last into a datagram without sending it
    // (a reliable one is resent by resendUnacked() until acknowledged).
    std::vector<U8> build(bool reliable);

    // The client host learnt from its first datagram.
    const QDHost& client() const { return mClient; }
    bool circuitOpen() const { return mCircuitCode != 0; }
    U32 circuitCode() const { return mCircuitCode; }

    // Every message read, in order; duplicates and bad datagrams excluded.
    const std::vector<Received>& received() const { return mReceived; }
    void clearReceived() { mReceived.clear(); }
    // Messages handed to the callback as they arrive (after de-duplication).
    void onMessage(std::function<void(const Received&, QDTemplateMessageReader&)> callback)
    {
        mOnMessage = std::move(callback);
    }
    // Further listeners, called after the one above; services served by the
    // simulator attach here.
    void addObserver(std::function<void(const Received&, QDTemplateMessageReader&)> callback)
    {
        mObservers.push_back(std::move(callback));
    }

    std::size_t unackedCount() const { return mUnacked.size(); }
    U32 duplicatesDiscarded() const { return mDuplicates; }
    U32 malformedDiscarded() const { return mMalformed; }
    U32 datagramsDropped() const { return mDropped; }
    U32 resends() const { return mResends; }
    U32 pingsAnswered() const { return mPingsAnswered; }
    U32 lastSentId() const { return mNextId; }

private:
    void handle(const U8* data, int size, const QDHost& from);
    void transmit(const std::vector<U8>& datagram, const QDHost& to, bool faults);
    void rawSend(const std::vector<U8>& datagram, const QDHost& to);

    int mSocket = -1;
    U16 mPort = 0;
    QDHost mClient;
    U32 mCircuitCode = 0;
    U32 mNextId = 0;

    message_template_name_map_t mByName;
    message_template_number_map_t mByNumber;
    std::unique_ptr<QDTemplateMessageBuilder> mBuilder;
    std::unique_ptr<QDTemplateMessageReader> mReader;

    std::map<U32, std::vector<U8>> mUnacked;
    std::vector<U32> mAcksOwed;
    std::set<U32> mSeenReliable;
    std::vector<Received> mReceived;
    std::function<void(const Received&, QDTemplateMessageReader&)> mOnMessage;
    std::vector<std::function<void(const Received&, QDTemplateMessageReader&)>> mObservers;

    float mDropIn = 0.f;
    float mDropOut = 0.f;
    float mDuplicateOut = 0.f;
    float mReorderOut = 0.f;
    std::mt19937 mRandom;
    std::vector<U8> mHeld;
    QDHost mHeldTo;
    bool mHolding = false;

    U32 mDuplicates = 0;
    U32 mMalformed = 0;
    U32 mDropped = 0;
    U32 mResends = 0;
    U32 mPingsAnswered = 0;
};

// The installed template file of the source tree.
std::string installed_template_file();

} // namespace qdtest

#endif
