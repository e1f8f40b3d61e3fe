#ifndef QD_QDVBOPOOL_H
#define QD_QDVBOPOOL_H

#include <cstdint>
#include <list>
#include <vector>

// GL buffer objects of 2048-byte size classes for one usage and target, with
// a stock of ready buffers refilled once per frame from the misses counted.
class QDVBOPool
{
public:
    struct Record
    {
        std::uint32_t mGLName;
        std::uint8_t* mClientData;
    };

    static std::uint32_t QD_VBO_POOL_SEED_COUNT;
    static std::uint32_t sBytesPooled;
    static std::uint32_t sIndexBytesPooled;

    QDVBOPool(std::uint32_t usage, std::uint32_t type);
    ~QDVBOPool();
    QDVBOPool(const QDVBOPool&) = delete;
    QDVBOPool& operator=(const QDVBOPool&) = delete;

    // A buffer of the size (a multiple of 2048) with its client copy, or null
    // when this pool's buffers have none; seeding puts it into stock instead.
    std::uint8_t* allocate(std::uint32_t& name, std::uint32_t size, bool forSeed = false);
    void deleteBuffer(std::uint32_t name);
    void cleanup();
    void seed();

    static void freeClientData(std::uint8_t* data);
    std::size_t getFreeListSize(std::size_t sizeClass) const
    {
        return sizeClass < mFreeList.size() ? mFreeList[sizeClass].size() : 0;
    }
    std::uint32_t getMissCount(std::size_t sizeClass) const
    {
        return sizeClass < mMissCount.size() ? mMissCount[sizeClass] : 0;
    }

private:
    std::uint32_t mUsage;
    std::uint32_t mType;
    std::vector<std::list<Record>> mFreeList;
    std::vector<std::uint32_t> mMissCount;

    static std::uint32_t sNamePool[1024];
    static std::uint32_t sNameIdx;
};

std::uint32_t wpo2(std::uint32_t i);

#endif
