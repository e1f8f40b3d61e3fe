#ifndef QD_QDTEMPLATEMESSAGEREADER_H
#define QD_QDTEMPLATEMESSAGEREADER_H

#include "qdhttpnode.h"
#include "qdmessagereader.h"
#include "qdmessagetemplate.h"

#include <memory>

class QDHost;
class QDSD;

// Decodes the packed body of a received UDP packet (its zero-coding already
// undone) by its template and lets the handler read it field by field. The
// bytes come from the network: nothing is read outside the packet, and a
// malformed packet is refused or read as zeros, never fatal.
class QDTemplateMessageReader : public QDMessageReader
{
public:
    explicit QDTemplateMessageReader(const message_template_number_map_t& templates);
    ~QDTemplateMessageReader() override;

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
    const char* getMessageName() const override;
    S32 getMessageSize() const override { return mReceiveSize; }
    void copyToBuilder(QDMessageBuilder& builder) const override;

    // Whether the packet names a known template that may come from this
    // sender; trusted tells whether it came over a trusted circuit.
    BOOL validateMessage(const U8* buffer, S32 buffer_size, const QDHost& sender, bool trusted = false);
    // Decodes the packet validated last and calls its handler.
    BOOL readMessage(const U8* buffer, const QDHost& sender);
    BOOL isTrusted() const;

    const QDMessageTemplate* getTemplate() const { return mTemplate; }
    const QDMsgData* getMessageData() const { return mMessageData.get(); }

private:
    BOOL decodeTemplate(const U8* buffer, S32 buffer_size, QDMessageTemplate** msg_template);
    void logRanOffEndOfPacket(const QDHost& sender, S64 where, S64 wanted);
    void getData(const char* blockname, const char* varname, void* datap, S32 size = 0, S32 blocknum = 0,
                 S32 max_size = S32_MAX_SIZE);

    S32 mReceiveSize = 0;
    QDMessageTemplate* mTemplate = nullptr;
    std::unique_ptr<QDMsgData> mMessageData;
    const message_template_number_map_t& mTemplatesByNumber;
};

// Undoes the zero-coding of a received packet: the 6 header bytes are copied,
// then every 0 byte followed by a count k becomes k zero bytes. Returns the
// expanded size, or -1 when the output would pass out_capacity or the packet
// ends inside a run (the caller drops it). The flag bit is left as it was.
S32 qdZeroCodeExpand(const U8* data, S32 size, U8* out, S32 out_capacity);

// Feeds a template packet that arrived over HTTP ("binary-template-data")
// through the template reader.
class QDTemplateMessageDispatcher
{
public:
    explicit QDTemplateMessageDispatcher(QDTemplateMessageReader& reader) : mTemplateMessageReader(reader) {}

    void dispatch(const std::string& msg_name, const QDSD& message, QDHTTPNode::ResponsePtr responsep);

private:
    QDTemplateMessageReader& mTemplateMessageReader;
};

#endif
