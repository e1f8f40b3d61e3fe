/*
 * Builds the binary form of a message against its template. newMessage picks the template,
 * nextBlock opens an instance of a block, the add methods store fields in that instance through
 * addData, and buildMessage writes everything out in template order; compressMessage can then
 * shorten the packet. mTemplate is the common guard: while it is null, nextBlock, addData,
 * buildMessage and compressMessage log an error and do nothing. Misuse shows up as log lines and,
 * from buildMessage, a result of 0.
 */
#include "qdtemplatemessagebuilder.h"

#include "qderror.h"
#include "qdquaternion.h"
#include "qduuid.h"
#include "qdvector3.h"
#include "qdvector3d.h"
#include "qdvector4.h"

#include <algorithm>
#include <bit>
#include <cstring>

// Fields are stored and sent in the host's byte order, which must therefore
// be the little-endian order of a message body.
static_assert(std::endian::native == std::endian::little);

namespace
{
// One buffer serves all builders. compressMessage hands out a pointer to it, so a coded packet
// lasts only until the next packet is coded.
U8 sEncodedBuffer[QDTemplateMessageBuilder::ENCODE_BUFFER_SIZE];
} // namespace

QDTemplateMessageBuilder::QDTemplateMessageBuilder(const message_template_name_map_t& templates)
    : mTemplatesByName(templates)
{
}

QDTemplateMessageBuilder::~QDTemplateMessageBuilder() = default;

// Drops the previous message before looking up the name. An unknown name therefore leaves
// mTemplate null, and later calls are refused instead of adding to the old message.
void QDTemplateMessageBuilder::newMessage(const char* name)
{
    mBuilt = 0;
    mClear = 0;
    mDataTotal = 0;
    mMessageData.reset();
    mTemplate = nullptr;

    auto found = mTemplatesByName.find(name);
    if (found == mTemplatesByName.end() || !found->second)
    {
        QD_LOG_ERROR() << "newMessage - Message " << (name ? name : "(null)") << " not registered";
        return;
    }

    mTemplate = found->second;
    mMessageData = std::make_unique<QDMsgData>(name);
    mMessageName = name;
    mCurrentBlock = nullptr;
    mBlockName = nullptr;

    if (mTemplate->getDeprecation() != DEPRECATION_NONE)
    {
        QD_LOG_WARN() << "Sending deprecated message " << name;
    }

    // Each block of the template gets an entry with a count of 0. nextBlock relies on this: it
    // uses instance 0 without a null check and takes the count from it.
    for (const QDMessageBlock* block : mTemplate->getBlocks())
    {
        mMessageData->addBlock(std::make_unique<QDMsgBlkData>(block->getName(), 0, 0));
    }
}

void QDTemplateMessageBuilder::clearMessage()
{
    mBuilt = 0;
    mClear = 1;
    mDataTotal = 0;
    mMessageData.reset();
    mTemplate = nullptr;
    // This pointed into the data released above, so it must not outlive it.
    mCurrentBlock = nullptr;
    mMessageName = nullptr;
    mBlockName = nullptr;
}

// Creates an entry for every field the template declares, before any value is known. addData only
// fills existing entries, and buildMessage can tell from an untouched one that a field was
// forgotten.
void QDTemplateMessageBuilder::addVariableEntries(QDMsgBlkData& block_data, const QDMessageBlock& block) const
{
    for (const QDMessageVariable* variable : block.getVariables())
    {
        block_data.addVariable(variable->getName(), variable->getType());
    }
}

// Opens the instance that the following add calls fill. When the call is refused, mCurrentBlock
// stays as it was, so later fields would still go to the instance that was open before.
void QDTemplateMessageBuilder::nextBlock(const char* blockname)
{
    if (!mTemplate)
    {
        QD_LOG_ERROR() << "newMessage not called prior to setBlock";
        return;
    }

    const QDMessageBlock* block = mTemplate->getBlock(blockname);
    if (!block)
    {
        QD_LOG_ERROR() << "QDTemplateMessageBuilder::nextBlock " << (blockname ? blockname : "(null)")
                       << " not a block in " << mTemplate->getName();
        return;
    }

    QDMsgBlkData* first = mMessageData->getBlock(blockname, 0);
    // Instance 0 carries the number of instances of its block, whichever instance is being filled.
    const S32 count = first->mNumber;
    if (count == 0)
    {
        // The first call takes over the empty entry made by newMessage instead of adding a second
        // one.
        first->mNumber = 1;
        mCurrentBlock = first;
        mBlockName = blockname;
        addVariableEntries(*first, *block);
        return;
    }

    if (block->getType() == MBT_SINGLE)
    {
        QD_LOG_ERROR() << "QDTemplateMessageBuilder::nextBlock called multiple times" << " for " << blockname
                       << " but is type MBT_SINGLE";
        return;
    }
    if (block->getType() == MBT_MULTIPLE && count >= block->getCount())
    {
        QD_LOG_ERROR() << "QDTemplateMessageBuilder::nextBlock called " << count << " times for " << blockname
                       << " exceeding " << block->getCount() << " specified in type MBT_MULTIPLE.";
        return;
    }
    // buildMessage sends the count of a variable block in a single byte, so the number of
    // instances has to stay within what a byte can hold.
    if (count >= MAX_BLOCK_INSTANCES)
    {
        QD_LOG_ERROR() << "Trying to pack too many blocks into MBT_VARIABLE type "
                       << "(limited to " << MAX_BLOCK_INSTANCES << ")";
        return;
    }

    // The new instance gets the old count as its index: with two instances, 0 and 1, the next is 2
    // and the count becomes 3. buildMessage and removeLastBlock depend on this numbering without
    // gaps.
    first->mNumber = count + 1;
    QDMsgBlkData* instance = mMessageData->addBlock(std::make_unique<QDMsgBlkData>(blockname, count, count));
    addVariableEntries(*instance, *block);
    mCurrentBlock = instance;
}

// Takes back the last instance of the block named by mBlockName. It returns 1 only if an instance
// was removed; a block's sole instance is kept and gives 0.
BOOL QDTemplateMessageBuilder::removeLastBlock()
{
    if (!mBlockName || !mMessageData || !mTemplate)
    {
        return 0;
    }
    QDMsgBlkData* first = mMessageData->getBlock(mBlockName, 0);
    const S32 count = first ? first->mNumber : 0;
    if (count <= 0)
    {
        return 0;
    }
    if (count == 1)
    {
        QD_LOG_WARN() << "not blowing away the only block of message " << mMessageName << ". Block: " << mBlockName
                      << ". Number: " << count;
        return 0;
    }

    // The declared sizes come off the total, as the template counts them.
    if (const QDMessageBlock* block = mTemplate->getBlock(mBlockName))
    {
        for (const QDMessageVariable* variable : block->getVariables())
        {
            mDataTotal -= variable->getSize();
        }
    }
    mMessageData->removeBlock(mBlockName, count - 1);
    first->mNumber = count - 1;
    // The pointer may refer to the instance just removed. Until nextBlock opens another one,
    // addData refuses fields.
    mCurrentBlock = nullptr;
    return 1;
}

// All add methods end here. The field must be declared in the template and have an entry in the
// open instance; otherwise it is logged and dropped, and the message stays as it was.
void QDTemplateMessageBuilder::addData(const char* varname, const void* data, e_message_variable_type type,
                                       S32 size)
{
    if (!mTemplate)
    {
        QD_LOG_ERROR() << "newMessage not called prior to addData";
        return;
    }
    if (!mCurrentBlock)
    {
        QD_LOG_ERROR() << "setBlock not called prior to addData";
        return;
    }

    const QDMessageBlock* block = mTemplate->getBlock(mBlockName);
    const QDMessageVariable* variable = block ? block->getVariable(varname) : nullptr;
    if (!variable || !variable->getName())
    {
        QD_LOG_ERROR() << (varname ? varname : "(null)") << " not a variable in block " << mBlockName << " of "
                       << mTemplate->getName();
        return;
    }

    auto entry = mCurrentBlock->mVarData.find(varname);
    if (entry == mCurrentBlock->mVarData.end())
    {
        QD_LOG_ERROR() << varname << " not a variable in block " << mBlockName << " of " << mTemplate->getName();
        return;
    }

    if (variable->getType() == MVT_VARIABLE)
    {
        const S32 width = variable->getSize();
        // A length prefix of one byte can express at most 255. A size of 255 still passes whole,
        // while 256 or more is cut.
        if (size >= 256 && width == 1)
        {
            QD_LOG_WARN() << "Field " << varname << " is a Variable 1 but program "
                          << "attempted to stuff more than 255 bytes in "
                          << "(" << size << ").  Clamping size and truncating data.";
            U8 clamped[255];
            std::memcpy(clamped, data, 255);
            // The last byte kept becomes 0 so that a shortened text stays terminated: 300 bytes in
            // give 254 bytes of data and the zero. Binary data cut here loses its 255th byte in
            // the same way.
            clamped[254] = 0;
            entry->addData(clamped, 255, type, width);
            mDataTotal += 255;
            return;
        }
        // The width goes along with the data because buildMessage needs it to write the length
        // prefix.
        entry->addData(data, size, type, width);
    }
    else
    {
        // No length is sent for such a field, so the receiver can only assume the template's size.
        // A rejected value leaves the entry unset, and buildMessage fails unless a later call sets
        // it.
        if (size != variable->getSize())
        {
            QD_LOG_ERROR() << varname << " is type MVT_FIXED but request size " << size
                           << " doesn't match template size " << variable->getSize();
            return;
        }
        entry->addData(data, size, type);
    }
    // The total covers field data only, without length prefixes, block counts or the packet
    // header. isMessageFull compares it with its limit.
    mDataTotal += size;
}

void QDTemplateMessageBuilder::addBinaryData(const char* varname, const void* data, S32 size)
{
    addData(varname, data, MVT_FIXED, size);
}

void QDTemplateMessageBuilder::addBOOL(const char* varname, BOOL b)
{
    // Any nonzero BOOL is reduced to 1 and sent as one byte.
    const U8 value = b ? 1 : 0;
    addData(varname, &value, MVT_BOOL, sizeof(value));
}

void QDTemplateMessageBuilder::addS8(const char* varname, S8 s)
{
    addData(varname, &s, MVT_S8, sizeof(s));
}

void QDTemplateMessageBuilder::addU8(const char* varname, U8 u)
{
    addData(varname, &u, MVT_U8, sizeof(u));
}

void QDTemplateMessageBuilder::addS16(const char* varname, S16 i)
{
    addData(varname, &i, MVT_S16, sizeof(i));
}

void QDTemplateMessageBuilder::addU16(const char* varname, U16 i)
{
    addData(varname, &i, MVT_U16, sizeof(i));
}

void QDTemplateMessageBuilder::addF32(const char* varname, F32 f)
{
    addData(varname, &f, MVT_F32, sizeof(f));
}

void QDTemplateMessageBuilder::addS32(const char* varname, S32 s)
{
    addData(varname, &s, MVT_S32, sizeof(s));
}

void QDTemplateMessageBuilder::addU32(const char* varname, U32 u)
{
    addData(varname, &u, MVT_U32, sizeof(u));
}

void QDTemplateMessageBuilder::addU64(const char* varname, U64 lu)
{
    addData(varname, &lu, MVT_U64, sizeof(lu));
}

void QDTemplateMessageBuilder::addF64(const char* varname, F64 d)
{
    addData(varname, &d, MVT_F64, sizeof(d));
}

void QDTemplateMessageBuilder::addVector3(const char* varname, const QDVector3& vec)
{
    addData(varname, vec.mV, MVT_QDVECTOR3, sizeof(vec.mV));
}

void QDTemplateMessageBuilder::addVector4(const char* varname, const QDVector4& vec)
{
    addData(varname, vec.mV, MVT_QDVECTOR4, sizeof(vec.mV));
}

void QDTemplateMessageBuilder::addVector3d(const char* varname, const QDVector3d& vec)
{
    addData(varname, vec.mdV, MVT_QDVECTOR3D, sizeof(vec.mdV));
}

void QDTemplateMessageBuilder::addQuat(const char* varname, const QDQuaternion& quat)
{
    // Three components are sent instead of four, so the template size to match is that of a
    // QDVector3.
    const QDVector3 packed = quat.packToVector3();
    addData(varname, packed.mV, MVT_QDQUATERNION, sizeof(packed.mV));
}

void QDTemplateMessageBuilder::addUUID(const char* varname, const QDUUID& uuid)
{
    addData(varname, uuid.mData, MVT_QDUUID, sizeof(uuid.mData));
}

void QDTemplateMessageBuilder::addIPAddr(const char* varname, U32 ip)
{
    // The address is copied byte for byte as the caller holds it; unlike the port below, it is not
    // reordered.
    addData(varname, &ip, MVT_IPADDR, sizeof(ip));
}

void QDTemplateMessageBuilder::addIPPort(const char* varname, U16 port)
{
    // The port goes out high byte first, against the little-endian order of the other numbers:
    // 9000 is 0x2328 and is sent as 0x23, 0x28.
    const U8 network[2] = {static_cast<U8>(port >> 8), static_cast<U8>(port & 0xFF)};
    addData(varname, network, MVT_IPPORT, sizeof(network));
}

// The terminator is sent as part of the data, so "abc" takes 4 bytes. A null pointer gives a field
// of length 0, whereas an empty C string still sends its terminator and has length 1.
void QDTemplateMessageBuilder::addString(const char* varname, const char* s)
{
    if (!s)
    {
        addData(varname, nullptr, MVT_VARIABLE, 0);
        return;
    }
    addData(varname, s, MVT_VARIABLE, static_cast<S32>(std::strlen(s)) + 1);
}

void QDTemplateMessageBuilder::addString(const char* varname, const std::string& s)
{
    // An empty std::string is sent with length 0, without the single terminator byte that the
    // const char* overload would send for it.
    if (s.empty())
    {
        addData(varname, nullptr, MVT_VARIABLE, 0);
        return;
    }
    addData(varname, s.c_str(), MVT_VARIABLE, static_cast<S32>(s.size()) + 1);
}

// Meant to be asked before another instance is opened. A null block name, or one the template does
// not have, leaves only the size test.
BOOL QDTemplateMessageBuilder::isMessageFull(const char* blockname) const
{
    // The test looks at what is already stored, so a total exactly at the limit does not count as
    // full and the instance added last may have gone past it.
    if (mDataTotal > MAX_DATA_TOTAL)
    {
        return 1;
    }
    if (!blockname || !mTemplate || !mMessageData)
    {
        return 0;
    }
    const QDMessageBlock* block = mTemplate->getBlock(blockname);
    const QDMsgBlkData* first = mMessageData->getBlock(blockname, 0);
    if (!block || !first)
    {
        return 0;
    }
    return first->mNumber >= block->getMaxInstances() ? 1 : 0;
}

// Returns the packet length including its header, or 0 on failure, when the buffer may already be
// partly written. The first five bytes are not touched here and are left to the caller.
U32 QDTemplateMessageBuilder::buildMessage(U8* buffer, U32 buffer_size, U8 offset_to_data)
{
    if (!mTemplate)
    {
        QD_LOG_ERROR() << "newMessage not called prior to buildMessage";
        return 0;
    }

    // The number takes one, two or four bytes depending on frequency, and leading 0xFF bytes mark
    // the longer forms. A low-frequency number 80 becomes 0xFF, 0xFF, 0x00, 0x50, high byte first.
    // The masks drop any higher bits of the number.
    const U32 number = mTemplate->getMessageNumber();
    U8 number_bytes[4];
    U32 number_length = 0;
    switch (mTemplate->getFrequency())
    {
    case FREQ_HIGH:
        number_bytes[0] = static_cast<U8>(number & 0xFF);
        number_length = 1;
        break;
    case FREQ_MEDIUM:
        number_bytes[0] = 0xFF;
        number_bytes[1] = static_cast<U8>(number & 0xFF);
        number_length = 2;
        break;
    case FREQ_LOW:
        number_bytes[0] = 0xFF;
        number_bytes[1] = 0xFF;
        number_bytes[2] = static_cast<U8>((number >> 8) & 0xFF);
        number_bytes[3] = static_cast<U8>(number & 0xFF);
        number_length = 4;
        break;
    default:
        QD_LOG_ERROR() << "unexpected message frequency in buildMessage";
        return 0;
    }

    // The body starts after the six header bytes, the number and offset_to_data further bytes,
    // which are skipped and not filled in. A low-frequency message with offset 0 starts its body
    // at 10.
    U32 position = 6 + number_length + offset_to_data;
    if (position > buffer_size)
    {
        QD_LOG_ERROR() << "buildBlock failed. Attempted to pack " << position << " bytes into a buffer with size "
                       << buffer_size << ".";
        return 0;
    }
    buffer[5] = offset_to_data;
    std::memcpy(buffer + 6, number_bytes, number_length);

    // Every write is checked against the room left; a message that cannot fit
    // is an error of the code that built it.
    auto put = [&](const void* bytes, U32 count) -> bool
    {
        if (count == 0)
        {
            return true;
        }
        // Reaching the end counts as too much: at position 96 in a buffer of 100, four bytes are
        // refused and three are accepted.
        if (position + count >= buffer_size)
        {
            QD_LOG_ERROR() << "buildBlock failed. " << "Attempted to pack " << position + count
                           << " bytes into a buffer with size " << buffer_size << ".";
            return false;
        }
        std::memcpy(buffer + position, bytes, count);
        position += count;
        return true;
    };

    // The template decides the order, not the order of the nextBlock calls, because block and
    // field names are not sent.
    for (const QDMessageBlock* block : mTemplate->getBlocks())
    {
        const QDMsgBlkData* first = mMessageData->getBlock(block->getName(), 0);
        const S32 count = first ? first->mNumber : 0;
        if (block->getType() == MBT_VARIABLE)
        {
            // The receiver cannot know this count from the template, so it precedes the instances.
            // A block never opened sends a 0 here and nothing more.
            const U8 count_byte = static_cast<U8>(count);
            if (!put(&count_byte, 1))
            {
                return 0;
            }
        }
        else if (block->getType() == MBT_MULTIPLE && count != block->getCount())
        {
            // No count is sent for this type, so the receiver would misread everything after a
            // block with missing instances.
            QD_LOG_ERROR() << "Block " << block->getName() << " is type MBT_MULTIPLE but only has data for " << count
                           << " out of its " << block->getCount() << " blocks";
            return 0;
        }

        for (S32 index = 0; index < count; ++index)
        {
            const QDMsgBlkData* instance = mMessageData->getBlock(block->getName(), index);
            if (!instance)
            {
                continue;
            }
            for (const QDMsgVarData& field : instance->mVarData)
            {
                // A size of -1 marks an entry that has received no value, which differs from a
                // field deliberately set to length 0.
                if (field.getSize() == -1)
                {
                    QD_LOG_ERROR() << "The variable " << field.getName() << " in block " << block->getName()
                                   << " of message " << mTemplate->getName() << " wasn't set prior to buildMessage call";
                    return 0;
                }
                const U32 length = static_cast<U32>(field.getSize());
                if (field.getType() == MVT_VARIABLE)
                {
                    // Low byte first, of which only the first width bytes are sent: a length of
                    // 300 with width 2 gives 0x2C, 0x01.
                    U8 prefix[4] = {static_cast<U8>(length & 0xFF), static_cast<U8>((length >> 8) & 0xFF),
                                    static_cast<U8>((length >> 16) & 0xFF), static_cast<U8>((length >> 24) & 0xFF)};
                    const S32 width = field.getDataSize();
                    if (width != 1 && width != 2 && width != 4)
                    {
                        QD_LOG_ERROR() << "Attempting to build variable field with unknown size of " << field.getSize();
                        return 0;
                    }
                    if (!put(prefix, static_cast<U32>(width)))
                    {
                        return 0;
                    }
                }
                if (length > 0 && !put(field.getData(), length))
                {
                    return 0;
                }
            }
        }
    }

    // Reached only when every block was written; the failing paths leave the flag alone.
    mBuilt = 1;
    return position;
}

// Replaces each run of zero bytes in the body with a 0 and the run's length, for templates that
// ask for it. The caller's pointer and length change only if the result is shorter. The pointer
// then refers to the shared buffer, which the caller must not free.
void QDTemplateMessageBuilder::compressMessage(U8*& buf_ptr, U32& buffer_length)
{
    if (!mTemplate)
    {
        QD_LOG_ERROR() << "newMessage not called prior to compressMessage";
        return;
    }
    if (mTemplate->getEncoding() != ENCODING_ZEROCODED || buffer_length < 6)
    {
        return;
    }
    // Past this the worst case would not fit the coding buffer; such a packet
    // goes out uncoded.
    if (6 + 2 * (static_cast<U64>(buffer_length) - 6) > ENCODE_BUFFER_SIZE)
    {
        return;
    }

    // The six header bytes are copied uncoded.
    std::memcpy(sEncodedBuffer, buf_ptr, 6);
    if (buffer_length == 6)
    {
        return;
    }

    U8* out = sEncodedBuffer + 6;
    // gain is the coded length minus the original length. The body 5, 0, 0, 0, 7 becomes 5, 0, 3,
    // 7: the first zero adds one, the next two take one off each, and gain ends at -1.
    S32 gain = 0;
    U8 run = 0;
    for (U32 i = 6; i < buffer_length; ++i)
    {
        const U8 byte = buf_ptr[i];
        if (byte)
        {
            // A nonzero byte ends the run, so its length has to be written before the byte itself.
            if (run)
            {
                *out++ = run;
                run = 0;
            }
            *out++ = byte;
        }
        else if (!run)
        {
            *out++ = 0;
            // The 0 is already out while its count is still pending. A lone zero thus grows to two
            // bytes, which is why gain rises.
            run = 1;
            ++gain;
        }
        else
        {
            ++run;
            --gain;
            // The count is one byte, so a run is closed at 255 and a further zero starts a new
            // pair: 256 zeros become 0, 255, 0, 1.
            if (run == 255)
            {
                *out++ = 0xFF;
                run = 0;
            }
        }
    }
    // A body that ends in zeros still owes the count of its last run.
    if (run)
    {
        *out++ = run;
    }

    if (gain < 0)
    {
        buf_ptr = sEncodedBuffer;
        buffer_length = static_cast<U32>(static_cast<S64>(buffer_length) + gain);
        // The flag in the first byte tells the receiver that the body is coded. It is set in the
        // copy only; the caller's original packet stays unchanged.
        sEncodedBuffer[0] |= 0x80;
    }
}

void QDTemplateMessageBuilder::copyFromMessageData(const QDMsgData& data)
{
    // Each field handed to the callback goes through addData, so it meets the same name and size
    // checks against this builder's template as a field added directly.
    copyBlocks(data, [this](const QDMsgVarData& field)
               { addData(field.getName(), field.getData(), field.getType(), field.getSize()); });
}
