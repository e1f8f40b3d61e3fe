#ifndef QD_QDMESSAGEBUILDER_H
#define QD_QDMESSAGEBUILDER_H

#include "qdmessagetypes.h"

#include <functional>
#include <string>

class QDMsgData;
class QDMsgVarData;
class QDQuaternion;
class QDSD;
class QDUUID;
class QDVector3;
class QDVector3d;
class QDVector4;

// Builds the one outgoing message the message system is working on, in the
// form it will travel in. Names are interned pointers.
class QDMessageBuilder
{
public:
    virtual ~QDMessageBuilder() = default;

    virtual void newMessage(const char* name) = 0;
    virtual void nextBlock(const char* blockname) = 0;
    virtual BOOL removeLastBlock() = 0;

    virtual void addBinaryData(const char* varname, const void* data, S32 size) = 0;
    virtual void addBOOL(const char* varname, BOOL b) = 0;
    virtual void addS8(const char* varname, S8 s) = 0;
    virtual void addU8(const char* varname, U8 u) = 0;
    virtual void addS16(const char* varname, S16 i) = 0;
    virtual void addU16(const char* varname, U16 i) = 0;
    virtual void addF32(const char* varname, F32 f) = 0;
    virtual void addS32(const char* varname, S32 s) = 0;
    virtual void addU32(const char* varname, U32 u) = 0;
    virtual void addU64(const char* varname, U64 lu) = 0;
    virtual void addF64(const char* varname, F64 d) = 0;
    virtual void addVector3(const char* varname, const QDVector3& vec) = 0;
    virtual void addVector4(const char* varname, const QDVector4& vec) = 0;
    virtual void addVector3d(const char* varname, const QDVector3d& vec) = 0;
    virtual void addQuat(const char* varname, const QDQuaternion& quat) = 0;
    virtual void addUUID(const char* varname, const QDUUID& uuid) = 0;
    virtual void addIPAddr(const char* varname, U32 ip) = 0;
    virtual void addIPPort(const char* varname, U16 port) = 0;
    virtual void addString(const char* varname, const char* s) = 0;
    virtual void addString(const char* varname, const std::string& s) = 0;

    // Whether the block can take no further instance (or the message no
    // further data); callers then send and start a new message.
    virtual BOOL isMessageFull(const char* blockname) const = 0;
    virtual void compressMessage(U8*& buf_ptr, U32& buffer_length) = 0;
    virtual S32 getMessageSize() = 0;

    virtual BOOL isBuilt() const = 0;
    virtual BOOL isClear() const = 0;
    // Writes the packet from byte 5 on and returns its length.
    virtual U32 buildMessage(U8* buffer, U32 buffer_size, U8 offset_to_data) = 0;
    virtual void clearMessage() = 0;
    virtual void setBuilt(BOOL b) = 0;
    virtual const char* getMessageName() const = 0;

    virtual void copyFromMessageData(const QDMsgData& data) = 0;
    virtual void copyFromQDSD(const QDSD& data) = 0;

protected:
    // Starts the blocks of a stored message in order, a run of blocks under
    // the name of its first one (which counts them), and hands each block's
    // variables to add_variable.
    void copyBlocks(const QDMsgData& data, const std::function<void(const QDMsgVarData&)>& add_variable);
};

#endif
