#ifndef QD_QDSDMESSAGEREADER_H
#define QD_QDSDMESSAGEREADER_H

#include "qdmessagereader.h"
#include "qdsd.h"

// Reads the fields of a message that arrived in its QDSD form. A missing
// block or field is not an error: it reads as zero, empty or null.
class QDSDMessageReader : public QDMessageReader
{
public:
    QDSDMessageReader();
    ~QDSDMessageReader() override;

    void getBinaryData(const char* blockname, const char* varname, void* datap, S32 size, S32 blocknum = 0,
                       S32 max_size = S32_MAX_SIZE) override;
    void getBOOL(const char* block, const char* var, BOOL& data, S32 blocknum = 0) override;
    void getS8(const char* block, const char* var, S8& data, S32 blocknum = 0) override;
    void getU8(const char* block, const char* var, U8& data, S32 blocknum = 0) override;
    void getS16(const char* block, const char* var, S16& data, S32 blocknum = 0) override;
    void getU16(const char* block, const char* var, U16& data, S32 blocknum = 0) override;
    void getS32(const char* block, const char* var, S32& data, S32 blocknum = 0) override;
    void getF32(const char* block, const char* var, F32& data, S32 blocknum = 0) override;
    void getU32(const char* block, const char* var, U32& data, S32 blocknum = 0) override;
    void getU64(const char* block, const char* var, U64& data, S32 blocknum = 0) override;
    void getF64(const char* block, const char* var, F64& data, S32 blocknum = 0) override;
    void getVector3(const char* block, const char* var, QDVector3& vec, S32 blocknum = 0) override;
    void getVector4(const char* block, const char* var, QDVector4& vec, S32 blocknum = 0) override;
    void getVector3d(const char* block, const char* var, QDVector3d& vec, S32 blocknum = 0) override;
    void getQuat(const char* block, const char* var, QDQuaternion& q, S32 blocknum = 0) override;
    void getUUID(const char* block, const char* var, QDUUID& uuid, S32 blocknum = 0) override;
    void getIPAddr(const char* block, const char* var, U32& ip, S32 blocknum = 0) override;
    void getIPPort(const char* block, const char* var, U16& port, S32 blocknum = 0) override;
    void getString(const char* block, const char* var, S32 buffer_size, char* buffer, S32 blocknum = 0) override;
    void getString(const char* block, const char* var, std::string& outstr, S32 blocknum = 0) override;

    S32 getNumberOfBlocks(const char* blockname) override;
    S32 getSize(const char* blockname, const char* varname) override;
    S32 getSize(const char* blockname, S32 blocknum, const char* varname) override;

    void clearMessage() override;
    const char* getMessageName() const override { return mMessageName; }
    S32 getMessageSize() const override { return 0; }
    void copyToBuilder(QDMessageBuilder& builder) const override;

    // The name must be interned; the value is copied.
    void setMessage(const char* name, const QDSD& msg);
    const QDSD& getMessage() const { return mMessage; }

private:
    const char* mMessageName = nullptr;
    QDSD mMessage;
};

// The value of a field, read without changing the message; undefined when
// the block, the instance or the field is missing.
QDSD getQDSD(const QDSD& input, const char* block, const char* var, S32 blocknum = 0);
// The size in bytes a value stands for.
S32 getElementSize(const QDSD& node);

#endif
