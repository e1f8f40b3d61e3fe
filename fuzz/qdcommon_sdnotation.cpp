// Structured values in the notation form: any text is read without harm, and
// what is read is written again, plainly and pretty, and reads back the same.
// The form keeps six significant digits of reals, so reals compare within that
// precision, and the text written from the value read back is the same text.

#include "qdfuzz.h"

#include "qdsdserialize.h"

#include <sstream>

namespace
{
std::string write(const QDSD& value, QDSDFormatter::e_formatter_options_type options)
{
    std::ostringstream out;
    QDSDNotationFormatter formatter(false, std::string(), options);
    formatter.format(value, out, options);
    return out.str();
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    qdfuzz::setUp();
    QDSD value;
    {
        std::istringstream in(qdfuzz::text(data, size));
        if (QDSDSerialize::fromNotation(value, in, static_cast<int64_t>(size)) <= 0)
        {
            return 0;
        }
    }
    for (auto options : {QDSDFormatter::FORMAT_PLAIN, QDSDFormatter::FORMAT_PRETTY | QDSDFormatter::FORMAT_HEX_BINARY})
    {
        const std::string text = write(value, options);
        QDSD back;
        std::istringstream in(text);
        qdfuzz::check(QDSDSerialize::fromNotation(back, in, static_cast<int64_t>(text.size())) > 0,
                      "written notation reads back", text);
        qdfuzz::check(qdfuzz::sameValue(value, back, 1e-5, qdfuzz::DATE_TEXT_PRECISION), "notation round trip keeps the value",
                      text + "\nread back as\n" + qdfuzz::describe(back));
        qdfuzz::check(write(back, options) == text, "notation written again is the same text", text);
    }
    return 0;
}
