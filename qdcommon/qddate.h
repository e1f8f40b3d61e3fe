#ifndef QD_QDDATE_H
#define QD_QDDATE_H

#include <ctime>
#include <iosfwd>
#include <string>

#include "qdunits.h"

// An instant as seconds since 1970-01-01T00:00:00Z (fraction included,
// negative before the epoch). Its text form is ISO-8601 in UTC with "Z".
class QDDate
{
public:
    QDDate() = default;
    QDDate(const QDDate& other) = default;
    QDDate(QDUnitImplicit<double, QDUnits::Seconds> seconds);
    // Parses the text; on failure logs a warning and holds the epoch.
    explicit QDDate(const std::string& text);

    QDDate& operator=(const QDDate& other) = default;

    std::string asString() const;
    std::string asRFC1123() const;
    void toStream(std::ostream& s) const;
    std::string toHTTPDateString(const std::string& format) const;
    static std::string toHTTPDateString(tm* fields, const std::string& format);

    // UTC calendar fields; months are 1 to 12. False (writing nothing) when
    // the date cannot be converted.
    bool split(int* year, int* month = nullptr, int* day = nullptr, int* hour = nullptr,
               int* minute = nullptr, int* second = nullptr) const;
    bool fromYMDHMS(int year, int month = 1, int day = 1, int hour = 0, int minute = 0, int second = 0);

    // Both return false and leave the date unchanged on malformed text.
    bool fromString(const std::string& text);
    bool fromStream(std::istream& s);

    double secondsSinceEpoch() const { return mSecondsSinceEpoch; }
    void secondsSinceEpoch(double seconds) { mSecondsSinceEpoch = seconds; }

    static QDDate now();

    bool operator<(const QDDate& rhs) const { return mSecondsSinceEpoch < rhs.mSecondsSinceEpoch; }
    bool operator>(const QDDate& rhs) const { return rhs < *this; }
    bool operator<=(const QDDate& rhs) const { return !(rhs < *this); }
    bool operator>=(const QDDate& rhs) const { return !(*this < rhs); }
    bool operator==(const QDDate& rhs) const { return mSecondsSinceEpoch == rhs.mSecondsSinceEpoch; }
    bool operator!=(const QDDate& rhs) const { return !(*this == rhs); }

private:
    bool accept(double seconds);

    double mSecondsSinceEpoch = 0.0;
};

std::ostream& operator<<(std::ostream& s, const QDDate& date);

#endif
