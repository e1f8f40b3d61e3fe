/*
 * Central object of the messaging layer: it loads message templates, opens the socket, dispatches
 * incoming messages to handlers and forwards field access to a builder or reader. Sending starts
 * with newMessage, which selects the template or QDSD builder; nextBlock and the add calls then go
 * to that builder. The get calls go to the current reader in the same way. Methods ending in Fast
 * expect interned names, and their plain counterparts intern first and then call them. Templates
 * are shared by two maps, one by name and one by number, and carry the handler and ban flags that
 * callHandler() consults.
 */
#include "qdmessagesystem.h"

#include "qdapr.h"
#include "qderror.h"
#include "qdnet.h"
#include "qdtimer.h"
#include "qdmessageconfig.h"
#include "qdmessagestringtable.h"
#include "qdsd.h"
#include "qdsdmessagebuilder.h"
#include "qdsdmessagereader.h"
#include "qdtemplatemessagebuilder.h"
#include "qdtemplatemessagereader.h"
#include "qdtemplateparser.h"

#include <fstream>
#include <sstream>

// The constructors do not assign this; whoever creates the system has to. The destructor compares
// itself with it.
QDPounceable<QDMessageSystem*, QDPounceableStatic> gMessageSystem;

namespace
{
// Inserts the name when it is absent, and a slot is never given back, so this suits names fixed in
// the program rather than names received from outside. Null is treated as the empty string.
const char* intern(const char* name)
{
    return QDMessageStringTable::getInstance()->getString(name ? name : "");
}
} // namespace

// A handler that does nothing. With it installed, callHandler() reports the message as handled,
// whereas a null handler makes it return false.
void null_message_callback(QDMessageSystem*, void**)
{
}

// Sets up a system without reading a template file or opening a socket; the port is merely
// recorded. The template builder is selected at once, so there is a current builder even before
// the first newMessage.
QDMessageSystem::QDMessageSystem(std::int32_t port)
    : mPort(port), mTemplateBuilder(std::make_unique<QDTemplateMessageBuilder>(mTemplatesByName)),
      mQDSDBuilder(std::make_unique<QDSDMessageBuilder>()),
      mTemplateReader(std::make_unique<QDTemplateMessageReader>(mTemplatesByNumber)),
      mQDSDReader(std::make_unique<QDSDMessageReader>())
{
    init(5.f, 100.f);
    mCurrentBuilder = mTemplateBuilder.get();
}

// Sets up a working system from a template file and a UDP port. Failures do not throw: a missing
// template or a socket error sets mSystemError, and construction carries on, so the creator has to
// check that flag before using the object.
QDMessageSystem::QDMessageSystem(const std::string& filename, U32 port, S32 version_major, S32 version_minor,
                                 S32 version_patch, bool failure_is_fatal, F32 circuit_heartbeat_interval,
                                 F32 circuit_timeout)
    : mPort(std::int32_t(port))
{
    init(circuit_heartbeat_interval, circuit_timeout);
    mVersionMajor = version_major;
    mVersionMinor = version_minor;
    mVersionPatch = version_patch;

    // Fills both template maps before the builder and reader that work from them are created.
    loadTemplateFile(filename, failure_is_fatal);

    mTemplateBuilder = std::make_unique<QDTemplateMessageBuilder>(mTemplatesByName);
    mQDSDBuilder = std::make_unique<QDSDMessageBuilder>();
    mTemplateReader = std::make_unique<QDTemplateMessageReader>(mTemplatesByNumber);
    mQDSDReader = std::make_unique<QDSDMessageReader>();

    int socket = 0;
    // A working copy of the port, read back after start_net succeeds, so mPort ends up as the port
    // reported there rather than simply the one requested.
    int bound_port = mPort;
    const int error = start_net(socket, bound_port);
    if (error != 0)
    {
        mSystemError = true;
        mErrorCode = error;
        // A negative socket tells the destructor that there is nothing to close.
        mSocket = -1;
    }
    else
    {
        mSocket = socket;
        mPort = bound_port;
    }

    if (!gAPRPoolp)
    {
        QD_LOG_ERROR("Messaging") << "No APR pool before message system initialization!";
        qd_init_apr();
    }
}

// Shared by both constructors, and run before anything else in their bodies. It creates the
// circuit table, leaves no reader selected and starts all the timers from one clock reading.
void QDMessageSystem::init(F32 circuit_heartbeat_interval, F32 circuit_timeout)
{
    mCircuitInfo = std::make_unique<QDCircuit>(circuit_heartbeat_interval, circuit_timeout);
    mReliablePacketParams.clear();
    {
        std::lock_guard<boost::fibers::mutex> lock(mReaderLock);
        // Null means that no message is being read. getMessageName() and clearReceiveState() test
        // for it; the field getters do not.
        mCurrentReader = nullptr;
    }
    // Converted to F64 before dividing so that the fraction is kept: a count of 2500000 becomes
    // 2.5.
    const F64 now = F64(totalTime()) / 1000000.0;
    mCachedMessageTime = now;
    mResendDumpTime = now;
    mMessageCountTime = now;
    mCircuitPrintTime = now;
}

QDMessageSystem::~QDMessageSystem()
{
    if (gMessageSystem == this)
    {
        // Circuits settle their pending reliables while the system is still
        // whole; afterwards nothing may reach it through the global.
        mCircuitInfo.reset();
    }
    mCircuitInfo.reset();
    // These two only point at objects owned by the unique pointers, so they are cleared before
    // their targets go away.
    mCurrentBuilder = nullptr;
    mCurrentReader = nullptr;
    // The template builder and reader were constructed on the template maps, so they go before the
    // templates are deleted.
    mTemplateBuilder.reset();
    mTemplateReader.reset();
    // Both maps hold the same template pointers. Deleting through the name map alone frees each
    // template once; the number map is then just cleared.
    for (auto& [name, msg_template] : mTemplatesByName)
    {
        delete msg_template;
    }
    mTemplatesByName.clear();
    mTemplatesByNumber.clear();
    if (!mSystemError && mSocket >= 0)
    {
        end_net(mSocket);
    }
    mSocket = -1;
    mIncomingCompressedSize = 0;
    mCurrentRecvPacketID = 0;
}

// Reads the whole file and passes its text to loadTemplateText(). An empty name or a file that
// cannot be opened sets mSystemError and leaves the maps as they were. The failure_is_fatal flag
// only chooses between an error and a warning in the log.
void QDMessageSystem::loadTemplateFile(const std::string& filename, bool failure_is_fatal)
{
    if (filename.empty())
    {
        QD_LOG_ERROR("Messaging") << "No template filename specified";
        mSystemError = true;
        return;
    }

    // Binary mode keeps the runtime from translating line endings, so the tokenizer sees the bytes
    // as stored.
    std::ifstream file(filename.c_str(), std::ios::in | std::ios::binary);
    if (!file.is_open())
    {
        if (failure_is_fatal)
        {
            QD_LOG_ERROR("Messaging") << "Failed to open template: " << filename;
        }
        else
        {
            QD_LOG_WARN("Messaging") << "Failed to open template: " << filename;
        }
        mSystemError = true;
        return;
    }
    std::ostringstream contents;
    contents << file.rdbuf();
    loadTemplateText(contents.str());
}

// Runs the text through the tokenizer and parser, records the template version and moves every
// parsed template into this system's maps.
void QDMessageSystem::loadTemplateText(const std::string& contents)
{
    QDTemplateTokenizer tokens(contents);
    QDTemplateParser parsed(tokens);
    mTemplateVersion = parsed.getVersion();
    // Each template leaves the parser's list before it is filed, so that
    // every one has exactly one owner at any time.
    for (auto it = parsed.getMessagesBegin(); it != parsed.getMessagesEnd(); ++it)
    {
        QDMessageTemplate* msg_template = *it;
        *it = nullptr;
        addTemplate(msg_template);
    }
}

// Takes ownership of the template in every case: it is either filed in both maps or deleted here.
// When a name is already taken, the template filed first stays, together with its handler and
// bans.
void QDMessageSystem::addTemplate(QDMessageTemplate* msg_template)
{
    if (mTemplatesByName.contains(msg_template->getName()))
    {
        // Fetched before the delete because the log line still needs it. An interned name lives in
        // the string table and so outlasts the template.
        const char* name = msg_template->getName();
        delete msg_template;
        QD_LOG_ERROR("Messaging") << name << " already  used as a template name!";
        return;
    }
    mTemplatesByName[msg_template->getName()] = msg_template;
    mTemplatesByNumber[msg_template->getMessageNumber()] = msg_template;
}

// Expects an interned pointer, as the map is searched with the pointer it is given. An unknown
// name gives null and adds no entry, which operator[] would do.
QDMessageTemplate* QDMessageSystem::findTemplate(const char* name) const
{
    auto found = mTemplatesByName.find(name);
    return found == mTemplatesByName.end() ? nullptr : found->second;
}

// Replaces any earlier handler and user data for the message. The user_data pointer is stored as
// it is and handed back on every call, so what it points to must live as long as the handler can
// run. A null handler_func removes the handler.
void QDMessageSystem::setHandlerFuncFast(const char* name, message_handler_func_t handler_func, void** user_data)
{
    QDMessageTemplate* msg_template = findTemplate(name);
    if (!msg_template)
    {
        QD_LOG_ERROR("Messaging") << (name ? name : "(null)") << " is not a known message name!";
        return;
    }
    msg_template->mHandler = handler_func;
    msg_template->mHandlerUserData = user_data;
}

void QDMessageSystem::setHandlerFunc(const char* name, message_handler_func_t handler_func, void** user_data)
{
    setHandlerFuncFast(intern(name), handler_func, user_data);
}

// Runs the handler registered for a message and returns true only if one ran. Unknown names,
// banned messages and messages without a handler all return false; the first two also log a
// warning.
bool QDMessageSystem::callHandler(const char* name, bool trusted_source, QDMessageSystem* msgsystem)
{
    // The name may come from an HTTP path: it is looked up, never interned,
    // so that unknown names cannot fill the string table.
    const char* interned = name ? QDMessageStringTable::getInstance()->findString(name) : nullptr;
    QDMessageTemplate* msg_template = interned ? findTemplate(interned) : nullptr;
    if (!msg_template)
    {
        QD_LOG_WARN("Messaging") << "QDMessageSystem::callHandler: unknown message " << (name ? name : "(null)");
        return false;
    }
    // Only the flag matching the source counts. A message banned from untrusted sources alone
    // still passes here when trusted_source is true.
    if (trusted_source ? msg_template->mBannedFromTrusted : msg_template->mBannedFromUntrusted)
    {
        QD_LOG_WARN("Messaging") << "QDMessageSystem::callHandler: banned message " << name << " from "
                                 << (trusted_source ? "trusted " : "untrusted ") << "source";
        return false;
    }
    if (!msg_template->mHandler)
    {
        return false;
    }
    // The handler reads its fields through the system passed to it, so a caller may supply another
    // one; null means this one.
    msg_template->mHandler(msgsystem ? msgsystem : this, msg_template->mHandlerUserData);
    return true;
}

// Registers one callback per exception type. The old entry is erased first, so a null func simply
// unregisters. The data pointer is kept and passed back unchanged, so it must stay valid while
// registered.
void QDMessageSystem::setExceptionFunc(EMessageException exception, msg_exception_callback func, void* data)
{
    mExceptionCallbacks.erase(exception);
    if (func)
    {
        mExceptionCallbacks[exception] = std::make_pair(func, data);
    }
}

// Returns 1 when a callback ran and 0 when none is registered, so the caller can tell whether
// anyone was told about the exception.
BOOL QDMessageSystem::callExceptionFunc(EMessageException exception)
{
    auto found = mExceptionCallbacks.find(exception);
    if (found == mExceptionCallbacks.end())
    {
        return 0;
    }
    if (!found->second.first)
    {
        QD_LOG_WARN("Messaging") << "QDMessageSystem::callExceptionFunc: bad message exception callback.";
        return 0;
    }
    found->second.first(this, found->second.second, exception);
    return 1;
}

namespace
{
// Names are looked up without interning: the lists come from a file, and
// names that no template holds must not fill the string table.
void check_for_unrecognized_messages(const char* type, const QDSD& map,
                                     const message_template_name_map_t& templates)
{
    for (auto it = map.beginMap(); it != map.endMap(); ++it)
    {
        const char* name = QDMessageStringTable::getInstance()->findString(it->first.c_str());
        // Being in the string table is not enough, since block and variable names are interned
        // there too; the name must also belong to a template.
        if (!name || !templates.contains(name))
        {
            QD_LOG_INFO("AppInit") << "    " << type << " ban list contains unrecognized message " << it->first;
        }
    }
}
} // namespace

// Applies two ban lists, each a map from message name to a boolean. The flags of every template
// are rewritten, so a ban set by an earlier call is lifted when the new lists leave it out.
void QDMessageSystem::setMessageBans(const QDSD& trusted, const QDSD& untrusted)
{
    QD_LOG_DEBUG("AppInit") << "QDMessageSystem::setMessageBans:";
    bool any_banned = false;
    for (auto& [name, msg_template] : mTemplatesByName)
    {
        // The entry must exist and also convert to true: a message listed with the value false is
        // not banned.
        const bool ban_trusted = trusted.has(name) && trusted.get(name).asBoolean();
        const bool ban_untrusted = untrusted.has(name) && untrusted.get(name).asBoolean();
        msg_template->mBannedFromTrusted = ban_trusted;
        msg_template->mBannedFromUntrusted = ban_untrusted;
        if (ban_trusted || ban_untrusted)
        {
            QD_LOG_INFO("AppInit") << "    " << name << " banned from " << (ban_trusted ? "TRUSTED " : " ")
                                   << (ban_untrusted ? "UNTRUSTED " : " ");
            any_banned = true;
        }
    }
    if (!any_banned)
    {
        QD_LOG_DEBUG("AppInit") << "    no messages banned";
    }
    // Names without a template cannot be banned, so they are only reported, which helps to spot
    // misspelt entries in the lists.
    check_for_unrecognized_messages("trusted", trusted, mTemplatesByName);
    check_for_unrecognized_messages("untrusted", untrusted, mTemplatesByName);
}

// Marks one message as banned over UDP; the template itself keeps that state. This is separate
// from the trusted and untrusted flags that callHandler() checks. An unknown name is logged and
// otherwise ignored.
void QDMessageSystem::banUdpMessage(const std::string& name)
{
    const char* interned = QDMessageStringTable::getInstance()->findString(name.c_str());
    QDMessageTemplate* msg_template = interned ? findTemplate(interned) : nullptr;
    if (!msg_template)
    {
        QD_LOG_WARN("Messaging") << "Attempted to ban an unknown message: " << name << ".";
        return;
    }
    msg_template->banUdp();
}

// Starts a new outgoing message and decides which builder receives all the nextBlock and add calls
// that follow, until the next newMessage. The name must be interned.
void QDMessageSystem::newMessageFast(const char* name)
{
    const QDMessageConfig::Flavor flavor = QDMessageConfig::getMessageFlavor(name ? name : "");
    const QDMessageConfig::Flavor server_default = QDMessageConfig::getServerDefaultFlavor();
    bool use_qdsd = flavor == QDMessageConfig::FLAVOR_QDSD;
    // A message's own flavor wins, and the server default counts only when it has none. A message
    // set to the template flavor uses the template builder even if the default is QDSD; with no
    // flavor on either side the template builder is used as well.
    if (flavor == QDMessageConfig::FLAVOR_NONE)
    {
        use_qdsd = server_default == QDMessageConfig::FLAVOR_QDSD;
    }
    if (use_qdsd)
    {
        mCurrentBuilder = mQDSDBuilder.get();
    }
    else
    {
        mCurrentBuilder = mTemplateBuilder.get();
    }
    // Cleared so that a pending reliable state from the previous message does not carry over to
    // this one.
    mReliablePending = 0;
    mCurrentBuilder->newMessage(name);
}

void QDMessageSystem::newMessage(const char* name)
{
    newMessageFast(intern(name));
}

// Size of the message under construction, as computed by whichever builder is selected.
S32 QDMessageSystem::getCurrentSendTotal() const
{
    return mCurrentBuilder->getMessageSize();
}

// Opens a block in the current message. Call it after newMessage and before adding the fields that
// belong to that block.
void QDMessageSystem::nextBlockFast(const char* blockname)
{
    mCurrentBuilder->nextBlock(blockname);
}

void QDMessageSystem::nextBlock(const char* blockname)
{
    nextBlockFast(intern(blockname));
}

BOOL QDMessageSystem::isMessageFull(const char* blockname) const
{
    // The name is passed on without interning, so callers should supply an interned pointer.
    return mCurrentBuilder->isMessageFull(blockname);
}

// Forgets everything about the last received message: its sizes, its packet ID, its sender and the
// interface it came in on. The reader stays selected and only its message is cleared.
void QDMessageSystem::clearReceiveState()
{
    mIncomingCompressedSize = 0;
    mCurrentRecvPacketID = 0;
    mLastSender.invalidate();
    mLastReceivingIF.invalidate();
    // Reset with the rest so that the next message cannot inherit the trust of this one.
    mLastMessageFromTrustedMessageService = FALSE;
    if (mCurrentReader)
    {
        mCurrentReader->clearMessage();
    }
}

// May be called at any time: without a current reader it returns an empty string.
const char* QDMessageSystem::getMessageName() const
{
    return mCurrentReader ? mCurrentReader->getMessageName() : "";
}

// Tells whether the template declares the message as trusted, not whether the message now being
// handled came from a trusted sender. Names that are unknown give FALSE and are not added to the
// string table.
BOOL QDMessageSystem::isTrustedMessage(const std::string& name) const
{
    const char* interned = QDMessageStringTable::getInstance()->findString(name.c_str());
    const QDMessageTemplate* msg_template = interned ? findTemplate(interned) : nullptr;
    return msg_template && msg_template->getTrust() == TRUST_TRUSTED;
}

// Adding fields: the current builder does the work.

void QDMessageSystem::addBinaryDataFast(const char* varname, const void* data, S32 size)
{
    // No null check here or in the other add methods: a builder must already be selected, which
    // newMessageFast() does.
    mCurrentBuilder->addBinaryData(varname, data, size);
}

// Interning searches the string table on each call, which the Fast form avoids for callers that
// already hold interned pointers. Passing an interned name here still works, because the same text
// yields the same pointer.
void QDMessageSystem::addBinaryData(const char* varname, const void* data, S32 size)
{
    addBinaryDataFast(intern(varname), data, size);
}

void QDMessageSystem::addBOOLFast(const char* varname, BOOL b)
{
    mCurrentBuilder->addBOOL(varname, b);
}

void QDMessageSystem::addBOOL(const char* varname, BOOL b)
{
    addBOOLFast(intern(varname), b);
}

void QDMessageSystem::addS8Fast(const char* varname, S8 s)
{
    mCurrentBuilder->addS8(varname, s);
}

void QDMessageSystem::addS8(const char* varname, S8 s)
{
    addS8Fast(intern(varname), s);
}

void QDMessageSystem::addU8Fast(const char* varname, U8 u)
{
    mCurrentBuilder->addU8(varname, u);
}

void QDMessageSystem::addU8(const char* varname, U8 u)
{
    addU8Fast(intern(varname), u);
}

void QDMessageSystem::addS16Fast(const char* varname, S16 i)
{
    mCurrentBuilder->addS16(varname, i);
}

void QDMessageSystem::addU16Fast(const char* varname, U16 i)
{
    mCurrentBuilder->addU16(varname, i);
}

void QDMessageSystem::addF32Fast(const char* varname, F32 f)
{
    mCurrentBuilder->addF32(varname, f);
}

void QDMessageSystem::addF32(const char* varname, F32 f)
{
    addF32Fast(intern(varname), f);
}

void QDMessageSystem::addS32Fast(const char* varname, S32 s)
{
    mCurrentBuilder->addS32(varname, s);
}

void QDMessageSystem::addS32(const char* varname, S32 s)
{
    addS32Fast(intern(varname), s);
}

void QDMessageSystem::addU32Fast(const char* varname, U32 u)
{
    mCurrentBuilder->addU32(varname, u);
}

void QDMessageSystem::addU32(const char* varname, U32 u)
{
    addU32Fast(intern(varname), u);
}

void QDMessageSystem::addU64Fast(const char* varname, U64 lu)
{
    mCurrentBuilder->addU64(varname, lu);
}

void QDMessageSystem::addU64(const char* varname, U64 lu)
{
    addU64Fast(intern(varname), lu);
}

void QDMessageSystem::addF64Fast(const char* varname, F64 d)
{
    mCurrentBuilder->addF64(varname, d);
}

void QDMessageSystem::addVector3Fast(const char* varname, const QDVector3& vec)
{
    mCurrentBuilder->addVector3(varname, vec);
}

void QDMessageSystem::addVector3(const char* varname, const QDVector3& vec)
{
    addVector3Fast(intern(varname), vec);
}

// Interns the name and calls the builder directly, without going through a Fast method.
void QDMessageSystem::addVector3d(const char* varname, const QDVector3d& vec)
{
    mCurrentBuilder->addVector3d(intern(varname), vec);
}

void QDMessageSystem::addQuatFast(const char* varname, const QDQuaternion& quat)
{
    mCurrentBuilder->addQuat(varname, quat);
}

void QDMessageSystem::addUUIDFast(const char* varname, const QDUUID& uuid)
{
    mCurrentBuilder->addUUID(varname, uuid);
}

void QDMessageSystem::addUUID(const char* varname, const QDUUID& uuid)
{
    addUUIDFast(intern(varname), uuid);
}

// Overload for C strings, also chosen for string literals. The pointer is handed to the builder
// unchecked, null included.
void QDMessageSystem::addStringFast(const char* varname, const char* s)
{
    mCurrentBuilder->addString(varname, s);
}

void QDMessageSystem::addString(const char* varname, const char* s)
{
    addStringFast(intern(varname), s);
}

void QDMessageSystem::addStringFast(const char* varname, const std::string& s)
{
    mCurrentBuilder->addString(varname, s);
}

void QDMessageSystem::addString(const char* varname, const std::string& s)
{
    addStringFast(intern(varname), s);
}

// Reading fields: the current reader does the work.

void QDMessageSystem::getBinaryDataFast(const char* blockname, const char* varname, void* datap, S32 size,
                                        S32 blocknum, S32 max_size)
{
    // The reader is used without a null check here and in the other field getters, so they may be
    // called only while a message is being read.
    mCurrentReader->getBinaryData(blockname, varname, datap, size, blocknum, max_size);
}

void QDMessageSystem::getBinaryData(const char* blockname, const char* varname, void* datap, S32 size,
                                    S32 blocknum, S32 max_size)
{
    // Both names are interned, so a misspelt one takes up a slot in the string table for good,
    // even though no field matches it.
    getBinaryDataFast(intern(blockname), intern(varname), datap, size, blocknum, max_size);
}

// The result arrives through data, and nothing is returned to signal a missing field. This wrapper
// does not set data itself, so what it holds then depends on the reader.
void QDMessageSystem::getBOOLFast(const char* block, const char* var, BOOL& data, S32 blocknum)
{
    mCurrentReader->getBOOL(block, var, data, blocknum);
}

void QDMessageSystem::getBOOL(const char* block, const char* var, BOOL& data, S32 blocknum)
{
    getBOOLFast(intern(block), intern(var), data, blocknum);
}

void QDMessageSystem::getS8Fast(const char* block, const char* var, S8& data, S32 blocknum)
{
    mCurrentReader->getS8(block, var, data, blocknum);
}

void QDMessageSystem::getS8(const char* block, const char* var, S8& data, S32 blocknum)
{
    getS8Fast(intern(block), intern(var), data, blocknum);
}

void QDMessageSystem::getU8Fast(const char* block, const char* var, U8& data, S32 blocknum)
{
    mCurrentReader->getU8(block, var, data, blocknum);
}

void QDMessageSystem::getU8(const char* block, const char* var, U8& data, S32 blocknum)
{
    getU8Fast(intern(block), intern(var), data, blocknum);
}

void QDMessageSystem::getS16Fast(const char* block, const char* var, S16& data, S32 blocknum)
{
    mCurrentReader->getS16(block, var, data, blocknum);
}

void QDMessageSystem::getU16Fast(const char* block, const char* var, U16& data, S32 blocknum)
{
    mCurrentReader->getU16(block, var, data, blocknum);
}

void QDMessageSystem::getS32Fast(const char* block, const char* var, S32& data, S32 blocknum)
{
    mCurrentReader->getS32(block, var, data, blocknum);
}

void QDMessageSystem::getS32(const char* block, const char* var, S32& data, S32 blocknum)
{
    getS32Fast(intern(block), intern(var), data, blocknum);
}

void QDMessageSystem::getF32Fast(const char* block, const char* var, F32& data, S32 blocknum)
{
    mCurrentReader->getF32(block, var, data, blocknum);
}

void QDMessageSystem::getF32(const char* block, const char* var, F32& data, S32 blocknum)
{
    getF32Fast(intern(block), intern(var), data, blocknum);
}

void QDMessageSystem::getU32Fast(const char* block, const char* var, U32& data, S32 blocknum)
{
    mCurrentReader->getU32(block, var, data, blocknum);
}

void QDMessageSystem::getU32(const char* block, const char* var, U32& data, S32 blocknum)
{
    getU32Fast(intern(block), intern(var), data, blocknum);
}

void QDMessageSystem::getU64Fast(const char* block, const char* var, U64& data, S32 blocknum)
{
    mCurrentReader->getU64(block, var, data, blocknum);
}

void QDMessageSystem::getU64(const char* block, const char* var, U64& data, S32 blocknum)
{
    getU64Fast(intern(block), intern(var), data, blocknum);
}

void QDMessageSystem::getF64Fast(const char* block, const char* var, F64& data, S32 blocknum)
{
    mCurrentReader->getF64(block, var, data, blocknum);
}

void QDMessageSystem::getVector3Fast(const char* block, const char* var, QDVector3& vec, S32 blocknum)
{
    mCurrentReader->getVector3(block, var, vec, blocknum);
}

void QDMessageSystem::getVector3(const char* block, const char* var, QDVector3& vec, S32 blocknum)
{
    getVector3Fast(intern(block), intern(var), vec, blocknum);
}

void QDMessageSystem::getVector4Fast(const char* block, const char* var, QDVector4& vec, S32 blocknum)
{
    mCurrentReader->getVector4(block, var, vec, blocknum);
}

// Like addVector3d(), this interns the names and calls the reader directly.
void QDMessageSystem::getVector3d(const char* block, const char* var, QDVector3d& vec, S32 blocknum)
{
    mCurrentReader->getVector3d(intern(block), intern(var), vec, blocknum);
}

void QDMessageSystem::getQuatFast(const char* block, const char* var, QDQuaternion& q, S32 blocknum)
{
    mCurrentReader->getQuat(block, var, q, blocknum);
}

void QDMessageSystem::getQuat(const char* block, const char* var, QDQuaternion& q, S32 blocknum)
{
    getQuatFast(intern(block), intern(var), q, blocknum);
}

void QDMessageSystem::getUUIDFast(const char* block, const char* var, QDUUID& uuid, S32 blocknum)
{
    mCurrentReader->getUUID(block, var, uuid, blocknum);
}

void QDMessageSystem::getUUID(const char* block, const char* var, QDUUID& uuid, S32 blocknum)
{
    getUUIDFast(intern(block), intern(var), uuid, blocknum);
}

void QDMessageSystem::getIPAddrFast(const char* block, const char* var, U32& ip, S32 blocknum)
{
    mCurrentReader->getIPAddr(block, var, ip, blocknum);
}

void QDMessageSystem::getIPPortFast(const char* block, const char* var, U16& port, S32 blocknum)
{
    mCurrentReader->getIPPort(block, var, port, blocknum);
}

void QDMessageSystem::getStringFast(const char* block, const char* var, S32 buffer_size, char* buffer,
                                    S32 blocknum)
{
    // Rejects sizes that leave no room even for a terminating NUL. The buffer is then untouched,
    // so the caller must not read it as a string unless it was initialised beforehand.
    if (buffer_size <= 0)
    {
        QD_LOG_WARN("Messaging") << "buffer_size <= 0";
        return;
    }
    mCurrentReader->getString(block, var, buffer_size, buffer, blocknum);
}

void QDMessageSystem::getString(const char* block, const char* var, S32 buffer_size, char* buffer, S32 blocknum)
{
    getStringFast(intern(block), intern(var), buffer_size, buffer, blocknum);
}

// Overload that fills a std::string, so there is no buffer size to pass or check.
void QDMessageSystem::getStringFast(const char* block, const char* var, std::string& outstr, S32 blocknum)
{
    mCurrentReader->getString(block, var, outstr, blocknum);
}

void QDMessageSystem::getString(const char* block, const char* var, std::string& outstr, S32 blocknum)
{
    getStringFast(intern(block), intern(var), outstr, blocknum);
}

S32 QDMessageSystem::getNumberOfBlocksFast(const char* blockname) const
{
    return mCurrentReader->getNumberOfBlocks(blockname);
}

// Const for this object, yet interning can still add the name to the shared string table.
S32 QDMessageSystem::getNumberOfBlocks(const char* blockname) const
{
    return getNumberOfBlocksFast(intern(blockname));
}

// The reader's negative codes for a missing block, variable or message are passed through
// unchanged, so check the sign before using the result as a length.
S32 QDMessageSystem::getSizeFast(const char* blockname, const char* varname) const
{
    return mCurrentReader->getSize(blockname, varname);
}

S32 QDMessageSystem::getSize(const char* blockname, const char* varname) const
{
    return getSizeFast(intern(blockname), intern(varname));
}

// For blocks that repeat: blocknum picks the instance whose field is measured.
S32 QDMessageSystem::getSizeFast(const char* blockname, S32 blocknum, const char* varname) const
{
    return mCurrentReader->getSize(blockname, blocknum, varname);
}

S32 QDMessageSystem::getSize(const char* blockname, S32 blocknum, const char* varname) const
{
    return getSizeFast(intern(blockname), blocknum, intern(varname));
}

// Takes a plain name, as getNumberOfBlocks() interns it. A block with two instances counts 2 and
// gives TRUE; zero or a negative count gives FALSE. Like the getters, it needs a current reader.
BOOL QDMessageSystem::has(const char* blockname) const
{
    return getNumberOfBlocks(blockname) > 0;
}
