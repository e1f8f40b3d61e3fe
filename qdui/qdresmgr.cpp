/*
 * Formats numbers by the conventions of the C locale and switches that locale for a limited scope.
 * QDLocale saves the current locale, sets another and restores the first in its destructor.
 * getMonetaryString holds such an object while it reads the conventions and passes them to
 * formatMonetary, which works on its arguments alone; the other getters use whatever locale is
 * active at the call.
 */
#include "qdresmgr.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>

const std::string QDLocale::USER_LOCALE = "en_US.iso8859-1";
const std::string QDLocale::SYSTEM_LOCALE = "en_US.iso8859-1";

QDLocale::QDLocale(const std::string& locale_string)
{
    // A null locale just queries. The name is copied at once because the next setlocale call may
    // overwrite the returned string.
    const char* previous = std::setlocale(LC_ALL, nullptr);
    mPrevLocaleString = previous ? previous : "";
    // A locale missing on the system leaves the old one active, so the system locale is tried
    // instead.
    if (!std::setlocale(LC_ALL, locale_string.c_str()))
    {
        QD_LOG_WARN_ONCE("QDLocale") << "Failed to set locale " << locale_string;
        std::setlocale(LC_ALL, SYSTEM_LOCALE.c_str());
    }
}

// Nested objects must end in reverse order of creation, or an outer locale is restored too early.
QDLocale::~QDLocale()
{
    std::setlocale(LC_ALL, mPrevLocaleString.c_str());
}

char QDResMgr::getDecimalPoint() const
{
    const char* point = std::localeconv()->decimal_point;
    return (point && point[0]) ? point[0] : '.';
}

// Takes groups of three from the low end and puts each in front. 1234567 gives "567", then
// "234,567", then "1,234,567". Text already in output ends up behind the last group with a
// separator, while zero replaces it.
void QDResMgr::getIntegerString(std::string& output, std::int32_t value) const
{
    if (value == 0)
    {
        output = "0";
        return;
    }
    const char* sep_text = std::localeconv()->thousands_sep;
    const char separator = (sep_text && sep_text[0]) ? sep_text[0] : ',';
    char buffer[16];
    while (value > 0)
    {
        const std::int32_t group = value % 1000;
        value /= 1000;
        if (value > 0)
        {
            // Inner groups keep their leading zeros: 1005 has to give "1,005", not "1,5".
            std::snprintf(buffer, sizeof(buffer), "%3.3d", group);
        }
        else
        {
            std::snprintf(buffer, sizeof(buffer), "%d", group);
        }
        if (!output.empty())
        {
            output = std::string(buffer) + separator + output;
        }
        else
        {
            output = buffer;
        }
    }
}

std::string QDResMgr::getMonetaryString(std::int32_t amount) const
{
    QDLocale locale(QDLocale::USER_LOCALE);

    // A copy of the struct, so the fallbacks below don't touch the library's own data. Its strings
    // still belong to the active locale, which is why locale must live until the return.
    std::lconv conventions = *std::localeconv();
    static char sDefaultGrouping[] = {3, 3, 0};
    static char sDefaultNegative[] = "-";
    // A locale without a negative sign, such as "C", gets a leading minus and groups of three.
    if (!conventions.negative_sign || !conventions.negative_sign[0])
    {
        conventions.negative_sign = sDefaultNegative;
        conventions.mon_grouping = sDefaultGrouping;
        conventions.n_sign_posn = 1;
    }

    const char* sep_text = std::localeconv()->mon_thousands_sep;
    const char separator = (sep_text && sep_text[0]) ? sep_text[0] : ',';
    return formatMonetary(amount, conventions, separator);
}

// With groups of three and a leading minus, -1234567 becomes "-1,234,567". Just position 2 puts
// the sign behind the digits; any other value puts it in front.
std::string QDResMgr::formatMonetary(std::int32_t amount, const std::lconv& conventions, char separator)
{
    const bool negative = amount < 0;
    const bool sign_after = negative && conventions.n_sign_posn == 2;
    const std::string sign = negative ? conventions.negative_sign : "";

    // The magnitude of the smallest value does not fit the signed type.
    const std::uint32_t magnitude = negative
                                        ? static_cast<std::uint32_t>(-(static_cast<std::int64_t>(amount)))
                                        : static_cast<std::uint32_t>(amount);
    char digits_buffer[16];
    std::snprintf(digits_buffer, sizeof(digits_buffer), "%u", magnitude);
    const std::string digits = digits_buffer;

    std::string grouped;
    const char* grouping = conventions.mon_grouping;
    // The first grouping entry serves for all groups. Zero, negative or absent means no grouping.
    const signed char group_size = (grouping && grouping[0]) ? static_cast<signed char>(grouping[0]) : -1;
    if (group_size <= 0)
    {
        grouped = digits;
    }
    else
    {
        const std::size_t size = static_cast<std::size_t>(group_size);
        const std::size_t length = digits.size();
        for (std::size_t i = 0; i < length; ++i)
        {
            // Counts the digits still to come: with 7 digits and groups of 3, separators go before
            // index 1 and index 4.
            if (i > 0 && (length - i) % size == 0)
            {
                grouped += separator;
            }
            grouped += digits[i];
        }
    }

    return sign_after ? grouped + sign : sign + grouped;
}
