#ifndef QD_QDSDMESSAGEBUILDER_H
#define QD_QDSDMESSAGEBUILDER_H

#include "qdmessagebuilder.h"
#include "qdsd.h"

// Builds the QDSD form of a message, which travels over HTTP: a map from
// block name to an array of instances, each a map from field name to value.
class QDSDMessageBuilder : public QDMessageBuilder
{
public:
    QDSDMessageBuilder();
    ~QDSDMessageBuilder() override;

    void newMessage(const char* name) override;
    void nextBlock(const char* blockname) override;
    BOOL removeLastBlock() override { return 0; }

    void addBinaryData(const char* varname, const void* data, S32 size) override;
    void addBOOL(const char* varname, BOOL b) override;
    void addS8(const char* varname, S8 s) override;
    void addU8(const char* varname, U8 u) override;
    void addS16(const char* varname, S16 i) override;
    void addU16(const char* varname, U16 i) override;
    void addF32(const char* varname, F32 f) override;
    void addS32(const char* varname, S32 s) override;
    void addU32(const char* varname, U32 u) override;
    void addU64(const char* varname, U64 lu) override;
    void addF64(const char* varname, F64 d) override;
    void addVector3(const char* varname, const QDVector3& vec) override;
    void addVector4(const char* varname, const QDVector4& vec) override;
    void addVector3d(const char* varname, const QDVector3d& vec) override;
    void addQuat(const char* varname, const QDQuaternion& quat) override;
    void addUUID(const char* varname, const QDUUID& uuid) override;
    void addIPAddr(const char* varname, U32 ip) override;
    void addIPPort(const char* varname, U16 port) override;
    void addString(const char* varname, const char* s) override;
    void addString(const char* varname, const std::string& s) override;

    BOOL isMessageFull(const char*) const override { return 0; }
    void compressMessage(U8*&, U32&) override {}
    S32 getMessageSize() override;

    BOOL isBuilt() const override { return mbSBuilt; }
    BOOL isClear() const override { return mbSClear; }
    U32 buildMessage(U8*, U32, U8) override { return 0; }
    void clearMessage() override;
    void setBuilt(BOOL b) override { mbSBuilt = b; }
    const char* getMessageName() const override { return mCurrentMessageName.c_str(); }

    void copyFromMessageData(const QDMsgData& data) override;
    void copyFromQDSD(const QDSD& msg) override;

    const QDSD& getMessage() const { return mCurrentMessage; }

private:
    // The field of the current instance; null before the first nextBlock.
    QDSD* field(const char* varname);

    QDSD mCurrentMessage;
    // The instance map that fields go to. Reset whenever the message is
    // replaced, so that it never points into a discarded value.
    QDSD* mCurrentBlock = nullptr;
    std::string mCurrentMessageName;
    BOOL mbSBuilt = 0;
    BOOL mbSClear = 1;
};

#endif
