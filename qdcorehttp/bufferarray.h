#ifndef QDCORE_BUFFERARRAY_H
#define QDCORE_BUFFERARRAY_H

#include "_refcounted.h"

#include <cstddef>
#include <vector>

namespace QDCore
{

// Byte buffer made of fixed-size blocks: appending never moves stored bytes
// and no allocation is larger than one block. Only the reference count is
// thread-safe; the buffer is used by one thread at a time.
class BufferArray : public QDCoreInt::RefCounted
{
public:
    static constexpr std::size_t BLOCK_ALLOC_SIZE = 65540;

    BufferArray();

    std::size_t size() const { return mLen; }

    // Returns the count appended, below len only when memory ran out.
    std::size_t append(const void* src, std::size_t len);
    std::size_t read(std::size_t pos, void* dst, std::size_t len) const;
    // Overwrites from pos and extends past the end; a pos beyond the end
    // (which would leave a gap) writes nothing.
    std::size_t write(std::size_t pos, const void* src, std::size_t len);

    // Index of the block holding pos and the offset inside it; -1 (offset 0)
    // at or past the end.
    int findBlock(std::size_t pos, std::size_t* blockOffset) const;
    bool getBlockStartEnd(int block, const char** start, const char** end) const;

    std::size_t blockCount() const { return mBlocks.size(); }

protected:
    ~BufferArray() override;

private:
    struct Block;

    std::vector<Block*> mBlocks;
    std::size_t mLen;
};

} // namespace QDCore

#endif
