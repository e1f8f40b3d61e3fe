// Reads arbitrary bytes as a received packet against a small template: the
// number, bans, every block and field, the typed getters of a handler and the
// copies to both builders. Nothing here may stop the program: any fatal
// report reached from packet bytes is a fault.
#include "qderror.h"
#include "qderrorcontrol.h"
#include "qdhost.h"
#include "qdmessagesystem.h"
#include "qdquaternion.h"
#include "qdsdmessagebuilder.h"
#include "qdtemplatemessagebuilder.h"
#include "qdtemplatemessagereader.h"
#include "qduuid.h"
#include "qdvector3.h"
#include "qdvector3d.h"
#include "qdvector4.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace
{
// The template reader is driven directly here, with no socket or circuit in between. One message
// system is built from this text and kept for all inputs, with readEverything registered as the
// handler of each message in it. An input is expanded if it is marked as zero-coded, then
// validated, and only a packet that passes is read, which runs the handler. The reader is cleared
// at the end of that path whether or not the packet passed.
const char* const kTemplates = R"(version 2.0
{ Ping High 1 NotTrusted Unencoded { PingID Single { PingID U8 } { OldestUnacked U32 } } }
{ Objects Medium 2 Trusted Zerocoded
  { AgentData Single { AgentID QDUUID } { Flags BOOL } }
  { ObjectData Variable { LocalID U32 } { Name Variable 1 } { Data Variable 2 } { Blob Variable 4 } }
  { Pair Multiple 3 { Value S16 } { Where QDVector3 } }
}
{ Numbers Low 3 NotTrusted Zerocoded
  { Values Single { A U64 } { B F64 } { C QDVector3d } { D QDVector4 } { E QDQuaternion } { F IPADDR }
    { G IPPORT } { H Fixed 5 } { I S8 } { J F32 } { K S64 } }
  { Extra Variable { Text Variable 1 } }
}
{ Black Fixed 0xFFFFFFFA NotTrusted Unencoded UDPBlackListed { B Single { V U8 } } }
)";

// Walks the template of the message just decoded instead of fixed names, so a field added to
// kTemplates is visited without a change here, unless its type needs a new case in the switch.
void readEverything(QDMessageSystem* system, void**)
{
    // messageSystem() made the template reader the current one, so both references name the same
    // object: one is used for the getters, the other for getTemplate().
    QDMessageReader* reader = system->getCurrentReader();
    QDTemplateMessageReader& binary = system->getTemplateReader();
    const QDMessageTemplate* msg = binary.getTemplate();
    if (!msg)
    {
        return;
    }
    for (const QDMessageBlock* block : msg->getBlocks())
    {
        const S32 count = reader->getNumberOfBlocks(block->getName());
        // The bound is inclusive on purpose. With a count of 2, passes 0 and 1 read real instances
        // and pass 2 asks for a missing one; with a count of 0 only the missing one is tried.
        for (S32 i = 0; i <= count; ++i)
        {
            for (const QDMessageVariable* variable : block->getVariables())
            {
                const char* b = block->getName();
                const char* v = variable->getName();
                if (i == count)
                {
                    // One past the last instance: a missing block.
                    U8 byte = 0;
                    reader->getBinaryData(b, v, &byte, 0, i, 1);
                    // The typed getters below are skipped for the missing instance, so only the
                    // one-byte request above touches it.
                    continue;
                }
                reader->getSize(b, i, v);
                switch (variable->getType())
                {
                case MVT_VARIABLE:
                {
                    std::string text;
                    reader->getString(b, v, text, i);
                    // Three bytes are fewer than many values hold, so the getter has to respect
                    // the size it is given; a ten-byte Name cannot fit.
                    char small[3];
                    reader->getString(b, v, sizeof(small), small, i);
                    // A negative size would turn into a huge count in the cast, so it is raised to
                    // 0 first. The extra byte keeps the vector from being empty: sizes -1 and 0
                    // both give one byte, size 5 gives six.
                    std::vector<U8> bytes(static_cast<std::size_t>(std::max(reader->getSize(b, i, v), 0)) + 1);
                    reader->getBinaryData(b, v, bytes.data(), 0, i, static_cast<S32>(bytes.size()));
                    U8 four[4];
                    // The packet chooses the length of a variable field, so the four bytes
                    // expected here agree with it only when the value happens to be four bytes
                    // long.
                    reader->getBinaryData(b, v, four, 4, i);
                    break;
                }
                case MVT_U8:
                {
                    U8 value;
                    reader->getU8(b, v, value, i);
                    break;
                }
                case MVT_U32:
                {
                    U32 value;
                    reader->getU32(b, v, value, i);
                    break;
                }
                case MVT_U64:
                {
                    U64 value;
                    reader->getU64(b, v, value, i);
                    break;
                }
                case MVT_S8:
                {
                    S8 value;
                    reader->getS8(b, v, value, i);
                    break;
                }
                case MVT_S16:
                {
                    S16 value;
                    reader->getS16(b, v, value, i);
                    break;
                }
                case MVT_F32:
                {
                    F32 value;
                    reader->getF32(b, v, value, i);
                    break;
                }
                case MVT_F64:
                {
                    F64 value;
                    reader->getF64(b, v, value, i);
                    break;
                }
                case MVT_QDVECTOR3:
                {
                    QDVector3 value;
                    reader->getVector3(b, v, value, i);
                    break;
                }
                case MVT_QDVECTOR3D:
                {
                    QDVector3d value;
                    reader->getVector3d(b, v, value, i);
                    break;
                }
                case MVT_QDVECTOR4:
                {
                    QDVector4 value;
                    reader->getVector4(b, v, value, i);
                    break;
                }
                case MVT_QDQUATERNION:
                {
                    QDQuaternion value;
                    reader->getQuat(b, v, value, i);
                    break;
                }
                case MVT_QDUUID:
                {
                    QDUUID value;
                    reader->getUUID(b, v, value, i);
                    break;
                }
                case MVT_BOOL:
                {
                    BOOL value;
                    reader->getBOOL(b, v, value, i);
                    break;
                }
                case MVT_IPADDR:
                {
                    U32 value;
                    reader->getIPAddr(b, v, value, i);
                    break;
                }
                case MVT_IPPORT:
                {
                    U16 value;
                    reader->getIPPort(b, v, value, i);
                    break;
                }
                default:
                {
                    // Fields whose type has no case end here, such as H and K in Numbers. Their
                    // length comes from the template and not from the packet, so H gets a buffer
                    // of exactly 5 bytes.
                    std::vector<U8> bytes(static_cast<std::size_t>(variable->getSize()));
                    reader->getBinaryData(b, v, bytes.data(), variable->getSize(), i);
                    break;
                }
                }
            }
        }
    }
    // newMessage names the message to be filled, so it has to come before the copy into each
    // builder.
    system->getQDSDBuilder().newMessage(msg->getName());
    reader->copyToBuilder(system->getQDSDBuilder());
    system->getTemplateBuilder().newMessage(msg->getName());
    reader->copyToBuilder(system->getTemplateBuilder());
    U8 buffer[8192];
    // Only the template builder's copy is turned back into bytes; the array's size is passed along
    // as the limit.
    system->getTemplateBuilder().buildMessage(buffer, sizeof(buffer), 0);
}

QDMessageSystem* messageSystem()
{
    // The lambda runs on the first call alone, and later calls return the same pointer. The system
    // is never deleted.
    static QDMessageSystem* sSystem = []()
    {
        auto* system = new QDMessageSystem(0);
        system->loadTemplateText(kTemplates);
        for (const auto& [name, msg] : system->getTemplatesByName())
        {
            system->setHandlerFuncFast(name, readEverything);
        }
        // readEverything fetches the current reader, so this has to be set before the first packet
        // is read.
        system->setCurrentReader(&system->getTemplateReader());
        gMessageSystem = system;
        return system;
    }();
    return sSystem;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Logging is turned down before the system is built, so that loading the templates is covered
    // as well.
    QDError::setDefaultLevel(QDError::LEVEL_NONE);
    messageSystem();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QDMessageSystem* system = messageSystem();
    if (size > 8192)
    {
        return 0;
    }
    // The circuit, not the packet, says whether the sender is trusted; the
    // last input byte stands in for it here.
    const bool trusted = size > 0 && (data[size - 1] & 1);
    // A copy is needed because the expanded form may take the place of the input, which is const.
    std::vector<U8> packet(data, data + size);
    // The top bit of the first byte marks zero-coding: 0x80 goes through the expansion, 0x40 is
    // used as it stands.
    if (size > 0 && (data[0] & 0x80))
    {
        std::vector<U8> expanded(8192);
        const S32 expanded_size =
            qdZeroCodeExpand(data, static_cast<S32>(size), expanded.data(), static_cast<S32>(expanded.size()));
        // A negative result means the expansion failed; used as an offset below, it would point
        // before the start of the buffer.
        if (expanded_size < 0)
        {
            return 0;
        }
        packet.assign(expanded.begin(), expanded.begin() + expanded_size);
    }
    const QDHost sender(0x0100007F, 13000);
    QDTemplateMessageReader& reader = system->getTemplateReader();
    // readMessage is given no length, so it relies on this check having measured the packet first.
    if (reader.validateMessage(packet.data(), static_cast<S32>(packet.size()), sender, trusted))
    {
        reader.readMessage(packet.data(), sender);
    }
    // Also runs after a rejected packet, so nothing that validation stored reaches the next input.
    reader.clearMessage();
    return 0;
}
