#ifndef QD_QDMESSAGESYSTEM_H
#define QD_QDMESSAGESYSTEM_H

#include "qdcircuit.h"
#include "qdhost.h"
#include "qdhttpnode.h"
#include "qdmessagetemplate.h"
#include "qdmessagetypes.h"
#include "qdpacketring.h"
#include "qdpounceable.h"
#include "qdtimer.h"
#include "qduuid.h"

#include <boost/fiber/fiber.hpp>
#include <boost/fiber/mutex.hpp>
#include <boost/fiber/operations.hpp>

#include <cstdint>
#include <functional>
#include <ostream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>

class LockMessageChecker;
class QDMessageBuilder;
class QDMessageReader;
class QDPumpIO;
class QDQuaternion;
class QDSD;
class QDSDMessageBuilder;
class QDSDMessageReader;
class QDTemplateMessageBuilder;
class QDTemplateMessageReader;
class QDUUID;
class QDVector3;
class QDVector3d;
class QDVector4;

// Kinds of malformed traffic for which a callback can be registered.
enum EMessageException
{
    MEX_OTHER = 0,
    MEX_PACKET_TOO_SHORT = 1,
    MEX_RAN_OFF_END_OF_PACKET = 2,
    MEX_WROTE_PAST_BUFFER_SIZE = 3,
    // The same kinds under the names of the receive path.
    MESSAGE_NOT_REGISTERED = MEX_OTHER,
    DATAGRAM_TOO_SHORT = MEX_PACKET_TOO_SHORT,
    READ_PAST_DATAGRAM_END = MEX_RAN_OFF_END_OF_PACKET,
    EXPANSION_OVERFLOW = MEX_WROTE_PAST_BUFFER_SIZE
};

using msg_exception_callback = void (*)(QDMessageSystem*, void*, EMessageException);

// Called when a "UseCircuitCode" has opened a circuit.
class QDUseCircuitCodeResponder
{
public:
    virtual ~QDUseCircuitCodeResponder() = default;
    virtual void onCircuitCodeUsed(const QDHost& sender, const QDUUID& agent_id) = 0;
};

// The UDP message system: the message templates, the builders and readers of
// the message in hand, the typed field accessors, the UDP socket with its
// packet ring, the circuits to the peers and the receive and send passes.
// Main thread only.
class QDMessageSystem
{
public:
    // A system without a socket or template file, for code that only builds
    // and reads messages; port is what HTTP requests announce.
    explicit QDMessageSystem(std::int32_t port = 0);
    // The full system: loads the template file and opens the UDP socket on
    // port (0 lets the system choose); failures set the error flag.
    QDMessageSystem(const std::string& filename, U32 port, S32 version_major, S32 version_minor,
                    S32 version_patch, bool failure_is_fatal, F32 circuit_heartbeat_interval, F32 circuit_timeout);
    virtual ~QDMessageSystem();

    QDMessageSystem(const QDMessageSystem&) = delete;
    QDMessageSystem& operator=(const QDMessageSystem&) = delete;

    // The UDP port the system listens on.
    std::int32_t getListenPort() const { return mPort; }

    // Templates. The template file is installed data: a damaged one stops the
    // program; a missing one is an error when failure is fatal, else a
    // warning that sets the error flag.
    void loadTemplateFile(const std::string& filename, bool failure_is_fatal);
    // Parses a whole template text and files its templates.
    void loadTemplateText(const std::string& contents);
    // Files a template by name and number and owns it.
    void addTemplate(QDMessageTemplate* msg_template);
    const message_template_name_map_t& getTemplatesByName() const { return mTemplatesByName; }
    const message_template_number_map_t& getTemplatesByNumber() const { return mTemplatesByNumber; }
    // The template of that interned name, or null.
    QDMessageTemplate* findTemplate(const char* name) const;
    F32 getTemplateVersion() const { return mTemplateVersion; }
    bool getSystemError() const { return mSystemError; }
    S32 getErrorCode() const { return mErrorCode; }
    S32 getSocket() const { return mSocket; }

    // Handlers. The name must be interned and name a template.
    void setHandlerFuncFast(const char* name, message_handler_func_t handler_func, void** user_data = nullptr);
    void setHandlerFunc(const char* name, message_handler_func_t handler_func, void** user_data = nullptr);
    // Calls the handler of the message of that name with msgsystem (this
    // system when null); false when the message is unknown, banned for this
    // kind of source or has no handler.
    bool callHandler(const char* name, bool trusted_source, QDMessageSystem* msgsystem = nullptr);

    void setExceptionFunc(EMessageException exception, msg_exception_callback func, void* data);
    BOOL callExceptionFunc(EMessageException exception);

    // Bans from the message configuration and from the login reply.
    void setMessageBans(const QDSD& trusted, const QDSD& untrusted);
    void banUdpMessage(const std::string& name);

    // Building the outgoing message.
    void newMessageFast(const char* name);
    void newMessage(const char* name);
    S32 getCurrentSendTotal() const;
    void nextBlockFast(const char* blockname);
    void nextBlock(const char* blockname);
    BOOL isMessageFull(const char* blockname) const;
    BOOL getReliablePending() const { return mReliablePending; }
    void setReliablePending(BOOL reliable) { mReliablePending = reliable; }

    void addBinaryDataFast(const char* varname, const void* data, S32 size);
    void addBinaryData(const char* varname, const void* data, S32 size);
    void addBOOLFast(const char* varname, BOOL b);
    void addBOOL(const char* varname, BOOL b);
    void addS8Fast(const char* varname, S8 s);
    void addS8(const char* varname, S8 s);
    void addU8Fast(const char* varname, U8 u);
    void addU8(const char* varname, U8 u);
    void addS16Fast(const char* varname, S16 i);
    void addU16Fast(const char* varname, U16 i);
    void addF32Fast(const char* varname, F32 f);
    void addF32(const char* varname, F32 f);
    void addS32Fast(const char* varname, S32 s);
    void addS32(const char* varname, S32 s);
    void addU32Fast(const char* varname, U32 u);
    void addU32(const char* varname, U32 u);
    void addU64Fast(const char* varname, U64 lu);
    void addU64(const char* varname, U64 lu);
    void addF64Fast(const char* varname, F64 d);
    void addVector3Fast(const char* varname, const QDVector3& vec);
    void addVector3(const char* varname, const QDVector3& vec);
    void addVector3d(const char* varname, const QDVector3d& vec);
    void addQuatFast(const char* varname, const QDQuaternion& quat);
    void addUUIDFast(const char* varname, const QDUUID& uuid);
    void addUUID(const char* varname, const QDUUID& uuid);
    void addStringFast(const char* varname, const char* s);
    void addString(const char* varname, const char* s);
    void addStringFast(const char* varname, const std::string& s);
    void addString(const char* varname, const std::string& s);

    // Reading the message being handled.
    void getBinaryDataFast(const char* blockname, const char* varname, void* datap, S32 size, S32 blocknum = 0,
                           S32 max_size = 2147483647);
    void getBinaryData(const char* blockname, const char* varname, void* datap, S32 size, S32 blocknum = 0,
                       S32 max_size = 2147483647);
    void getBOOLFast(const char* block, const char* var, BOOL& data, S32 blocknum = 0);
    void getBOOL(const char* block, const char* var, BOOL& data, S32 blocknum = 0);
    void getS8Fast(const char* block, const char* var, S8& data, S32 blocknum = 0);
    void getS8(const char* block, const char* var, S8& data, S32 blocknum = 0);
    void getU8Fast(const char* block, const char* var, U8& data, S32 blocknum = 0);
    void getU8(const char* block, const char* var, U8& data, S32 blocknum = 0);
    void getS16Fast(const char* block, const char* var, S16& data, S32 blocknum = 0);
    void getU16Fast(const char* block, const char* var, U16& data, S32 blocknum = 0);
    void getS32Fast(const char* block, const char* var, S32& data, S32 blocknum = 0);
    void getS32(const char* block, const char* var, S32& data, S32 blocknum = 0);
    void getF32Fast(const char* block, const char* var, F32& data, S32 blocknum = 0);
    void getF32(const char* block, const char* var, F32& data, S32 blocknum = 0);
    void getU32Fast(const char* block, const char* var, U32& data, S32 blocknum = 0);
    void getU32(const char* block, const char* var, U32& data, S32 blocknum = 0);
    void getU64Fast(const char* block, const char* var, U64& data, S32 blocknum = 0);
    void getU64(const char* block, const char* var, U64& data, S32 blocknum = 0);
    void getF64Fast(const char* block, const char* var, F64& data, S32 blocknum = 0);
    void getVector3Fast(const char* block, const char* var, QDVector3& vec, S32 blocknum = 0);
    void getVector3(const char* block, const char* var, QDVector3& vec, S32 blocknum = 0);
    void getVector4Fast(const char* block, const char* var, QDVector4& vec, S32 blocknum = 0);
    void getVector3d(const char* block, const char* var, QDVector3d& vec, S32 blocknum = 0);
    void getQuatFast(const char* block, const char* var, QDQuaternion& q, S32 blocknum = 0);
    void getQuat(const char* block, const char* var, QDQuaternion& q, S32 blocknum = 0);
    void getUUIDFast(const char* block, const char* var, QDUUID& uuid, S32 blocknum = 0);
    void getUUID(const char* block, const char* var, QDUUID& uuid, S32 blocknum = 0);
    void getIPAddrFast(const char* block, const char* var, U32& ip, S32 blocknum = 0);
    void getIPPortFast(const char* block, const char* var, U16& port, S32 blocknum = 0);
    void getStringFast(const char* block, const char* var, S32 buffer_size, char* buffer, S32 blocknum = 0);
    void getString(const char* block, const char* var, S32 buffer_size, char* buffer, S32 blocknum = 0);
    void getStringFast(const char* block, const char* var, std::string& outstr, S32 blocknum = 0);
    void getString(const char* block, const char* var, std::string& outstr, S32 blocknum = 0);

    S32 getNumberOfBlocksFast(const char* blockname) const;
    S32 getNumberOfBlocks(const char* blockname) const;
    S32 getSizeFast(const char* blockname, const char* varname) const;
    S32 getSize(const char* blockname, const char* varname) const;
    S32 getSizeFast(const char* blockname, S32 blocknum, const char* varname) const;
    S32 getSize(const char* blockname, S32 blocknum, const char* varname) const;
    BOOL has(const char* blockname) const;

    // The interned name of the message held by the current reader.
    const char* getMessageName() const;
    const QDHost& getSender() const { return mLastSender; }
    void setSender(const QDHost& sender) { mLastSender = sender; }
    // Forgets the message being received.
    void clearReceiveState();
    void receivedMessageFromTrustedSender() { mLastMessageFromTrustedMessageService = TRUE; }
    BOOL isTrustedMessage(const std::string& name) const;

    QDMessageBuilder* getCurrentBuilder() const { return mCurrentBuilder; }
    QDTemplateMessageBuilder& getTemplateBuilder() const { return *mTemplateBuilder; }
    QDSDMessageBuilder& getQDSDBuilder() const { return *mQDSDBuilder; }
    QDMessageReader* getCurrentReader() const { return mCurrentReader; }
    void setCurrentReader(QDMessageReader* reader) { mCurrentReader = reader; }
    QDTemplateMessageReader& getTemplateReader() const { return *mTemplateReader; }
    QDSDMessageReader& getQDSDReader() const { return *mQDSDReader; }

    bool getVerboseLog() const { return mVerboseLog; }
    void setVerboseLog(bool verbose) { mVerboseLog = verbose; }

    // The message clock: refreshed once per receive batch so that every time
    // stamp taken while a batch is handled is the same.
    static F64 getMessageTimeSeconds(bool update = false);
    static U64 getMessageTimeUsecs(bool update = false);

    // Receiving. The caller holds a LockMessageChecker for the batch.
    BOOL checkMessages(LockMessageChecker&, S64 frame_count = 0);
    void processAcks(LockMessageChecker&, F32 collect_time = 0.f);
    BOOL checkAllMessages(LockMessageChecker& lmc, S64 frame_count, QDPumpIO* http_pump);
    // Expands a zero-coded datagram into the expansion buffer; the coded
    // size, or 0 for a plain datagram.
    S32 zeroCodeExpand(U8** data, S32* data_size);
    S32 getReceiveSize() const;
    U32 getCurrentPacketId() const { return mCurrentRecvPacketID; }
    U32 getIncomingCompressedSize() const { return mIncomingCompressedSize; }
    void setMaxMessageTime(F32 seconds) { mMaxMessageTime = seconds; }
    void setMaxMessageCounts(S32 num) { mMaxMessageCounts = num; }
    void dumpReceiveCounts();
    void dumpCircuitInfo();

    // Sending.
    S32 sendMessage(const QDHost& host);
    S32 sendMessage(const QDHost& host, const char* name, const QDSD& message);
    S32 sendReliable(const QDHost& host);
    S32 sendReliable(const QDHost& host, S32 retries, BOOL ping_based_retries, F32 timeout,
                     reliable_callback_t callback, void** callback_data);
    void clearMessage();
    BOOL isSendFullFast(const char* blockname = nullptr);
    BOOL isSendFull(const char* blockname = nullptr);
    // Posts a QDSD message to a region's untrusted-message capability.
    static void sendUntrustedSimulatorMessageCoro(std::string url, std::string message, QDSD body,
                                                  std::function<void(S32)> callback);

    // Messages that arrive as QDSD: routed through the tree of HTTP nodes to
    // the handler of their name.
    static void dispatch(const std::string& msg_name, const QDSD& message);
    static void dispatch(const std::string& msg_name, const QDSD& message, QDHTTPNode::ResponsePtr responsep);
    static void dispatchTemplate(const std::string& msg_name, const QDSD& message,
                                 QDHTTPNode::ResponsePtr responsep);

    // Diagnostics: per-message log lines, the traffic summary and a dump of
    // the last datagram received. The dump shows the datagram's bytes only
    // when contents are allowed, since they may carry session secrets.
    void startLogging();
    void stopLogging();
    void summarizeLogs(std::ostream& str);
    void dumpPacketToLog();
    void setDumpPacketContents(bool allowed) { mDumpPacketContents = allowed; }

    // Circuits.
    QDCircuitData* findCircuit(const QDHost& host, bool resetPacketId = false);
    void enableCircuit(const QDHost& host, BOOL trusted);
    void disableCircuit(const QDHost& host);
    BOOL addCircuitCode(U32 code, const QDUUID& session_id);
    void getCircuitInfo(QDSD& info) const;
    U32 getOurCircuitCode() const { return mOurCircuitCode; }
    void setOurCircuitCode(U32 code) { mOurCircuitCode = code; }
    BOOL isTrustedSender(const QDHost& host) const;
    BOOL isTrustedSender() const { return mLastMessageFromTrustedMessageService || isTrustedSender(mLastSender); }
    bool isCircuitCodeKnown(U32 code) const { return mCircuitCodes.contains(code); }
    U32 getCircuitCodeForHost(const QDHost& host) const;
    QDCircuit& getCircuitTable() { return *mCircuitInfo; }
    QDPacketRing& getPacketRing() { return mPacketRing; }
    void reallySendDenyTrustedCircuit(const QDHost& host);
    void queueDenyTrustedCircuit(const QDHost& host) { mDenyTrustedCircuitSet.insert(host); }
    std::size_t getQueuedDenials() const { return mDenyTrustedCircuitSet.size(); }
    BOOL getLastMessageFromTrustedService() const { return mLastMessageFromTrustedMessageService; }

    static void processAddCircuitCode(QDMessageSystem* msg, void**);
    static void processUseCircuitCode(QDMessageSystem* msg, void** user);
    static void processError(QDMessageSystem* msg, void**);

    // Trusted circuits: digests over the shared secret and both end points.
    BOOL generateDigestForNumberAndUUIDs(char* digest, const U32 number, const QDUUID& id1, const QDUUID& id2) const;
    BOOL generateDigestForWindowAndUUIDs(char* digest, const S32 window, const QDUUID& id1, const QDUUID& id2) const;
    BOOL isMatchingDigestForWindowAndUUIDs(const char* digest, const S32 window, const QDUUID& id1,
                                           const QDUUID& id2) const;
    void sendCreateTrustedCircuit(const QDHost& host, const QDUUID& id1, const QDUUID& id2);
    const QDHost& getUntrustedInterface() const { return mUntrustedInterface; }
    void setUntrustedInterface(const QDHost& host) { mUntrustedInterface = host; }
    BOOL getBlockUntrustedInterface() const { return mBlockUntrustedInterface; }
    void setBlockUntrustedInterface(BOOL block) { mBlockUntrustedInterface = block; }
    const QDHost& getReceivingInterface() const { return mLastReceivingIF; }

    // Traffic counters.
    U32 mInPackets = 0;
    U32 mOutPackets = 0;
    U64 mTotalBytesIn = 0;
    S64 mUncompressedBytesIn = 0;
    S64 mCompressedBytesIn = 0;
    U32 mCompressedPacketsIn = 0;
    S64 mTotalExpandBytesIn = 0;
    S64 mTotalBytesOut = 0;
    U32 mReliablePacketsIn = 0;
    U32 mReliablePacketsOut = 0;
    U32 mResentPackets = 0;
    U32 mFailedResendPackets = 0;
    U32 mDroppedPackets = 0;
    U32 mOffCircuitPackets = 0;
    U32 mInvalidOnCircuitPackets = 0;
    // Datagrams dropped before decoding: too short or with a trailer that
    // does not fit.
    U32 mMalformedPackets = 0;
    S32 mSendPacketFailureCount = 0;
    U32 mOutZeroCodedPackets = 0;
    S64 mOutUncodedBytes = 0;
    S64 mOutZeroCodedBytes = 0;
    S32 mUnackedListDepth = 0;
    S32 mUnackedListSize = 0;

    S32 mVersionMajor = 0;
    S32 mVersionMinor = 0;
    S32 mVersionPatch = 0;
    S32 mVersionServer = 0;
    U32 mVersionFlags = 0;
    BOOL mbProtected = TRUE;

private:
    friend class LockMessageChecker;
    friend class QDMessageHandlerBridge;

    void init(F32 circuit_heartbeat_interval, F32 circuit_timeout);
    // The completion of the reliable send being built, handed to an HTTP
    // send; empty when that send has no callback.
    std::function<void(S32)> pendingReliableCompletion() const;
    void launchUntrustedSimulatorMessage(const QDHost& host, const std::string& name, const QDSD& body,
                                         std::function<void(S32)> completion);
    void logMsgFromInvalidCircuit(const QDHost& host, BOOL recv_reliable);
    void logTrustedMsgFromUntrustedCircuit(const QDHost& host);
    void logValidMsg(QDCircuitData* cdp, const QDHost& host, BOOL recv_reliable, BOOL recv_resent,
                     BOOL recv_acks);
    void addCountRecord(BOOL invalid, const char* overflow_text);
    void bindCode(U32 code, const QDHost& host);

    std::int32_t mPort;
    S32 mSocket = -1;
    bool mDumpPacketContents = false;
    QDTimer mRunTimer;
    U8 mLastPacketBytes[MAX_BUFFER_SIZE];
    S32 mLastPacketSize = 0;
    S32 mErrorCode = 0;

    message_template_name_map_t mTemplatesByName;
    message_template_number_map_t mTemplatesByNumber;
    F32 mTemplateVersion = 0.f;
    bool mSystemError = false;

    std::map<EMessageException, std::pair<msg_exception_callback, void*>> mExceptionCallbacks;

    std::unique_ptr<QDTemplateMessageBuilder> mTemplateBuilder;
    std::unique_ptr<QDSDMessageBuilder> mQDSDBuilder;
    QDMessageBuilder* mCurrentBuilder = nullptr;
    BOOL mReliablePending = 0;

    std::unique_ptr<QDTemplateMessageReader> mTemplateReader;
    std::unique_ptr<QDSDMessageReader> mQDSDReader;
    QDMessageReader* mCurrentReader = nullptr;

    QDHost mLastSender;
    QDHost mLastReceivingIF;
    BOOL mLastMessageFromTrustedMessageService = FALSE;
    bool mVerboseLog = false;

    boost::fibers::mutex mReaderLock;
    // The fiber that holds the reader lock for a receive batch, so that a
    // message delivered over HTTP during that batch (the HTTP pump runs
    // inside it) does not wait for a lock its own fiber holds.
    boost::fibers::fiber::id mReaderLockOwner;

    QDPacketRing mPacketRing;
    std::unique_ptr<QDCircuit> mCircuitInfo;
    QDReliablePacketParams mReliablePacketParams;

    U8 mSendBuffer[MAX_BUFFER_SIZE];
    S32 mSendSize = 0;
    U8 mTrueReceiveBuffer[MAX_BUFFER_SIZE];
    S32 mTrueReceiveSize = 0;
    U8 mEncodedRecvBuffer[MAX_BUFFER_SIZE];
    U32 mIncomingCompressedSize = 0;
    U32 mCurrentRecvPacketID = 0;

    std::map<U32, QDUUID> mCircuitCodes;
    std::map<U64, U32> mIPPortToCircuitCode;
    std::map<U32, U64> mCircuitCodeToIPPort;
    U32 mOurCircuitCode = 0;
    std::set<QDHost> mDenyTrustedCircuitSet;
    QDHost mUntrustedInterface;
    BOOL mBlockUntrustedInterface = TRUE;

    struct MessageCountRecord
    {
        U32 mMessageNum;
        S32 mMessageBytes;
        BOOL mInvalid;
    };
    static constexpr S32 MAX_MESSAGE_COUNT_NUM = 1024;
    MessageCountRecord mMessageCountList[MAX_MESSAGE_COUNT_NUM];
    S32 mNumMessageCounts = 0;
    S32 mMaxMessageCounts = 200;
    F32 mMaxMessageTime = 1.f;
    F32 mReceiveTime = 0.f;
    F64 mMessageCountTime = 0.0;
    F64 mCircuitPrintTime = 0.0;
    F32 mCircuitPrintFreq = 60.f;
    F64 mResendDumpTime = 0.0;
    F64 mCachedMessageTime = 0.0;
};

// Holds the reader lock for one receive batch and makes the template reader
// current; the reader is cleared and the lock released when it ends.
class LockMessageChecker
{
public:
    explicit LockMessageChecker(QDMessageSystem* msgsystem);
    ~LockMessageChecker();
    LockMessageChecker(const LockMessageChecker&) = delete;
    LockMessageChecker& operator=(const LockMessageChecker&) = delete;

    QDMessageSystem* getMessageSystem() const { return mMessageSystem; }

private:
    QDMessageReader** mCurrentReader;
    boost::fibers::mutex* mReaderLock;
    BOOL mOwnsLock;
    QDMessageSystem* mMessageSystem;
};

// The one message system of the program; null until it is started. Code
// that needs it earlier registers with callWhenReady.
extern QDPounceable<QDMessageSystem*, QDPounceableStatic> gMessageSystem;

// The address key of a host: address in the upper half, port in the lower.
U64 qd_host_key(const QDHost& host);
QDHost qd_host_from_key(U64 key);

// The trusted-circuit key: the start-up argument, else the application
// option "shared_secret"; empty when none is configured.
std::string get_shared_secret();
extern std::string g_shared_secret;
// Length in seconds of the window a trusted-circuit digest is valid in.
constexpr S32 TRUST_TIME_WINDOW = 3;

// Creates gMessageSystem and registers the built-in handlers; false when the
// template file or socket failed.
bool start_messaging_system(const std::string& template_name, U32 port, S32 version_major, S32 version_minor,
                            S32 version_patch, bool b_dump_prehash_file, const std::string& secret,
                            QDUseCircuitCodeResponder* responder, bool failure_is_fatal,
                            F32 circuit_heartbeat_interval, F32 circuit_timeout);
void end_messaging_system(bool print_summary = true);
// Writes the prehashed-name source files from the string table.
void dump_prehash_files();

void process_start_ping_check(QDMessageSystem* msgsystem, void** user_data);
void process_complete_ping_check(QDMessageSystem* msgsystem, void** user_data);
void process_packet_ack(QDMessageSystem* msgsystem, void** user_data);
void open_circuit(QDMessageSystem* msgsystem, void** user_data);
void close_circuit(QDMessageSystem* msgsystem, void** user_data);
void process_create_trusted_circuit(QDMessageSystem* msg, void**);
void process_deny_trusted_circuit(QDMessageSystem* msg, void**);

// A handler that accepts a message and does nothing.
void null_message_callback(QDMessageSystem* msg, void** data);

#endif
