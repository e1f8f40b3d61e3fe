#ifndef QD_QDNODESLAB_H
#define QD_QDNODESLAB_H

#include <cstddef>

// Memory for the many small nodes of parsed documents (structured values,
// XML node trees). Each thread carves its blocks one after the other out of
// its current slab, so a document's nodes lie together in the order they were
// made, and a slab goes back to the system as a whole once every block in it
// has been given back, on whatever thread. Giving back costs one atomic
// decrement; nothing is sorted into free lists. The price: one block still
// in use keeps its whole slab. Sanitizer builds use the general allocator
// for every block so that it still sees every misuse.
class QDNodeSlab
{
public:
    static constexpr std::size_t SLAB_BYTES = 16 * 1024;
    // Larger blocks go to the general allocator; give() tells them apart by
    // the size, which must be the one passed to take().
    static constexpr std::size_t LARGEST = 1024;

    static void* take(std::size_t size);
    static void give(void* memory, std::size_t size) noexcept;

    // Slabs alive in the process, for tests and diagnostics.
    static std::size_t liveSlabs();
};

// An allocator for node-based containers whose nodes come from slabs.
template <typename T> class QDNodeSlabAllocator
{
public:
    using value_type = T;

    QDNodeSlabAllocator() noexcept = default;
    template <typename U> QDNodeSlabAllocator(const QDNodeSlabAllocator<U>&) noexcept {}

    T* allocate(std::size_t n) { return static_cast<T*>(QDNodeSlab::take(n * sizeof(T))); }
    void deallocate(T* memory, std::size_t n) noexcept { QDNodeSlab::give(memory, n * sizeof(T)); }

    template <typename U> bool operator==(const QDNodeSlabAllocator<U>&) const noexcept { return true; }
    template <typename U> bool operator!=(const QDNodeSlabAllocator<U>&) const noexcept { return false; }
};

#endif
