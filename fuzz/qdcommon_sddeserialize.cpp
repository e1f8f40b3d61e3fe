// Reading a value whose form is told by a header line (or a bare XML
// document): any input is read without harm, and what is read is written in
// each form with its header and reads back the same.

#include "qdfuzz.h"

#include "qdsdserialize.h"

#include <sstream>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    qdfuzz::setUp();
    QDSD value;
    {
        std::istringstream in(qdfuzz::text(data, size));
        if (!QDSDSerialize::deserialize(value, in, static_cast<int64_t>(size)))
        {
            return 0;
        }
    }
    for (auto form : {QDSDSerialize::FORM_BINARY, QDSDSerialize::FORM_XML, QDSDSerialize::FORM_NOTATION})
    {
        const bool notation = form == QDSDSerialize::FORM_NOTATION;
        if ((form != QDSDSerialize::FORM_BINARY && qdfuzz::hasDateWithoutText(value)) ||
            (form == QDSDSerialize::FORM_XML && qdfuzz::hasNonXmlText(value)))
        {
            continue;
        }
        std::ostringstream out;
        QDSDSerialize::serialize(value, out, form);
        const std::string text = out.str();
        QDSD back;
        std::istringstream in(text);
        qdfuzz::check(QDSDSerialize::deserialize(back, in, static_cast<int64_t>(text.size())),
                      "serialised value reads back", text);
        // Only the notation form rounds reals.
        qdfuzz::check(qdfuzz::sameValue(value, back, notation ? 1e-5 : 0,
                                        form == QDSDSerialize::FORM_BINARY ? 0 : qdfuzz::DATE_TEXT_PRECISION), "serialised round trip keeps the value",
                      text + "\nread back as\n" + qdfuzz::describe(back));
    }
    return 0;
}
