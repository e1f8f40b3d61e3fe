/*
 * Runs whole-text Boost matches through one guard, so that a std::exception thrown while matching
 * becomes a logged warning and a false result.
 */
#include "qdregex.h"

#include "qderror.h"

#include <exception>

namespace
{
template <class Match> bool guardedMatch(const std::string& text, const boost::regex& expression, Match match)
{
    try
    {
        return match();
    }
    catch (const std::exception& e)
    {
        // The log carries the pattern and the text because the caller sees only false, the same as
        // for an ordinary mismatch.
        QD_LOG_WARN() << "error matching with '" << expression.str() << "': " << e.what() << ":\n'" << text
                      << "'";
        return false;
    }
}
} // namespace

bool qd_regex_match(const std::string& text, const boost::regex& expression)
{
    return guardedMatch(text, expression, [&] { return boost::regex_match(text, expression); });
}

bool qd_regex_match(const std::string& text, boost::smatch& results, const boost::regex& expression)
{
    return guardedMatch(text, expression, [&] { return boost::regex_match(text, results, expression); });
}
