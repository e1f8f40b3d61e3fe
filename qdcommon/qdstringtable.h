#ifndef QD_QDSTRINGTABLE_H
#define QD_QDSTRINGTABLE_H

#include <list>
#include <string>

// One interned text and the number of its current uses.
class QDStringTableEntry
{
public:
    explicit QDStringTableEntry(const char* str);
    ~QDStringTableEntry();

    QDStringTableEntry(const QDStringTableEntry&) = delete;
    QDStringTableEntry& operator=(const QDStringTableEntry&) = delete;

    void incCount() { ++mCount; }
    bool decCount() { return --mCount != 0; }

    char* mString;
    int mCount;
};

// Interns C strings: each distinct text (up to its first 255 characters) is
// stored once, so that interned pointers compare equal exactly when their
// texts do. Not thread-safe.
class QDStringTable
{
public:
    static const int MAX_STRINGS_LENGTH = 256;

    explicit QDStringTable(int table_size);
    ~QDStringTable();

    QDStringTable(const QDStringTable&) = delete;
    QDStringTable& operator=(const QDStringTable&) = delete;

    char* checkString(const char* str);
    char* checkString(const std::string& str);
    QDStringTableEntry* checkStringEntry(const char* str);
    QDStringTableEntry* checkStringEntry(const std::string& str);

    char* addString(const char* str);
    char* addString(const std::string& str);
    QDStringTableEntry* addStringEntry(const char* str);
    QDStringTableEntry* addStringEntry(const std::string& str);

    void removeString(const char* str);

    int getMaxEntries() const { return mMaxEntries; }
    int getUniqueEntries() const { return mUniqueEntries; }

    static unsigned int hashString(const char* str);

private:
    using string_list_t = std::list<QDStringTableEntry*>;

    string_list_t* bucketFor(const char* str) const;
    QDStringTableEntry* findEntry(const string_list_t* list, const char* str) const;

    int mMaxEntries;
    int mUniqueEntries;
    string_list_t** mStringList;
};

extern QDStringTable gStringTable;

#endif
