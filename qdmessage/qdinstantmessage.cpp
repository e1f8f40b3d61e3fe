/*
 * Writes an instant message into the message system's current message, and packs and tests the
 * flag byte of a classified. One packing function starts the message and hands over to the other,
 * which appends an agent block and then a message block, field by field. Text and bucket draw on
 * one byte budget, so the text is added first and the bucket gets what is left. The flag functions
 * only combine and test bits and share no state with the packing.
 */
#include "qdinstantmessage.h"

#include "qderror.h"
#include "qdmessageprehash.h"
#include "qdmessagesystem.h"
#include "qduuid.h"
#include "qdvector3.h"

#include <algorithm>
#include <cstring>

const char SYSTEM_FROM[] = "Vantomere";
const char INTERACTIVE_SYSTEM_FROM[] = "2fe015a3-4fb1-4912-b282-61658af09626";

// One zero byte, not zero bytes, so a message packed with a null bucket still has a bucket of size
// 1.
const U8 EMPTY_BINARY_BUCKET[] = {0};
const S32 EMPTY_BINARY_BUCKET_SIZE = 1;

namespace
{
// Bits a classified request sets beside the two that receivers test.
constexpr U8 CLASSIFIED_FLAG_FIRST_REQUEST = 0x04;
constexpr U8 CLASSIFIED_FLAG_SECOND_REQUEST = 0x08;
constexpr U8 CLASSIFIED_FLAG_THIRD_REQUEST = 0x40;
} // namespace

void pack_instant_message(QDMessageSystem* msg, const QDUUID& from_id, BOOL from_group,
                          const QDUUID& session_id, const QDUUID& to_id, const std::string& name,
                          const std::string& message, U8 offline, EInstantMessage dialog, const QDUUID& id,
                          U32 parent_estate_id, const QDUUID& region_id, const QDVector3& position,
                          U32 timestamp, const U8* binary_bucket, S32 binary_bucket_size)
{
    QD_LOG_DEBUG() << "pack_instant_message()";
    msg->newMessageFast(_PREHASH_ImprovedInstantMessage);
    pack_instant_message_block(msg, from_id, from_group, session_id, to_id, name, message, offline, dialog,
                               id, parent_estate_id, region_id, position, timestamp, binary_bucket,
                               binary_bucket_size);
}

void pack_instant_message_block(QDMessageSystem* msg, const QDUUID& from_id, BOOL from_group,
                                const QDUUID& session_id, const QDUUID& to_id, const std::string& name,
                                const std::string& message, U8 offline, EInstantMessage dialog,
                                const QDUUID& id, U32 parent_estate_id, const QDUUID& region_id,
                                const QDVector3& position, U32 timestamp, const U8* binary_bucket,
                                S32 binary_bucket_size)
{
    msg->nextBlockFast(_PREHASH_AgentData);
    msg->addUUIDFast(_PREHASH_AgentID, from_id);
    msg->addUUIDFast(_PREHASH_SessionID, session_id);
    msg->nextBlockFast(_PREHASH_MessageBlock);
    msg->addBOOLFast(_PREHASH_FromGroup, from_group);
    msg->addUUIDFast(_PREHASH_ToAgentID, to_id);
    msg->addU32Fast(_PREHASH_ParentEstateID, parent_estate_id);
    msg->addUUIDFast(_PREHASH_RegionID, region_id);
    msg->addVector3Fast(_PREHASH_Position, position);
    msg->addU8Fast(_PREHASH_Offline, offline);
    msg->addU8Fast(_PREHASH_Dialog, U8(dialog));
    msg->addUUIDFast(_PREHASH_ID, id);
    msg->addU32Fast(_PREHASH_Timestamp, timestamp);
    msg->addStringFast(_PREHASH_FromAgentName, name);

    // The text is taken as a C string, up to its first zero byte.
    const std::size_t length = strnlen(message.c_str(), message.size());
    S32 left = MAX_INSTANT_MESSAGE_BUFFER;
    if (length == 0)
    {
        msg->addStringFast(_PREHASH_Message, std::string());
    }
    else
    {
        std::size_t taken = length;
        // Text of 1199 bytes goes out whole; text of 1200 or more is cut to its first 1199. Either
        // way left stays at 1 or above.
        if (length >= std::size_t(MAX_INSTANT_MESSAGE_BUFFER))
        {
            QD_LOG_WARN() << "pack_instant_message_block: message truncated: " << message;
            taken = MAX_INSTANT_MESSAGE_BUFFER - 1;
        }
        msg->addStringFast(_PREHASH_Message, std::string(message.c_str(), taken));
        left -= S32(taken);
    }

    if (binary_bucket)
    {
        // The size is held between 0 and left: after 1000 bytes of text, a bucket of 300 goes out
        // as its first 200 bytes, without a log line. A negative size adds no bytes.
        msg->addBinaryDataFast(_PREHASH_BinaryBucket, binary_bucket, std::clamp(binary_bucket_size, 0, left));
    }
    else
    {
        msg->addBinaryDataFast(_PREHASH_BinaryBucket, EMPTY_BINARY_BUCKET, EMPTY_BINARY_BUCKET_SIZE);
    }
}

U8 pack_classified_flags_request(BOOL auto_renew, BOOL first, BOOL second, BOOL third)
{
    U8 flags = 0;
    if (auto_renew)
    {
        flags |= CLASSIFIED_FLAG_AUTO_RENEW;
    }
    if (first)
    {
        flags |= CLASSIFIED_FLAG_FIRST_REQUEST;
        // The first request alone gives 0x04 | 0x02 = 0x06, while the first and second together
        // give 0x04 | 0x08 = 0x0C. is_cf_mature holds for both; for the third alone, 0x40, it does
        // not.
        if (!second)
        {
            flags |= CLASSIFIED_FLAG_MATURE;
        }
    }
    if (second)
    {
        flags |= CLASSIFIED_FLAG_SECOND_REQUEST;
    }
    if (third)
    {
        flags |= CLASSIFIED_FLAG_THIRD_REQUEST;
    }
    return flags;
}

// Either bit is enough, so a byte with the second request's 0x08 counts even when 0x02 is clear.
bool is_cf_mature(U8 flags)
{
    return (flags & (CLASSIFIED_FLAG_MATURE | CLASSIFIED_FLAG_SECOND_REQUEST)) != 0;
}

bool is_cf_auto_renew(U8 flags)
{
    return (flags & CLASSIFIED_FLAG_AUTO_RENEW) != 0;
}
