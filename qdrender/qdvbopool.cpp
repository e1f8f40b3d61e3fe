#include "qdvbopool.h"

#include "qderror.h"
#include "qdgl.h"
#include "qdvertexbuffer.h"

#include <cstdlib>
#include <new>

std::uint32_t QDVBOPool::QD_VBO_POOL_SEED_COUNT = 128;
std::uint32_t QDVBOPool::sBytesPooled = 0;
std::uint32_t QDVBOPool::sIndexBytesPooled = 0;
std::uint32_t QDVBOPool::sNamePool[1024];
std::uint32_t QDVBOPool::sNameIdx = 0;

namespace
{

constexpr std::uint32_t kClassSize = 2048;

} // namespace

std::uint32_t wpo2(std::uint32_t i)
{
    std::uint32_t r = 0;
    while (i > 1)
    {
        i >>= 1;
        ++r;
    }
    return r;
}

QDVBOPool::QDVBOPool(std::uint32_t usage, std::uint32_t type) : mUsage(usage), mType(type)
{
    mMissCount.assign(QD_VBO_POOL_SEED_COUNT, 0);
}

QDVBOPool::~QDVBOPool()
{
    for (auto& list : mFreeList)
    {
        for (Record& record : list)
        {
            freeClientData(record.mClientData);
        }
    }
}

void QDVBOPool::freeClientData(std::uint8_t* data)
{
    if (data)
    {
        ::operator delete[](data, std::align_val_t(64));
    }
}

std::uint8_t* QDVBOPool::allocate(std::uint32_t& name, std::uint32_t size, bool forSeed)
{
    std::uint32_t sizeClass = (size + kClassSize - 1) / kClassSize;
    if (mFreeList.size() <= sizeClass)
    {
        mFreeList.resize(sizeClass + 1);
    }
    bool arrayTarget = mType == GL_ARRAY_BUFFER;
    if (!mFreeList[sizeClass].empty() && !forSeed)
    {
        Record record = mFreeList[sizeClass].front();
        mFreeList[sizeClass].pop_front();
        name = record.mGLName;
        (arrayTarget ? sBytesPooled : sIndexBytesPooled) -= size;
        return record.mClientData;
    }
    if (sNameIdx == 0)
    {
        glGenBuffers(1024, sNamePool);
        sNameIdx = 1024;
    }
    name = sNamePool[--sNameIdx];
    glBindBuffer(mType, name);
    if (!forSeed && sizeClass < mMissCount.size())
    {
        ++mMissCount[sizeClass];
    }
    (arrayTarget ? QDVertexBuffer::sAllocatedBytes : QDVertexBuffer::sAllocatedIndexBytes) += size;

    GLenum hint = mUsage;
    bool clientCopy = true;
    if (mUsage == GL_DYNAMIC_DRAW && !QDVertexBuffer::sDisableVBOMapping)
    {
        hint = GL_STATIC_DRAW;
        clientCopy = false;
    }
    else if (mUsage == GL_DYNAMIC_COPY)
    {
        clientCopy = false;
    }
    glBufferData(mType, size, nullptr, hint);
    std::uint8_t* data = nullptr;
    if (clientCopy && size)
    {
        data = static_cast<std::uint8_t*>(::operator new[](size, std::align_val_t(64), std::nothrow));
        if (!data)
        {
            QD_LOG_ERROR("render") << "Failed to allocate " << size << " bytes for QDVBOPool buffer " << name << ".\n"
                                   << "Free list size: " << mFreeList.size()
                                   << " Allocated Bytes: " << QDVertexBuffer::sAllocatedBytes
                                   << " Allocated Index Bytes: " << QDVertexBuffer::sAllocatedIndexBytes
                                   << " Pooled Bytes: " << sBytesPooled << " Pooled Index Bytes: " << sIndexBytesPooled;
        }
    }
    glBindBuffer(mType, 0);
    if (forSeed)
    {
        (arrayTarget ? sBytesPooled : sIndexBytesPooled) += size;
        mFreeList[sizeClass].push_back({name, data});
    }
    return data;
}

void QDVBOPool::deleteBuffer(std::uint32_t name)
{
    if (!gGLManager.mInited)
    {
        return;
    }
    QDVertexBuffer::unbind();
    glBindBuffer(mType, name);
    glBufferData(mType, 0, nullptr, mUsage);
    glBindBuffer(mType, 0);
    glDeleteBuffers(1, &name);
}

void QDVBOPool::cleanup()
{
    bool arrayTarget = mType == GL_ARRAY_BUFFER;
    for (std::size_t i = 0; i < mFreeList.size(); ++i)
    {
        std::uint32_t size = std::uint32_t(i) * kClassSize;
        while (!mFreeList[i].empty())
        {
            Record record = mFreeList[i].front();
            deleteBuffer(record.mGLName);
            freeClientData(record.mClientData);
            mFreeList[i].pop_front();
            (arrayTarget ? sBytesPooled : sIndexBytesPooled) -= size;
            (arrayTarget ? QDVertexBuffer::sAllocatedBytes : QDVertexBuffer::sAllocatedIndexBytes) -= size;
        }
    }
    std::fill(mMissCount.begin(), mMissCount.end(), 0u);
}

void QDVBOPool::seed()
{
    if (mFreeList.size() < QD_VBO_POOL_SEED_COUNT)
    {
        mFreeList.resize(QD_VBO_POOL_SEED_COUNT);
    }
    for (std::uint32_t i = 0; i < QD_VBO_POOL_SEED_COUNT && i < mMissCount.size(); ++i)
    {
        std::size_t have = mFreeList[i].size();
        for (std::size_t n = have; n < mMissCount[i]; ++n)
        {
            std::uint32_t name = 0;
            allocate(name, i * kClassSize, true);
        }
    }
}
