// UUIDs: any text is read without harm; validation agrees with reading; a
// UUID read is written in its canonical form, which reads back the same; the
// stream reader takes what the writer writes.

#include "qdfuzz.h"

#include "qduuid.h"

#include <sstream>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    qdfuzz::setUp();
    const std::string text = qdfuzz::text(data, size);
    QDUUID id;
    const bool read = id.set(text, 0);
    if (QDUUID::validate(text))
    {
        qdfuzz::check(read, "a valid UUID text is read", text);
    }
    QDUUID parsed;
    if (QDUUID::parseUUID(text, &parsed))
    {
        // Parsing trims white space first.
        QDUUID trimmed;
        qdfuzz::check(trimmed.set(parsed.asString(), 0) && trimmed == parsed, "a parsed UUID reads back", text);
    }
    {
        std::istringstream in(text);
        QDUUID streamed;
        in >> streamed;
    }
    if (!read)
    {
        return 0;
    }
    const std::string written = id.asString();
    qdfuzz::check(written.size() == 36 && QDUUID::validate(written), "a written UUID is valid", written);
    QDUUID back;
    qdfuzz::check(back.set(written, 0) && back == id, "a written UUID reads back the same", written);
    std::istringstream in(written);
    QDUUID streamed;
    in >> streamed;
    qdfuzz::check(streamed == id, "the stream reader takes the written UUID", written);
    return 0;
}
