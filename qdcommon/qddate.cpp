#include "qddate.h"

#include <algorithm>
#include <clocale>
#include <cmath>
#include <iomanip>
#include <istream>
#include <mutex>
#include <ostream>
#include <sstream>

#include <apr_time.h>

#include "qderror.h"
#include "qdstring.h"
#include "qdtimer.h"

namespace
{
// The epoch text, written when a date cannot be converted to calendar fields.
const char kEpochText[] = "1970-01-01T00:00:00Z";

// Fields for the text form: whole seconds rounded down (so dates before the
// epoch keep their fraction) and microseconds of the fraction. A double read
// from ".09" may be stored a little below it, and truncation would then
// write ".08", drifting by a hundredth on each write and read; a few units in
// the last place are allowed for when they reach the next hundredth.
bool explodeForText(double seconds, apr_time_exp_t* fields)
{
    if (!std::isfinite(seconds))
    {
        return false;
    }
    const double scale = std::max(std::fabs(seconds), 1.0);
    const double slack = 2.0 * (std::nextafter(scale, HUGE_VAL) - scale);
    double whole = std::floor(seconds);
    const double fraction = seconds - whole;
    double micros = std::floor(fraction * 1000000.0);
    const double raised = std::floor((fraction + slack) * 1000000.0);
    if (std::floor(raised / 10000.0) > std::floor(micros / 10000.0))
    {
        micros = std::floor(raised / 10000.0) * 10000.0;
    }
    if (micros >= 1000000.0)
    {
        whole += 1.0;
        micros = 0.0;
    }
    // Whole seconds are scaled in integers: far out, a double product could
    // land a microsecond short of the second.
    if (!(whole > -9.2e12 && whole < 9.2e12))
    {
        return false;
    }
    const apr_time_t usec = static_cast<apr_time_t>(whole) * 1000000;
    if (apr_time_exp_gmt(fields, usec) != APR_SUCCESS)
    {
        return false;
    }
    fields->tm_usec = static_cast<apr_int32_t>(std::max(micros, 0.0));
    return true;
}

// Keeps the arithmetic inside apr_time_exp_gmt_get from overflowing; values
// this far out are not dates that the library could return.
constexpr int kYearLimit = 200000;

bool fieldsInRange(int year, int day, int hour, int minute, int second)
{
    constexpr int kFieldLimit = 100000000;
    auto within = [](int value, int limit) { return value >= -limit && value <= limit; };
    return within(year, kYearLimit) && within(day, kFieldLimit) && within(hour, kFieldLimit) &&
           within(minute, kFieldLimit) && within(second, kFieldLimit);
}

// Zone offsets are two-digit hours and minutes below 60; anything else
// would move the date where the text form can no longer carry it.
constexpr int kZoneHourLimit = 99;
constexpr int kZoneMinuteLimit = 59;

// APR fields from UTC calendar fields (month 1-12); false when rejected.
bool implodeGMT(int year, int month, int day, int hour, int minute, int second, double* seconds_out)
{
    if (!fieldsInRange(year, day, hour, minute, second))
    {
        return false;
    }
    apr_time_exp_t fields = {};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    apr_time_t usec = 0;
    if (apr_time_exp_gmt_get(&usec, &fields) != APR_SUCCESS)
    {
        return false;
    }
    // Whole seconds, divided in integers: far out the microseconds do not
    // fit a double exactly.
    *seconds_out = static_cast<double>(usec / 1000000);
    return true;
}

std::mutex sLocaleMutex;
} // namespace

QDDate::QDDate(QDUnitImplicit<double, QDUnits::Seconds> seconds) : mSecondsSinceEpoch(seconds)
{
}

QDDate::QDDate(const std::string& text)
{
    if (!fromString(text))
    {
        QD_LOG_WARN() << "date " << text << " failed to parse; "
                      << "ZEROING IT OUT";
        mSecondsSinceEpoch = 0.0;
    }
}

std::string QDDate::asString() const
{
    std::ostringstream stream;
    toStream(stream);
    return stream.str();
}

std::string QDDate::asRFC1123() const
{
    return toHTTPDateString("%A, %d %b %Y %H:%M:%S GMT");
}

void QDDate::toStream(std::ostream& s) const
{
    apr_time_exp_t fields;
    if (!explodeForText(mSecondsSinceEpoch, &fields))
    {
        s << kEpochText;
        return;
    }
    s << std::dec << std::right << std::setfill('0') << std::setw(4) << (fields.tm_year + 1900) << '-'
      << std::setw(2) << (fields.tm_mon + 1) << '-' << std::setw(2) << fields.tm_mday << 'T' << std::setw(2)
      << fields.tm_hour << ':' << std::setw(2) << fields.tm_min << ':' << std::setw(2) << fields.tm_sec;
    if (fields.tm_usec > 0)
    {
        s << '.' << std::setw(2) << static_cast<int>(fields.tm_usec / 10000.0);
    }
    s << 'Z' << std::setfill(' ');
}

std::string QDDate::toHTTPDateString(const std::string& format) const
{
    const double seconds = std::trunc(mSecondsSinceEpoch);
    if (!(seconds > -9.2e18 && seconds < 9.2e18))
    {
        return std::string();
    }
    const time_t when = static_cast<time_t>(seconds);
    tm fields;
    if (!gmtime_r(&when, &fields))
    {
        return std::string();
    }
    return toHTTPDateString(&fields, format);
}

std::string QDDate::toHTTPDateString(tm* fields, const std::string& format)
{
    if (!fields)
    {
        return std::string();
    }
    static std::string sRememberedLocale;
    std::lock_guard<std::mutex> lock(sLocaleMutex);
    const std::string locale = QDStringUtilBase<char>::getLocale();
    if (locale != sRememberedLocale)
    {
        setlocale(LC_TIME, locale.c_str());
        sRememberedLocale = locale;
    }
    char buffer[128];
    const size_t length = strftime(buffer, sizeof(buffer), format.c_str(), fields);
    return std::string(buffer, length);
}

bool QDDate::split(int* year, int* month, int* day, int* hour, int* minute, int* second) const
{
    apr_time_exp_t fields;
    if (!explodeForText(mSecondsSinceEpoch, &fields))
    {
        return false;
    }
    if (year)
    {
        *year = fields.tm_year + 1900;
    }
    if (month)
    {
        *month = fields.tm_mon + 1;
    }
    if (day)
    {
        *day = fields.tm_mday;
    }
    if (hour)
    {
        *hour = fields.tm_hour;
    }
    if (minute)
    {
        *minute = fields.tm_min;
    }
    if (second)
    {
        *second = fields.tm_sec;
    }
    return true;
}

bool QDDate::fromYMDHMS(int year, int month, int day, int hour, int minute, int second)
{
    double seconds;
    if (!implodeGMT(year, month, day, hour, minute, second, &seconds))
    {
        return false;
    }
    mSecondsSinceEpoch = seconds;
    return true;
}

bool QDDate::fromString(const std::string& text)
{
    std::istringstream stream(text);
    return fromStream(stream);
}

bool QDDate::fromStream(std::istream& s)
{
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    const auto expect = [&s](char wanted) { return s.get() == wanted; };

    s >> year;
    if (!expect('-'))
    {
        return false;
    }
    s >> month;
    if (!expect('-'))
    {
        return false;
    }
    s >> day;
    if (!expect('T'))
    {
        return false;
    }
    s >> hour;
    if (!expect(':'))
    {
        return false;
    }
    s >> minute;
    if (!expect(':'))
    {
        return false;
    }
    s >> second;

    double seconds;
    if (!s || !implodeGMT(year, month, day, hour, minute, second, &seconds))
    {
        return false;
    }

    if (s.peek() == '.')
    {
        double fraction = 0.0;
        s >> fraction;
        // ".5e9" is not a fraction of a second.
        if (!s || !(fraction >= 0.0 && fraction < 1.0))
        {
            return false;
        }
        seconds += fraction;
    }

    const int zone = s.peek();
    if (zone == 'Z')
    {
        return accept(seconds);
    }
    if (zone == '+' || zone == '-')
    {
        int hours = 0;
        int minutes = 0;
        s >> hours;
        if (!s || hours < -kZoneHourLimit || hours > kZoneHourLimit)
        {
            return false;
        }
        // The character after the hours is taken even when it is not ":"
        // (end of input included).
        if (s.get() == ':')
        {
            s >> minutes;
            if (!s || minutes < 0 || minutes > kZoneMinuteLimit)
            {
                return false;
            }
        }
        if (zone == '-')
        {
            minutes = -minutes;
        }
        return accept(seconds - (hours * 60.0 + minutes) * 60.0);
    }
    return false;
}

bool QDDate::accept(double seconds)
{
    // Only dates the writer gives back in a form read here: from the epoch
    // (earlier years are not read) to the last year read.
    apr_time_exp_t fields;
    if (!(seconds >= 0.0) || !explodeForText(seconds, &fields) || fields.tm_year + 1900 > kYearLimit)
    {
        return false;
    }
    mSecondsSinceEpoch = seconds;
    return true;
}

QDDate QDDate::now()
{
    QDDate date;
    date.mSecondsSinceEpoch = QDTimer::getTotalSeconds();
    return date;
}

std::ostream& operator<<(std::ostream& s, const QDDate& date)
{
    date.toStream(s);
    return s;
}
