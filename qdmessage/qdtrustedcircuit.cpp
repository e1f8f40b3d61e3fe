// Raising circuits to trusted with digests over the shared secret.

#include "qdmessagesystem.h"

#include "qdapp.h"
#include "qderror.h"
#include "qdmd5.h"
#include "qdmessageprehash.h"
#include "qdsd.h"

#include <cstring>
#include <ctime>
#include <string>

std::string g_shared_secret;

// A non-empty g_shared_secret wins over the application's option. The option is read afresh on
// each call, so a later change takes effect at once. An empty result means there is no secret, and
// the callers then give up.
std::string get_shared_secret()
{
    static const char* const SHARED_SECRET_KEY = "shared_secret";
    if (!g_shared_secret.empty())
    {
        return g_shared_secret;
    }
    if (QDApp* app = QDApp::instance())
    {
        return app->getOption(SHARED_SECRET_KEY).asString();
    }
    return g_shared_secret;
}

namespace
{
U32 window_number(S32 window)
{
    // Both ends divide their own clock by the window, so they reach the same number without
    // sending it. With a window of 10, second 1005 gives 100 and second 1011 gives 101. The
    // callers rule out a window of zero, which would divide by zero here.
    return U32(std::time(nullptr)) / U32(window);
}
} // namespace

BOOL QDMessageSystem::generateDigestForNumberAndUUIDs(char* digest, const U32 number, const QDUUID& id1,
                                                      const QDUUID& id2) const
{
    // The caller's buffer must hold 33 bytes: 32 hex digits and the terminator.
    std::memset(digest, 0, 33);
    const std::string secret = get_shared_secret();
    // The hashed text is secret, number and both ids joined by colons. Both ends must build it
    // identically, including the signed form of the number and the order of the ids: swapping two
    // different ids gives another digest.
    const std::string text =
        secret + ":" + std::to_string(S32(number)) + ":" + id1.asString() + ":" + id2.asString();
    QDMD5 md5;
    md5.update(text);
    md5.finalize();
    md5.hex_digest(digest);
    digest[32] = '\0';
    return TRUE;
}

BOOL QDMessageSystem::generateDigestForWindowAndUUIDs(char* digest, const S32 window, const QDUUID& id1,
                                                      const QDUUID& id2) const
{
    if (window == 0)
    {
        return FALSE;
    }
    if (get_shared_secret().empty())
    {
        QD_LOG_ERROR("Messaging") << "Trying to generate complex digest on a machine without a shared secret!";
        return FALSE;
    }
    return generateDigestForNumberAndUUIDs(digest, window_number(window), id1, id2);
}

BOOL QDMessageSystem::isMatchingDigestForWindowAndUUIDs(const char* digest, const S32 window, const QDUUID& id1,
                                                        const QDUUID& id2) const
{
    if (window == 0)
    {
        return FALSE;
    }
    if (get_shared_secret().empty())
    {
        QD_LOG_ERROR("Messaging") << "Trying to compare complex digests on a machine without a shared secret!";
        return FALSE;
    }
    const U32 n = window_number(window);
    char expected[33];
    // The neighbouring windows are tried too, because the clocks differ and the message takes
    // time. If the sender hashed 100 and the receiver is already in 101, the second try matches; a
    // digest two windows away is refused.
    for (U32 number : {n, n - 1, n + 1})
    {
        // The ids are swapped on purpose: callers pass their own id first, as the sender did, so
        // the sender's first id is the second one here.
        generateDigestForNumberAndUUIDs(expected, number, id2, id1);
        if (std::strncmp(digest, expected, 32) == 0)
        {
            return TRUE;
        }
    }
    return FALSE;
}

void QDMessageSystem::sendCreateTrustedCircuit(const QDHost& host, const QDUUID& id1, const QDUUID& id2)
{
    if (get_shared_secret().empty())
    {
        return;
    }
    if (id1.isNull())
    {
        QD_LOG_WARN("Messaging") << "Can't send CreateTrustedCircuit to " << host
                                 << " because we don't have the local end point ID";
        return;
    }
    if (id2.isNull())
    {
        QD_LOG_WARN("Messaging") << "Can't send CreateTrustedCircuit to " << host
                                 << " because we don't have the remote end point ID";
        return;
    }
    char digest[33];
    // The local id goes first; the receiver relies on this order when it rebuilds the digest.
    generateDigestForWindowAndUUIDs(digest, TRUST_TIME_WINDOW, id1, id2);
    newMessageFast(_PREHASH_CreateTrustedCircuit);
    nextBlockFast(_PREHASH_DataBlock);
    addUUIDFast(_PREHASH_EndPointID, id1);
    // Exactly 32 bytes without the terminator, the size process_create_trusted_circuit insists on.
    addBinaryDataFast(_PREHASH_Digest, digest, 32);
    // A digest is a proof of the secret that stays valid for a few seconds,
    // so it is only shown at debug level.
    QD_LOG_INFO("Messaging") << "xmitting digest, Host: " << host;
    QD_LOG_DEBUG("Messaging") << "xmitting digest: " << digest << " Host: " << host;
    sendMessage(host);
}

namespace
{
// False when the message arrived on the public interface and such messages
// are blocked there.
bool accept_on_interface(QDMessageSystem* msg, const char* ignoring, const char* processing)
{
    const U32 untrusted = msg->getUntrustedInterface().getAddress();
    // An untrusted address of zero means none is set, so the message is accepted without a
    // warning.
    if (untrusted != 0 && untrusted == msg->getReceivingInterface().getAddress())
    {
        if (msg->getBlockUntrustedInterface())
        {
            QD_LOG_WARN("Messaging") << ignoring << msg->getSender();
            return false;
        }
        QD_LOG_WARN("Messaging") << processing << msg->getSender();
    }
    return true;
}
} // namespace

// Checks a peer's digest and marks its circuit trusted on a match. The circuit must already exist,
// since it supplies the local id that goes into the digest. A mismatch on a circuit not yet
// trusted queues a denial, which the peer's process_deny_trusted_circuit answers with a fresh
// digest.
void process_create_trusted_circuit(QDMessageSystem* msg, void**)
{
    if (get_shared_secret().empty())
    {
        return;
    }
    QDUUID remote_id;
    msg->getUUIDFast(_PREHASH_DataBlock, _PREHASH_EndPointID, remote_id);
    const QDHost sender = msg->getSender();
    QDCircuitData* cdp = msg->getCircuitTable().findCircuit(sender);
    if (!cdp)
    {
        QD_LOG_WARN("Messaging") << "Attempt to create trusted circuit without circuit data: " << sender;
        return;
    }
    const QDUUID local_id = cdp->getLocalEndPointID();
    // With equal ids the swapped order would make no difference, so a digest could not show which
    // end had made it.
    if (remote_id == local_id)
    {
        return;
    }
    if (!accept_on_interface(msg, "Ignoring CreateTrustedCircuit on public interface from host: ",
                             "Processing CreateTrustedCircuit on public interface from host: "))
    {
        return;
    }
    // Checked before the copy, so that the 32 digits and the terminator exactly fill the buffer
    // below.
    if (msg->getSizeFast(_PREHASH_DataBlock, 0, _PREHASH_Digest) != 32)
    {
        return;
    }
    char their_digest[33];
    msg->getBinaryDataFast(_PREHASH_DataBlock, _PREHASH_Digest, their_digest, 32);
    // The message carries no terminator, and the digest is printed as a string below.
    their_digest[32] = '\0';
    if (msg->isMatchingDigestForWindowAndUUIDs(their_digest, TRUST_TIME_WINDOW, local_id, remote_id))
    {
        cdp->setTrusted(TRUE);
        QD_LOG_INFO("Messaging") << "Trusted digest from " << sender;
        return;
    }
    // One bad digest does not take away trust already gained: the circuit stays as it is and no
    // denial is sent.
    if (cdp->getTrusted())
    {
        QD_LOG_WARN("Messaging") << "Ignoring bad digest from known trusted circuit: " << their_digest
                                 << " host: " << sender;
        return;
    }
    QD_LOG_WARN("Messaging") << "Bad digest from known circuit: " << their_digest << " host: " << sender;
    msg->queueDenyTrustedCircuit(sender);
}

// Answers a denial by sending a new digest, computed for the current time window. The checks
// mirror those for the create message, but a sender without a circuit is dropped silently. Trust
// on the local circuit is left unchanged.
void process_deny_trusted_circuit(QDMessageSystem* msg, void**)
{
    if (get_shared_secret().empty())
    {
        return;
    }
    QDUUID remote_id;
    msg->getUUIDFast(_PREHASH_DataBlock, _PREHASH_EndPointID, remote_id);
    const QDHost sender = msg->getSender();
    QDCircuitData* cdp = msg->getCircuitTable().findCircuit(sender);
    if (!cdp)
    {
        return;
    }
    const QDUUID local_id = cdp->getLocalEndPointID();
    if (remote_id == local_id)
    {
        return;
    }
    if (!accept_on_interface(msg, "Ignoring DenyTrustedCircuit on public interface from host: ",
                             "Processing DenyTrustedCircuit on public interface from host: "))
    {
        return;
    }
    QD_LOG_INFO("Messaging") << "Got DenyTrustedCircuit. Sending CreateTrustedCircuit to " << sender;
    // The peer's id comes from the denial itself; sendCreateTrustedCircuit refuses to send if
    // either id is null.
    msg->sendCreateTrustedCircuit(sender, local_id, remote_id);
}
