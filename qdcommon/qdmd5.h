#ifndef QD_QDMD5_H
#define QD_QDMD5_H

#include <cstdint>
#include <string>

// MD5 digest accumulator. Misuse (empty input, updating or finalising a
// finished digest, reading an unfinished one) is reported on standard error
// and changes nothing.
class QDMD5
{
public:
    QDMD5();
    // The finished digest of a NUL-terminated text.
    explicit QDMD5(unsigned char const* text);

    void update(unsigned char const* input, unsigned long length);
    void update(const std::string& text);
    void finalize();

    void raw_digest(unsigned char* out) const;
    // 32 lower-case hexadecimal digits and a NUL; out must hold 33 chars.
    void hex_digest(char* out) const;

    friend bool operator!=(const QDMD5& a, const QDMD5& b);

private:
    void init();
    void transform(const uint8_t block[64]);

    uint32_t mState[4];
    uint64_t mCount;
    uint8_t mBuffer[64];
    uint8_t mDigest[16];
    bool mFinalized;
};

#endif
