/*
 * Evaluates a typed expression by upper-casing a copy, running a new parser over it with the
 * constant and variable tables, and turning the outcome into a flag and an error position. One
 * object, created on first use, holds both tables, so a variable stays visible to later
 * expressions until it is cleared or cleanUp deletes the object.
 */
#include "qdcalc.h"

#include "qdcalcparser.h"
#include "qderror.h"

#include <cctype>

QDCalc* QDCalc::sInstance = nullptr;

QDCalc::QDCalc()
{
    mConstants["PI"] = 3.14159274f;
    mConstants["TWO_PI"] = 6.28318548f;
    mConstants["PI_BY_TWO"] = 1.57079637f;
    mConstants["SQRT_TWO_PI"] = 2.50662827f;
    mConstants["SQRT2"] = 1.41421354f;
    mConstants["SQRT3"] = 1.73205078f;
    mConstants["DEG_TO_RAD"] = 0.0174532924f;
    mConstants["RAD_TO_DEG"] = 57.2957802f;
    mConstants["GRAVITY"] = -9.8f;
}

QDCalc* QDCalc::getInstance()
{
    if (!sInstance)
    {
        sInstance = new QDCalc();
    }
    return sInstance;
}

void QDCalc::cleanUp()
{
    delete sInstance;
    // Lets a later getInstance build a new object, with the constants but no variables.
    sInstance = nullptr;
}

void QDCalc::setVar(const std::string& name, const float& value)
{
    // The name is stored as given; since evalString upper-cases its text, a name with lower-case
    // letters could not be matched.
    mVariables[name] = value;
}

void QDCalc::clearVar(const std::string& name)
{
    mVariables.erase(name);
}

void QDCalc::clearAllVariables()
{
    mVariables.clear();
}

bool QDCalc::evalString(const std::string& expression, float& result)
{
    // Same length as the input, so positions in the copy are positions in
    // the caller's text.
    std::string upper(expression);
    for (char& c : upper)
    {
        // toupper needs a non-negative value, and a plain char can be negative for non-ASCII
        // bytes.
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }

    QDCalcParser calc(result, &mConstants, &mVariables);
    mLastErrorPos = 0;

    const char* const begin = upper.data();
    const char* const end = begin + upper.size();
    boost::spirit::classic::parse_info<const char*> info;
    try
    {
        info = boost::spirit::classic::parse(begin, end, calc, boost::spirit::classic::space_p);
    }
    catch (const QDCalcParser::error_t& e)
    {
        mLastErrorPos = static_cast<std::size_t>(e.where - begin);
        QD_LOG_INFO() << "Calc parser exception: " << e.descriptor << " at " << mLastErrorPos
                      << " in expression: " << expression;
        return false;
    }

    QD_LOG_DEBUG() << "Math expression: " << expression << " = " << result;

    // Text left over after a complete expression arrives here without an exception: for "2)"
    // result already holds 2 and the error position becomes 1.
    if (!info.full)
    {
        mLastErrorPos = static_cast<std::size_t>(info.stop - begin);
        QD_LOG_INFO() << "Unhandled syntax error at " << mLastErrorPos << " in expression: " << expression;
        return false;
    }
    return true;
}
