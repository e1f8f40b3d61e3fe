#ifndef QD_QDMESSAGESYSTEM_H
#define QD_QDMESSAGESYSTEM_H

#include "qdhost.h"
#include "qdmessagetemplate.h"
#include "qdmessagetypes.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>

class QDMessageBuilder;
class QDMessageReader;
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
    MEX_WROTE_PAST_BUFFER_SIZE = 3
};

using msg_exception_callback = void (*)(QDMessageSystem*, void*, EMessageException);

// The UDP message system: the message templates, the builders and readers of
// the message in hand and the typed field accessors through which
// application code builds and reads messages. It also holds the UDP port it
// listens on, which HTTP requests announce to the servers so that replies
// over UDP find the client. Main thread only.
class QDMessageSystem
{
public:
    explicit QDMessageSystem(std::int32_t port = 0);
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
    void receivedMessageFromTrustedSender() { mTrustedSender = 1; }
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

    U32 mInPackets = 0;

private:
    std::int32_t mPort;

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
    BOOL mTrustedSender = 0;
    bool mVerboseLog = false;
};

// The one message system of the program; null until it is started.
extern QDMessageSystem* gMessageSystem;

// A handler that accepts a message and does nothing.
void null_message_callback(QDMessageSystem* msg, void** data);

#endif
