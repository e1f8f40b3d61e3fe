#ifndef QD_QDMESSAGETEMPLATE_H
#define QD_QDMESSAGETEMPLATE_H

#include "qdmessagetypes.h"

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <vector>

// The in-memory description of UDP messages (templates with their blocks and
// variables) and the records that hold one message field by field. Every name
// is an interned pointer (QDMessageStringTable) and is compared by address.

class QDMessageSystem;

enum e_message_variable_type
{
    MVT_NULL = 0,
    MVT_FIXED = 1,
    MVT_VARIABLE = 2,
    MVT_U8 = 3,
    MVT_U16 = 4,
    MVT_U32 = 5,
    MVT_U64 = 6,
    MVT_S8 = 7,
    MVT_S16 = 8,
    MVT_S32 = 9,
    MVT_S64 = 10,
    MVT_F32 = 11,
    MVT_F64 = 12,
    MVT_QDVECTOR3 = 13,
    MVT_QDVECTOR3D = 14,
    MVT_QDVECTOR4 = 15,
    MVT_QDQUATERNION = 16,
    MVT_QDUUID = 17,
    MVT_BOOL = 18,
    MVT_IPADDR = 19,
    MVT_IPPORT = 20,
    MVT_U16_VEC3 = 21,
    MVT_U16_QUAT = 22,
    MVT_S16_ARRAY = 23,
    MVT_EOL = 24
};

enum e_message_block_type
{
    MBT_NULL = 0,
    MBT_SINGLE = 1,
    MBT_MULTIPLE = 2,
    MBT_VARIABLE = 3
};

enum e_message_frequency
{
    FREQ_HIGH = 1,
    FREQ_MEDIUM = 2,
    FREQ_LOW = 4
};

enum e_message_trust
{
    TRUST_TRUSTED = 0,
    TRUST_NOT_TRUSTED = 1
};

enum e_message_encoding
{
    ENCODING_UNENCODED = 0,
    ENCODING_ZEROCODED = 1
};

enum e_message_deprecation
{
    DEPRECATION_NONE = 0,
    DEPRECATION_UDP = 1,
    DEPRECATION_UDP_BLACKLISTED = 2,
    DEPRECATION_FULL = 3
};

// Most instances a block can carry: a Variable block's count is one byte.
constexpr S32 MAX_BLOCK_INSTANCES = 255;

// Entries kept in insertion order and found by key; positions never change.
template <class Entry, class Key, S32 BlockSize = 8> class QDIndexedVector
{
public:
    using iterator = typename std::vector<Entry>::iterator;
    using const_iterator = typename std::vector<Entry>::const_iterator;

    QDIndexedVector() { mEntries.reserve(BlockSize); }

    // The entry of the key, appended as a default entry when the key is new.
    Entry& operator[](const Key& key)
    {
        auto found = mIndex.find(key);
        if (found != mIndex.end())
        {
            return mEntries[found->second];
        }
        const U32 position = static_cast<U32>(mEntries.size());
        mIndex.emplace(key, position);
        mEntries.emplace_back();
        return mEntries.back();
    }

    iterator find(const Key& key)
    {
        auto found = mIndex.find(key);
        return found == mIndex.end() ? mEntries.end() : mEntries.begin() + found->second;
    }
    const_iterator find(const Key& key) const
    {
        auto found = mIndex.find(key);
        return found == mIndex.end() ? mEntries.end() : mEntries.begin() + found->second;
    }

    iterator begin() { return mEntries.begin(); }
    iterator end() { return mEntries.end(); }
    const_iterator begin() const { return mEntries.begin(); }
    const_iterator end() const { return mEntries.end(); }
    std::size_t size() const { return mEntries.size(); }

private:
    std::vector<Entry> mEntries;
    std::map<Key, U32> mIndex;
};

// The size in bytes of a field of a fixed-size type; 0 for the types whose
// size the template or the data gives.
S32 qdMessageVariableTypeSize(e_message_variable_type type);
// The keyword of a template file for the type, or "" for types without one.
const char* qdMessageVariableTypeKeyword(e_message_variable_type type);

class QDMessageVariable
{
public:
    QDMessageVariable(const char* name, e_message_variable_type type, S32 size)
        : mName(name), mType(type), mSize(size)
    {
    }

    const char* getName() const { return mName; }
    e_message_variable_type getType() const { return mType; }
    // The field size, or for a Variable field the width of its length prefix.
    S32 getSize() const { return mSize; }

private:
    const char* mName;
    e_message_variable_type mType;
    S32 mSize;
};

class QDMessageBlock
{
public:
    using variable_map_t = QDIndexedVector<QDMessageVariable*, const char*>;

    QDMessageBlock(const char* name, e_message_block_type type, S32 count = 1);
    ~QDMessageBlock();
    QDMessageBlock(const QDMessageBlock&) = delete;
    QDMessageBlock& operator=(const QDMessageBlock&) = delete;

    // Adds a variable under the interned form of the name; a name used twice
    // in one block is an error of the template and stops the program.
    void addVariable(const char* name, e_message_variable_type type, S32 size);
    // The variable of that interned name, or null.
    const QDMessageVariable* getVariable(const char* name) const;

    const char* getName() const { return mName; }
    e_message_block_type getType() const { return mType; }
    S32 getCount() const { return mCount; }
    const variable_map_t& getVariables() const { return mVariables; }
    // The most instances a message can carry of this block.
    S32 getMaxInstances() const;

private:
    variable_map_t mVariables;
    const char* mName;
    e_message_block_type mType;
    S32 mCount;
};

using message_handler_func_t = void (*)(QDMessageSystem* msgsystem, void** user_data);

class QDMessageTemplate
{
public:
    using block_map_t = QDIndexedVector<QDMessageBlock*, const char*>;

    QDMessageTemplate(const char* name, U32 message_number, e_message_frequency frequency);
    ~QDMessageTemplate();
    QDMessageTemplate(const QDMessageTemplate&) = delete;
    QDMessageTemplate& operator=(const QDMessageTemplate&) = delete;

    // Files the block under its name and owns it; a name used twice is an
    // error of the template and stops the program.
    void addBlock(QDMessageBlock* block);
    // The block of that interned name, or null.
    const QDMessageBlock* getBlock(const char* name) const;

    // Raises the deprecation to UDPBlackListed, unless it is fully deprecated.
    void banUdp();

    const char* getName() const { return mName; }
    e_message_frequency getFrequency() const { return mFrequency; }
    U32 getMessageNumber() const { return mMessageNumber; }
    e_message_trust getTrust() const { return mTrust; }
    e_message_encoding getEncoding() const { return mEncoding; }
    e_message_deprecation getDeprecation() const { return mDeprecation; }
    const block_map_t& getBlocks() const { return mBlocks; }
    void setTrust(e_message_trust trust) { mTrust = trust; }
    void setEncoding(e_message_encoding encoding) { mEncoding = encoding; }
    void setDeprecation(e_message_deprecation deprecation) { mDeprecation = deprecation; }

    // Statistics, bans and handler, kept by the message system.
    U32 mReceivedCount = 0;
    U32 mReceivedBytes = 0;
    U32 mInvalidCount = 0;
    F32 mDecodeTimeThisFrame = 0.f;
    bool mBannedFromTrusted = false;
    bool mBannedFromUntrusted = false;
    message_handler_func_t mHandler = nullptr;
    void** mHandlerUserData = nullptr;

private:
    block_map_t mBlocks;
    const char* mName;
    e_message_frequency mFrequency;
    e_message_trust mTrust = TRUST_NOT_TRUSTED;
    e_message_encoding mEncoding = ENCODING_ZEROCODED;
    e_message_deprecation mDeprecation = DEPRECATION_NONE;
    U32 mMessageNumber;
};

// The message system's indexes of the templates, by interned name (compared
// by address) and by full message number.
using message_template_name_map_t = std::map<const char*, QDMessageTemplate*>;
using message_template_number_map_t = std::map<U32, QDMessageTemplate*>;

// One field of one block instance of a message in hand.
class QDMsgVarData
{
public:
    QDMsgVarData() = default;
    QDMsgVarData(const char* name, e_message_variable_type type) : mName(name), mType(type) {}

    // Stores a copy of the bytes; the size must suit the field's type.
    void addData(const void* data, S32 size, e_message_variable_type type, S32 data_size = -1);

    const char* getName() const { return mName; }
    S32 getSize() const { return mSize; }
    S32 getDataSize() const { return mDataSize; }
    const U8* getData() const { return mData.get(); }
    e_message_variable_type getType() const { return mType; }

private:
    const char* mName = nullptr;
    S32 mSize = -1;
    S32 mDataSize = -1;
    std::unique_ptr<U8[]> mData;
    e_message_variable_type mType = MVT_NULL;
};

// Where a block instance is filed in a message: block name and instance
// index. The instances of a block sort together, first instance first.
struct QDMsgBlkKey
{
    const char* mName;
    S32 mIndex;

    bool operator<(const QDMsgBlkKey& other) const
    {
        if (mName != other.mName)
        {
            return std::less<const char*>()(mName, other.mName);
        }
        return mIndex < other.mIndex;
    }
};

// One instance of a block of a message in hand.
class QDMsgBlkData
{
public:
    using var_map_t = QDIndexedVector<QDMsgVarData, const char*>;

    QDMsgBlkData(const char* name, S32 index, S32 number) : mNumber(number), mName(name), mIndex(index) {}

    // Adds the entry of a field not yet set.
    void addVariable(const char* name, e_message_variable_type type)
    {
        mVarData[name] = QDMsgVarData(name, type);
    }

    // The builder keeps the count of started instances in instance 0 and the
    // index in the others; the reader keeps the count in every instance.
    S32 mNumber;
    var_map_t mVarData;
    // The block's interned name, the same for every instance.
    const char* mName;
    S32 mIndex;
    S32 mTotalSize = -1;
};

// A message in hand, built or received.
class QDMsgData
{
public:
    using block_map_t = std::map<QDMsgBlkKey, std::unique_ptr<QDMsgBlkData>>;

    explicit QDMsgData(const char* name) : mName(name) {}

    QDMsgBlkData* getBlock(const char* name, S32 index) const
    {
        auto found = mBlockData.find(QDMsgBlkKey{name, index});
        return found == mBlockData.end() ? nullptr : found->second.get();
    }
    QDMsgBlkData* addBlock(std::unique_ptr<QDMsgBlkData> block)
    {
        QDMsgBlkData* added = block.get();
        mBlockData[QDMsgBlkKey{block->mName, block->mIndex}] = std::move(block);
        return added;
    }
    void removeBlock(const char* name, S32 index) { mBlockData.erase(QDMsgBlkKey{name, index}); }

    block_map_t mBlockData;
    const char* mName;
    S32 mTotalSize = -1;
};

#endif
