#ifndef QD_QDMESSAGETYPES_H
#define QD_QDMESSAGETYPES_H

#include <cstdint>

// Value types of message fields and packers. BOOL is a 32-bit truth value,
// wider than bool so that a received byte such as 2 keeps its value.
using U8 = std::uint8_t;
using S8 = std::int8_t;
using U16 = std::uint16_t;
using S16 = std::int16_t;
using U32 = std::uint32_t;
using S32 = std::int32_t;
using U64 = std::uint64_t;
using S64 = std::int64_t;
using F32 = float;
using F64 = double;
using BOOL = std::int32_t;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

// Flags of the first byte of a datagram.
constexpr U8 PACKET_FLAG_ZEROCODED = 0x80;
constexpr U8 PACKET_FLAG_RELIABLE = 0x40;
constexpr U8 PACKET_FLAG_RESENT = 0x20;
constexpr U8 PACKET_FLAG_ACKS = 0x10;
// Flags byte, 4-byte sequence number and extra-header length.
constexpr S32 PHL_PACKET_HEADER_SIZE = 6;
constexpr S32 PHL_OFFSET = 6;

// Outcomes of reliable sends and transfers; 0 is success.
constexpr S32 QD_ERR_NOERR = 0;
constexpr S32 QD_ERR_TCP_TIMEOUT = -23016;
constexpr S32 QD_ERR_CIRCUIT_GONE = -23017;

#endif
