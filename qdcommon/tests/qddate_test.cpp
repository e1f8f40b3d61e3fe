/*
 * Checks the conversions between seconds since the epoch, held as a double, and ISO text, calendar
 * fields and HTTP dates. The reading and writing sides are tested apart and then against each
 * other, since text written from a date must read back to the same text. Failed reads must leave
 * the date as it was, while the constructor taking text falls back to zero and logs a warning. The
 * tests therefore start from marker values that a wrong write would destroy.
 */
#include "qddate.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>

#include "qdlogcapture.h"
#include "qdstring.h"

TEST(QDDate, WritesIsoText)
{
    // Fractions are cut to hundredths, not rounded, so 0.999 gives .99. They are left out only for
    // whole seconds, so 0.000001 still prints .00. Negative times count up from the second below:
    // -0.125 is -1 + 0.875 and prints as 59.87.
    const struct
    {
        double seconds;
        const char* text;
    } cases[] = {
        {0.0, "1970-01-01T00:00:00Z"},
        {1.5, "1970-01-01T00:00:01.50Z"},
        {0.999, "1970-01-01T00:00:00.99Z"},
        {0.000001, "1970-01-01T00:00:00.00Z"},
        {86400.0 * 365, "1971-01-01T00:00:00Z"},
        {1709294400.25, "2024-03-01T12:00:00.25Z"},
        {-86400.0, "1969-12-31T00:00:00Z"},
        {-0.125, "1969-12-31T23:59:59.87Z"},
        {1107922000.0 - 90.91, "2005-02-09T04:05:09.09Z"},
        // Conversions that cannot be made print as the epoch.
        {1e300, "1970-01-01T00:00:00Z"},
        {std::numeric_limits<double>::quiet_NaN(), "1970-01-01T00:00:00Z"},
        {-std::numeric_limits<double>::infinity(), "1970-01-01T00:00:00Z"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        QDDate date;
        date.secondsSinceEpoch(c.seconds);
        EXPECT_EQ(date.asString(), c.text);
        std::ostringstream stream;
        stream << date;
        EXPECT_EQ(stream.str(), c.text);
        // The fields are padded with zeros, and that fill character must not stay behind in the
        // caller's stream.
        EXPECT_EQ(stream.fill(), ' ');
    }
}

TEST(QDDate, ReadsIsoText)
{
    // The zone offset is subtracted to reach UTC: 12:00 at +05:30 is 06:30Z. The sign also covers
    // the minutes when the hour is zero, so -00:30 gives +1800 seconds. Text after the Z is
    // ignored.
    const struct
    {
        const char* text;
        double seconds;
    } cases[] = {
        {"1970-01-01T00:00:00Z", 0.0},
        {"1970-01-01T00:00:00.5Z", 0.5},
        {"1970-01-01T01:00:00+01", 0.0},
        {"1970-01-01T00:00:00-00:30", 1800.0},
        {"2024-03-01T12:00:00+05:30", 1709274600.0},
        {"2024-03-01T06:30:00Z", 1709274600.0},
        {"1970-01-01T00:00:00Zjunk", 0.0},
        {"1971-01-01T00:00:00Z", 31536000.0},
        {"1970-01-10T00:00:00+99", 9 * 86400.0 - 99 * 3600.0},
        {"1970-01-01T00:00:00-05:59", 5 * 3600.0 + 59 * 60.0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        QDDate date;
        // A start value other than 0 shows that the cases expecting 0.0 really store their result.
        date.secondsSinceEpoch(-1.0);
        EXPECT_TRUE(date.fromString(c.text));
        EXPECT_DOUBLE_EQ(date.secondsSinceEpoch(), c.seconds);
        EXPECT_DOUBLE_EQ(QDDate(std::string(c.text)).secondsSinceEpoch(), c.seconds);
    }
}

TEST(QDDate, RejectsMalformedText)
{
    // A date can be well formed and still be refused once its offset is applied: midnight on the
    // first day at +05:00 is 18000 seconds before the epoch.
    const char* bad[] = {
        "",
        "1970-01-01 00:00:00Z",
        "2024-03-01T12:00:00",
        "2024-03-01T12:00:00 Z",
        "2024/03/01T12:00:00Z",
        "2024-03-01T12:00Z",
        "2024-13-01T12:00:00Z",
        "1969-12-31T23:59:59Z",
        "2024-03-01T12:00:xxZ",
        "999999999-01-01T00:00:00Z",
        // Zone offsets and fractions that do not read or are out of range.
        "2000-1-1T0:0:0-0:-9999999999",
        "2000-01-01T00:00:00-99999999999",
        "2000-01-01T00:00:00+100",
        "2000-01-01T00:00:00+05:60",
        "2000-01-01T00:00:00+05:-30",
        "2000-01-01T00:00:00+05:xx",
        "2000-01-01T00:00:00+x",
        "2000-01-01T00:00:00.5e9Z",
        "2000-01-01T00:00:00.1e400Z",
        "2000-01-01T00:00:00.Z",
        "200000-12-31T23:00:00-02",
        "200000-01-100000000T00:00:00Z",
        // Dates before the epoch are not read, whichever way they are reached.
        "1970-01-01T00:00:00+05:00",
        "1970-01-01T00:00:00.50+01",
    };
    for (const char* text : bad)
    {
        SCOPED_TRACE(text);
        QDDate date;
        // The marker must survive each failed read unchanged.
        date.secondsSinceEpoch(42.0);
        EXPECT_FALSE(date.fromString(text));
        EXPECT_EQ(date.secondsSinceEpoch(), 42.0);
    }

    qdtest::LogCapture log;
    EXPECT_EQ(QDDate(std::string("1970-01-01 00:00:00Z")).secondsSinceEpoch(), 0.0);
    EXPECT_TRUE(
        log.contains(QDError::LEVEL_WARN, "date 1970-01-01 00:00:00Z failed to parse; ZEROING IT OUT"));
}

TEST(QDDate, TextSurvivesRepeatedWritesAndReads)
{
    // Hundredths are not exact in a double; each read and write must give
    // the same text again, near the epoch, at ordinary years and far out.
    for (const char* stem : {"1970-01-01T00:00:00", "2005-02-09T04:05:09", "2024-06-15T12:34:56", "24002-05-06T07:08:09",
                             "191969-12-31T18:50:00",
                             "9999-06-15T12:34:56", "100000-06-15T12:34:56", "199999-06-15T12:34:56"})
    {
        for (int hundredths = 0; hundredths < 100; ++hundredths)
        {
            char text[64];
            // A whole second is written without a fraction, so hundredths of 0 needs the shorter
            // format. printf-style functions ignore the extra argument.
            std::snprintf(text, sizeof(text), hundredths ? "%s.%02dZ" : "%sZ", stem, hundredths);
            SCOPED_TRACE(text);
            QDDate date;
            ASSERT_TRUE(date.fromString(text));
            // Several rounds, because a tiny loss on each pass could go unnoticed in the first.
            for (int round = 0; round < 3; ++round)
            {
                ASSERT_EQ(date.asString(), text);
                ASSERT_TRUE(date.fromString(date.asString()));
            }
            int second = 0;
            ASSERT_TRUE(date.split(nullptr, nullptr, nullptr, nullptr, nullptr, &second));
            // The last two characters of the stem are its seconds. This catches a split that slips
            // into a neighbouring second while the text still looks right.
            EXPECT_EQ(second, std::atoi(stem + std::strlen(stem) - 2));
        }
    }
}

TEST(QDDate, StreamReadStopsAtTheZone)
{
    std::istringstream stream("2024-03-01T06:30:00Z rest");
    QDDate date;
    EXPECT_TRUE(date.fromStream(stream));
    // The zone character is left unread, so the caller can go on from it.
    EXPECT_EQ(stream.get(), 'Z');
}

TEST(QDDate, SplitAndFromFields)
{
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    QDDate date(QDUnitImplicit<double, QDUnits::Seconds>(1.5));
    ASSERT_TRUE(date.split(&year, &month, &day, &hour, &minute, &second));
    EXPECT_EQ((std::vector<int>{year, month, day, hour, minute, second}),
              (std::vector<int>{1970, 1, 1, 0, 0, 1}));
    // Cleared so that the one-argument call has to fill it in again. Fields not passed are simply
    // not reported.
    year = 0;
    EXPECT_TRUE(date.split(&year));
    EXPECT_EQ(year, 1970);

    QDDate huge;
    huge.secondsSinceEpoch(std::numeric_limits<double>::infinity());
    // A failed split must leave this marker alone.
    year = -7;
    EXPECT_FALSE(huge.split(&year, &month));
    EXPECT_EQ(year, -7);

    EXPECT_TRUE(date.fromYMDHMS(1971, 1, 1, 0, 0, 0));
    EXPECT_EQ(date.secondsSinceEpoch(), 31536000.0);
    // Fields are not range-checked beyond what the calendar arithmetic rejects.
    EXPECT_TRUE(date.fromYMDHMS(1970, 1, 1, 0, 0, 90));
    // The surplus seconds carry over, so 90 means one and a half minutes after midnight.
    EXPECT_EQ(date.secondsSinceEpoch(), 90.0);

    date.secondsSinceEpoch(5.0);
    // The failures are a year before the epoch, a thirteenth month, and a year and a day too large
    // to compute. None of them may replace the 5.0.
    EXPECT_FALSE(date.fromYMDHMS(1969, 1, 1, 0, 0, 0));
    EXPECT_FALSE(date.fromYMDHMS(1971, 13, 1, 0, 0, 0));
    EXPECT_FALSE(date.fromYMDHMS(std::numeric_limits<int>::max(), 1, 1, 0, 0, 0));
    EXPECT_FALSE(date.fromYMDHMS(1971, 1, std::numeric_limits<int>::max(), 0, 0, 0));
    EXPECT_EQ(date.secondsSinceEpoch(), 5.0);
}

TEST(QDDate, HttpFormatting)
{
    // Day and month names depend on the locale, and the expected text needs the English ones.
    QDStringUtilBase<char>::setLocale("C");
    EXPECT_EQ(QDDate().asRFC1123(), "Thursday, 01 Jan 1970 00:00:00 GMT");
    QDDate date;
    date.secondsSinceEpoch(1709294400.9);
    // The remaining 0.9 second is dropped, not rounded up to 12:00:01.
    EXPECT_EQ(date.toHTTPDateString("%Y%m%d %H%M%S"), "20240301 120000");

    // Output longer than 127 characters cannot be formatted.
    EXPECT_EQ(date.toHTTPDateString(std::string(200, 'x')), "");
    date.secondsSinceEpoch(1e300);
    EXPECT_EQ(date.toHTTPDateString("%Y"), "");
    // A null time yields empty text, like the other failures.
    EXPECT_EQ(QDDate::toHTTPDateString(nullptr, "%Y"), "");
    QDStringUtilBase<char>::setLocale("");
}

TEST(QDDate, Ordering)
{
    QDDate early;
    QDDate late(QDUnitImplicit<double, QDUnits::Seconds>(10.0));
    EXPECT_TRUE(early < late);
    EXPECT_FALSE(late < early);
    // The comparison is strict, as ordered containers and sorting require.
    EXPECT_FALSE(early < early);
    // A default date of 0 or a clock that was never set would fail this bound.
    EXPECT_GT(QDDate::now().secondsSinceEpoch(), 1.7e9);
}
