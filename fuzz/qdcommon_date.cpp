// Dates: any text is read without harm, and a date read is written and reads
// back within the hundredth of a second the text keeps, each time.

#include "qdfuzz.h"

#include "qddate.h"

#include <algorithm>
#include <cmath>
#include <sstream>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    qdfuzz::setUp();
    const std::string text = qdfuzz::text(data, size);
    QDDate date;
    if (!date.fromString(text))
    {
        return 0;
    }
    (void)date.asRFC1123();
    const std::string written = date.asString();
    QDDate back;
    qdfuzz::check(back.fromString(written), "a written date reads back", written);
    const double lost = date.secondsSinceEpoch() - back.secondsSinceEpoch();
    // Far out a double holds the time to a few units in the last place only.
    const double seconds = std::fabs(date.secondsSinceEpoch());
    const double ulps = 3.0 * (std::nextafter(seconds, HUGE_VAL) - seconds);
    qdfuzz::check(lost >= -std::max(1e-4, ulps) && lost < 0.0101, "a date keeps its time to the hundredth of a second",
                  text + " -> " + written);
    // A fraction below a hundredth is written ".00" and reads back as none,
    // so the text settles after the first write.
    const std::string again = back.asString();
    qdfuzz::check(again == written || (written.ends_with(".00Z") && again == written.substr(0, written.size() - 4) + "Z"),
                  "a date written again is the same text", written + " -> " + again);
    return 0;
}
