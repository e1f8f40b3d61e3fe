/*
 * Keeps a hash table of reference-counted texts, each bucket a linked list created on first use.
 * An add hashes the text, searches its bucket, and either raises the count of the entry found or
 * puts a new entry at the front; the check calls do the same search and change nothing. A remove
 * lowers the count and frees the entry with its last use, so adds and removes must be paired.
 * Hashing, comparing and storing share one length limit, which must stay the same in all three.
 */
#include "qdstringtable.h"

#include <cstring>

#include "qderror.h"

QDStringTable gStringTable(32768);

QDStringTableEntry::QDStringTableEntry(const char* str) : mString(nullptr), mCount(1)
{
    // Stops at 255 characters so that the terminator still fits in 256; a text of 300 characters
    // is stored as its first 255.
    const std::size_t len = strnlen(str, QDStringTable::MAX_STRINGS_LENGTH - 1);
    mString = new char[len + 1];
    std::memcpy(mString, str, len);
    mString[len] = 0;
}

QDStringTableEntry::~QDStringTableEntry()
{
    delete[] mString;
}

QDStringTable::QDStringTable(int table_size) : mMaxEntries(0), mUniqueEntries(0), mStringList(nullptr)
{
    if (table_size <= 0)
    {
        // A negative size would give a bucket count that is not a power of two.
        table_size = 4096;
    }
    mMaxEntries = table_size;
    // The highest set bit gives the lower power of two: 95 becomes 64, while 96 reaches 64 + 32
    // and becomes 128. A size of 1 has no higher bit and is kept.
    for (int i = 31; i > 0; --i)
    {
        if (static_cast<unsigned int>(table_size) & (1u << i))
        {
            const unsigned int low = 1u << i;
            // Round to the nearer power of two; 1.5 times the lower one rounds up.
            if (static_cast<unsigned int>(table_size) >= low + (low >> 1) && i < 30)
            {
                mMaxEntries = static_cast<int>(low << 1);
            }
            else
            {
                mMaxEntries = static_cast<int>(low);
            }
            break;
        }
    }
    mStringList = new string_list_t*[static_cast<std::size_t>(mMaxEntries)]();
}

QDStringTable::~QDStringTable()
{
    if (!mStringList)
    {
        return;
    }
    for (int i = 0; i < mMaxEntries; ++i)
    {
        if (string_list_t* list = mStringList[i])
        {
            for (QDStringTableEntry* entry : *list)
            {
                delete entry;
            }
            delete list;
        }
    }
    delete[] mStringList;
}

unsigned int QDStringTable::hashString(const char* str)
{
    // Only the stored part of a text counts, so that a text longer than an
    // entry can hold still finds its entry.
    unsigned int h = 0;
    const char* end = str + strnlen(str, QDStringTable::MAX_STRINGS_LENGTH - 1);
    for (; str != end; ++str)
    {
        // Shifts by four bits and adds the byte, so "ab" gives 97 * 16 + 98 = 1650.
        h = (h << 4) + static_cast<unsigned int>(static_cast<int>(static_cast<signed char>(*str)));
        const unsigned int g = h & 0xF0000000u;
        if (g)
        {
            // Folds the top four bits into bits 4 to 7 before they are cleared, which keeps the
            // result below 2^28.
            h ^= g >> 24;
        }
        h &= ~g;
    }
    return h;
}

QDStringTable::string_list_t* QDStringTable::bucketFor(const char* str) const
{
    // The mask replaces a modulo and works only while mMaxEntries is a power of two. The result is
    // null for a bucket not yet used.
    return mStringList[hashString(str) & static_cast<unsigned int>(mMaxEntries - 1)];
}

QDStringTableEntry* QDStringTable::findEntry(const string_list_t* list, const char* str) const
{
    if (!list)
    {
        return nullptr;
    }
    for (QDStringTableEntry* entry : *list)
    {
        if (!std::strncmp(entry->mString, str, MAX_STRINGS_LENGTH - 1))
        {
            return entry;
        }
    }
    return nullptr;
}

char* QDStringTable::checkString(const std::string& str)
{
    return checkString(str.c_str());
}

char* QDStringTable::checkString(const char* str)
{
    QDStringTableEntry* entry = checkStringEntry(str);
    return entry ? entry->mString : nullptr;
}

QDStringTableEntry* QDStringTable::checkStringEntry(const std::string& str)
{
    return checkStringEntry(str.c_str());
}

QDStringTableEntry* QDStringTable::checkStringEntry(const char* str)
{
    if (!str)
    {
        return nullptr;
    }
    return findEntry(bucketFor(str), str);
}

char* QDStringTable::addString(const std::string& str)
{
    return addString(str.c_str());
}

char* QDStringTable::addString(const char* str)
{
    QDStringTableEntry* entry = addStringEntry(str);
    return entry ? entry->mString : nullptr;
}

QDStringTableEntry* QDStringTable::addStringEntry(const std::string& str)
{
    return addStringEntry(str.c_str());
}

QDStringTableEntry* QDStringTable::addStringEntry(const char* str)
{
    if (!str)
    {
        return nullptr;
    }
    // Takes a reference to the slot, where bucketFor returns a copy, so that a list created below
    // is stored in the table.
    string_list_t*& list = mStringList[hashString(str) & static_cast<unsigned int>(mMaxEntries - 1)];
    if (QDStringTableEntry* entry = findEntry(list, str))
    {
        entry->incCount();
        return entry;
    }
    if (!list)
    {
        list = new string_list_t;
    }
    // A new entry starts with a count of one, which already stands for this add.
    QDStringTableEntry* entry = new QDStringTableEntry(str);
    list->push_front(entry);
    ++mUniqueEntries;
    return entry;
}

void QDStringTable::removeString(const char* str)
{
    if (!str)
    {
        return;
    }
    string_list_t* list = bucketFor(str);
    QDStringTableEntry* entry = findEntry(list, str);
    if (!entry)
    {
        return;
    }
    // True while other uses remain; the text and its pointer then stay valid.
    if (entry->decCount())
    {
        return;
    }
    if (mUniqueEntries <= 0)
    {
        QD_LOG_ERROR() << "QDStringTable:removeString trying to remove too many strings!";
    }
    --mUniqueEntries;
    // Unlinks the entry before it is freed; an emptied list stays in its bucket for later adds.
    list->remove(entry);
    delete entry;
}
