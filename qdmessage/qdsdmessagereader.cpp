/*
 * Answers field queries on a message held as one QDSD value. setMessage stores a copy of that
 * value, and the typed getters fetch from it through getQDSD and convert the result to the C++
 * type asked for. Sizes and instance counts come from the stored value directly, without getQDSD
 * and its warnings. No read position is kept, so fields can be asked for repeatedly and in any
 * order.
 */
#include "qdsdmessagereader.h"

#include "qderror.h"
#include "qdmathsd.h"
#include "qdmessagebuilder.h"
#include "qdquaternion.h"
#include "qdsdutil.h"
#include "qduuid.h"
#include "qdvector3.h"
#include "qdvector3d.h"
#include "qdvector4.h"

#include <algorithm>
#include <cstring>

// The message comes in by const reference, so the lookups cannot add entries to it. A null name, a
// block that is not an array, a negative instance number and an absent field all end in an
// undefined value, which the getters then convert like any other.
QDSD getQDSD(const QDSD& input, const char* block, const char* var, S32 blocknum)
{
    if (!block)
    {
        QD_LOG_ERROR() << "NULL block name";
        return QDSD();
    }
    if (!var)
    {
        QD_LOG_ERROR() << "NULL var name";
        return QDSD();
    }
    const QDSD& instances = input[block];
    if (!instances.isArray())
    {
        QD_LOG_WARN() << "block " << block << " not found";
        return QDSD();
    }
    QDSD result;
    if (blocknum >= 0)
    {
        result = instances[blocknum][var];
    }
    if (result.isUndefined())
    {
        QD_LOG_WARN() << "var " << var << " not found";
    }
    return result;
}

// Measures the value as it is held, not the field type the sender had: a U8 carried as an integer
// counts 4 bytes, and a text counts its characters without a terminator. Types not listed, such as
// undefined, fall to the default and count 0.
S32 getElementSize(const QDSD& node)
{
    switch (node.type())
    {
    case QDSD::TypeBoolean:
        return 1;
    case QDSD::TypeInteger:
        return 4;
    case QDSD::TypeReal:
        return 8;
    case QDSD::TypeString:
        // Capped at the largest S32, because a bigger size_t could turn negative in the cast.
        return static_cast<S32>(std::min<std::size_t>(node.asStringRef().size(), 2147483647u));
    case QDSD::TypeUUID:
        return 16;
    case QDSD::TypeDate:
        return 8;
    case QDSD::TypeURI:
        return 120;
    case QDSD::TypeBinary:
        return static_cast<S32>(std::min<std::size_t>(node.asBinary().size(), 2147483647u));
    default:
        return 0;
    }
}

QDSDMessageReader::QDSDMessageReader() = default;

QDSDMessageReader::~QDSDMessageReader() = default;

void QDSDMessageReader::setMessage(const char* name, const QDSD& msg)
{
    mMessageName = name;
    mMessage.assign(msg);
}

void QDSDMessageReader::clearMessage()
{
    mMessage = QDSD();
}

void QDSDMessageReader::copyToBuilder(QDMessageBuilder& builder) const
{
    builder.copyFromQDSD(mMessage);
}

S32 QDSDMessageReader::getNumberOfBlocks(const char* blockname)
{
    // Only an array holds instances: the byte length of a text or the keys of
    // a map sent in its place are no count to loop over.
    const QDSD& block = mMessage[blockname];
    if (!block.isArray())
    {
        return 0;
    }
    return static_cast<S32>(std::min<std::size_t>(block.size(), 2147483647u));
}

S32 QDSDMessageReader::getSize(const char* blockname, const char* varname)
{
    return getSize(blockname, 0, varname);
}

S32 QDSDMessageReader::getSize(const char* blockname, S32 blocknum, const char* varname)
{
    // Read without inserting: an instance number must not grow the array.
    if (blocknum < 0)
    {
        return 0;
    }
    // Through a const reference the subscripts resolve to the const operator[]; this method is not
    // const, so mMessage itself would not select it.
    const QDSD& message = mMessage;
    return getElementSize(message[blockname][blocknum][varname]);
}

// A nonzero size demands exactly that length: with size 16 and a 20-byte value nothing is copied
// and datap keeps its old content. Size 0 accepts any length and leaves max_size as the only
// limit, so 20 bytes with max_size 10 give the first 10.
void QDSDMessageReader::getBinaryData(const char* blockname, const char* varname, void* datap, S32 size,
                                      S32 blocknum, S32 max_size)
{
    const QDSD value = getQDSD(mMessage, blockname, varname, blocknum);
    const QDSD::Binary& data = value.asBinary();
    if (size != 0 && static_cast<std::size_t>(size) != data.size())
    {
        return;
    }
    // A negative max_size is raised to 0 first, since the cast to size_t would make it huge.
    const std::size_t amount = std::min<std::size_t>(data.size(), static_cast<std::size_t>(std::max(max_size, 0)));
    if (amount > 0)
    {
        std::memcpy(datap, data.data(), amount);
    }
}

// The integer is stored as it is, not reduced to 0 or 1, so test the result for nonzero rather
// than comparing it with 1.
void QDSDMessageReader::getBOOL(const char* block, const char* var, BOOL& data, S32 blocknum)
{
    data = getQDSD(mMessage, block, var, blocknum).asInteger();
}

// The narrow integer getters keep the low bits without a range check: 200 reads as -56 here, 300
// as 44 in getU8 and 70000 as 4464 in getU16.
void QDSDMessageReader::getS8(const char* block, const char* var, S8& data, S32 blocknum)
{
    data = static_cast<S8>(getQDSD(mMessage, block, var, blocknum).asInteger());
}

void QDSDMessageReader::getU8(const char* block, const char* var, U8& data, S32 blocknum)
{
    data = static_cast<U8>(getQDSD(mMessage, block, var, blocknum).asInteger());
}

void QDSDMessageReader::getS16(const char* block, const char* var, S16& data, S32 blocknum)
{
    data = static_cast<S16>(getQDSD(mMessage, block, var, blocknum).asInteger());
}

void QDSDMessageReader::getU16(const char* block, const char* var, U16& data, S32 blocknum)
{
    data = static_cast<U16>(getQDSD(mMessage, block, var, blocknum).asInteger());
}

void QDSDMessageReader::getS32(const char* block, const char* var, S32& data, S32 blocknum)
{
    data = getQDSD(mMessage, block, var, blocknum).asInteger();
}

void QDSDMessageReader::getF32(const char* block, const char* var, F32& data, S32 blocknum)
{
    data = static_cast<F32>(getQDSD(mMessage, block, var, blocknum).asReal());
}

// asInteger gives a signed 32-bit number, so values from 2147483648 up need a conversion of their
// own.
void QDSDMessageReader::getU32(const char* block, const char* var, U32& data, S32 blocknum)
{
    data = qd_U32_from_sd(getQDSD(mMessage, block, var, blocknum));
}

void QDSDMessageReader::getU64(const char* block, const char* var, U64& data, S32 blocknum)
{
    data = qd_U64_from_sd(getQDSD(mMessage, block, var, blocknum));
}

void QDSDMessageReader::getF64(const char* block, const char* var, F64& data, S32 blocknum)
{
    data = getQDSD(mMessage, block, var, blocknum).asReal();
}

void QDSDMessageReader::getVector3(const char* block, const char* var, QDVector3& vec, S32 blocknum)
{
    vec = qd_vector3_from_sd(getQDSD(mMessage, block, var, blocknum));
}

void QDSDMessageReader::getVector4(const char* block, const char* var, QDVector4& vec, S32 blocknum)
{
    vec = qd_vector4_from_sd(getQDSD(mMessage, block, var, blocknum));
}

void QDSDMessageReader::getVector3d(const char* block, const char* var, QDVector3d& vec, S32 blocknum)
{
    vec = qd_vector3d_from_sd(getQDSD(mMessage, block, var, blocknum));
}

void QDSDMessageReader::getQuat(const char* block, const char* var, QDQuaternion& q, S32 blocknum)
{
    q = qd_quaternion_from_sd(getQDSD(mMessage, block, var, blocknum));
}

void QDSDMessageReader::getUUID(const char* block, const char* var, QDUUID& uuid, S32 blocknum)
{
    uuid = getQDSD(mMessage, block, var, blocknum).asUUID();
}

void QDSDMessageReader::getIPAddr(const char* block, const char* var, U32& ip, S32 blocknum)
{
    ip = qd_ipaddr_from_sd(getQDSD(mMessage, block, var, blocknum));
}

void QDSDMessageReader::getIPPort(const char* block, const char* var, U16& port, S32 blocknum)
{
    port = static_cast<U16>(getQDSD(mMessage, block, var, blocknum).asInteger());
}

// A text that is too long is cut to leave room for the terminator: with buffer_size 5, "message"
// becomes "mess". With a buffer_size of 0 or less nothing is written, not even the terminator.
void QDSDMessageReader::getString(const char* block, const char* var, S32 buffer_size, char* buffer, S32 blocknum)
{
    if (buffer_size <= 0)
    {
        QD_LOG_WARN() << "buffer_size <= 0";
        return;
    }
    const std::string text = getQDSD(mMessage, block, var, blocknum).asString();
    const std::size_t amount = std::min<std::size_t>(text.size(), static_cast<std::size_t>(buffer_size - 1));
    std::memcpy(buffer, text.data(), amount);
    buffer[amount] = '\0';
}

void QDSDMessageReader::getString(const char* block, const char* var, std::string& outstr, S32 blocknum)
{
    outstr = getQDSD(mMessage, block, var, blocknum).asString();
}
