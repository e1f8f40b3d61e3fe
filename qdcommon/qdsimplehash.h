#ifndef QD_QDSIMPLEHASH_H
#define QD_QDSIMPLEHASH_H

#include <cstddef>

// An entry of a QDSimpleHash: the key and the link to the next entry of the
// same bucket live in the entry itself.
template <typename HASH_KEY_TYPE> class QDSimpleHashEntry
{
public:
    explicit QDSimpleHashEntry(HASH_KEY_TYPE key) : mHashKey(key) {}
    virtual ~QDSimpleHashEntry() = default;

    HASH_KEY_TYPE getHashKey() const { return mHashKey; }
    QDSimpleHashEntry* getNextEntry() const { return mNextEntry; }
    void setNextEntry(QDSimpleHashEntry* next) { mNextEntry = next; }

protected:
    HASH_KEY_TYPE mHashKey;
    QDSimpleHashEntry* mNextEntry = nullptr;
};

// A hash of intrusive entries over a fixed number of buckets (a power of
// two). It neither owns nor deletes its entries.
template <typename HASH_KEY_TYPE, int TABLE_SIZE> class QDSimpleHash
{
public:
    using Entry = QDSimpleHashEntry<HASH_KEY_TYPE>;

    QDSimpleHash() = default;
    virtual ~QDSimpleHash() = default;
    QDSimpleHash(const QDSimpleHash&) = delete;
    QDSimpleHash& operator=(const QDSimpleHash&) = delete;

    virtual int getIndex(HASH_KEY_TYPE key) const { return static_cast<int>(key & (TABLE_SIZE - 1)); }

    // At the front of its bucket.
    void add(Entry* entry)
    {
        int index = getIndex(entry->getHashKey());
        entry->setNextEntry(mEntryTable[index]);
        mEntryTable[index] = entry;
    }

    Entry* find(HASH_KEY_TYPE key) const
    {
        for (Entry* entry = mEntryTable[getIndex(key)]; entry; entry = entry->getNextEntry())
        {
            if (entry->getHashKey() == key)
            {
                return entry;
            }
        }
        return nullptr;
    }

    // Unlinks the entry of the key; false when there is none.
    bool remove(HASH_KEY_TYPE key)
    {
        int index = getIndex(key);
        Entry* previous = nullptr;
        for (Entry* entry = mEntryTable[index]; entry; previous = entry, entry = entry->getNextEntry())
        {
            if (entry->getHashKey() == key)
            {
                if (previous)
                {
                    previous->setNextEntry(entry->getNextEntry());
                }
                else
                {
                    mEntryTable[index] = entry->getNextEntry();
                }
                entry->setNextEntry(nullptr);
                return true;
            }
        }
        return false;
    }

    // Unlinks and returns some entry; null when the hash is empty.
    Entry* takeAny()
    {
        for (Entry*& head : mEntryTable)
        {
            if (Entry* entry = head)
            {
                head = entry->getNextEntry();
                entry->setNextEntry(nullptr);
                return entry;
            }
        }
        return nullptr;
    }

    std::size_t getLength() const
    {
        std::size_t count = 0;
        for (Entry* head : mEntryTable)
        {
            for (Entry* entry = head; entry; entry = entry->getNextEntry())
            {
                ++count;
            }
        }
        return count;
    }

private:
    Entry* mEntryTable[TABLE_SIZE] = {};
};

#endif
