// Structured values in the XML form: any document is read without harm, and
// what is read is written, plainly and pretty, and reads back the same.

#include "qdfuzz.h"

#include "qdsdserialize.h"

#include <sstream>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    qdfuzz::setUp();
    QDSD value;
    {
        std::istringstream in(qdfuzz::text(data, size));
        if (QDSDSerialize::fromXMLDocument(value, in, false) <= 0)
        {
            return 0;
        }
    }
    if (qdfuzz::hasNonXmlText(value))
    {
        return 0;
    }
    for (bool pretty : {false, true})
    {
        std::ostringstream out;
        if (pretty)
        {
            QDSDSerialize::toPrettyXML(value, out);
        }
        else
        {
            QDSDSerialize::toXML(value, out);
        }
        const std::string text = out.str();
        QDSD back;
        std::istringstream in(text);
        qdfuzz::check(QDSDSerialize::fromXMLDocument(back, in, false) > 0, "written XML reads back", text);
        qdfuzz::check(qdfuzz::sameValue(value, back, 0, qdfuzz::DATE_TEXT_PRECISION), "XML round trip keeps the value",
                      text + "\nread back as\n" + qdfuzz::describe(back));
    }
    return 0;
}
