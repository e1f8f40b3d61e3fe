/*
 * Streams data through an XXH3 state for the 64-bit hash and lays a one-shot 128-bit hash out as
 * QDUUID bytes. A null mState means closed: finalize() leaves it that way and init() opens the
 * hash again.
 */
#include "qdhash.h"

#include <xxhash.h>

#include "qduuid.h"

NRXXH64::NRXXH64()
{
    init();
}

NRXXH64::~NRXXH64()
{
    if (mState)
    {
        XXH3_freeState(mState);
    }
}

void NRXXH64::init()
{
    if (mState)
    {
        XXH3_freeState(mState);
    }
    mDigest = 0;
    // If this fails, the hash stays closed, update() just warns and digest() returns the 0 set
    // above.
    mState = XXH3_createState();
    if (!mState)
    {
        QD_LOG_WARN() << "Failed to initialize state !";
        return;
    }
    XXH3_64bits_reset(mState);
}

void NRXXH64::update(const void* buffer, size_t length)
{
    if (!mState)
    {
        QD_LOG_WARN() << "Cannot update a finalized digest !";
        return;
    }
    XXH3_64bits_update(mState, buffer, length);
}

void NRXXH64::update(const std::string& text)
{
    update(text.data(), text.size());
}

void NRXXH64::finalize()
{
    if (!mState)
    {
        QD_LOG_WARN() << "Already finalized !";
        return;
    }
    mDigest = XXH3_64bits_digest(mState);
    XXH3_freeState(mState);
    mState = nullptr;
}

uint64_t NRXXH64::digest() const
{
    return mState ? XXH3_64bits_digest(mState) : mDigest;
}

void NRXXH128::digest(QDUUID& out, const void* buffer, size_t length)
{
    const XXH128_hash_t hash = XXH3_128bits(buffer, length);
    for (int i = 0; i < 8; ++i)
    {
        // Shifts fix the byte order whatever the host's: a low64 of 0x0102 gives mData[0] = 2 and
        // mData[1] = 1.
        out.mData[i] = static_cast<uint8_t>(hash.low64 >> (8 * i));
        out.mData[8 + i] = static_cast<uint8_t>(hash.high64 >> (8 * i));
    }
}

void NRXXH128::digest(QDUUID& out, const std::string& text)
{
    digest(out, text.data(), text.size());
}
