/*
 * Builds a message as a QDSD tree: a map from block name to an array of maps, one for each
 * repetition of the block, holding the fields by name. newMessage starts an empty tree, nextBlock
 * opens an entry, and the add methods write into the open entry through field().
 * copyFromMessageData fills the tree through the same add methods, decoding each field that
 * copyBlocks hands it by its type, while copyFromQDSD replaces the tree as a whole.
 */
#include "qdsdmessagebuilder.h"

#include "qderror.h"
#include "qdmathsd.h"
#include "qdmessagetemplate.h"
#include "qdquaternion.h"
#include "qdsdserialize.h"
#include "qdsdutil.h"
#include "qdvector3.h"
#include "qdvector3d.h"
#include "qdvector4.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace
{
// Copies the bytes with memcpy, so the stored data needs no alignment, and takes them in the
// machine's byte order. A field that has no data or is too short gives a zero value, not a partial
// one: three stored bytes read as U32 give 0.
template <typename T> T readStored(const QDMsgVarData& field)
{
    T value{};
    if (field.getData() && field.getSize() >= static_cast<S32>(sizeof(T)))
    {
        std::memcpy(&value, field.getData(), sizeof(T));
    }
    return value;
}
} // namespace

QDSDMessageBuilder::QDSDMessageBuilder() : mCurrentMessage(QDSD::emptyMap())
{
}

QDSDMessageBuilder::~QDSDMessageBuilder() = default;

void QDSDMessageBuilder::newMessage(const char* name)
{
    mbSBuilt = 0;
    mbSClear = 0;
    mCurrentMessage = QDSD::emptyMap();
    // The pointer refers into the tree just replaced, so it must be dropped with it; nextBlock has
    // to run before the next add.
    mCurrentBlock = nullptr;
    mCurrentMessageName = name ? name : "";
}

// Leaves the same empty tree as newMessage, but with mbSClear set and no message name.
void QDSDMessageBuilder::clearMessage()
{
    mbSBuilt = 0;
    mbSClear = 1;
    mCurrentMessage = QDSD::emptyMap();
    mCurrentBlock = nullptr;
    mCurrentMessageName = "";
}

// The first call for a name creates an array with one empty map, and later calls append to it.
// After two calls with the same name the array has two entries, and mCurrentBlock points at index
// 1.
void QDSDMessageBuilder::nextBlock(const char* blockname)
{
    QDSD& block = mCurrentMessage[blockname];
    if (block.isUndefined())
    {
        block.append(QDSD::emptyMap());
        mCurrentBlock = &block[0];
    }
    else if (block.isArray())
    {
        block.append(QDSD::emptyMap());
        mCurrentBlock = &block[static_cast<int>(block.size()) - 1];
    }
    else
    {
        QD_LOG_ERROR() << "existing block not array";
    }
}

// Gives the slot for a field in the open block, or null after logging an error, which turns the
// calling add method into a no-op. Adding the same name twice in one block overwrites the first
// value.
QDSD* QDSDMessageBuilder::field(const char* varname)
{
    if (!mCurrentBlock)
    {
        QD_LOG_ERROR() << "nextBlock not called prior to adding " << (varname ? varname : "(null)");
        return nullptr;
    }
    return &(*mCurrentBlock)[varname];
}

// Not a byte count: 1 when the tree has at least one entry, 0 when it is empty.
S32 QDSDMessageBuilder::getMessageSize()
{
    return mCurrentMessage.size() > 0 ? 1 : 0;
}

void QDSDMessageBuilder::addBinaryData(const char* varname, const void* data, S32 size)
{
    if (QDSD* value = field(varname))
    {
        QDSD::Binary bytes;
        // Null data or a size of 0 or below still stores the field, as an empty binary.
        if (data && size > 0)
        {
            const U8* begin = static_cast<const U8*>(data);
            bytes.assign(begin, begin + size);
        }
        *value = bytes;
    }
}

void QDSDMessageBuilder::addBOOL(const char* varname, BOOL b)
{
    if (QDSD* value = field(varname))
    {
        *value = (b == 1);
    }
}

void QDSDMessageBuilder::addS8(const char* varname, S8 s)
{
    if (QDSD* value = field(varname))
    {
        *value = static_cast<int>(s);
    }
}

void QDSDMessageBuilder::addU8(const char* varname, U8 u)
{
    if (QDSD* value = field(varname))
    {
        *value = static_cast<int>(u);
    }
}

void QDSDMessageBuilder::addS16(const char* varname, S16 i)
{
    if (QDSD* value = field(varname))
    {
        *value = static_cast<int>(i);
    }
}

void QDSDMessageBuilder::addU16(const char* varname, U16 i)
{
    if (QDSD* value = field(varname))
    {
        *value = static_cast<int>(i);
    }
}

void QDSDMessageBuilder::addF32(const char* varname, F32 f)
{
    if (QDSD* value = field(varname))
    {
        *value = static_cast<double>(f);
    }
}

void QDSDMessageBuilder::addS32(const char* varname, S32 s)
{
    if (QDSD* value = field(varname))
    {
        *value = static_cast<int>(s);
    }
}

// Values above 2147483647 do not fit a signed 32-bit integer, so this goes through a conversion
// helper where the smaller types are simply cast to int.
void QDSDMessageBuilder::addU32(const char* varname, U32 u)
{
    if (QDSD* value = field(varname))
    {
        *value = qd_sd_from_U32(u);
    }
}

void QDSDMessageBuilder::addU64(const char* varname, U64 lu)
{
    if (QDSD* value = field(varname))
    {
        *value = qd_sd_from_U64(lu);
    }
}

void QDSDMessageBuilder::addF64(const char* varname, F64 d)
{
    if (QDSD* value = field(varname))
    {
        *value = d;
    }
}

void QDSDMessageBuilder::addVector3(const char* varname, const QDVector3& vec)
{
    if (QDSD* value = field(varname))
    {
        *value = qd_sd_from_vector3(vec);
    }
}

void QDSDMessageBuilder::addVector4(const char* varname, const QDVector4& vec)
{
    if (QDSD* value = field(varname))
    {
        *value = qd_sd_from_vector4(vec);
    }
}

void QDSDMessageBuilder::addVector3d(const char* varname, const QDVector3d& vec)
{
    if (QDSD* value = field(varname))
    {
        *value = qd_sd_from_vector3d(vec);
    }
}

void QDSDMessageBuilder::addQuat(const char* varname, const QDQuaternion& quat)
{
    if (QDSD* value = field(varname))
    {
        *value = qd_sd_from_quaternion(quat);
    }
}

void QDSDMessageBuilder::addUUID(const char* varname, const QDUUID& uuid)
{
    if (QDSD* value = field(varname))
    {
        *value = uuid;
    }
}

void QDSDMessageBuilder::addIPAddr(const char* varname, U32 ip)
{
    if (QDSD* value = field(varname))
    {
        *value = qd_sd_from_ipaddr(ip);
    }
}

// Expects the port as a plain number in the machine's byte order and stores it as an integer.
void QDSDMessageBuilder::addIPPort(const char* varname, U16 port)
{
    if (QDSD* value = field(varname))
    {
        *value = static_cast<int>(port);
    }
}

// A null pointer is stored as an empty string, as std::string must not be built from null.
void QDSDMessageBuilder::addString(const char* varname, const char* s)
{
    if (QDSD* value = field(varname))
    {
        *value = std::string(s ? s : "");
    }
}

void QDSDMessageBuilder::addString(const char* varname, const std::string& s)
{
    if (QDSD* value = field(varname))
    {
        *value = s;
    }
}

// Replaces whatever was built so far. No block is open afterwards, so nextBlock must come before
// further add calls; the message name stays as it was.
void QDSDMessageBuilder::copyFromQDSD(const QDSD& msg)
{
    mCurrentMessage = msg;
    mCurrentBlock = nullptr;
    QD_LOG_DEBUG() << QDSDOStreamer<QDSDNotationFormatter>(mCurrentMessage, 2);
}

void QDSDMessageBuilder::copyFromMessageData(const QDMsgData& data)
{
    copyBlocks(
        data,
        [this](const QDMsgVarData& field)
        {
            const char* name = field.getName();
            switch (field.getType())
            {
            case MVT_U8:
                addU8(name, readStored<U8>(field));
                break;
            case MVT_U16:
                addU16(name, readStored<U16>(field));
                break;
            case MVT_U32:
                addU32(name, readStored<U32>(field));
                break;
            case MVT_U64:
                addU64(name, readStored<U64>(field));
                break;
            case MVT_S8:
                addS8(name, readStored<S8>(field));
                break;
            case MVT_S16:
                addS16(name, readStored<S16>(field));
                break;
            case MVT_S32:
                addS32(name, readStored<S32>(field));
                break;
            case MVT_S64:
                addS32(name, static_cast<S32>(static_cast<U32>(readStored<U64>(field) & 0xFFFFFFFFu)));
                break;
            case MVT_F32:
                addF32(name, readStored<F32>(field));
                break;
            case MVT_F64:
                addF64(name, readStored<F64>(field));
                break;
            // The components are read as one array, so a field shorter than 12 bytes gives a zero
            // vector and not a half-filled one. The other vector types work the same way.
            case MVT_QDVECTOR3:
            {
                QDVector3 vec;
                std::memcpy(vec.mV, readStored<std::array<F32, 3>>(field).data(), sizeof(vec.mV));
                addVector3(name, vec);
                break;
            }
            case MVT_QDVECTOR3D:
            {
                QDVector3d vec;
                std::memcpy(vec.mdV, readStored<std::array<F64, 3>>(field).data(), sizeof(vec.mdV));
                addVector3d(name, vec);
                break;
            }
            case MVT_QDVECTOR4:
            {
                QDVector4 vec;
                std::memcpy(vec.mV, readStored<std::array<F32, 4>>(field).data(), sizeof(vec.mV));
                addVector4(name, vec);
                break;
            }
            // Only three floats are stored for a rotation; unpackFromVector3 makes the full
            // quaternion from them.
            case MVT_QDQUATERNION:
            {
                QDVector3 packed;
                std::memcpy(packed.mV, readStored<std::array<F32, 3>>(field).data(), sizeof(packed.mV));
                QDQuaternion quat(0.f, 0.f, 0.f, 1.f);
                quat.unpackFromVector3(packed);
                addQuat(name, quat);
                break;
            }
            case MVT_QDUUID:
            {
                QDUUID uuid;
                // The array length of 16 has to match the size of mData, since the copy takes
                // sizeof(uuid.mData) bytes from it.
                std::memcpy(uuid.mData, readStored<std::array<U8, 16>>(field).data(), sizeof(uuid.mData));
                addUUID(name, uuid);
                break;
            }
            case MVT_BOOL:
                addBOOL(name, readStored<U8>(field));
                break;
            case MVT_IPADDR:
                addIPAddr(name, readStored<U32>(field));
                break;
            // The port is stored with its high byte first, unlike MVT_U16, so it is put together
            // by hand: bytes 0x1F and 0x90 give 0x1F90, which is 8080.
            case MVT_IPPORT:
            {
                const auto bytes = readStored<std::array<U8, 2>>(field);
                addIPPort(name, static_cast<U16>((bytes[0] << 8) | bytes[1]));
                break;
            }
            // Variable data carries no mark for text, so a final zero byte decides, together with
            // a getDataSize() of 1. The bytes 'H', 'i', 0 become the string "Hi"; without the zero
            // they stay binary. The size test comes first, as an empty field has no last byte to
            // look at.
            case MVT_VARIABLE:
                if (field.getDataSize() == 1 && field.getSize() > 0 &&
                    field.getData()[field.getSize() - 1] == 0)
                {
                    addString(name, reinterpret_cast<const char*>(field.getData()));
                }
                else
                {
                    addBinaryData(name, field.getData(), field.getSize());
                }
                break;
            // The packed values are passed on undecoded, at most 6 bytes for three U16 components;
            // a shorter field is copied at its own size. The quaternion case below allows 8 bytes
            // for four.
            case MVT_U16_VEC3:
                addBinaryData(name, field.getData(), std::min(field.getSize(), 6));
                break;
            case MVT_U16_QUAT:
                addBinaryData(name, field.getData(), std::min(field.getSize(), 8));
                break;
            case MVT_FIXED:
            case MVT_S16_ARRAY:
                addBinaryData(name, field.getData(), field.getSize());
                break;
            // A field of another type is left out of the tree with a warning, and the call returns
            // normally.
            default:
                QD_LOG_WARN() << "Unknown type in conversion of message to QDSD";
                break;
            }
        });
}
