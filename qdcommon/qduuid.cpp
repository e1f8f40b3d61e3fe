/*
 * Makes, parses, prints and compares 16-byte identifiers. A new id starts as a time-based layout
 * of timestamp, clock sequence and node id, which is then hashed to 128 bits; an id made from text
 * is the hash of that text. The generator's state is process-wide: set up once on first use, then
 * changed only under mMutex. The clock is a replaceable function pointer shared by id generation,
 * getCurrentTime() and getRandomSeed(). Text goes in through set(), which accepts the 36-character
 * form and a 35-character one and leaves a null id on failure.
 */
#include "qduuid.h"

#include <atomic>
#include <cstring>
#include <istream>
#include <mutex>
#include <ostream>

#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if_arp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include "qderror.h"
#include "qdhash.h"
#include "qdmd5.h"
#include "qdmutex.h"
#include "qdrand.h"
#include "qdstreamtools.h"
#include "qdstring.h"

const QDUUID QDUUID::null;
const QDTransactionID QDTransactionID::tnull;
// Null until setupGenerator() has run; code that locks it must call that first.
QDMutex* QDUUID::mMutex = nullptr;

namespace
{
// Value of each hexadecimal digit, -1 for every other byte.
struct NybbleTable
{
    signed char mValue[256];

    constexpr NybbleTable() : mValue()
    {
        // Starting from -1 makes the sign bit the mark of a bad digit, which parseDigits() relies
        // on.
        for (int i = 0; i < 256; ++i)
        {
            mValue[i] = -1;
        }
        for (int i = 0; i < 10; ++i)
        {
            mValue['0' + i] = static_cast<signed char>(i);
        }
        for (int i = 0; i < 6; ++i)
        {
            mValue['a' + i] = static_cast<signed char>(10 + i);
            mValue['A' + i] = static_cast<signed char>(10 + i);
        }
    }
};
constexpr NybbleTable kNybbles;

// Two lower-case hexadecimal digits for each byte value.
struct HexPairs
{
    char mText[256][2];

    constexpr HexPairs() : mText()
    {
        constexpr char digits[] = "0123456789abcdef";
        for (int i = 0; i < 256; ++i)
        {
            mText[i][0] = digits[i >> 4];
            mText[i][1] = digits[i & 0xF];
        }
    }
};
constexpr HexPairs kHexPairs;

// Position of the first digit of each byte in the 36-character form; the
// 35-character form lacks the separator before byte 10.
constexpr uint8_t kDigitPositions[2][16] = {
    {0, 2, 4, 6, 9, 11, 14, 16, 19, 21, 23, 25, 27, 29, 31, 33},
    {0, 2, 4, 6, 9, 11, 14, 16, 19, 21, 24, 26, 28, 30, 32, 34},
};

// Parses 35 or 36 characters; the separator positions are not examined.
bool parseDigits(const char* text, bool full_form, uint8_t* out)
{
    const uint8_t* positions = kDigitPositions[full_form ? 1 : 0];
    // Valid digits are 0 to 15, so their OR stays non-negative, while a single -1 sets the sign
    // bit for good; one test at the end is enough. For 7f, high 7 and low 15 give byte 127. Bytes
    // are written even for bad text, so callers must discard them then.
    int invalid = 0;
    for (size_t i = 0; i < QDUUID::UUID_BYTES; ++i)
    {
        const int high = kNybbles.mValue[static_cast<unsigned char>(text[positions[i]])];
        const int low = kNybbles.mValue[static_cast<unsigned char>(text[positions[i] + 1])];
        invalid |= high | low;
        out[i] = static_cast<uint8_t>((high << 4) | low);
    }
    return invalid >= 0;
}

uint32_t readLE32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// Offset between 1582-10-15 and 1970-01-01 in 100-ns intervals.
constexpr uint64_t kGregorianOffset = 0x01B21DD213814000ULL;
constexpr uint32_t kIdsPerReading = 1024;

uint64_t readSystemClock()
{
    timeval tv;
    gettimeofday(&tv, nullptr);
    return uint64_t(tv.tv_sec) * 10000000ULL + uint64_t(tv.tv_usec) * 10ULL + kGregorianOffset;
}

std::atomic<QDUUIDClock> sClock{&readSystemClock};

uint64_t readClock()
{
    return sClock.load(std::memory_order_relaxed)();
}

struct GeneratorState
{
    unsigned char mNodeID[6] = {};
    uint16_t mClockSeq = 0;
    uuid_time_t mLastTimestamp = {0, 0};
    bool mHaveReading = false;
    uint64_t mLastReading = 0;
    uint32_t mReadingCount = 0;
};

GeneratorState& generatorState()
{
    static GeneratorState state;
    return state;
}

// The caller serialises access to the state (first-time set-up or mMutex).
void readTimestamp(GeneratorState& state, uuid_time_t* timestamp)
{
    // The very first call marks the starting reading as used up, which makes the loop below wait
    // for the clock to move before it hands out a timestamp.
    if (!state.mHaveReading)
    {
        state.mHaveReading = true;
        state.mLastReading = readClock();
        state.mReadingCount = kIdsPerReading;
    }
    uint64_t reading;
    // A new reading starts again at count 0; a repeated one is told apart by raising the count, up
    // to 1024. After that the loop spins until the clock changes, so an installed clock has to
    // advance.
    while (true)
    {
        reading = readClock();
        if (reading != state.mLastReading)
        {
            state.mReadingCount = 0;
            break;
        }
        if (state.mReadingCount < kIdsPerReading)
        {
            ++state.mReadingCount;
            break;
        }
    }
    state.mLastReading = reading;

    uint32_t high = uint32_t(reading >> 32);
    const uint32_t low = uint32_t(reading);
    const uint32_t new_low = low + state.mReadingCount;
    // The count is small, so the top bit can go from 1 to 0 only when the addition wraps:
    // 0xFFFFFFFF plus 1 gives 0 and a carry into the high half.
    if ((low & 0x80000000U) && !(new_low & 0x80000000U))
    {
        ++high;
    }
    timestamp->high = high;
    timestamp->low = new_low;
}

bool laterThan(const uuid_time_t& a, const uuid_time_t& b)
{
    return a.high > b.high || (a.high == b.high && a.low > b.low);
}

std::once_flag sSetupOnce;

void setupGenerator()
{
    // Concurrent first callers wait here until the mutex, node id, first timestamp and clock
    // sequence are all in place; that is why readTimestamp() can run without the mutex inside.
    std::call_once(sSetupOnce,
                   []
                   {
                       QDUUID::mMutex = new QDMutex();
                       GeneratorState& state = generatorState();
                       if (QDUUID::getNodeID(state.mNodeID) != 1)
                       {
                           for (unsigned char& byte : state.mNodeID)
                           {
                               byte = static_cast<unsigned char>(qd_rand());
                           }
                           state.mNodeID[0] |= 0x80;
                       }
                       readTimestamp(state, &state.mLastTimestamp);
                       state.mClockSeq = static_cast<uint16_t>(qd_rand(65536));
                   });
}
} // namespace

QDUUID::QDUUID(const char* text)
{
    if (text && *text)
    {
        set(std::string(text), 1);
    }
}

QDUUID::QDUUID(const std::string& text)
{
    if (!text.empty())
    {
        set(text, 1);
    }
}

bool QDUUID::set(const char* text, int warn)
{
    return set(qd_safe_string(text), warn);
}

bool QDUUID::set(const std::string& text, int warn)
{
    const size_t length = text.size();
    // Empty text counts as a valid way to write the null id, whereas validate() and parseUUID()
    // reject it.
    if (length == 0)
    {
        setNull();
        return true;
    }
    const bool full_form = length == UUID_STR_LENGTH;
    if (!full_form && length != UUID_STR_LENGTH - 1)
    {
        if (warn)
        {
            QD_LOG_WARN() << "Bad UUID string: " << text;
        }
        setNull();
        return false;
    }
    if (!full_form && warn)
    {
        QD_LOG_WARN() << "Warning! Using broken UUID string format";
    }
    if (!parseDigits(text.data(), full_form, mData))
    {
        if (warn)
        {
            QD_LOG_WARN() << "Invalid UUID string character";
        }
        // The failed parse has already written into mData, so the id must be cleared before
        // returning.
        setNull();
        return false;
    }
    return true;
}

void QDUUID::setNull()
{
    std::memset(mData, 0, sizeof(mData));
}

bool QDUUID::isNull() const
{
    uint64_t words[2];
    std::memcpy(words, mData, sizeof(words));
    return (words[0] | words[1]) == 0;
}

void QDUUID::toString(std::string& out) const
{
    char text[UUID_STR_LENGTH];
    char* p = text;
    for (size_t i = 0; i < UUID_BYTES; ++i)
    {
        if (i == 4 || i == 6 || i == 8 || i == 10)
        {
            *p++ = '-';
        }
        const char* pair = kHexPairs.mText[mData[i]];
        *p++ = pair[0];
        *p++ = pair[1];
    }
    out.assign(text, UUID_STR_LENGTH);
}

std::string QDUUID::asString() const
{
    std::string out;
    toString(out);
    return out;
}

bool QDUUID::validate(const std::string& text)
{
    const size_t length = text.size();
    if (length != UUID_STR_LENGTH && length != UUID_STR_LENGTH - 1)
    {
        return false;
    }
    uint8_t scratch[UUID_BYTES];
    return parseDigits(text.data(), length == UUID_STR_LENGTH, scratch);
}

bool QDUUID::parseUUID(const std::string& text, QDUUID* out)
{
    if (!out || text.empty())
    {
        return false;
    }
    // Works on a trimmed copy, and out is touched only after the text has passed, so a failure
    // leaves its old value.
    std::string trimmed = text;
    QDStringUtilBase<char>::trim(trimmed);
    if (!validate(trimmed))
    {
        return false;
    }
    out->set(trimmed, 1);
    return true;
}

bool QDUUID::operator==(const QDUUID& rhs) const
{
    return std::memcmp(mData, rhs.mData, UUID_BYTES) == 0;
}

bool QDUUID::operator<(const QDUUID& rhs) const
{
    // Bytes compare as unsigned from the first on, which gives the same order as comparing the
    // lower-case text forms.
    return std::memcmp(mData, rhs.mData, UUID_BYTES) < 0;
}

QDUUID QDUUID::operator^(const QDUUID& rhs) const
{
    QDUUID result;
    for (size_t i = 0; i < UUID_BYTES; ++i)
    {
        result.mData[i] = mData[i] ^ rhs.mData[i];
    }
    return result;
}

uint32_t QDUUID::getCRC32() const
{
    return readLE32(mData) + readLE32(mData + 4) + readLE32(mData + 8) + readLE32(mData + 12);
}

std::ostream& operator<<(std::ostream& s, const QDUUID& id)
{
    std::string text;
    id.toString(text);
    return s << text;
}

std::istream& operator>>(std::istream& s, QDUUID& id)
{
    std::string text;
    text.reserve(QDUUID::UUID_STR_LENGTH);
    char c;
    // Extraction skips whitespace by default, so up to 36 other characters are gathered; if the
    // stream ends sooner, set() decides on what was read.
    for (size_t i = 0; i < QDUUID::UUID_STR_LENGTH; ++i)
    {
        if (!(s >> c))
        {
            break;
        }
        text.push_back(c);
    }
    id.set(text, 1);
    return s;
}

QDUUIDClock qd_set_uuid_clock(QDUUIDClock clock)
{
    // Null puts the system clock back.
    return sClock.exchange(clock ? clock : &readSystemClock);
}

int QDUUID::getNodeID(unsigned char* out)
{
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
    {
        return -1;
    }
    if (!list)
    {
        return -1;
    }
    int found = 0;
    for (ifaddrs* entry = list; entry; entry = entry->ifa_next)
    {
        // Interfaces without an address have a null pointer here. The first Ethernet interface
        // with a 6-byte, non-zero address wins, and out is written only in that case.
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_PACKET)
        {
            continue;
        }
        const auto* link = reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr);
        if (link->sll_hatype != ARPHRD_ETHER || link->sll_halen != 6)
        {
            continue;
        }
        static const unsigned char zero[6] = {};
        if (std::memcmp(link->sll_addr, zero, 6) == 0)
        {
            continue;
        }
        std::memcpy(out, link->sll_addr, 6);
        found = 1;
        break;
    }
    freeifaddrs(list);
    return found;
}

void QDUUID::getCurrentTime(uuid_time_t* timestamp)
{
    setupGenerator();
    mMutex->lock();
    readTimestamp(generatorState(), timestamp);
    mMutex->unlock();
}

void QDUUID::generate()
{
    setupGenerator();
    GeneratorState& state = generatorState();

    uuid_time_t timestamp;
    uint16_t clock_seq;
    mMutex->lock();
    readTimestamp(state, &timestamp);
    // The count is added to the reading, so a stamp can run ahead of the clock: reading R with
    // count 50 gives R+50, and a next reading of R+10 gives an earlier stamp. Equal or earlier
    // stamps, also after the clock is set back, take a new clock sequence so that the layouts
    // still differ.
    if (!laterThan(timestamp, state.mLastTimestamp))
    {
        // Kept to 14 bits and never 0 after a step: 0x3FFF moves on to 1.
        state.mClockSeq = (state.mClockSeq + 1) & 0x3FFF;
        if (state.mClockSeq == 0)
        {
            state.mClockSeq = 1;
        }
    }
    state.mLastTimestamp = timestamp;
    // Copied under the lock, because another thread may change the state as soon as it is
    // released; the node id is fixed after set-up and can be read without it.
    clock_seq = state.mClockSeq;
    mMutex->unlock();

    uint8_t layout[UUID_BYTES];
    // Big-endian fields of a version 1 UUID: the low half, the middle 16 bits, then the top bits
    // with the version in the upper nibble. A high half of 0x01EE1234 gives the bytes 12 34 11 EE.
    layout[0] = uint8_t(timestamp.low >> 24);
    layout[1] = uint8_t(timestamp.low >> 16);
    layout[2] = uint8_t(timestamp.low >> 8);
    layout[3] = uint8_t(timestamp.low);
    layout[4] = uint8_t(timestamp.high >> 8);
    layout[5] = uint8_t(timestamp.high);
    const uint16_t high_bits = uint16_t(timestamp.high >> 16) | 0x1000;
    layout[6] = uint8_t(high_bits >> 8);
    layout[7] = uint8_t(high_bits);
    layout[8] = uint8_t(clock_seq >> 8);
    layout[9] = uint8_t(clock_seq);
    std::memcpy(layout + 10, state.mNodeID, 6);

    // Hashing replaces the whole layout, so time, node and version cannot be read off the finished
    // id.
    NRXXH128::digest(*this, layout, sizeof(layout));
}

void QDUUID::generate(const std::string& text)
{
    NRXXH128::digest(*this, text);
}

QDUUID QDUUID::generateNewID(const std::string& text)
{
    QDUUID id;
    if (text.empty())
    {
        id.generate();
    }
    else
    {
        id.generate(text);
    }
    return id;
}

uint32_t QDUUID::getRandomSeed()
{
    unsigned char seed[16] = {};
    // The result is ignored: with no node id those six bytes stay zero, and process id and clock
    // still vary the seed.
    getNodeID(seed);
    const pid_t pid = getpid();
    seed[6] = static_cast<unsigned char>(pid >> 8);
    seed[7] = static_cast<unsigned char>(pid);
    const uint64_t reading = readClock();
    const uint32_t high = uint32_t(reading >> 32);
    const uint32_t low = uint32_t(reading);
    for (int i = 0; i < 4; ++i)
    {
        seed[8 + i] = static_cast<unsigned char>(high >> (8 * i));
        seed[12 + i] = static_cast<unsigned char>(low >> (8 * i));
    }
    NRXXH64 hash;
    hash.update(seed, sizeof(seed));
    hash.finalize();
    const uint64_t digest = hash.digest();
    return uint32_t(digest) ^ uint32_t(digest >> 32);
}

QDUUID QDTransactionID::makeAssetID(const QDUUID& session) const
{
    QDUUID result;
    if (isNull())
    {
        return result;
    }
    QDMD5 md5;
    // The order of the two updates is part of the id; swapping them would give other asset ids for
    // the same pair.
    md5.update(mData, UUID_BYTES);
    md5.update(session.mData, UUID_BYTES);
    md5.finalize();
    md5.raw_digest(result.mData);
    return result;
}
