/*
 * Turns the bytes of one received template packet into named blocks and fields, then hands them to
 * the message's handler. validateMessage must run first: it records the packet size and finds the
 * template that readMessage walks to fill mMessageData. The handler runs inside readMessage and
 * pulls values through the typed getters, which go through getData and its checks of block, name
 * and size. The decoded data stays until the next readMessage or clearMessage. The end of the file
 * holds the zero-run expansion for packets and a dispatcher that pushes a packet found in an HTTP
 * body through the same validate and read steps.
 */
#include "qdtemplatemessagereader.h"

#include "qderror.h"
#include "qdfasttimer.h"
#include "qdhost.h"
#include "qdmessagebuilder.h"
#include "qdmessagesystem.h"
#include "qdquaternion.h"
#include "qdsd.h"
#include "qduuid.h"
#include "qdvector3.h"
#include "qdvector3d.h"
#include "qdvector4.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace
{
QDTrace::BlockTimerStatHandle& processMessagesTimer()
{
    // A function-local static is built on the first call, so the timer does not depend on the
    // order in which globals are initialized.
    static QDTrace::BlockTimerStatHandle sTimer("Process Messages", "");
    return sTimer;
}

// True when no component is NaN or infinite; a count of 0 also gives true.
template <typename T> bool allFinite(const T* values, std::size_t count)
{
    return std::all_of(values, values + count, [](T value) { return std::isfinite(value); });
}

// A field from the network with a component that is not finite reads as
// zeros, so that no NaN or infinity travels further.
template <typename T>
void zeroIfNotFinite(T* values, std::size_t count, const char* getter, const char* block, const char* var)
{
    // One bad component clears the whole value, so (1, NaN, 3) becomes (0, 0, 0) rather than (1,
    // 0, 3). The caller gets a plain zero, and only the log tells it apart from a zero that was
    // sent.
    if (!allFinite(values, count))
    {
        QD_LOG_WARN() << "non-finite in " << getter << " " << block << " " << var;
        std::fill(values, values + count, T(0));
    }
}
} // namespace

// The number map is kept by reference, so it must outlive the reader. Templates added to it later
// are found as well.
QDTemplateMessageReader::QDTemplateMessageReader(const message_template_number_map_t& templates)
    : mTemplatesByNumber(templates)
{
}

QDTemplateMessageReader::~QDTemplateMessageReader() = default;

void QDTemplateMessageReader::clearMessage()
{
    // -1 is the mark for "no message" that getData, getNumberOfBlocks and both getSize methods
    // test first. A new reader starts at 0 instead, and there the null mMessageData stops them.
    mReceiveSize = -1;
    mTemplate = nullptr;
    mMessageData.reset();
}

const char* QDTemplateMessageReader::getMessageName() const
{
    // The empty string in place of null lets the result go straight into a log line when no
    // template has been chosen.
    return mTemplate ? mTemplate->getName() : "";
}

// Reports the trust level written in the template, not the way this packet arrived; the latter is
// the trusted argument of validateMessage.
BOOL QDTemplateMessageReader::isTrusted() const
{
    return mTemplate && mTemplate->getTrust() == TRUST_TRUSTED;
}

void QDTemplateMessageReader::copyToBuilder(QDMessageBuilder& builder) const
{
    // Needs both the template and the decoded fields, so after validateMessage alone, or after
    // clearMessage, the builder is left untouched.
    if (mTemplate && mMessageData)
    {
        builder.copyFromMessageData(*mMessageData);
    }
}

// Finds the template from the message number, which takes one, two or four bytes starting at byte
// 6. *msg_template is written only on success.
BOOL QDTemplateMessageReader::decodeTemplate(const U8* buffer, S32 buffer_size, QDMessageTemplate** msg_template)
{
    if (buffer_size < 1)
    {
        QD_LOG_WARN() << "No message waiting for decode!";
        return 0;
    }
    // Byte 6 is the first byte of the message number, so at least 7 bytes are needed before it can
    // be read.
    if (buffer_size <= 6)
    {
        QD_LOG_WARN() << "Packet with unusable length received (too short): " << buffer_size;
        return 0;
    }

    // 0xFF acts as an escape to a longer number, and each longer form checks the size before
    // reading on. Byte 05 gives 5, FF 05 gives 0xFF05, and FF FF 01 02 gives 0xFFFF0102. The 0xFF
    // bytes stay in the number, which keeps the three forms from colliding in the map.
    U32 number = 0;
    if (buffer[6] != 0xFF)
    {
        number = buffer[6];
    }
    else if (buffer_size < 8)
    {
        QD_LOG_WARN() << "Packet with unusable length received (too short): " << buffer_size;
        return 0;
    }
    else if (buffer[7] != 0xFF)
    {
        number = 0xFF00 | buffer[7];
    }
    else if (buffer_size < 10)
    {
        QD_LOG_WARN() << "Packet with unusable length received (too short): " << buffer_size;
        return 0;
    }
    else
    {
        number = 0xFFFF0000 | (static_cast<U32>(buffer[8]) << 8) | buffer[9];
    }

    auto found = mTemplatesByNumber.find(number);
    if (found == mTemplatesByNumber.end() || !found->second)
    {
        // Logged through the once-only macro, since an unknown number can arrive again and again.
        QD_LOG_WARN_ONCE() << "Message #" << std::hex << number << std::dec << " received but not registered!";
        return 0;
    }
    *msg_template = found->second;
    return 1;
}

// Sets up the state readMessage relies on: mReceiveSize and mTemplate. It does not decode fields,
// so the getters have nothing from this packet until readMessage has run.
BOOL QDTemplateMessageReader::validateMessage(const U8* buffer, S32 buffer_size, const QDHost& sender, bool trusted)
{
    mReceiveSize = buffer_size;
    QDMessageTemplate* found = nullptr;
    if (!decodeTemplate(buffer, buffer_size, &found))
    {
        return 0;
    }
    mTemplate = found;
    // Counted before the checks below, so messages refused by a ban or as black listed are
    // included in the total.
    ++mTemplate->mReceivedCount;

    // Each template carries two separate ban flags, and the trusted argument picks which one
    // applies. A message can thus be refused from one kind of sender and accepted from the other.
    if (trusted ? mTemplate->mBannedFromTrusted : mTemplate->mBannedFromUntrusted)
    {
        QD_LOG_WARN("Messaging") << "QDMessageSystem::checkMessages " << "received banned message "
                                 << mTemplate->getName() << " from " << (trusted ? "trusted " : "untrusted ")
                                 << sender;
        return 0;
    }
    if (mTemplate->getDeprecation() == DEPRECATION_UDP_BLACKLISTED)
    {
        QD_LOG_WARN() << "Received UDP black listed message " << mTemplate->getName() << " from " << sender;
        return 0;
    }
    return 1;
}

// Reports a read past the packet end and then returns, so decoding goes on with an empty or zeroed
// field. The exception callback is only reached when a global message system exists.
void QDTemplateMessageReader::logRanOffEndOfPacket(const QDHost& sender, S64 where, S64 wanted)
{
    QD_LOG_WARN() << "Ran off end of packet " << getMessageName() << " from " << sender << " trying to read "
                  << wanted << " bytes at position " << where << " going past packet end at " << mReceiveSize;
    if (gMessageSystem)
    {
        if (gMessageSystem->getVerboseLog())
        {
            QD_LOG_INFO() << "MSG: -> " << sender << "\tREAD PAST END:\t" << getMessageName();
        }
        gMessageSystem->callExceptionFunc(MEX_RAN_OFF_END_OF_PACKET);
    }
}

// Walks the template's blocks and variables in order, because the packet carries no names and a
// field's place is known only from the fields before it. The buffer must be the one last passed to
// validateMessage, since its length is taken from mReceiveSize. Returns 1 once the message is
// decoded, even if no handler is set.
BOOL QDTemplateMessageReader::readMessage(const U8* buffer, const QDHost& sender)
{
    QDTrace::BlockTimer timer(processMessagesTimer());

    // Dropped before the early return, so a refused call cannot leave the fields of an earlier
    // message readable.
    mMessageData.reset();
    if (!mTemplate || mReceiveSize <= 6)
    {
        return 0;
    }
    mMessageData = std::make_unique<QDMsgData>(mTemplate->getName());

    // Every position is 64-bit: lengths read from the packet may be up to
    // 2^32 - 1, and are compared with the packet size before any byte is read.
    const S64 end = mReceiveSize;
    // Fields start after the 6 header bytes, the number of extra bytes given in byte 5, and the
    // template's frequency value, used here as a byte count. With byte 5 equal to 2 and a
    // frequency value of 4, the first field is at 6 + 2 + 4 = 12.
    S64 position = 6 + static_cast<S64>(buffer[5]) + static_cast<S64>(mTemplate->getFrequency());
    std::vector<U8> zeros;

    for (const QDMessageBlock* block : mTemplate->getBlocks())
    {
        // Stays 0 for a Variable block whose count byte would lie past the packet end, so such a
        // block is absent rather than an error.
        S32 repeat = 0;
        switch (block->getType())
        {
        case MBT_SINGLE:
            repeat = 1;
            break;
        case MBT_MULTIPLE:
            // The count of a Multiple block comes from the template and takes no byte in the
            // packet, unlike that of a Variable block.
            repeat = static_cast<U8>(block->getCount());
            break;
        case MBT_VARIABLE:
            if (position < end)
            {
                repeat = buffer[position];
                ++position;
            }
            break;
        default:
            QD_LOG_ERROR() << "Unknown block type";
            return 0;
        }

        for (S32 index = 0; index < repeat; ++index)
        {
            // Each instance is stored with its index and the total repeat count, and the getters
            // later address it by that index as blocknum.
            QDMsgBlkData* instance =
                mMessageData->addBlock(std::make_unique<QDMsgBlkData>(block->getName(), index, repeat));
            for (const QDMessageVariable* variable : block->getVariables())
            {
                instance->addVariable(variable->getName(), variable->getType());
                QDMsgVarData& field = instance->mVarData[variable->getName()];
                const e_message_variable_type type = variable->getType();

                if (type == MVT_VARIABLE)
                {
                    const S32 width = variable->getSize();
                    // The size of a Variable field in the template is the width of its length
                    // prefix, not of its data. Another width is a fault in the template, so
                    // decoding stops before the handler is called.
                    if (width != 1 && width != 2 && width != 4)
                    {
                        QD_LOG_ERROR() << "Attempting to read variable field with unknown size of " << width;
                        return 0;
                    }
                    S64 length = 0;
                    if (position + width > end)
                    {
                        logRanOffEndOfPacket(sender, position, width);
                        field.addData(nullptr, 0, type);
                    }
                    else
                    {
                        // The length prefix is little-endian, so the loop starts at its last byte.
                        // For a width of 2, the bytes 2C 01 give 0x01, then 0x012C, which is 300.
                        for (S32 i = width - 1; i >= 0; --i)
                        {
                            length = (length << 8) | buffer[position + i];
                        }
                        // The claimed length is tested before any data is touched. With an end of
                        // 100, a position of 90 and a width of 1, a length of 9 fits exactly,
                        // while 10 gives 101 and leaves the field empty.
                        if (position + width + length > end)
                        {
                            logRanOffEndOfPacket(sender, position + width, length);
                            field.addData(nullptr, 0, type);
                        }
                        else
                        {
                            // The test above bounds length by the packet size, which is itself an
                            // S32, so this cast loses nothing.
                            field.addData(buffer + position + width, static_cast<S32>(length), type);
                        }
                    }
                    // Moves on by the claimed length even when it did not fit. The position is
                    // then past the end, so later Variable blocks get no instances and later
                    // fields are reported and filled as missing instead of being read from the
                    // wrong place.
                    position += width + length;
                }
                else
                {
                    const S32 size = variable->getSize();
                    if (position + size > end)
                    {
                        logRanOffEndOfPacket(sender, position, size);
                        // A missing fixed field is stored as zeros at its full size, so a getter's
                        // size check still passes and the handler reads 0. A missing Variable
                        // field has no fixed size and is stored with length 0.
                        zeros.assign(static_cast<std::size_t>(std::max(size, 0)), 0);
                        field.addData(zeros.data(), size, type);
                    }
                    else
                    {
                        field.addData(buffer + position, size, type);
                    }
                    position += size;
                }
            }
        }
    }

    // Reached when each block repeated zero times, for example when the count bytes are all 0; the
    // handler is not called. A template that has no blocks at all is a valid message and goes on
    // to its handler.
    if (mMessageData->mBlockData.empty() && mTemplate->getBlocks().size() > 0)
    {
        QD_LOG_DEBUG() << "Empty message '" << mTemplate->getName() << "' (no blocks)";
        return 0;
    }

    if (mTemplate->mHandler)
    {
        // Called synchronously with mMessageData complete, so the handler can use the getters at
        // once.
        mTemplate->mHandler(gMessageSystem, mTemplate->mHandlerUserData);
    }
    else
    {
        QD_LOG_WARN() << "Message from " << sender << " with no handler function received: " << mTemplate->getName();
    }
    return 1;
}

// Common path of the typed getters. A size of 0 means "whatever is stored"; any other size must
// match the stored one exactly. On each failure it logs and returns with datap unchanged, so a
// getter's result then depends on what it put there beforehand.
void QDTemplateMessageReader::getData(const char* blockname, const char* varname, void* datap, S32 size,
                                      S32 blocknum, S32 max_size)
{
    if (mReceiveSize == -1)
    {
        QD_LOG_ERROR() << "No message waiting for decode 2!";
        return;
    }
    if (!mMessageData)
    {
        QD_LOG_ERROR() << "Invalid mCurrentMessageData in getData!";
        return;
    }

    // Looks up the instance by name and index, so a blocknum beyond the repeat count of the packet
    // ends here with a warning.
    const QDMsgBlkData* instance = mMessageData->getBlock(blockname, blocknum);
    if (!instance)
    {
        QD_LOG_WARN() << "Block " << blockname << " #" << blocknum << " not in message " << mMessageData->mName;
        return;
    }

    auto field = instance->mVarData.find(varname);
    if (field == instance->mVarData.end())
    {
        QD_LOG_ERROR() << "Variable " << varname << " not in message " << mMessageData->mName << " block "
                       << blockname;
        return;
    }

    const S32 stored = field->getSize();
    if (size && size != stored)
    {
        // A Variable field's length comes from the packet, so a mismatch
        // there is bad input, not a fault of the handler.
        if (field->getType() == MVT_VARIABLE)
        {
            QD_LOG_WARN() << "Msg " << mMessageData->mName << " variable " << varname << " is size " << stored
                          << " but copying into buffer of size " << size;
            return;
        }
        QD_LOG_ERROR() << "Msg " << mMessageData->mName << " variable " << varname << " is size " << stored
                       << " but copying into buffer of size " << size;
        return;
    }

    // The max_size limit cuts the copy short instead of refusing it. With size 0, 50 stored bytes
    // and a max_size of 20, the first 20 bytes are copied.
    S32 amount = size ? size : stored;
    if (amount > max_size)
    {
        QD_LOG_WARN() << "Msg " << mMessageData->mName << " variable " << varname << " is size " << stored
                      << " but truncated to max size of " << max_size;
        amount = max_size;
    }
    amount = std::min(amount, stored);
    // An empty Variable field has nothing to copy, so datap keeps its previous content here too.
    if (amount > 0 && field->getData())
    {
        std::memcpy(datap, field->getData(), static_cast<std::size_t>(amount));
    }
}

void QDTemplateMessageReader::getBinaryData(const char* blockname, const char* varname, void* datap, S32 size,
                                            S32 blocknum, S32 max_size)
{
    getData(blockname, varname, datap, size, blocknum, max_size);
}

void QDTemplateMessageReader::getBOOL(const char* block, const char* var, BOOL& data, S32 blocknum)
{
    // The field is one byte in the packet, so it is read through a U8 to satisfy the size check
    // and then widened. Starting from 0 makes a missing field read as false, whereas the integer
    // getters below leave the caller's value alone.
    U8 value = 0;
    getData(block, var, &value, sizeof(value), blocknum);
    data = value;
}

// Like the other integer getters, copies the raw bytes with no change of byte order and asks for
// exactly sizeof(data). If the field is missing or has another size, data keeps the caller's
// value.
void QDTemplateMessageReader::getS8(const char* block, const char* var, S8& data, S32 blocknum)
{
    getData(block, var, &data, sizeof(data), blocknum);
}

void QDTemplateMessageReader::getU8(const char* block, const char* var, U8& data, S32 blocknum)
{
    getData(block, var, &data, sizeof(data), blocknum);
}

void QDTemplateMessageReader::getS16(const char* block, const char* var, S16& data, S32 blocknum)
{
    getData(block, var, &data, sizeof(data), blocknum);
}

void QDTemplateMessageReader::getU16(const char* block, const char* var, U16& data, S32 blocknum)
{
    getData(block, var, &data, sizeof(data), blocknum);
}

void QDTemplateMessageReader::getS32(const char* block, const char* var, S32& data, S32 blocknum)
{
    getData(block, var, &data, sizeof(data), blocknum);
}

void QDTemplateMessageReader::getU32(const char* block, const char* var, U32& data, S32 blocknum)
{
    getData(block, var, &data, sizeof(data), blocknum);
}

void QDTemplateMessageReader::getU64(const char* block, const char* var, U64& data, S32 blocknum)
{
    getData(block, var, &data, sizeof(data), blocknum);
}

// The four address bytes are copied in packet order, with no swap, unlike the port in getIPPort.
void QDTemplateMessageReader::getIPAddr(const char* block, const char* var, U32& ip, S32 blocknum)
{
    getData(block, var, &ip, sizeof(ip), blocknum);
}

void QDTemplateMessageReader::getIPPort(const char* block, const char* var, U16& port, S32 blocknum)
{
    // The port travels high byte first, so it is read as two bytes and put together by shifts,
    // which works on any host: 1F 90 gives 0x1F90, or 8080. Loading the old port first means a
    // failed read rebuilds the caller's value instead of storing garbage.
    U8 network[2] = {static_cast<U8>(port >> 8), static_cast<U8>(port & 0xFF)};
    getData(block, var, network, sizeof(network), blocknum);
    port = static_cast<U16>((network[0] << 8) | network[1]);
}

void QDTemplateMessageReader::getUUID(const char* block, const char* var, QDUUID& uuid, S32 blocknum)
{
    getData(block, var, uuid.mData, sizeof(uuid.mData), blocknum);
}

void QDTemplateMessageReader::getF32(const char* block, const char* var, F32& data, S32 blocknum)
{
    getData(block, var, &data, sizeof(data), blocknum);
    // Runs even if getData copied nothing, so it then checks the value the caller passed in. The
    // same holds for the F64 and vector getters.
    zeroIfNotFinite(&data, 1, "getF32Fast", block, var);
}

void QDTemplateMessageReader::getF64(const char* block, const char* var, F64& data, S32 blocknum)
{
    getData(block, var, &data, sizeof(data), blocknum);
    zeroIfNotFinite(&data, 1, "getF64Fast", block, var);
}

void QDTemplateMessageReader::getVector3(const char* block, const char* var, QDVector3& vec, S32 blocknum)
{
    getData(block, var, vec.mV, sizeof(vec.mV), blocknum);
    zeroIfNotFinite(vec.mV, 3, "getVector3Fast", block, var);
}

void QDTemplateMessageReader::getVector4(const char* block, const char* var, QDVector4& vec, S32 blocknum)
{
    getData(block, var, vec.mV, sizeof(vec.mV), blocknum);
    zeroIfNotFinite(vec.mV, 4, "getVector4Fast", block, var);
}

void QDTemplateMessageReader::getVector3d(const char* block, const char* var, QDVector3d& vec, S32 blocknum)
{
    getData(block, var, vec.mdV, sizeof(vec.mdV), blocknum);
    zeroIfNotFinite(vec.mdV, 3, "getVector3dFast", block, var);
}

void QDTemplateMessageReader::getQuat(const char* block, const char* var, QDQuaternion& q, S32 blocknum)
{
    // A quaternion is sent as three floats, and unpackFromVector3 builds all four components from
    // them. Starting at zero gives the unpacking defined input when the field is missing.
    QDVector3 packed(0.f, 0.f, 0.f);
    getData(block, var, packed.mV, sizeof(packed.mV), blocknum);
    if (allFinite(packed.mV, 3))
    {
        q.unpackFromVector3(packed);
    }
    else
    {
        QD_LOG_WARN() << "non-finite in getQuatFast " << block << " " << var;
        // Falls back to the identity rotation, since four zeros would not be a rotation at all.
        q = QDQuaternion(0.f, 0.f, 0.f, 1.f);
    }
}

void QDTemplateMessageReader::getString(const char* block, const char* var, S32 buffer_size, char* buffer,
                                        S32 blocknum)
{
    if (buffer_size <= 0)
    {
        QD_LOG_WARN("Messaging") << "buffer_size <= 0";
        return;
    }
    // Makes a missing or empty field read as an empty string, because getData leaves the buffer
    // alone in those cases.
    buffer[0] = '\0';
    // A size of 0 accepts a text of whatever length was sent, with buffer_size as the limit. If 10
    // bytes are stored and buffer_size is 4, four are copied and the terminator below replaces the
    // fourth, leaving three characters.
    getData(block, var, buffer, 0, blocknum, buffer_size);
    buffer[buffer_size - 1] = '\0';
}

void QDTemplateMessageReader::getString(const char* block, const char* var, std::string& outstr, S32 blocknum)
{
    constexpr S32 MAX_STRING = 1200;
    // Zero-filled with one byte to spare, so the text ends in a terminator even if the sender left
    // it out or the field fills all 1200 bytes.
    char buffer[MAX_STRING + 1] = {};
    getData(block, var, buffer, 0, blocknum, MAX_STRING);
    buffer[MAX_STRING] = '\0';
    // Assigned as a C string, so the result stops at the first zero byte in the field; data that
    // may contain zeros needs getBinaryData.
    outstr = buffer;
}

// Returns -1 when no message has been decoded and 0 when the message has no such block, so callers
// that loop up to the result do nothing in either case.
S32 QDTemplateMessageReader::getNumberOfBlocks(const char* blockname)
{
    if (mReceiveSize == -1)
    {
        QD_LOG_ERROR() << "No message waiting for decode 3!";
        return -1;
    }
    if (!mMessageData)
    {
        QD_LOG_ERROR() << "Invalid mCurrentRMessageData in getData!";
        return -1;
    }
    // Instance 0 is enough, as the count is held in the instance itself; a block that repeated
    // zero times has none.
    const QDMsgBlkData* first = mMessageData->getBlock(blockname, 0);
    return first ? first->mNumber : 0;
}

// Size of a field in a block that occurs once. Negative results are error codes: -3 for no
// message, -1 for a missing or repeating block, -2 for a missing variable. A result of 0 is a
// valid, empty field.
S32 QDTemplateMessageReader::getSize(const char* blockname, const char* varname)
{
    if (mReceiveSize == -1)
    {
        QD_LOG_ERROR() << "No message waiting for decode 4!";
        return -3;
    }
    if (!mMessageData)
    {
        QD_LOG_ERROR() << "Invalid mCurrentRMessageData in getData!";
        return -3;
    }
    const QDMsgBlkData* instance = mMessageData->getBlock(blockname, 0);
    if (!instance)
    {
        QD_LOG_INFO() << "Block " << blockname << " not in message " << mMessageData->mName;
        return -1;
    }
    auto field = instance->mVarData.find(varname);
    if (field == instance->mVarData.end())
    {
        QD_LOG_INFO() << "Variable " << varname << " not in message " << mMessageData->mName << " block "
                      << blockname;
        return -2;
    }
    const QDMessageBlock* block = mTemplate ? mTemplate->getBlock(blockname) : nullptr;
    // Without a block number the answer would be ambiguous for a repeating block, so this is
    // refused even if the packet holds just one instance.
    if (block && block->getType() != MBT_SINGLE)
    {
        QD_LOG_ERROR() << "Block " << blockname << " isn't type MBT_SINGLE, use getSize with blocknum argument!";
        return -1;
    }
    return field->getSize();
}

// Works for each block type, since the caller names the instance. The error codes are those of the
// other overload, with -1 also covering a blocknum that is out of range.
S32 QDTemplateMessageReader::getSize(const char* blockname, S32 blocknum, const char* varname)
{
    if (mReceiveSize == -1)
    {
        QD_LOG_ERROR() << "No message waiting for decode 5!";
        return -3;
    }
    if (!mMessageData)
    {
        QD_LOG_ERROR() << "Invalid mCurrentRMessageData in getData!";
        return -3;
    }
    const QDMsgBlkData* instance = mMessageData->getBlock(blockname, blocknum);
    if (!instance)
    {
        QD_LOG_INFO() << "Block " << blockname << " not in message " << mMessageData->mName;
        return -1;
    }
    auto field = instance->mVarData.find(varname);
    if (field == instance->mVarData.end())
    {
        QD_LOG_INFO() << "Variable " << varname << " not in message " << mMessageData->mName << " block "
                      << blockname;
        return -2;
    }
    return field->getSize();
}

// After the header, the bytes 05 00 03 07 expand to 05 00 00 00 07. On -1 the output may already
// be partly written, so its content must not be used.
S32 qdZeroCodeExpand(const U8* data, S32 size, U8* out, S32 out_capacity)
{
    // Both sizes are checked because the header is copied without further tests; a packet of
    // exactly 6 bytes is valid and returns 6.
    if (size < 6 || out_capacity < 6)
    {
        return -1;
    }
    std::memcpy(out, data, 6);
    S32 written = 6;
    for (S32 i = 6; i < size; ++i)
    {
        if (data[i] != 0)
        {
            if (written >= out_capacity)
            {
                return -1;
            }
            out[written++] = data[i];
            continue;
        }
        if (i + 1 >= size)
        {
            return -1;
        }
        // The increment consumes the count byte, so the loop does not take it for data. A count of
        // 0 adds no bytes.
        const S32 run = data[++i];
        // Compares with the room left before writing; a run that exactly fills the output is still
        // accepted.
        if (run > out_capacity - written)
        {
            return -1;
        }
        std::memset(out + written, 0, static_cast<std::size_t>(run));
        written += run;
    }
    return written;
}

// The message name argument is ignored: the template is picked by the number inside the packet.
// The result of readMessage is not passed on either.
void QDTemplateMessageDispatcher::dispatch(const std::string&, const QDSD& message, QDHTTPNode::ResponsePtr)
{
    const QDSD::Binary& data = message["body"]["binary-template-data"].asBinary();
    if (data.empty())
    {
        return;
    }
    const std::vector<U8> packet(data.begin(), data.end());
    // Larger than any datagram: a length the reader could not hold.
    if (packet.size() > static_cast<std::size_t>(QDMessageReader::S32_MAX_SIZE))
    {
        return;
    }
    // The packet itself names no sender, so the message system's current one is used, or a default
    // host if there is no message system.
    const QDHost sender = gMessageSystem ? gMessageSystem->getSender() : QDHost();
    // Passes trusted as true, so the template's mBannedFromTrusted flag decides here, not
    // mBannedFromUntrusted. The size check above keeps the cast to S32 lossless.
    if (mTemplateMessageReader.validateMessage(packet.data(), static_cast<S32>(packet.size()), sender, true))
    {
        mTemplateMessageReader.readMessage(packet.data(), sender);
    }
    else if (gMessageSystem)
    {
        gMessageSystem->clearReceiveState();
    }
}
