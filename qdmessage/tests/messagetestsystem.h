#ifndef QD_MESSAGETESTSYSTEM_H
#define QD_MESSAGETESTSYSTEM_H

#include "qdhost.h"
#include "qdmessagesystem.h"
#include "qdmessagetemplate.h"
#include "qdtemplatemessagebuilder.h"
#include "qdtemplatemessagereader.h"

#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

namespace qdtest
{

// A message system made current for one test, with templates declared by the
// test, that receives packets written by hand and hands back built bodies.
class MessageTestSystem
{
public:
    struct Variable
    {
        const char* name;
        e_message_variable_type type;
        S32 size;
    };
    struct Block
    {
        const char* name;
        e_message_block_type type;
        std::vector<Variable> variables;
        S32 count = 1;
    };

    MessageTestSystem() : mSystem(0)
    {
        mPrevious = gMessageSystem;
        gMessageSystem = &mSystem;
    }
    ~MessageTestSystem() { gMessageSystem = mPrevious; }

    MessageTestSystem(const MessageTestSystem&) = delete;
    MessageTestSystem& operator=(const MessageTestSystem&) = delete;

    QDMessageSystem& system() { return mSystem; }

    // name must be a prehashed (interned) name; number the full number, as
    // 0xFFFF0000 | n for a low-frequency message.
    void addTemplate(const char* name, U32 number, e_message_frequency frequency,
                     std::initializer_list<Block> blocks)
    {
        auto* message = new QDMessageTemplate(name, number, frequency);
        for (const Block& b : blocks)
        {
            auto* block = new QDMessageBlock(b.name, b.type, b.count);
            for (const Variable& v : b.variables)
            {
                block->addVariable(v.name, v.type, v.size);
            }
            message->addBlock(block);
        }
        mSystem.addTemplate(message);
        mSystem.setHandlerFuncFast(name, null_message_callback);
    }

    // Reads a whole packet (header included) and makes it the message being
    // read; false when the reader refuses it.
    bool receive(const std::vector<std::uint8_t>& packet)
    {
        QDTemplateMessageReader& reader = mSystem.getTemplateReader();
        const QDHost sender(0x0100007f, 13000);
        if (!reader.validateMessage(packet.data(), S32(packet.size()), sender) ||
            !reader.readMessage(packet.data(), sender))
        {
            return false;
        }
        mSystem.setCurrentReader(&reader);
        return true;
    }

    // The body of the message built last: the packet without its 6-byte
    // header and the message number.
    std::vector<std::uint8_t> builtBody(U32 number_bytes)
    {
        std::vector<std::uint8_t> buffer(QDTemplateMessageBuilder::ENCODE_BUFFER_SIZE);
        const U32 size = mSystem.getTemplateBuilder().buildMessage(buffer.data(), U32(buffer.size()), 0);
        const std::size_t skip = 6 + number_bytes;
        if (size < skip)
        {
            return {};
        }
        return std::vector<std::uint8_t>(buffer.begin() + std::ptrdiff_t(skip), buffer.begin() + size);
    }

private:
    QDMessageSystem mSystem;
    QDMessageSystem* mPrevious = nullptr;
};

} // namespace qdtest

#endif
