/*
 * Interns strings in hash buckets, each a set ordered by text. insert() and checkString() find the
 * bucket through bucketIndex(), and the table owns the heap copies until cleanup() or destruction.
 */
#include "qdstdstringtable.h"

QDStdStringTable::QDStdStringTable(std::size_t bucket_count)
{
    std::size_t size = 1;
    // Rounds up to a power of two, which the mask in bucketIndex() relies on: 100 becomes 128, 0
    // becomes 1.
    while (size < bucket_count)
    {
        size <<= 1;
    }
    mBuckets.resize(size);
}

QDStdStringTable::~QDStdStringTable()
{
    cleanup();
}

std::uint32_t QDStdStringTable::hashString(const std::string& text)
{
    std::uint32_t hash = 0;
    for (const char c : text)
    {
        // Bytes above 127 are sign-extended, so 0xE9 adds -23 modulo 2^32.
        hash = hash * 33 + static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(c)));
    }
    return hash;
}

std::size_t QDStdStringTable::bucketIndex(const std::string& text) const
{
    return hashString(text) & (mBuckets.size() - 1);
}

const std::string* QDStdStringTable::insert(const std::string& text)
{
    bucket_t& bucket = mBuckets[bucketIndex(text)];
    auto it = bucket.find(text);
    if (it != bucket.end())
    {
        return *it;
    }
    const std::string* stored = new std::string(text);
    bucket.insert(stored);
    return stored;
}

const std::string* QDStdStringTable::checkString(const std::string& text) const
{
    const bucket_t& bucket = mBuckets[bucketIndex(text)];
    auto it = bucket.find(text);
    return it != bucket.end() ? *it : nullptr;
}

void QDStdStringTable::cleanup()
{
    for (bucket_t& bucket : mBuckets)
    {
        for (const std::string* text : bucket)
        {
            delete text;
        }
        bucket.clear();
    }
}
