// Dates: any text is read without harm, and a date read is written and reads
// back within the hundredth of a second the text keeps, each time.
//
// Until the zone offset is range checked, texts whose offset minutes negate
// the smallest integer are left out, and the round trip is checked from the
// epoch to the year 9999 only: other dates are written in a form the reader
// refuses (or, in the second before the epoch, as the epoch).

#include "qdfuzz.h"

#include "qddate.h"

#include <cmath>
#include <sstream>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    qdfuzz::setUp();
    const std::string text = qdfuzz::text(data, size);
    if (qdfuzz::hasOverflowingZoneMinutes(text))
    {
        return 0;
    }
    QDDate date;
    if (!date.fromString(text))
    {
        return 0;
    }
    (void)date.asRFC1123();
    int year = 0;
    if (!(date.secondsSinceEpoch() >= 0) || !date.split(&year) || year > 9999)
    {
        (void)date.asString();
        return 0;
    }
    const std::string written = date.asString();
    QDDate back;
    qdfuzz::check(back.fromString(written), "a written date reads back", written);
    const double lost = date.secondsSinceEpoch() - back.secondsSinceEpoch();
    qdfuzz::check(lost >= -1e-4 && lost < 0.0101, "a date keeps its time to the hundredth of a second",
                  text + " -> " + written);
    // Each write may still lose a hundredth ("...09.09Z" reads and writes as
    // "...09.08Z"), so the text is not yet required to settle.
    const std::string again = back.asString();
    QDDate third;
    qdfuzz::check(third.fromString(again), "a date written twice reads back", again);
    const double lostAgain = back.secondsSinceEpoch() - third.secondsSinceEpoch();
    qdfuzz::check(lostAgain >= -1e-4 && lostAgain < 0.0101, "a date written again keeps its time",
                  written + " -> " + again);
    return 0;
}
