#ifndef QD_QDUUID_H
#define QD_QDUUID_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>

class QDMutex;

// 100-nanosecond intervals since 1582-10-15 00:00:00 UTC, high half first.
struct uuid_time_t
{
    uint32_t high;
    uint32_t low;
};

// A 128-bit identifier: a plain 16-byte value with a fixed lower-case
// 8-4-4-4-12 hexadecimal text form.
class QDUUID
{
public:
    static constexpr size_t UUID_BYTES = 16;
    static constexpr size_t UUID_STR_LENGTH = 36;

    QDUUID() = default;
    explicit QDUUID(const char* text);
    explicit QDUUID(const std::string& text);

    // Parses the text into the id; the id is null after any failure. A
    // non-zero warn enables the warnings.
    bool set(const std::string& text, int warn = 1);
    bool set(const char* text, int warn = 1);

    void setNull();
    bool isNull() const;
    bool notNull() const { return !isNull(); }

    void toString(std::string& out) const;
    std::string asString() const;
    std::string getString() const { return asString(); }

    static bool validate(const std::string& text);
    static bool parseUUID(const std::string& text, QDUUID* out);

    bool operator==(const QDUUID& rhs) const;
    bool operator!=(const QDUUID& rhs) const { return !(*this == rhs); }
    bool operator<(const QDUUID& rhs) const;
    QDUUID operator^(const QDUUID& rhs) const;

    // A cheap hash: the sum of the four little-endian 32-bit words.
    uint32_t getCRC32() const;

    // Makes the id a new unique id from the clock and the node id.
    void generate();
    // Makes the id the 128-bit digest of the text.
    void generate(const std::string& text);
    static QDUUID generateNewID(const std::string& text = std::string());

    // 1 when a node id was found and copied, 0 when none was found, -1 when
    // the interface list cannot be read or is empty.
    static int getNodeID(unsigned char* out);
    static void getCurrentTime(uuid_time_t* timestamp);
    static uint32_t getRandomSeed();

    static const QDUUID null;
    static QDMutex* mMutex;

    uint8_t mData[UUID_BYTES] = {};
};

std::ostream& operator<<(std::ostream& s, const QDUUID& id);
std::istream& operator>>(std::istream& s, QDUUID& id);

// A QDUUID used as the id of one transaction.
class QDTransactionID : public QDUUID
{
public:
    QDTransactionID() = default;
    using QDUUID::QDUUID;
    QDTransactionID(const QDUUID& id) : QDUUID(id) {}

    static const QDTransactionID tnull;

    // The asset id of an upload: the raw MD5 of this id's bytes followed by
    // the session id's bytes; null when this id is null.
    QDUUID makeAssetID(const QDUUID& session) const;
};

// Source of the clock readings of the id generator, in 100-ns intervals since
// 1582-10-15 00:00:00 UTC (the system clock by default). Tests install their
// own; returns the previous source.
using QDUUIDClock = uint64_t (*)();
QDUUIDClock qd_set_uuid_clock(QDUUIDClock clock);

template <> struct std::hash<QDUUID>
{
    size_t operator()(const QDUUID& id) const noexcept { return id.getCRC32(); }
};

inline size_t hash_value(const QDUUID& id)
{
    return id.getCRC32();
}

#endif
