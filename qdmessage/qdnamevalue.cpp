/*
 * Turns a text line into a typed value and back again. The constructor cuts the line into name,
 * type, class, send-to and data, filling in defaults for the two optional parts, and hands them to
 * init, which interns the texts and parses the data into a variant. The getters and print methods
 * then read that variant, whose alternative goes with mType. All pairs share one string table, and
 * each pair gives back the four texts it added when it is set again or destroyed.
 */
#include "qdnamevalue.h"

#include "qderror.h"
#include "qdformat.h"
#include "qdmath.h"
#include "qdstringtable.h"
#include "u64.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// Indexed by QDNameValueType, so the order must follow the enum. A text may have at most 7
// characters, as the eighth place holds the terminator. init compares with its own literals, so a
// new type has to be added in both places.
const char NameValueTypeStrings[NVT_EOF][NAME_VALUE_TYPE_STRING_LENGTH] = {
    "NULL", "STRING", "F32", "S32", "VEC3", "U32", "CAMERA", "ASSET", "U64"};

const char NameValueClassStrings[NVC_EOF][NAME_VALUE_TYPE_STRING_LENGTH] = {"NULL", "R", "RW"};

const char NameValueSendtoStrings[NVS_EOF][NAME_VALUE_TYPE_STRING_LENGTH] = {"NULL", "S", "DS", "SV", "DSV"};

// Destructors of pairs still call into this table, so it has to outlive every pair.
QDStringTable gNVNameTable(256);

namespace
{
bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

const char* skipSpace(const char* p)
{
    // The terminating zero is not a space, so the loop stops at the end of the text.
    while (isSpace(*p))
    {
        ++p;
    }
    return p;
}

// Reads one token of at most MAX_PART_LENGTH characters; a longer token
// leaves its rest to be read next.
std::string readToken(const char*& p)
{
    const char* start = p;
    while (*p && !isSpace(*p) && std::size_t(p - start) < QDNameValue::MAX_PART_LENGTH)
    {
        ++p;
    }
    return std::string(start, p);
}

bool startsWith(const char* text, const char* prefix)
{
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

const char* orEmpty(const char* text)
{
    return text ? text : "";
}

// Signed or unsigned 32-bit decimal, wrapping like the C library's atoi does
// on this platform, without its undefined overflow.
std::uint32_t parseInt32Bits(const char* text)
{
    // The conversion keeps the low 32 bits: "-1" becomes 4294967295, which init turns back into -1
    // for S32, and "4294967296" becomes 0. Text without a number gives 0.
    return std::uint32_t(std::strtoll(text, nullptr, 10));
}
} // namespace

QDNameValue::QDNameValue(const char* line)
{
    // For "Title STRING RW SV Hello" the parts are Title, STRING, RW, SV and the data "Hello". For
    // "Speed F32 3.5" neither optional part is found, so the defaults READ_WRITE and SIM stand and
    // the data is "3.5".
    const char* p = skipSpace(orEmpty(line));
    const std::string name = readToken(p);
    p = skipSpace(p);
    const std::string type = readToken(p);
    p = skipSpace(p);

    std::string nvclass = "READ_WRITE";
    if (*p == 'R')
    {
        nvclass = readToken(p);
        p = skipSpace(p);
    }

    // "S" also covers "SV", and "DS" covers "DSV".
    std::string nvsendto = "SIM";
    if (*p == 'S' || startsWith(p, "DS"))
    {
        nvsendto = readToken(p);
        p = skipSpace(p);
    }

    // The data is the rest of the line with its inner spaces, cut at the limit; strnlen never
    // looks past the terminator.
    const std::string data(p, strnlen(p, MAX_PART_LENGTH));
    init(name.c_str(), data.c_str(), type.c_str(), nvclass.c_str(), nvsendto.c_str());
}

QDNameValue::~QDNameValue()
{
    if (mNameTable)
    {
        // The texts are released with the name so that texts sent once do
        // not stay in the table for good.
        mNameTable->removeString(mName);
        mNameTable->removeString(mTypeText);
        mNameTable->removeString(mClassText);
        mNameTable->removeString(mSendToText);
    }
    mName = nullptr;
    mNameTable = nullptr;
}

void QDNameValue::init(const char* name, const char* data, const char* type, const char* nvclass,
                       const char* nvsendto)
{
    name = orEmpty(name);
    data = orEmpty(data);
    type = orEmpty(type);
    nvclass = orEmpty(nvclass);
    nvsendto = orEmpty(nvsendto);

    // The table pointer is null only before the first init, so a pair that is set again releases
    // its old texts here and keeps its adds and removes balanced.
    if (mNameTable)
    {
        mNameTable->removeString(mName);
        mNameTable->removeString(mTypeText);
        mNameTable->removeString(mClassText);
        mNameTable->removeString(mSendToText);
    }
    mNameTable = &gNVNameTable;
    mName = mNameTable->addString(name);
    mTypeText = mNameTable->addString(type);
    // Clearing the value first means an unknown type leaves nothing behind from an earlier init,
    // and the typed getters return null.
    mValue = std::monostate();

    if (!std::strcmp(type, "STRING"))
    {
        mType = NVT_STRING;
        mValue = std::string(data);
    }
    else if (!std::strcmp(type, "ASSET"))
    {
        mType = NVT_ASSET;
        mValue = std::string(data);
    }
    else if (!std::strcmp(type, "F32"))
    {
        mType = NVT_F32;
        mValue = float(std::atof(data));
    }
    else if (!std::strcmp(type, "S32"))
    {
        mType = NVT_S32;
        mValue = std::int32_t(parseInt32Bits(data));
    }
    else if (!std::strcmp(type, "U32"))
    {
        mType = NVT_U32;
        mValue = parseInt32Bits(data);
    }
    else if (!std::strcmp(type, "U64"))
    {
        mType = NVT_U64;
        mValue = str_to_U64(data);
    }
    else if (!std::strcmp(type, "VEC3"))
    {
        mType = NVT_VEC3;
        float x = 0.f;
        float y = 0.f;
        float z = 0.f;
        // Both "<1, 2, 3>" and "1, 2, 3" are read.
        const int count = std::strchr(data, '<') ? std::sscanf(data, "<%f, %f, %f>", &x, &y, &z)
                                                 : std::sscanf(data, "%f, %f, %f", &x, &y, &z);
        QDVector3 value(0.f, 0.f, 0.f);
        // The vector is taken whole or not at all: "1, 2" yields a count of 2 and leaves zeros.
        // The finite test is needed because sscanf also accepts "nan" and "inf".
        if (count == 3 && qd_is_finite(x) && qd_is_finite(y) && qd_is_finite(z))
        {
            value.set(x, y, z);
        }
        mValue = value;
    }
    else
    {
        QD_LOG_WARN() << "Unknown name value type string " << type << " for " << name;
        mType = NVT_NULL;
    }

    // Long and short spellings are both accepted, but the short one is interned, so READ_WRITE is
    // later printed as "RW". An unknown class keeps its own text with code 0.
    if (!std::strcmp(nvclass, "R") || !std::strcmp(nvclass, "READ_ONLY"))
    {
        mClass = NVC_READ_ONLY;
        nvclass = "R";
    }
    else if (!std::strcmp(nvclass, "RW") || !std::strcmp(nvclass, "READ_WRITE"))
    {
        mClass = NVC_READ_WRITE;
        nvclass = "RW";
    }
    else
    {
        mClass = NVC_NULL;
    }

    struct SendTo
    {
        const char* shortName;
        const char* longName;
        QDNameValueSendTo code;
    };
    static const SendTo send_tos[] = {
        {"S", "SIM", NVS_SIM},
        {"DS", "SIM_SPACE", NVS_DATA_SIM},
        {"SV", "SIM_VIEWER", NVS_SIM_VIEWER},
        {"DSV", "SIM_SPACE_VIEWER", NVS_DATA_SIM_VIEWER},
    };
    // NVS_NULL doubles as the "not found" mark after the loop, so no table row may use it. An
    // unknown send-to keeps that code, but its text becomes "S".
    mSendTo = NVS_NULL;
    for (const SendTo& s : send_tos)
    {
        if (!std::strcmp(nvsendto, s.shortName) || !std::strcmp(nvsendto, s.longName))
        {
            mSendTo = s.code;
            nvsendto = s.shortName;
            break;
        }
    }
    if (mSendTo == NVS_NULL)
    {
        QD_LOG_WARN() << "QDNameValue::init() - unknown sendto field " << nvsendto << " for NV " << name;
        nvsendto = "S";
    }

    mClassText = mNameTable->addString(nvclass);
    mSendToText = mNameTable->addString(nvsendto);
}

const char* QDNameValue::getString() const
{
    if (mType == NVT_STRING)
    {
        // The pointer leads into this pair's own string and is valid only until the next init or
        // the pair's destruction.
        return std::get<std::string>(mValue).c_str();
    }
    QD_LOG_WARN() << orEmpty(mName) << " not a string!";
    return nullptr;
}

const char* QDNameValue::getAsset() const
{
    return mType == NVT_ASSET ? std::get<std::string>(mValue).c_str() : nullptr;
}

const float* QDNameValue::getF32() const
{
    // get_if gives null when the variant holds another type, so no check of mType is needed. The
    // same holds for the getters below.
    return std::get_if<float>(&mValue);
}

const std::int32_t* QDNameValue::getS32() const
{
    return std::get_if<std::int32_t>(&mValue);
}

const std::uint32_t* QDNameValue::getU32() const
{
    return std::get_if<std::uint32_t>(&mValue);
}

const std::uint64_t* QDNameValue::getU64() const
{
    return std::get_if<std::uint64_t>(&mValue);
}

const QDVector3* QDNameValue::getVec3() const
{
    return std::get_if<QDVector3>(&mValue);
}

std::string QDNameValue::printNameValue() const
{
    // Writes the order the constructor reads, with the defaults spelled out: "Speed F32 3.5" comes
    // back as "Speed F32 RW S 3.500000".
    return qdformat("%s %s %s %s ", orEmpty(mName), orEmpty(mTypeText), orEmpty(mClassText),
                    orEmpty(mSendToText)) +
           printData();
}

std::string QDNameValue::printData() const
{
    switch (mType)
    {
    case NVT_STRING:
    case NVT_ASSET:
        return std::get<std::string>(mValue);
    case NVT_F32:
        return qdformat("%f", double(std::get<float>(mValue)));
    case NVT_S32:
        return qdformat("%d", int(std::get<std::int32_t>(mValue)));
    case NVT_U32:
        return qdformat("%u", unsigned(std::get<std::uint32_t>(mValue)));
    case NVT_U64:
    {
        char digits[64];
        // The returned std::string is made before digits goes out of scope; a 64-bit value needs
        // at most 20 digits.
        return U64_to_str(std::get<std::uint64_t>(mValue), digits, sizeof(digits));
    }
    case NVT_VEC3:
    {
        const QDVector3& v = std::get<QDVector3>(mValue);
        // Printed without angle brackets, a form init reads as well. Six decimals are kept, so
        // 0.0000001 comes out as 0.000000.
        return qdformat("%f, %f, %f", double(v.mV[VX]), double(v.mV[VY]), double(v.mV[VZ]));
    }
    default:
        QD_LOG_WARN() << "Trying to print unknown NameValue type " << orEmpty(mTypeText);
        return std::string();
    }
}
