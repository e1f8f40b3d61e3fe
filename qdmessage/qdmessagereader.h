/*
 * Abstract interface through which code pulls typed fields out of the message being handled,
 * without knowing how that message was encoded. A getter names a block, a variable and an
 * instance, and delivers the value through a reference or buffer owned by the caller, so its void
 * return reports no failure. QDMessageSystem keeps a pointer to the current implementation and
 * forwards its own get calls here.
 */
#ifndef QD_QDMESSAGEREADER_H
#define QD_QDMESSAGEREADER_H

#include "qdmessagetypes.h"

#include <string>

// Used by reference only, so callers of this header need no full definitions.
class QDMessageBuilder;
class QDQuaternion;
class QDUUID;
class QDVector3;
class QDVector3d;
class QDVector4;

// Reads the fields of the message being handled, whatever form it arrived
// in. Names are interned pointers; blocknum is the instance index.
class QDMessageReader
{
public:
    // Lets an implementation be destroyed through a pointer to this interface.
    virtual ~QDMessageReader() = default;

    // The default max_size names a constant declared further down, which is legal because default
    // arguments are compiled as if the class were complete.
    virtual void getBinaryData(const char* blockname, const char* varname, void* datap, S32 size,
                               S32 blocknum = 0, S32 max_size = S32_MAX_SIZE) = 0;
    virtual void getBOOL(const char* block, const char* var, BOOL& data, S32 blocknum = 0) = 0;
    virtual void getS8(const char* block, const char* var, S8& data, S32 blocknum = 0) = 0;
    virtual void getU8(const char* block, const char* var, U8& data, S32 blocknum = 0) = 0;
    virtual void getS16(const char* block, const char* var, S16& data, S32 blocknum = 0) = 0;
    virtual void getU16(const char* block, const char* var, U16& data, S32 blocknum = 0) = 0;
    virtual void getS32(const char* block, const char* var, S32& data, S32 blocknum = 0) = 0;
    virtual void getF32(const char* block, const char* var, F32& data, S32 blocknum = 0) = 0;
    virtual void getU32(const char* block, const char* var, U32& data, S32 blocknum = 0) = 0;
    virtual void getU64(const char* block, const char* var, U64& data, S32 blocknum = 0) = 0;
    virtual void getF64(const char* block, const char* var, F64& data, S32 blocknum = 0) = 0;
    virtual void getVector3(const char* block, const char* var, QDVector3& vec, S32 blocknum = 0) = 0;
    virtual void getVector4(const char* block, const char* var, QDVector4& vec, S32 blocknum = 0) = 0;
    virtual void getVector3d(const char* block, const char* var, QDVector3d& vec, S32 blocknum = 0) = 0;
    virtual void getQuat(const char* block, const char* var, QDQuaternion& q, S32 blocknum = 0) = 0;
    virtual void getUUID(const char* block, const char* var, QDUUID& uuid, S32 blocknum = 0) = 0;
    virtual void getIPAddr(const char* block, const char* var, U32& ip, S32 blocknum = 0) = 0;
    virtual void getIPPort(const char* block, const char* var, U16& port, S32 blocknum = 0) = 0;
    virtual void getString(const char* block, const char* var, S32 buffer_size, char* buffer,
                           S32 blocknum = 0) = 0;
    virtual void getString(const char* block, const char* var, std::string& outstr, S32 blocknum = 0) = 0;

    // QDMessageSystem::has() reads a count above 0 as present, so an absent block must not give a
    // positive number.
    virtual S32 getNumberOfBlocks(const char* blockname) = 0;
    // Size of the field in instance 0 of a Single block; -1 without the
    // block, -2 without the variable, -3 without a message.
    virtual S32 getSize(const char* blockname, const char* varname) = 0;
    // Takes the instance as well, for blocks that can occur more than once.
    virtual S32 getSize(const char* blockname, S32 blocknum, const char* varname) = 0;

    virtual void clearMessage() = 0;
    virtual const char* getMessageName() const = 0;
    virtual S32 getMessageSize() const = 0;
    // Const, so copying must leave the message readable here.
    virtual void copyToBuilder(QDMessageBuilder& builder) const = 0;

    static constexpr S32 S32_MAX_SIZE = 2147483647;
};

#endif
