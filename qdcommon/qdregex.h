#ifndef QD_QDREGEX_H
#define QD_QDREGEX_H

#include <boost/regex.hpp>

#include <string>

// Full matches that treat a run-time failure of the regular-expression engine
// (an expression too complex for the text, say) as no match, with a warning.
bool qd_regex_match(const std::string& text, const boost::regex& expression);
bool qd_regex_match(const std::string& text, boost::smatch& results, const boost::regex& expression);

#endif
