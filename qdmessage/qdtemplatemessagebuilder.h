#ifndef QD_QDTEMPLATEMESSAGEBUILDER_H
#define QD_QDTEMPLATEMESSAGEBUILDER_H

#include "qdmessagebuilder.h"
#include "qdmessagetemplate.h"

#include <memory>

// Lays a message out as the packed body of a UDP packet, in the order of its
// template, and zero-codes it when the template asks for it.
class QDTemplateMessageBuilder : public QDMessageBuilder
{
public:
    // Room of the shared zero-coding buffer: twice the send buffer, the worst
    // case of an isolated zero in every byte.
    static constexpr U32 ENCODE_BUFFER_SIZE = 16384;
    // A message whose field data passes this is full.
    static constexpr S32 MAX_DATA_TOTAL = 1200;

    explicit QDTemplateMessageBuilder(const message_template_name_map_t& templates);
    ~QDTemplateMessageBuilder() override;

    void newMessage(const char* name) override;
    void nextBlock(const char* blockname) override;
    BOOL removeLastBlock() override;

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

    BOOL isMessageFull(const char* blockname) const override;
    void compressMessage(U8*& buf_ptr, U32& buffer_length) override;
    S32 getMessageSize() override { return mDataTotal; }

    BOOL isBuilt() const override { return mBuilt; }
    BOOL isClear() const override { return mClear; }
    U32 buildMessage(U8* buffer, U32 buffer_size, U8 offset_to_data) override;
    void clearMessage() override;
    void setBuilt(BOOL b) override { mBuilt = b; }
    const char* getMessageName() const override { return mMessageName; }

    void copyFromMessageData(const QDMsgData& data) override;
    void copyFromQDSD(const QDSD&) override {}

    // The message in hand, for tests and the QDSD conversion.
    const QDMsgData* getMessageData() const { return mMessageData.get(); }

private:
    void addData(const char* varname, const void* data, e_message_variable_type type, S32 size);
    void addVariableEntries(QDMsgBlkData& block_data, const QDMessageBlock& block) const;

    std::unique_ptr<QDMsgData> mMessageData;
    const QDMessageTemplate* mTemplate = nullptr;
    QDMsgBlkData* mCurrentBlock = nullptr;
    const char* mMessageName = nullptr;
    const char* mBlockName = nullptr;
    BOOL mBuilt = 0;
    BOOL mClear = 1;
    S32 mDataTotal = 0;
    const message_template_name_map_t& mTemplatesByName;
};

#endif
