#ifndef QD_QDINSTANTMESSAGE_H
#define QD_QDINSTANTMESSAGE_H

#include "qdmessagetypes.h"

#include <string>

class QDMessageSystem;
class QDUUID;
class QDVector3;

// The dialog of an instant message, one byte on the wire. Named here are the
// session dialogs; every other value travels unchanged.
enum EInstantMessage : U8
{
    DIALOG_PLAIN_MESSAGE = 0,
    DIALOG_SESSION_INVITATION = 13,
    DIALOG_P2P_SESSION_INVITATION = 14,
    DIALOG_GROUP_SESSION_START = 15,
    DIALOG_CONFERENCE_START = 16,
    DIALOG_SESSION_MESSAGE = 17,
    DIALOG_SESSION_LEAVE = 18,
    DIALOG_TYPING_STARTED = 41,
    DIALOG_TYPING_STOPPED = 42
};

// Sender name of messages from the system itself.
extern const char SYSTEM_FROM[];
// Sender name of the notifications the viewer writes into instant message
// sessions, by which it also recognises them.
extern const char INTERACTIVE_SYSTEM_FROM[];

// What an instant message without bucket data carries.
extern const U8 EMPTY_BINARY_BUCKET[];
extern const S32 EMPTY_BINARY_BUCKET_SIZE;

// The text (with its terminator) and the binary bucket share this budget.
constexpr S32 MAX_INSTANT_MESSAGE_BUFFER = 1200;

// Starts an "ImprovedInstantMessage" and fills it; sending is the caller's.
// A null bucket sends the empty bucket.
void pack_instant_message(QDMessageSystem* msg, const QDUUID& from_id, BOOL from_group,
                          const QDUUID& session_id, const QDUUID& to_id, const std::string& name,
                          const std::string& message, U8 offline, EInstantMessage dialog, const QDUUID& id,
                          U32 parent_estate_id, const QDUUID& region_id, const QDVector3& position,
                          U32 timestamp, const U8* binary_bucket, S32 binary_bucket_size);

// Appends the two blocks of an instant message to the message being built.
void pack_instant_message_block(QDMessageSystem* msg, const QDUUID& from_id, BOOL from_group,
                                const QDUUID& session_id, const QDUUID& to_id, const std::string& name,
                                const std::string& message, U8 offline, EInstantMessage dialog,
                                const QDUUID& id, U32 parent_estate_id, const QDUUID& region_id,
                                const QDVector3& position, U32 timestamp, const U8* binary_bucket,
                                S32 binary_bucket_size);

// The flag byte of a classified advertisement.
constexpr U8 CLASSIFIED_FLAG_MATURE = 0x02;
constexpr U8 CLASSIFIED_FLAG_AUTO_RENEW = 0x20;

U8 pack_classified_flags_request(BOOL auto_renew, BOOL first, BOOL second, BOOL third);
bool is_cf_mature(U8 flags);
bool is_cf_auto_renew(U8 flags);

#endif
