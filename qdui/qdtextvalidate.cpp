/*
 * Decides whether a candidate text may stand in an edit field. The validators build on everyChar
 * or allDigits for the characters, and the 32-bit ones add readS32 for the range. Locale-dependent
 * answers go through userLocale, which makes one locale object on first use; setLocale replaces
 * it, and sLocaleMutex guards the shared pointer while either of them changes it.
 */
#include "qdtextvalidate.h"

#include <cctype>
#include <cstdint>
#include <limits>
#include <locale.h>
#include <langinfo.h>
#include <mutex>
#include <wctype.h>

#include "qdresmgr.h"

namespace
{
std::mutex sLocaleMutex;
locale_t sLocale = static_cast<locale_t>(nullptr);

locale_t userLocale()
{
    // Created on first use under the lock, so two callers cannot both build one. If the system
    // lacks the user's locale, "C" serves instead.
    std::lock_guard<std::mutex> lock(sLocaleMutex);
    if (!sLocale)
    {
        sLocale = ::newlocale(LC_ALL_MASK, QDLocale::USER_LOCALE.c_str(), static_cast<locale_t>(nullptr));
        if (!sLocale)
        {
            sLocale = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
        }
    }
    return sLocale;
}

bool isDigit(qdwchar c)
{
    return c >= L'0' && c <= L'9';
}

// Characters before first are skipped, which lets a caller step over a minus sign. With nothing
// left to check the answer is true.
bool allDigits(const QDWString& text, std::size_t first)
{
    for (std::size_t i = text.size(); i > first; --i)
    {
        if (!isDigit(text[i - 1]))
        {
            return false;
        }
    }
    return true;
}

QDWString trimmed(const QDWString& text)
{
    QDWString copy(text);
    QDWStringUtil::trim(copy);
    return copy;
}

// The digits as a number; false when it does not fit a signed 32-bit integer
// (the caller has made sure only digits remain).
bool readS32(const QDWString& digits, std::int32_t& value)
{
    std::int64_t total = 0;
    for (qdwchar c : digits)
    {
        total = total * 10 + (c - L'0');
        // Tested after each digit, so the 64-bit total stops long before it could overflow itself.
        // "2147483647" passes and "2147483648" fails on its last digit.
        if (total > std::numeric_limits<std::int32_t>::max())
        {
            return false;
        }
    }
    value = static_cast<std::int32_t>(total);
    return true;
}

// A letter or digit: plain ASCII below 128, the user locale's classes for
// the whole character above, so that a symbol whose low byte spells a letter
// is not taken for one.
bool isAlphaNumChar(qdwchar c)
{
    const std::uint32_t code = static_cast<std::uint32_t>(c);
    if (code < 128)
    {
        return std::isalnum(static_cast<int>(code)) != 0;
    }
    return ::iswalnum_l(static_cast<wint_t>(code), userLocale()) != 0;
}

// An empty text passes, as no character fails the test, so validators made of this call alone
// accept an emptied field.
template <typename PRED> bool everyChar(const QDWString& text, PRED pred)
{
    for (std::size_t i = text.size(); i > 0; --i)
    {
        if (!pred(text[i - 1]))
        {
            return false;
        }
    }
    return true;
}
} // namespace

void QDTextValidate::ValidateTextNamedFuncs::declareValues()
{
    // validateNonNegativeS32NoSpace and validateASCIINoLeadingSpace get no name here, so they have
    // to be chosen from code.
    declare("ascii", validateASCII);
    declare("float", validateFloat);
    declare("int", validateInt);
    declare("positive_s32", validatePositiveS32);
    declare("non_negative_s32", validateNonNegativeS32);
    declare("alpha_num", validateAlphaNum);
    declare("alpha_num_space", validateAlphaNumSpace);
    declare("ascii_printable_no_pipe", validateASCIIPrintableNoPipe);
    declare("ascii_printable_no_space", validateASCIIPrintableNoSpace);
    declare("ascii_with_newline", validateASCIIWithNewLine);
}

bool QDTextValidate::setLocale(const std::string& name)
{
    // The new object is built before the old one is touched, so an unknown name changes nothing.
    locale_t fresh = ::newlocale(LC_ALL_MASK, name.c_str(), static_cast<locale_t>(nullptr));
    if (!fresh)
    {
        return false;
    }
    std::lock_guard<std::mutex> lock(sLocaleMutex);
    if (sLocale)
    {
        ::freelocale(sLocale);
    }
    sLocale = fresh;
    return true;
}

char QDTextValidate::getDecimalPoint()
{
    const char* point = ::nl_langinfo_l(RADIXCHAR, userLocale());
    return (point && point[0]) ? point[0] : '.';
}

bool QDTextValidate::validateASCII(const QDWString& text)
{
    return everyChar(text, [](qdwchar c) { return c >= 32 && c <= 127; });
}

bool QDTextValidate::validateFloat(const QDWString& text)
{
    const QDWString trimmed_text = trimmed(text);
    if (trimmed_text.empty())
    {
        return true;
    }
    // The cast to unsigned keeps a byte above 127 from turning into a negative number when it is
    // widened.
    const qdwchar point = static_cast<unsigned char>(getDecimalPoint());
    // A minus counts in front alone: "-12" passes and "1-2" fails.
    const std::size_t first = trimmed_text[0] == L'-' ? 1 : 0;
    for (std::size_t i = trimmed_text.size(); i > first; --i)
    {
        const qdwchar c = trimmed_text[i - 1];
        if (c != point && !isDigit(c))
        {
            return false;
        }
    }
    return true;
}

bool QDTextValidate::validateInt(const QDWString& text)
{
    const QDWString trimmed_text = trimmed(text);
    if (trimmed_text.empty())
    {
        return true;
    }
    return allDigits(trimmed_text, trimmed_text[0] == L'-' ? 1 : 0);
}

bool QDTextValidate::validatePositiveS32(const QDWString& text)
{
    const QDWString trimmed_text = trimmed(text);
    // Unlike the other number checks this refuses an empty text. A leading zero is refused too, so
    // "0" and "007" both fail while " 12 " passes after trimming.
    if (trimmed_text.empty() || trimmed_text[0] == L'-' || trimmed_text[0] == L'0' ||
        !allDigits(trimmed_text, 0))
    {
        return false;
    }
    std::int32_t value = 0;
    return readS32(trimmed_text, value) && value > 0;
}

bool QDTextValidate::validateNonNegativeS32(const QDWString& text)
{
    const QDWString trimmed_text = trimmed(text);
    if (trimmed_text.empty())
    {
        return true;
    }
    // Leading zeros are fine here: "007" reads as 7, while "-5" fails on its sign.
    std::int32_t value = 0;
    return allDigits(trimmed_text, 0) && readS32(trimmed_text, value);
}

bool QDTextValidate::validateNonNegativeS32NoSpace(const QDWString& text)
{
    // The text is not trimmed, so " 5" fails on its blank, though validateNonNegativeS32 would
    // take it.
    if (text.empty())
    {
        return true;
    }
    std::int32_t value = 0;
    return allDigits(text, 0) && readS32(text, value);
}

bool QDTextValidate::validateAlphaNum(const QDWString& text)
{
    return everyChar(text, isAlphaNumChar);
}

bool QDTextValidate::validateAlphaNumSpace(const QDWString& text)
{
    return everyChar(text, [](qdwchar c) { return c == 32 || isAlphaNumChar(c); });
}

bool QDTextValidate::validateASCIIPrintableNoPipe(const QDWString& text)
{
    // Stops at 126, so the delete character, 127, is refused here although validateASCII lets it
    // through.
    return everyChar(text, [](qdwchar c) { return c >= 32 && c <= 126 && c != L'|'; });
}

bool QDTextValidate::validateASCIIPrintableNoSpace(const QDWString& text)
{
    return everyChar(text, [](qdwchar c) { return c >= 33 && c <= 126; });
}

bool QDTextValidate::validateASCIIWithNewLine(const QDWString& text)
{
    return everyChar(text, [](qdwchar c) { return (c >= 32 && c <= 127) || c == 10; });
}

bool QDTextValidate::validateASCIINoLeadingSpace(const QDWString& text)
{
    if (text.empty())
    {
        return true;
    }
    const qdwchar first = text[0];
    const bool space = first <= 127 ? std::isspace(static_cast<int>(first)) != 0
                                    : ::iswspace_l(static_cast<wint_t>(first), userLocale()) != 0;
    // The space test looks at the first character alone: "a b" passes and " ab" does not.
    return !space && validateASCII(text);
}
