/*
 * Turns header bytes into integers and back by shifts, so the result does not depend on the byte
 * order or alignment rules of the machine.
 */
#ifndef QD_QDIMAGEBYTES_H
#define QD_QDIMAGEBYTES_H

#include <cstdint>

// Fixed-width fields of image file headers, in the byte order each format
// stores them.

inline std::uint32_t qdReadLE32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
           (std::uint32_t(p[3]) << 24);
}

inline std::uint32_t qdReadBE32(const std::uint8_t* p)
{
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) |
           std::uint32_t(p[3]);
}

inline void qdWriteLE32(std::uint8_t* p, std::uint32_t v)
{
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
    p[2] = std::uint8_t(v >> 16);
    p[3] = std::uint8_t(v >> 24);
}

// Stores the low 16 bits and drops the rest of v, so 0x12345 is written as 45 23.
inline void qdWriteLE16(std::uint8_t* p, std::uint32_t v)
{
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
}

#endif
