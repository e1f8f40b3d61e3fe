/*
 * Builds the tree that describes a message, where a template owns blocks and a block owns
 * variables, and stores the raw bytes of single message fields. addBlock and addVariable both
 * claim a slot by name and treat a slot already filled as a duplicate; the destructors free the
 * tree from the top down. Lookups go by the address of an interned name, so text that merely reads
 * the same is not found. QDMsgVarData stands apart from the tree: addData checks a size against
 * the field's type before it copies the bytes.
 */
#include "qdmessagetemplate.h"

#include "qderror.h"
#include "qdmessagestringtable.h"

#include <cstring>

// Zero is also the answer for MVT_NULL, MVT_S16_ARRAY and MVT_EOL, so callers must read it as "no
// fixed size" and not as an empty field; addData relies on this.
S32 qdMessageVariableTypeSize(e_message_variable_type type)
{
    switch (type)
    {
    case MVT_U8:
    case MVT_S8:
    case MVT_BOOL:
        return 1;
    case MVT_U16:
    case MVT_S16:
    case MVT_IPPORT:
        return 2;
    case MVT_U32:
    case MVT_S32:
    case MVT_F32:
    case MVT_IPADDR:
        return 4;
    case MVT_U64:
    case MVT_S64:
    case MVT_F64:
        return 8;
    case MVT_QDVECTOR3:
    case MVT_QDQUATERNION:
        return 12;
    case MVT_QDVECTOR3D:
        return 24;
    case MVT_QDVECTOR4:
    case MVT_QDUUID:
        return 16;
    case MVT_U16_VEC3:
        return 6;
    case MVT_U16_QUAT:
        return 8;
    default:
        return 0;
    }
}

const char* qdMessageVariableTypeKeyword(e_message_variable_type type)
{
    // Indexed by the enum value, so the order must follow e_message_variable_type: MVT_U8 is 3 and
    // finds "U8". The table ends at MVT_IPPORT, 20, and the range test gives "" for later types
    // such as MVT_U16_VEC3.
    static const char* const keywords[] = {"",       "Fixed",     "Variable",   "U8",        "U16",
                                           "U32",    "U64",       "S8",         "S16",       "S32",
                                           "S64",    "F32",       "F64",        "QDVector3", "QDVector3d",
                                           "QDVector4", "QDQuaternion", "QDUUID", "BOOL",    "IPADDR",
                                           "IPPORT"};
    if (type < 0 || type >= static_cast<int>(sizeof(keywords) / sizeof(keywords[0])))
    {
        return "";
    }
    return keywords[type];
}

// The count is kept only for MBT_MULTIPLE. A Variable block therefore has a getCount() of 1, while
// getMaxInstances() gives 255 for it.
QDMessageBlock::QDMessageBlock(const char* name, e_message_block_type type, S32 count)
    : mName(name), mType(type), mCount(type == MBT_MULTIPLE ? count : 1)
{
}

QDMessageBlock::~QDMessageBlock()
{
    for (QDMessageVariable* variable : mVariables)
    {
        delete variable;
    }
}

void QDMessageBlock::addVariable(const char* name, e_message_variable_type type, S32 size)
{
    const char* interned = QDMessageStringTable::getInstance()->getString(name);
    // Indexing appends a null slot for a new name, so a non-null entry means the name is taken.
    // The reference points into a vector and must be filled before another name is added, since
    // growth can move the slots.
    QDMessageVariable*& entry = mVariables[interned];
    if (entry)
    {
        QD_LOG_ERROR() << interned << " has already been used as a variable name!";
        return;
    }
    entry = new QDMessageVariable(interned, type, size);
}

const QDMessageVariable* QDMessageBlock::getVariable(const char* name) const
{
    auto found = mVariables.find(name);
    return found == mVariables.end() ? nullptr : *found;
}

S32 QDMessageBlock::getMaxInstances() const
{
    switch (mType)
    {
    case MBT_SINGLE:
        return 1;
    case MBT_MULTIPLE:
        return mCount;
    default:
        return MAX_BLOCK_INSTANCES;
    }
}

QDMessageTemplate::QDMessageTemplate(const char* name, U32 message_number, e_message_frequency frequency)
    : mName(name), mFrequency(frequency), mMessageNumber(message_number)
{
}

QDMessageTemplate::~QDMessageTemplate()
{
    for (QDMessageBlock* block : mBlocks)
    {
        delete block;
    }
}

void QDMessageTemplate::addBlock(QDMessageBlock* block)
{
    QDMessageBlock*& entry = mBlocks[block->getName()];
    if (entry)
    {
        // The duplicate is not filed anywhere, so it is ours to free.
        const char* name = block->getName();
        // Only the interned pointer was read beforehand; the block's destructor frees its
        // variables but not the name, which the message still needs.
        delete block;
        QD_LOG_ERROR() << "Block " << name << "has already been used as a block name!";
        return;
    }
    entry = block;
}

const QDMessageBlock* QDMessageTemplate::getBlock(const char* name) const
{
    auto found = mBlocks.find(name);
    return found == mBlocks.end() ? nullptr : *found;
}

void QDMessageTemplate::banUdp()
{
    static const char* const names[] = {"NotDeprecated", "UDPDeprecated", "UDPBlackListed", "Deprecated"};
    // DEPRECATION_FULL is 3 and the blacklisted level is 2, so going on would lower it. Levels 0
    // and 1 rise to 2.
    if (mDeprecation == DEPRECATION_FULL)
    {
        QD_LOG_INFO() << mName << " is already more deprecated than UDPBlackListed";
        return;
    }
    QD_LOG_INFO() << "Setting " << mName << " to UDPBlackListed was " << names[mDeprecation];
    mDeprecation = DEPRECATION_UDP_BLACKLISTED;
}

void QDMsgVarData::addData(const void* data, S32 size, e_message_variable_type type, S32 data_size)
{
    mSize = size;
    mDataSize = data_size;
    // A mismatch only warns, because the size checks below go by the field's own type and not by
    // the one passed in. MVT_FIXED or MVT_VARIABLE on either side raises no warning.
    if (type != MVT_FIXED && type != MVT_VARIABLE && type != mType && mType != MVT_FIXED &&
        mType != MVT_VARIABLE)
    {
        QD_LOG_WARN() << "Type mismatch in QDMsgVarData::addData for " << (mName ? mName : "");
    }
    if (size <= 0)
    {
        if (size < 0)
        {
            mSize = 0;
        }
        return;
    }
    mData.reset();
    bool fits = true;
    const S32 required = qdMessageVariableTypeSize(mType);
    switch (mType)
    {
    case MVT_U8:
    case MVT_S8:
    case MVT_BOOL:
    case MVT_QDUUID:
    case MVT_IPADDR:
    case MVT_IPPORT:
    case MVT_FIXED:
    case MVT_VARIABLE:
        break;
    case MVT_S16_ARRAY:
        // The array has no fixed length but holds 2-byte elements: 6 bytes pass, 5 do not.
        fits = size % 2 == 0;
        break;
    default:
        // An MVT_S32 field takes 4 bytes and refuses 2, while a type without a fixed size, such as
        // MVT_NULL, takes any positive size.
        fits = required == 0 || size == required;
        break;
    }
    if (!fits)
    {
        QD_LOG_ERROR() << "Size argument passed to htolememcpy doesn't match swizzle type size";
        return;
    }
    mData.reset(new U8[size]);
    std::memcpy(mData.get(), data, size);
}
