#ifndef QD_QDTEXTVALIDATE_H
#define QD_QDTEXTVALIDATE_H

#include <string>

#include "qdinitparam.h"
#include "qdstring.h"

// Checks of the text an editable widget would hold after an edit. Each takes
// the whole candidate text and tells whether it is acceptable. Number and
// letter checks follow the user's locale, read through a locale object of
// their own: the process locale is never switched.
class QDTextValidate
{
public:
    using validate_func_t = bool (*)(const QDWString&);

    // The validators by the names XUI uses for them.
    struct ValidateTextNamedFuncs : public QDInitParam::TypeValuesHelper<validate_func_t, ValidateTextNamedFuncs>
    {
        static void declareValues();
    };

    static bool validateASCII(const QDWString& text);
    static bool validateFloat(const QDWString& text);
    static bool validateInt(const QDWString& text);
    // Digits only, no sign, and the value must fit a positive 32-bit integer.
    static bool validatePositiveS32(const QDWString& text);
    static bool validateNonNegativeS32(const QDWString& text);
    static bool validateNonNegativeS32NoSpace(const QDWString& text);
    static bool validateAlphaNum(const QDWString& text);
    static bool validateAlphaNumSpace(const QDWString& text);
    static bool validateASCIIPrintableNoPipe(const QDWString& text);
    static bool validateASCIIPrintableNoSpace(const QDWString& text);
    static bool validateASCIIWithNewLine(const QDWString& text);
    static bool validateASCIINoLeadingSpace(const QDWString& text);

    // The locale whose conventions the checks follow, by name ("" for the
    // environment's); the user's locale until changed. False, keeping the
    // previous one, when the system does not have it.
    static bool setLocale(const std::string& name);
    // The decimal point of that locale; '.' when it names none.
    static char getDecimalPoint();
};

#endif
