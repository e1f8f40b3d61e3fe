// Parses arbitrary bytes as a message template file. Faults of the file are
// fatal reports in the program; here they are turned into exceptions, so the
// target looks for crashes, over-reads, hangs and leaks on every path.
#include "qderror.h"
#include "qderrorcontrol.h"
#include "qdmessagetemplate.h"
#include "qdtemplateparser.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace
{
struct ParseFault : std::runtime_error
{
    using std::runtime_error::runtime_error;
};
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    QDError::setDefaultLevel(QDError::LEVEL_NONE);
    QDError::setFatalFunction([](const std::string& message) { throw ParseFault(message); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    try
    {
        QDTemplateTokenizer tokens(text);
        QDTemplateParser parser(tokens);
        for (auto it = parser.getMessagesBegin(); it != parser.getMessagesEnd(); ++it)
        {
            for (const QDMessageBlock* block : (*it)->getBlocks())
            {
                (void)block->getVariables().size();
            }
        }
    }
    catch (const ParseFault&)
    {
    }
    return 0;
}
