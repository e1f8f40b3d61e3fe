#ifndef QD_QDHASH_H
#define QD_QDHASH_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "qderror.h"

class QDUUID;
struct XXH3_state_s;

// 64-bit XXH3 (seed 0, default secret) of data that arrives in chunks.
class NRXXH64
{
    QD_LOG_CLASS(NRXXH64);

public:
    NRXXH64();
    ~NRXXH64();
    NRXXH64(const NRXXH64&) = delete;
    NRXXH64& operator=(const NRXXH64&) = delete;

    void init();
    void update(const void* buffer, size_t length);
    void update(const std::string& text);
    // Stores the final digest and closes the hash.
    void finalize();
    // The digest so far on an open hash, the stored digest on a closed one.
    uint64_t digest() const;

private:
    XXH3_state_s* mState = nullptr;
    uint64_t mDigest = 0;
};

// 128-bit XXH3 (seed 0, default secret) of one buffer, stored in a QDUUID:
// bytes 0-7 the low half, bytes 8-15 the high half, each little-endian.
class NRXXH128
{
public:
    static void digest(QDUUID& out, const void* buffer, size_t length);
    static void digest(QDUUID& out, const std::string& text);
};

#endif
