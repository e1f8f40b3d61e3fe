#ifndef QD_QDCRC_H
#define QD_QDCRC_H

#include <cstdint>
#include <string>

// CRC-32 (reflected polynomial 0xEDB88320, as zlib and IEEE 802.3).
class QDCRC
{
public:
    QDCRC() = default;

    void update(unsigned char const* data, unsigned long length);
    // Adds the whole content of the named file; an unreadable file is skipped.
    void update(const std::string& filename);

    uint32_t getCRC() const { return ~mCurrent; }

private:
    uint32_t mCurrent = 0xFFFFFFFF;
};

#endif
