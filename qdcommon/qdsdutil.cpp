/*
 * Packs numbers into QDSD binaries, renders QDSD values as log text, and checks, compares, walks
 * and copies QDSD trees. qdsd_matches(), qdsd_equals() and qdsd_clone() recurse through maps and
 * arrays and decide at the scalars. Both drill functions check the whole path first and then share
 * one walk. The print functions return pointers into static buffers that threads share, so their
 * text must be used or copied before the same function is called again.
 */
#include "qdsdutil.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <sstream>
#include <vector>

#include "qderror.h"
#include "qdsdserialize.h"

namespace
{
class TypeLookup
{
public:
    TypeLookup()
    {
        // Relies on the enumerators running without gaps from TypeUndefined to TypeArray. A type
        // numbered beyond TypeArray gets no entry, and lookup() then shows its number instead.
        for (int t = QDSD::TypeUndefined; t <= QDSD::TypeArray; ++t)
        {
            mNames[static_cast<QDSD::Type>(t)] = QDSD::typeString(static_cast<QDSD::Type>(t));
        }
    }

    std::string lookup(QDSD::Type type) const
    {
        auto it = mNames.find(type);
        if (it != mNames.end())
        {
            return it->second;
        }
        return "<unknown QDSD type " + std::to_string(static_cast<int>(type)) + ">";
    }

private:
    std::map<QDSD::Type, std::string> mNames;
};

// Made on first use, so that callers running before static initialisation
// has reached this file still find every name.
const TypeLookup& types()
{
    static const TypeLookup sTypes;
    return sTypes;
}

constexpr char op[] = " required instead of ";

constexpr std::size_t PRINT_BUFFER_SIZE = 10240;
constexpr std::size_t PRETTY_PRINT_BUFFER_SIZE = 102400;
char sPrintBuffer[PRINT_BUFFER_SIZE];
char sPrettyPrintBuffer[PRETTY_PRINT_BUFFER_SIZE];

std::string colon(const std::string& pfx)
{
    return pfx.empty() ? pfx : pfx + ": ";
}

// Returns the empty text when actual is the expected type or an accepted one. Otherwise label p,
// expected X, accepted A and B, and actual C give "p: X (or A, B) required instead of C".
std::string match_types(QDSD::Type expect, const std::vector<QDSD::Type>& accept, QDSD::Type actual,
                        const std::string& pfx)
{
    if (actual == expect)
    {
        return std::string();
    }
    for (QDSD::Type t : accept)
    {
        if (actual == t)
        {
            return std::string();
        }
    }
    std::string out = colon(pfx) + types().lookup(expect);
    if (!accept.empty())
    {
        out += " (or ";
        for (std::size_t i = 0; i < accept.size(); ++i)
        {
            if (i)
            {
                out += ", ";
            }
            out += types().lookup(accept[i]);
        }
        out += ")";
    }
    return out + op + types().lookup(actual);
}

// Types besides the prototype's own that qdsd_matches() lets through. Undefined is in none of the
// lists, so undefined data fails against a scalar prototype. Binary falls to the default and takes
// only Binary.
std::vector<QDSD::Type> acceptedFor(QDSD::Type prototype)
{
    switch (prototype)
    {
    case QDSD::TypeString:
        return {QDSD::TypeBoolean, QDSD::TypeInteger, QDSD::TypeReal,
                QDSD::TypeUUID,    QDSD::TypeDate,    QDSD::TypeURI};
    case QDSD::TypeBoolean:
        return {QDSD::TypeInteger, QDSD::TypeReal, QDSD::TypeString};
    case QDSD::TypeInteger:
        return {QDSD::TypeBoolean, QDSD::TypeReal, QDSD::TypeString};
    case QDSD::TypeReal:
        return {QDSD::TypeBoolean, QDSD::TypeInteger, QDSD::TypeString};
    case QDSD::TypeUUID:
    case QDSD::TypeDate:
    case QDSD::TypeURI:
        return {QDSD::TypeString};
    default:
        return {};
    }
}

// Longer text is cut to leave room for the terminator. size must be at least 1, or size - 1 would
// wrap round and bound nothing.
const char* copyToBuffer(const std::string& text, char* buffer, std::size_t size)
{
    // The text ends at its first NUL, as a C string would.
    std::size_t length = std::min(std::strlen(text.c_str()), size - 1);
    std::memcpy(buffer, text.c_str(), length);
    buffer[length] = '\0';
    return buffer;
}

// Equal when the difference, counted in steps of 2 to the power -bits and cut to a whole number,
// is at most one step. With bits 2 a step is 0.25: a difference of 0.4 gives 1.6, cut to 1, and
// passes; 0.5 gives 2 and fails.
bool realsEqual(double a, double b, int bits)
{
    if (bits < 0)
    {
        return a == b;
    }
    double d = std::fabs(a - b);
    // A difference of 1.0 or more, or NaN, is never equal.
    if (!(d < 1.0))
    {
        return false;
    }
    double t = std::trunc(d * std::ldexp(1.0, bits));
    return t <= 1.0;
}

// The key's own entry decides before "*" does: the filter {"*": true, "x": false} admits every key
// but "x". An empty map has neither entry and admits nothing.
bool admits(const QDSD& filter, const std::string& key)
{
    if (!filter.isMap())
    {
        return true;
    }
    if (filter.has(key))
    {
        return filter[key].asBoolean();
    }
    if (filter.has("*"))
    {
        return filter["*"].asBoolean();
    }
    return false;
}

// The steps of a path, or false (after a warning) when one of them is
// neither a key nor an index.
bool pathSteps(const QDSD& blob, const QDSD& path, std::vector<QDSD>& steps)
{
    // An undefined path gives no steps, so the walk ends where it starts, at blob itself.
    if (path.isUndefined())
    {
        return true;
    }
    if (path.isArray())
    {
        steps.assign(path.beginArray(), path.endArray());
    }
    else
    {
        steps.push_back(path);
    }
    // The steps are checked before any is taken: drill_ref() creates members as it goes, and a bad
    // step found halfway would leave those already made in blob.
    for (std::size_t i = 0; i < steps.size(); ++i)
    {
        QDSD::Type t = steps[i].type();
        if (t != QDSD::TypeString && t != QDSD::TypeInteger)
        {
            QD_LOG_WARN("SDUtil") << "drill(" << blob << ", " << path << "): path[" << i << "] bad type "
                                  << types().lookup(t);
            return false;
        }
    }
    return true;
}

// Follows checked steps down from value: a string step names a map member,
// any other an array index.
template <typename Value>
Value& followSteps(Value& value, const std::vector<QDSD>& steps)
{
    // A pointer, because a reference cannot be moved on to the next value. Value is const for
    // drill() only, which selects the read-only operator[].
    Value* at = &value;
    for (const QDSD& step : steps)
    {
        if (step.isString())
        {
            at = &(*at)[step.asStringRef()];
        }
        else
        {
            at = &(*at)[step.asInteger()];
        }
    }
    return *at;
}
} // namespace

namespace
{
// Big-endian bytes of an unsigned integer, and back; too few bytes read as 0.
template <class T> QDSD bigEndianBytes(T value)
{
    QDSD::Binary bytes(sizeof(T));
    for (std::size_t i = 0; i < sizeof(T); ++i)
    {
        // The highest byte goes first whatever the host's byte order: for 0x01020304 the shifts
        // are 24, 16, 8 and 0, giving 01 02 03 04.
        bytes[i] = static_cast<std::uint8_t>(value >> (8 * (sizeof(T) - 1 - i)));
    }
    return QDSD(std::move(bytes));
}

template <class T> T fromBigEndianBytes(const QDSD& sd)
{
    const QDSD::Binary& bytes = sd.asBinary();
    // Only a shortage is turned away; bytes after the first sizeof(T) are ignored.
    if (bytes.size() < sizeof(T))
    {
        return 0;
    }
    T value = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i)
    {
        value = static_cast<T>((value << 8) | bytes[i]);
    }
    return value;
}
} // namespace

QDSD qd_sd_from_U32(std::uint32_t value)
{
    return bigEndianBytes(value);
}

std::uint32_t qd_U32_from_sd(const QDSD& sd)
{
    return fromBigEndianBytes<std::uint32_t>(sd);
}

QDSD qd_sd_from_U64(std::uint64_t value)
{
    return bigEndianBytes(value);
}

std::uint64_t qd_U64_from_sd(const QDSD& sd)
{
    return fromBigEndianBytes<std::uint64_t>(sd);
}

QDSD qd_sd_from_ipaddr(std::uint32_t value)
{
    QDSD::Binary bytes(4);
    // Unlike bigEndianBytes(), this keeps the layout the value has in memory, so an address
    // already in network order stays in it.
    std::memcpy(bytes.data(), &value, 4);
    return QDSD(std::move(bytes));
}

// Undoes qd_sd_from_ipaddr() only. On a little-endian host it would read the bytes of
// qd_sd_from_U32() in reverse.
std::uint32_t qd_ipaddr_from_sd(const QDSD& sd)
{
    const QDSD::Binary& bytes = sd.asBinary();
    if (bytes.size() < 4)
    {
        return 0;
    }
    std::uint32_t value = 0;
    std::memcpy(&value, bytes.data(), 4);
    return value;
}

const char* qd_print_sd(const QDSD& sd)
{
    std::ostringstream out;
    out << QDSDOStreamer<QDSDXMLFormatter>(sd, QDSDFormatter::FORMAT_HEX_BINARY);
    return copyToBuffer(out.str(), sPrintBuffer, PRINT_BUFFER_SIZE);
}

const char* qd_pretty_print_sd(const QDSD& sd)
{
    std::ostringstream out;
    out << QDSDOStreamer<QDSDXMLFormatter>(sd, QDSDFormatter::FORMAT_PRETTY);
    return copyToBuffer(out.str(), sPrettyPrintBuffer, PRETTY_PRINT_BUFFER_SIZE);
}

std::string qd_stream_notation_sd(const QDSD& sd)
{
    std::ostringstream out;
    out << QDSDOStreamer<QDSDNotationFormatter>(sd, QDSDFormatter::FORMAT_HEX_BINARY);
    return out.str();
}

// Walks the prototype, not the data, so surplus array elements and map keys in data are ignored.
// It stops at the first mismatch. The label given to a nested call replaces pfx, so a message from
// deep inside names the innermost step, such as "[0]".
std::string qdsd_matches(const QDSD& prototype, const QDSD& data, const std::string& pfx)
{
    switch (prototype.type())
    {
    case QDSD::TypeUndefined:
        // An undefined prototype is a wildcard: it accepts data of any type, undefined included.
        return std::string();

    case QDSD::TypeArray:
    {
        if (!data.isArray())
        {
            return colon(pfx) + types().lookup(QDSD::TypeArray) + op + types().lookup(data.type());
        }
        if (data.size() < prototype.size())
        {
            return colon(pfx) + "Array size " + std::to_string(prototype.size()) + op + "Array size " +
                   std::to_string(data.size());
        }
        for (std::size_t i = 0; i < prototype.size(); ++i)
        {
            std::string result = qdsd_matches(prototype[i], data[i], "[" + std::to_string(i) + "]");
            if (!result.empty())
            {
                return result;
            }
        }
        return std::string();
    }

    case QDSD::TypeMap:
    {
        if (!data.isMap())
        {
            return colon(pfx) + types().lookup(QDSD::TypeMap) + op + types().lookup(data.type());
        }
        std::string missing;
        // Kept apart from the text because a map key can be empty: with only "" absent, the text
        // would still be empty.
        bool anyMissing = false;
        for (auto it = prototype.beginMap(); it != prototype.endMap(); ++it)
        {
            if (!data.has(it->first))
            {
                if (anyMissing)
                {
                    missing += ", ";
                }
                missing += it->first;
                anyMissing = true;
            }
        }
        if (anyMissing)
        {
            return colon(pfx) + "Map missing keys: " + missing;
        }
        for (auto it = prototype.beginMap(); it != prototype.endMap(); ++it)
        {
            std::string result = qdsd_matches(it->second, data[it->first], "['" + it->first + "']");
            if (!result.empty())
            {
                return result;
            }
        }
        return std::string();
    }

    default:
        return match_types(prototype.type(), acceptedFor(prototype.type()), data.type(), pfx);
    }
}

// The types must agree first, so Integer 1 and Real 1.0 are unequal. The same bits go down to
// reals at any depth.
bool qdsd_equals(const QDSD& lhs, const QDSD& rhs, int bits)
{
    if (lhs.type() != rhs.type())
    {
        return false;
    }
    switch (lhs.type())
    {
    case QDSD::TypeUndefined:
        return true;
    case QDSD::TypeBoolean:
        return lhs.asBoolean() == rhs.asBoolean();
    case QDSD::TypeInteger:
        return lhs.asInteger() == rhs.asInteger();
    case QDSD::TypeReal:
        return realsEqual(lhs.asReal(), rhs.asReal(), bits);
    case QDSD::TypeString:
        return lhs.asStringRef() == rhs.asStringRef();
    case QDSD::TypeUUID:
        return lhs.asUUID() == rhs.asUUID();
    case QDSD::TypeDate:
    {
        QDDate a = lhs.asDate();
        QDDate b = rhs.asDate();
        return !(a < b) && !(b < a);
    }
    case QDSD::TypeURI:
        return !(lhs.asURI() != rhs.asURI());
    case QDSD::TypeBinary:
        return lhs.asBinary() == rhs.asBinary();
    case QDSD::TypeMap:
    {
        // Has to come before the loop, which tests only l against its end and would step r past
        // the end of a smaller map.
        if (lhs.size() != rhs.size())
        {
            return false;
        }
        // Same size and ordered keys: the key sets agree when the keys agree
        // pairwise.
        auto r = rhs.beginMap();
        for (auto l = lhs.beginMap(); l != lhs.endMap(); ++l, ++r)
        {
            if (l->first != r->first || !qdsd_equals(l->second, r->second, bits))
            {
                return false;
            }
        }
        return true;
    }
    case QDSD::TypeArray:
    {
        if (lhs.size() != rhs.size())
        {
            return false;
        }
        for (auto l = lhs.beginArray(), r = rhs.beginArray(); l != lhs.endArray(); ++l, ++r)
        {
            if (!qdsd_equals(*l, *r, bits))
            {
                return false;
            }
        }
        return true;
    }
    default:
        QD_LOG_ERROR("SDUtil") << "qdsd_equals(" << lhs << ", " << rhs << ", " << bits << "): unknown type "
                               << static_cast<int>(lhs.type());
        return false;
    }
}

namespace qdsd
{
QDSD& drill_ref(QDSD& blob, const QDSD& path)
{
    std::vector<QDSD> steps;
    if (!pathSteps(blob, path, steps))
    {
        // Whatever the caller does with the result must not reach blob.
        static thread_local QDSD sScratch;
        // An earlier caller on this thread may have written to the scratch value; without this its
        // data would show up after the next bad path.
        sScratch.clear();
        return sScratch;
    }
    return followSteps(blob, steps);
}

QDSD drill(const QDSD& blob, const QDSD& path)
{
    std::vector<QDSD> steps;
    if (!pathSteps(blob, path, steps))
    {
        return QDSD();
    }
    return followSteps(blob, steps);
}
} // namespace qdsd

// Rebuilds the tree from the plain value at each leaf instead of copying QDSD objects, which could
// share their storage.
QDSD qdsd_clone(QDSD value_, QDSD filter)
{
    // Read through a const view: the writable iterators would copy a shared map.
    const QDSD& value = value_;
    switch (value.type())
    {
    case QDSD::TypeBoolean:
        return QDSD(value.asBoolean());
    case QDSD::TypeInteger:
        return QDSD(value.asInteger());
    case QDSD::TypeReal:
        return QDSD(value.asReal());
    case QDSD::TypeString:
        return QDSD(value.asString());
    case QDSD::TypeUUID:
        return QDSD(value.asUUID());
    case QDSD::TypeDate:
        return QDSD(value.asDate());
    case QDSD::TypeURI:
        return QDSD(value.asURI());
    case QDSD::TypeBinary:
        return QDSD(value.asBinary());
    case QDSD::TypeMap:
    {
        QDSD result = QDSD::emptyMap();
        for (auto it = value.beginMap(); it != value.endMap(); ++it)
        {
            if (admits(filter, it->first))
            {
                // The same filter goes down, so nested keys need admitting too: with {"a": true},
                // {"a": {"b": 1}} comes out as {"a": {}}.
                result[it->first] = qdsd_clone(it->second, filter);
            }
        }
        return result;
    }
    case QDSD::TypeArray:
    {
        QDSD result = QDSD::emptyArray();
        for (auto it = value.beginArray(); it != value.endArray(); ++it)
        {
            // Elements have no key to test, so each is kept; the filter still works on maps inside
            // them.
            result.append(qdsd_clone(*it, filter));
        }
        return result;
    }
    default:
        return QDSD();
    }
}

// Unlike in qdsd_clone(), nested values are copied as QDSD objects and may go on sharing storage
// with the original.
QDSD qdsd_shallow(QDSD value_, QDSD filter)
{
    const QDSD& value = value_;
    if (value.isMap())
    {
        QDSD result = QDSD::emptyMap();
        for (auto it = value.beginMap(); it != value.endMap(); ++it)
        {
            if (admits(filter, it->first))
            {
                result[it->first] = it->second;
            }
        }
        return result;
    }
    if (value.isArray())
    {
        QDSD result = QDSD::emptyArray();
        for (auto it = value.beginArray(); it != value.endArray(); ++it)
        {
            result.append(*it);
        }
        return result;
    }
    // A scalar has no keys, so the filter plays no part.
    return value;
}
