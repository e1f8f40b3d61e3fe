#ifndef QD_QDFUZZ_H
#define QD_QDFUZZ_H

// Helpers shared by the fuzz targets: quiet logging, checks that end the run
// with a message, a cursor over the input's bytes and a comparison of
// structured values that allows for the precision a form keeps.

#include "qderrorcontrol.h"
#include "qddate.h"
#include "qdsd.h"
#include "qdsdserialize.h"
#include "qduri.h"

#include <algorithm>
#include <stdlib.h>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>

namespace qdfuzz
{

// Warnings are the expected answer to bad input and would only slow the runs
// down; errors stay on, since an error ends the process and is a finding.
inline void setUp()
{
    static const bool sDone = []
    {
        // QD_FUZZ_LOG set shows everything, for replaying one input.
        if (std::getenv("QD_FUZZ_LOG"))
        {
            QDError::setDefaultLevel(QDError::LEVEL_DEBUG);
            QDError::addGenericRecorder([](QDError::ELevel, const std::string& line)
                                        { std::fprintf(stderr, "%s\n", line.c_str()); });
        }
        else
        {
            QDError::setDefaultLevel(QDError::LEVEL_ERROR);
        }
        return true;
    }();
    (void)sDone;
}

// A broken property: says which and stops, so that the input is kept.
[[noreturn]] inline void fail(const char* what, const std::string& detail = std::string())
{
    // The detail may hold NUL bytes.
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::fwrite(detail.data(), 1, detail.size(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
    std::abort();
}

inline void check(bool holds, const char* what, const std::string& detail = std::string())
{
    if (!holds)
    {
        fail(what, detail);
    }
}

inline std::string text(const uint8_t* data, size_t size)
{
    return size ? std::string(reinterpret_cast<const char*>(data), size) : std::string();
}

// Takes values off the front of the input; past the end everything is 0.
class Bytes
{
public:
    Bytes(const uint8_t* data, size_t size) : mData(data), mSize(size) {}

    uint8_t byte()
    {
        return mAt < mSize ? mData[mAt++] : 0;
    }
    uint32_t u32()
    {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
        {
            v = (v << 8) | byte();
        }
        return v;
    }
    bool flag() { return byte() & 1; }
    // Up to max bytes, shorter at the end of the input.
    std::string take(size_t max)
    {
        const size_t n = std::min(max, mSize - mAt);
        std::string out(reinterpret_cast<const char*>(mData + mAt), n);
        mAt += n;
        return out;
    }
    std::string rest() { return take(mSize - mAt); }
    size_t left() const { return mSize - mAt; }

private:
    const uint8_t* mData;
    size_t mSize;
    size_t mAt = 0;
};

// Reals within the relative precision given (0 asks for exact equality), dates
// within the seconds given; NaN equals NaN. Other types compare exactly, URIs
// by their text.
inline bool realsClose(double a, double b, double relative)
{
    if (std::isnan(a) || std::isnan(b))
    {
        return std::isnan(a) && std::isnan(b);
    }
    if (a == b)
    {
        return true;
    }
    return relative > 0 && std::fabs(a - b) <= relative * std::max(std::fabs(a), std::fabs(b));
}

// Text forms keep dates to the hundredth of a second, truncated.
constexpr double DATE_TEXT_PRECISION = 0.0101;

inline bool sameValue(const QDSD& a, const QDSD& b, double relative = 0, double dateSeconds = 0)
{
    if (a.type() != b.type())
    {
        return false;
    }
    switch (a.type())
    {
    case QDSD::TypeUndefined:
        return true;
    case QDSD::TypeBoolean:
        return a.asBoolean() == b.asBoolean();
    case QDSD::TypeInteger:
        return a.asInteger() == b.asInteger();
    case QDSD::TypeReal:
        return realsClose(a.asReal(), b.asReal(), relative);
    case QDSD::TypeString:
        return a.asStringRef() == b.asStringRef();
    case QDSD::TypeUUID:
        return a.asUUID() == b.asUUID();
    case QDSD::TypeDate:
    {
        const double first = a.asDate().secondsSinceEpoch();
        const double second = b.asDate().secondsSinceEpoch();
        const double lost = first - second;
        return first == second || (std::isnan(first) && std::isnan(second)) ||
               (lost > -1e-4 && lost < dateSeconds);
    }
    case QDSD::TypeURI:
        return a.asURI().asString() == b.asURI().asString();
    case QDSD::TypeBinary:
        return a.asBinary() == b.asBinary();
    case QDSD::TypeMap:
    {
        if (a.size() != b.size())
        {
            return false;
        }
        for (auto it = a.beginMap(); it != a.endMap(); ++it)
        {
            if (!b.has(it->first) || !sameValue(it->second, b[it->first], relative, dateSeconds))
            {
                return false;
            }
        }
        return true;
    }
    case QDSD::TypeArray:
    {
        if (a.size() != b.size())
        {
            return false;
        }
        for (size_t i = 0; i < a.size(); ++i)
        {
            if (!sameValue(a[i], b[i], relative, dateSeconds))
            {
                return false;
            }
        }
        return true;
    }
    default:
        return false;
    }
}

// Whether any value inside matches the predicate.
template <typename PRED>
bool anyValue(const QDSD& sd, const PRED& pred)
{
    if (pred(sd))
    {
        return true;
    }
    if (sd.isMap())
    {
        for (auto it = sd.beginMap(); it != sd.endMap(); ++it)
        {
            if (anyValue(it->second, pred))
            {
                return true;
            }
        }
    }
    else if (sd.isArray())
    {
        for (auto it = sd.beginArray(); it != sd.endArray(); ++it)
        {
            if (anyValue(*it, pred))
            {
                return true;
            }
        }
    }
    return false;
}

// Dates the text forms cannot carry back: before the epoch (not read), none,
// or past the last year read. Only values from the binary form hold them.
inline bool hasDateWithoutText(const QDSD& sd)
{
    return anyValue(sd,
                    [](const QDSD& v)
                    {
                        if (!v.isDate())
                        {
                            return false;
                        }
                        const double seconds = v.asDate().secondsSinceEpoch();
                        QDDate back;
                        return !back.fromString(v.asDate().asString()) ||
                               !(seconds - back.secondsSinceEpoch() > -1e-4 &&
                                 seconds - back.secondsSinceEpoch() < DATE_TEXT_PRECISION);
                    });
}

// Text XML 1.0 cannot hold: bytes that are not UTF-8, and control characters
// other than tab and line feed (a carriage return reads back as a line feed).
inline bool isXmlText(const std::string& s);

// Values with strings, keys or URIs that XML cannot hold: the XML form of
// such a value cannot be read back, so round trips leave them out.
inline bool hasNonXmlText(const QDSD& sd)
{
    return anyValue(sd,
                    [](const QDSD& v)
                    {
                        if (v.isString())
                        {
                            return !isXmlText(v.asStringRef());
                        }
                        if (v.isURI())
                        {
                            return !isXmlText(v.asURI().asString());
                        }
                        if (v.isMap())
                        {
                            for (auto it = v.beginMap(); it != v.endMap(); ++it)
                            {
                                if (!isXmlText(it->first))
                                {
                                    return true;
                                }
                            }
                        }
                        return false;
                    });
}

// Well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
inline bool isUtf8(const std::string& s)
{
    size_t i = 0;
    while (i < s.size())
    {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        size_t extra = 0;
        uint32_t cp = 0;
        if (c < 0x80)
        {
            ++i;
            continue;
        }
        if (c >= 0xC2 && c <= 0xDF)
        {
            extra = 1;
            cp = c & 0x1F;
        }
        else if (c >= 0xE0 && c <= 0xEF)
        {
            extra = 2;
            cp = c & 0x0F;
        }
        else if (c >= 0xF0 && c <= 0xF4)
        {
            extra = 3;
            cp = c & 0x07;
        }
        else
        {
            return false;
        }
        if (i + extra >= s.size())
        {
            return false;
        }
        for (size_t k = 1; k <= extra; ++k)
        {
            const unsigned char next = static_cast<unsigned char>(s[i + k]);
            if ((next & 0xC0) != 0x80)
            {
                return false;
            }
            cp = (cp << 6) | (next & 0x3F);
        }
        if ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF))
        {
            return false;
        }
        i += extra + 1;
    }
    return true;
}

inline bool isXmlText(const std::string& s)
{
    for (char c : s)
    {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 && c != '\t' && c != '\n')
        {
            return false;
        }
    }
    return isUtf8(s);
}

// A private folder for targets whose readers take files, made once per
// process under TMPDIR (or /tmp) and removed at exit.
inline const std::string& scratchFolder()
{
    static const std::string sFolder = []
    {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/qdfuzz.XXXXXX";
        if (!mkdtemp(pattern.data()))
        {
            fail("cannot make a scratch folder", pattern);
        }
        static std::string sRemove;
        sRemove = pattern;
        std::atexit([] { std::filesystem::remove_all(sRemove); });
        return pattern;
    }();
    return sFolder;
}

// Writes the bytes to the named file in the scratch folder; returns its path.
inline std::string writeScratchFile(const std::string& name, const uint8_t* data, size_t size)
{
    const std::string path = scratchFolder() + "/" + name;
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out || (size && std::fwrite(data, 1, size, out) != size) || std::fclose(out) != 0)
    {
        fail("cannot write a scratch file", path);
    }
    return path;
}

inline std::string readFile(const std::string& path)
{
    std::string out;
    if (FILE* in = std::fopen(path.c_str(), "rb"))
    {
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof(buffer), in)) > 0)
        {
            out.append(buffer, n);
        }
        std::fclose(in);
    }
    return out;
}

inline std::string describe(const QDSD& sd)
{
    std::ostringstream s;
    s << sd;
    const std::string out = s.str();
    return out.size() > 2000 ? out.substr(0, 2000) + "..." : out;
}

} // namespace qdfuzz

#endif
