// The expression calculator: any text is evaluated without harm, with a few
// variables set, and evaluating the same text twice gives the same answer.

#include "qdfuzz.h"

#include "qdcalc.h"

#include <cmath>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    qdfuzz::setUp();
    QDCalc* calc = QDCalc::getInstance();
    calc->setVar("X", 2.5f);
    calc->setVar("Y", -1.f);
    const std::string text = qdfuzz::text(data, size);
    float first = 0.f;
    const bool ok = calc->evalString(text, first);
    float second = 0.f;
    qdfuzz::check(calc->evalString(text, second) == ok, "evaluation is repeatable", text);
    if (ok)
    {
        qdfuzz::check(std::memcmp(&first, &second, sizeof(float)) == 0 || (std::isnan(first) && std::isnan(second)),
                      "evaluation gives the same answer", text);
    }
    return 0;
}
