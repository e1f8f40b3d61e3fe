// Finds links in arbitrary text as a text widget does: every link of the
// text in turn, trusted and untrusted, in UTF-8 and wide form; found ranges
// must lie inside the searched text.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "qdurlregistry.h"

namespace
{
void cut(QDUrlRegistry& registry, std::string text, bool trusted)
{
    QDUrlMatch match;
    while (registry.findUrl(text, match, QDUrlRegistryNullCallback, trusted))
    {
        if (match.getStart() > match.getEnd() || match.getEnd() >= text.size())
        {
            std::abort();
        }
        const std::size_t next = std::size_t(match.getEnd()) + 1;
        if (next >= text.size())
        {
            break;
        }
        text = text.substr(next);
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Chat lines are short; long inputs only slow the pattern engine down.
    if (size > 4096)
    {
        return 0;
    }
    QDUrlRegistry& registry = *QDUrlRegistry::getInstance();
    const std::string text(reinterpret_cast<const char*>(data), size);
    cut(registry, text, false);
    cut(registry, text, true);
    registry.isUrl(text);
    const QDWString wide = utf8str_to_wstring(text);
    QDUrlMatch match;
    if (registry.findUrl(wide, match, QDUrlRegistryNullCallback) &&
        (match.getStart() > match.getEnd() || match.getEnd() >= wide.size()))
    {
        std::abort();
    }
    return 0;
}
