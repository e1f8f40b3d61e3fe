#ifndef QD_QDSTDSTRINGTABLE_H
#define QD_QDSTDSTRINGTABLE_H

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

// Interns std::string texts: each distinct text is stored once, so interned
// pointers compare equal exactly when their texts do. The bucket count is a
// power of two. Not thread-safe.
class QDStdStringTable
{
public:
    explicit QDStdStringTable(std::size_t bucket_count);
    ~QDStdStringTable();

    QDStdStringTable(const QDStdStringTable&) = delete;
    QDStdStringTable& operator=(const QDStdStringTable&) = delete;

    // The stored copy of the text, stored now when it is new.
    const std::string* insert(const std::string& text);
    // The stored copy of the text, or null when it was never inserted.
    const std::string* checkString(const std::string& text) const;
    // Deletes every stored string; earlier pointers become invalid.
    void cleanup();

    static std::uint32_t hashString(const std::string& text);

private:
    struct CompareText
    {
        using is_transparent = void;
        bool operator()(const std::string* a, const std::string* b) const { return *a < *b; }
        bool operator()(const std::string* a, const std::string& b) const { return *a < b; }
        bool operator()(const std::string& a, const std::string* b) const { return a < *b; }
    };
    using bucket_t = std::set<const std::string*, CompareText>;

    std::size_t bucketIndex(const std::string& text) const;

    std::vector<bucket_t> mBuckets;
};

#endif
