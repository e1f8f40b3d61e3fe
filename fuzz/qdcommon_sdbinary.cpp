// Structured values in the binary form: any bytes are read without harm and
// within the depth bound, and what is read is written and reads back exactly,
// as the same bytes.

#include "qdfuzz.h"

#include "qdsdserialize.h"

#include <sstream>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    qdfuzz::setUp();
    QDSD value;
    {
        std::istringstream in(qdfuzz::text(data, size));
        if (QDSDSerialize::fromBinary(value, in, static_cast<int64_t>(size)) <= 0)
        {
            return 0;
        }
    }
    std::ostringstream out;
    QDSDSerialize::toBinary(value, out);
    const std::string bytes = out.str();
    QDSD back;
    std::istringstream in(bytes);
    qdfuzz::check(QDSDSerialize::fromBinary(back, in, static_cast<int64_t>(bytes.size())) > 0,
                  "written binary reads back", qdfuzz::describe(value));
    qdfuzz::check(qdfuzz::sameValue(value, back), "binary round trip keeps the value",
                  qdfuzz::describe(value) + "\nread back as\n" + qdfuzz::describe(back));
    std::ostringstream again;
    QDSDSerialize::toBinary(back, again);
    qdfuzz::check(again.str() == bytes, "binary written again is the same bytes", qdfuzz::describe(value));
    return 0;
}
