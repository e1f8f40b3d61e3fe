// Circuit codes, the built-in circuit messages, and starting and ending the
// message system.

#include "qdmessagesystem.h"

#include "qderror.h"
#include "qdfile.h"
#include "qdmessageprehash.h"
#include "qdmessagestringtable.h"
#include "qdsd.h"
#include "qdtransfermanager.h"
#include "qdtransfertargetvfile.h"

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sstream>

// Packs a host into one integer for the two circuit code tables, with the address in the upper 32
// bits and the port in the lower. Address 0x0100007F with port 13000 (0x32C8) gives
// 0x0100007F000032C8. The address is widened before the shift, because shifting a 32-bit value by
// 32 is undefined.
U64 qd_host_key(const QDHost& host)
{
    return (U64(host.getAddress()) << 32) | U64(host.getPort());
}

// Exact inverse of qd_host_key: the shift brings back the address and the mask the port.
QDHost qd_host_from_key(U64 key)
{
    return QDHost(U32(key >> 32), U32(key & 0xFFFFFFFF));
}

// Revives the circuit if the host already has one, otherwise creates it. The trust flag is
// overwritten in both cases, so enabling a trusted circuit again with FALSE takes its trust away.
void QDMessageSystem::enableCircuit(const QDHost& host, BOOL trusted)
{
    QDCircuitData* cdp = mCircuitInfo->findCircuit(host);
    if (cdp)
    {
        cdp->setAlive(TRUE);
    }
    else
    {
        cdp = mCircuitInfo->addCircuitData(host, 0);
    }
    cdp->setTrusted(trusted);
}

// Works from the host to its code, then clears the code from mCircuitCodes and from both lookup
// tables before removing the circuit itself. With the code gone from mCircuitCodes,
// processUseCircuitCode refuses it until addCircuitCode registers it again.
void QDMessageSystem::disableCircuit(const QDHost& host)
{
    QD_LOG_INFO("Messaging") << "QDMessageSystem::disableCircuit for " << host;
    const U64 key = qd_host_key(host);
    auto by_address = mIPPortToCircuitCode.find(key);
    if (by_address == mIPPortToCircuitCode.end() || by_address->second == 0)
    {
        QD_LOG_WARN("Messaging") << "Couldn't find circuit code for " << host;
        return;
    }
    // Copied out of the table, since the entry it came from is erased further down.
    const U32 code = by_address->second;
    if (mCircuitCodes.erase(code))
    {
        QD_LOG_INFO("Messaging") << "Circuit " << code << " removed from list";
    }
    auto by_code = mCircuitCodeToIPPort.find(code);
    if (by_code != mCircuitCodeToIPPort.end())
    {
        // The key is saved first, because erasing the entry invalidates the iterator and the key
        // is still needed for the log and for the reverse table.
        const U64 old_key = by_code->second;
        mCircuitCodeToIPPort.erase(by_code);
        QD_LOG_INFO("Messaging") << "Host " << qd_host_from_key(old_key) << " circuit " << code
                                 << " removed from lookup table";
        mIPPortToCircuitCode.erase(old_key);
    }
    mCircuitInfo->removeCircuitData(host);
}

// Registers a code that a peer may later present in UseCircuitCode. Zero is refused because the
// lookups use it to mean that there is no code. A repeated code also returns TRUE, but emplace
// leaves the first session id in place, so a second call cannot move a code to another session.
BOOL QDMessageSystem::addCircuitCode(U32 code, const QDUUID& session_id)
{
    if (!code)
    {
        QD_LOG_WARN("Messaging") << "addCircuitCode: zero circuit code";
        return FALSE;
    }
    if (mCircuitCodes.emplace(code, session_id).second)
    {
        QD_LOG_INFO("Messaging") << "New circuit code " << code << " added";
    }
    else
    {
        QD_LOG_INFO("Messaging") << "Duplicate circuit code " << code << " added";
    }
    return TRUE;
}

// Returns 0 for an unknown host, which cannot be confused with a real code because addCircuitCode
// refuses zero.
U32 QDMessageSystem::getCircuitCodeForHost(const QDHost& host) const
{
    auto found = mIPPortToCircuitCode.find(qd_host_key(host));
    return found == mIPPortToCircuitCode.end() ? 0 : found->second;
}

void QDMessageSystem::getCircuitInfo(QDSD& info) const
{
    mCircuitInfo->getInfo(info);
}

// Announces a code ahead of its use. The pair stored here is what processUseCircuitCode later
// compares with the peer's own claim, so this message has to be handled first.
void QDMessageSystem::processAddCircuitCode(QDMessageSystem* msg, void**)
{
    U32 code = 0;
    QDUUID session_id;
    msg->getU32Fast(_PREHASH_CircuitCode, _PREHASH_Code, code);
    msg->getUUIDFast(_PREHASH_CircuitCode, _PREHASH_SessionID, session_id);
    msg->addCircuitCode(code, session_id);
}

// Binds the sender's address to a circuit code. The code must already be registered and the
// session id must match the one stored with it; after that, older bindings of the code and of the
// address are cleared, the circuit is enabled and both lookup tables are written. Each refusal
// returns before the responder is told.
void QDMessageSystem::processUseCircuitCode(QDMessageSystem* msg, void** user)
{
    U32 code = 0;
    msg->getU32Fast(_PREHASH_CircuitCode, _PREHASH_Code, code);
    if (!code)
    {
        QD_LOG_WARN("Messaging") << "Got zero circuit code in use_circuit_code";
        return;
    }
    auto known = msg->mCircuitCodes.find(code);
    if (known == msg->mCircuitCodes.end())
    {
        QD_LOG_WARN("Messaging") << "UseCircuitCode for " << code
                                 << " received without AddCircuitCode message - aborting";
        return;
    }
    QDUUID id;
    QDUUID session_id;
    msg->getUUIDFast(_PREHASH_CircuitCode, _PREHASH_ID, id);
    msg->getUUIDFast(_PREHASH_CircuitCode, _PREHASH_SessionID, session_id);
    if (session_id != known->second)
    {
        QD_LOG_WARN("Messaging") << "UseCircuitCode unmatched session id. Got " << session_id << " but expected "
                                 << known->second;
        return;
    }

    // The tables are looked up in both directions, because the code may be bound to another
    // address and the address to another code. Zero in either result means that nothing was found.
    const QDHost sender = msg->getSender();
    const U64 key = qd_host_key(sender);
    U64 prev_address = 0;
    U32 prev_code = 0;
    if (auto it = msg->mCircuitCodeToIPPort.find(code); it != msg->mCircuitCodeToIPPort.end())
    {
        prev_address = it->second;
    }
    if (auto it = msg->mIPPortToCircuitCode.find(key); it != msg->mIPPortToCircuitCode.end())
    {
        prev_code = it->second;
    }

    // The code was bound before. The same code from the same address is a repeat and changes
    // nothing. If code 7 moves from host A to host B, A's entry is found through prev_address,
    // old_code becomes 7, and both directions are erased so that A no longer maps to 7.
    if (prev_address)
    {
        if (prev_address == key && prev_code == code)
        {
            QD_LOG_INFO("Messaging") << "Got duplicate UseCircuitCode for circuit " << code << " to " << sender;
            return;
        }
        U32 old_code = 0;
        if (auto it = msg->mIPPortToCircuitCode.find(prev_address); it != msg->mIPPortToCircuitCode.end())
        {
            old_code = it->second;
            msg->mIPPortToCircuitCode.erase(it);
        }
        msg->mCircuitCodeToIPPort.erase(old_code);
        QD_LOG_INFO("Messaging") << "Removing derelict lookup entry for circuit " << prev_code << " to "
                                 << qd_host_from_key(prev_address);
    }

    // The address was already bound to a code. If B held code 5 and now presents 7, disableCircuit
    // drops 5 and B's old circuit, and the new binding then starts from a clean state.
    if (prev_code)
    {
        QD_LOG_WARN("Messaging") << "Disabling existing circuit for " << sender;
        msg->disableCircuit(sender);
        // The address maps to this very code, yet the code did not map back to the address, so the
        // two tables disagree. disableCircuit has just taken the code out of mCircuitCodes, and
        // returning here leaves the sender without a circuit until the code is added again.
        if (prev_code == code)
        {
            QD_LOG_WARN("Messaging") << "Asymmetrical circuit to ip/port lookup!";
            QD_LOG_WARN("Messaging") << "Multiple circuit codes for " << sender << " probably!";
            QD_LOG_WARN("Messaging") << "Permanently disabling circuit";
            return;
        }
        QD_LOG_WARN("Messaging") << "Circuit code changed for " << sender << " from " << prev_code << " to "
                                 << code;
    }

    // Has to be read before enableCircuit, which creates the circuit if there is none and so would
    // make the answer always true.
    const bool had_circuit = msg->mCircuitInfo->findCircuit(sender) != nullptr;
    msg->enableCircuit(sender, FALSE);
    QDCircuitData* cdp = msg->mCircuitInfo->findCircuit(sender);
    if (cdp)
    {
        cdp->setRemoteID(id);
        cdp->setRemoteSessionID(session_id);
        if (!had_circuit)
        {
            // A circuit created a moment ago has not yet seen the packet that caused its creation,
            // so that packet's id is entered here. For a circuit that existed before, this step is
            // left out.
            cdp->checkPacketInID(msg->mCurrentRecvPacketID, FALSE);
        }
    }
    msg->mIPPortToCircuitCode[key] = code;
    msg->mCircuitCodeToIPPort[code] = key;
    QD_LOG_INFO("Messaging") << "Circuit code " << code << " from " << sender << " for agent " << id
                             << " in session " << session_id;
    // The responder comes last, when the circuit and both tables are already in place, so it can
    // look up the new binding.
    if (user)
    {
        auto* responder = reinterpret_cast<QDUseCircuitCodeResponder*>(user);
        responder->onCircuitCodeUsed(sender, id);
    }
}

// Only logs what the peer reported. Names without a _PREHASH_ constant at hand are fetched from
// the string table with getString, the same call that dump_prehash_files writes into the
// definitions of those constants.
void QDMessageSystem::processError(QDMessageSystem* msg, void**)
{
    S32 error_code = 0;
    std::string error_token;
    QDUUID error_id;
    std::string error_system;
    std::string error_message;
    const char* data = QDMessageStringTable::getInstance()->getString("Data");
    msg->getS32Fast(data, _PREHASH_Code, error_code);
    msg->getStringFast(data, QDMessageStringTable::getInstance()->getString("Token"), error_token);
    msg->getUUIDFast(data, _PREHASH_ID, error_id);
    msg->getStringFast(data, QDMessageStringTable::getInstance()->getString("System"), error_system);
    msg->getStringFast(data, QDMessageStringTable::getInstance()->getString("Message"), error_message);
    QD_LOG_WARN("Messaging") << "Message error from " << msg->getSender() << " - " << error_code << " "
                             << error_token << " " << error_id << " \"" << error_system << "\" \"" << error_message
                             << "\"";
}

void open_circuit(QDMessageSystem* msgsystem, void**)
{
    // Opening a circuit to a host named in a message is a server's request:
    // an untrusted peer could otherwise let any host of its choice in.
    if (!msgsystem->isTrustedSender())
    {
        QD_LOG_WARN("Messaging") << "Ignoring OpenCircuit from untrusted sender " << msgsystem->getSender();
        return;
    }
    U32 ip = 0;
    U16 port = 0;
    msgsystem->getIPAddrFast(_PREHASH_CircuitInfo, _PREHASH_IP, ip);
    msgsystem->getIPPortFast(_PREHASH_CircuitInfo, _PREHASH_Port, port);
    // FALSE means that the host named in the message gets no trust from being named, even though
    // the sender is trusted.
    msgsystem->enableCircuit(QDHost(ip, port), FALSE);
}

// Takes the host from the sender and not from the message body, so a peer can end no circuit but
// its own.
void close_circuit(QDMessageSystem* msgsystem, void**)
{
    msgsystem->disableCircuit(msgsystem->getSender());
}

// Answers a ping by sending its id back, which lets the other side match the reply to its timer in
// process_complete_ping_check. The reply goes out whether or not a circuit was found for the
// sender.
void process_start_ping_check(QDMessageSystem* msgsystem, void**)
{
    U8 ping_id = 0;
    msgsystem->getU8Fast(_PREHASH_PingID, _PREHASH_PingID, ping_id);
    const QDHost sender = msgsystem->getSender();
    if (QDCircuitData* cdp = msgsystem->findCircuit(sender))
    {
        // The ping also carries the oldest packet the sender still wants acknowledged. It has no
        // reason to resend packets older than that, so clearDuplicateList is given this id as its
        // limit.
        U32 oldest = 0;
        msgsystem->getU32Fast(_PREHASH_PingID, _PREHASH_OldestUnacked, oldest);
        cdp->clearDuplicateList(oldest);
    }
    msgsystem->newMessageFast(_PREHASH_CompletePingCheck);
    msgsystem->nextBlockFast(_PREHASH_PingID);
    msgsystem->addU8Fast(_PREHASH_PingID, ping_id);
    msgsystem->sendMessage(sender);
}

// Second half of the ping exchange. The id is a single byte, so the numbers come round again after
// 255.
void process_complete_ping_check(QDMessageSystem* msgsystem, void**)
{
    U8 ping_id = 0;
    msgsystem->getU8Fast(_PREHASH_PingID, _PREHASH_PingID, ping_id);
    if (QDCircuitData* cdp = msgsystem->findCircuit(msgsystem->getSender()))
    {
        cdp->pingTimerStop(ping_id);
    }
}

// Passes each acknowledged id to the circuit. When nothing is left pending, the host leaves
// mUnackedCircuitMap, which holds the circuits with reliable packets outstanding.
void process_packet_ack(QDMessageSystem* msgsystem, void**)
{
    const QDHost host = msgsystem->getSender();
    QDCircuitData* cdp = msgsystem->findCircuit(host);
    if (!cdp)
    {
        return;
    }
    const S32 count = msgsystem->getNumberOfBlocksFast(_PREHASH_Packets);
    for (S32 i = 0; i < count; ++i)
    {
        U32 packet_id = 0;
        msgsystem->getU32Fast(_PREHASH_Packets, _PREHASH_ID, packet_id, i);
        cdp->ackReliablePacket(packet_id);
        // A reliable's callback may have closed the circuit.
        cdp = msgsystem->findCircuit(host);
        if (!cdp)
        {
            return;
        }
    }
    // Reached with a valid circuit even when the message held no blocks, since the pointer from
    // the first lookup is then still current.
    if (!cdp->getUnackedPacketCount())
    {
        msgsystem->getCircuitTable().mUnackedCircuitMap.erase(host);
    }
}

// Writes the header and source that declare and define one _PREHASH_ constant for each name in the
// string table. The paths are relative, so the result depends on the working directory, and a file
// that cannot be opened is skipped without a message.
void dump_prehash_files()
{
    const F32 version = gMessageSystem ? gMessageSystem->getTemplateVersion() : 0.f;
    const QDMessageStringTable* table = QDMessageStringTable::getInstance();
    // Both files go through this one walk over the slots, so their names agree in number and
    // order. A name starting with a dot is left out, because _PREHASH_ followed by a dot is no
    // valid identifier.
    auto each_name = [table](const std::function<void(const char*)>& write)
    {
        for (U32 slot = 0; slot < QDMessageStringTable::SLOT_COUNT; ++slot)
        {
            const char* text = table->getSlotText(slot);
            if (!table->isSlotEmpty(slot) && text[0] != '.')
            {
                write(text);
            }
        }
    };
    if (FILE* header = QDFile::fopen("../../orvane/qdmessage/message_prehash.h", "w"))
    {
        std::fprintf(header, "/**\n * @file message_prehash.h\n * @brief Interned names of the message "
                             "templates, generated.\n *\n * Licence: see the licence file of the project.\n */\n\n");
        std::fprintf(header, "#ifndef QD_MESSAGE_PREHASH_H\n#define QD_MESSAGE_PREHASH_H\n\n");
        std::fprintf(header, "/**\n * Generated from message template version number %.3f\n */\n", double(version));
        std::fprintf(header, "\n\nextern F32 const gPrehashVersionNumber;\n\n");
        each_name([header](const char* text) { std::fprintf(header, "extern char const* const _PREHASH_%s;\n", text); });
        std::fprintf(header, "\n\n#endif\n");
        std::fclose(header);
    }
    if (FILE* source = QDFile::fopen("../../orvane/qdmessage/message_prehash.cpp", "w"))
    {
        std::fprintf(source, "/**\n * @file message_prehash.cpp\n * @brief Interned names of the message "
                             "templates, generated.\n *\n * Licence: see the licence file of the project.\n */\n\n");
        std::fprintf(source, "/**\n * Generated from message template version number %.3f\n */\n", double(version));
        std::fprintf(source, "#include \"quarve_common.h\"\n#include \"message.h\"\n\n");
        // Three decimals are written, so version 2.1 becomes 2.100f. start_messaging_system
        // compares this constant with the template's version by exact equality.
        std::fprintf(source, "\n\nF32 const gPrehashVersionNumber = %.3ff;\n\n", double(version));
        each_name(
            [source](const char* text)
            {
                std::fprintf(source,
                             "char const* const _PREHASH_%s = QDMessageStringTable::getInstance()->getString(\"%s\");\n",
                             text, text);
            });
        std::fclose(source);
    }
}

// Creates the global message system, then registers the handlers for the built-in circuit messages
// and starts the transfer manager. A false result means that none of these handlers was
// registered.
bool start_messaging_system(const std::string& template_name, U32 port, S32 version_major, S32 version_minor,
                            S32 version_patch, bool b_dump_prehash_file, const std::string& secret,
                            QDUseCircuitCodeResponder* responder, bool failure_is_fatal,
                            F32 circuit_heartbeat_interval, F32 circuit_timeout)
{
    gMessageSystem = new QDMessageSystem(template_name, port, version_major, version_minor, version_patch,
                                         failure_is_fatal, circuit_heartbeat_interval, circuit_timeout);
    g_shared_secret = secret;
    if (!gMessageSystem)
    {
        QD_LOG_ERROR("AppInit") << "Messaging system initialization failed.";
        return false;
    }
    if (gMessageSystem->getSystemError())
    {
        return false;
    }
    // Ends the whole process once the files are written, so a run with this flag never gets as far
    // as handling messages.
    if (b_dump_prehash_file)
    {
        dump_prehash_files();
        std::exit(0);
    }

    // A mismatch is only logged and start-up goes on.
    if (gMessageSystem->getTemplateVersion() != gPrehashVersionNumber)
    {
        QD_LOG_INFO("AppInit") << "Message template version does not match prehash version number";
        QD_LOG_INFO("AppInit") << "Run simulator with -prehash command line option to rebuild prehash data";
    }
    else
    {
        QD_LOG_DEBUG("AppInit") << "Message template version matches prehash version number";
    }

    gMessageSystem->setHandlerFuncFast(_PREHASH_StartPingCheck, process_start_ping_check, nullptr);
    gMessageSystem->setHandlerFuncFast(_PREHASH_CompletePingCheck, process_complete_ping_check, nullptr);
    gMessageSystem->setHandlerFuncFast(_PREHASH_OpenCircuit, open_circuit, nullptr);
    gMessageSystem->setHandlerFuncFast(_PREHASH_CloseCircuit, close_circuit, nullptr);
    gMessageSystem->setHandlerFuncFast(_PREHASH_AddCircuitCode, QDMessageSystem::processAddCircuitCode, nullptr);
    // The responder travels as the handler's user data. The cast to void** is only a disguise that
    // processUseCircuitCode reverses, so nothing may dereference it as an array of pointers. It
    // may be null, but otherwise must live as long as the handler can be called.
    gMessageSystem->setHandlerFuncFast(_PREHASH_UseCircuitCode, QDMessageSystem::processUseCircuitCode,
                                       reinterpret_cast<void**>(responder));
    gMessageSystem->setHandlerFuncFast(_PREHASH_PacketAck, process_packet_ack, nullptr);
    gMessageSystem->setHandlerFuncFast(_PREHASH_CreateTrustedCircuit, process_create_trusted_circuit, nullptr);
    gMessageSystem->setHandlerFuncFast(_PREHASH_DenyTrustedCircuit, process_deny_trusted_circuit, nullptr);
    gMessageSystem->setHandlerFunc("Error", QDMessageSystem::processError, nullptr);
    gMessageSystem->setHandlerFunc("RequestTrustedCircuit", null_message_callback, nullptr);
    gTransferManager.init();
    return true;
}

// Takes things down in the reverse order of starting: transfers first, while the message system
// still exists, and then the system itself. A call without a message system still cleans up the
// transfers and then returns.
void end_messaging_system(bool print_summary)
{
    gTransferManager.cleanup();
    QDTransferTargetVFile::updateQueue(true);
    if (!gMessageSystem)
    {
        return;
    }
    gMessageSystem->stopLogging();
    if (print_summary)
    {
        std::ostringstream summary;
        gMessageSystem->summarizeLogs(summary);
        QD_LOG_INFO("Messaging") << summary.str();
    }
    QDMessageSystem* system = gMessageSystem;
    delete system;
    // Cleared only after the delete, so code that runs during destruction still finds the global
    // pointer set.
    gMessageSystem = nullptr;
}
