/*
 * Turns a shell-style mask into a regular expression and filters the names in one directory with
 * it. The Impl constructor checks the folder, opens it, translates the mask with globToRegex and
 * compiles the result; each next call then resumes the same directory iterator where the last one
 * stopped. A failed step in the constructor is logged and leaves mIsValid false, which next tests
 * before it touches the iterator.
 */
#include "qddiriterator.h"

#include "qderror.h"
#include "qdregex.h"

#include <boost/filesystem.hpp>
#include <boost/regex.hpp>

#include <exception>

namespace fs = boost::filesystem;

// Translates one character at a time, remembering only the brace depth and whether the previous
// character was a backslash or an opening bracket. For example, "{a,b}_*.log" becomes
// "(a|b)_.*\.log".
bool QDDirIterator::globToRegex(const std::string& glob, std::string& regex)
{
    regex.clear();
    regex.reserve(glob.size() * 2);

    int braces = 0;
    bool escaped = false;
    bool square_brace_open = false;

    for (std::string::size_type i = 0; i < glob.size(); ++i)
    {
        const char c = glob[i];
        switch (c)
        {
        case '*':
            if (i == 0)
            {
                // The bracket expression demands a first character that is not a dot, so "*.xml"
                // becomes "[^.].*\.xml" and passes over ".xml".
                regex += "[^.].*";
            }
            else
            {
                // The default case has already copied the backslash, so a bare "*" completes the
                // escape.
                regex += escaped ? "*" : ".*";
            }
            break;
        case '?':
            regex += escaped ? '?' : '.';
            break;
        case '{':
            ++braces;
            regex += '(';
            break;
        case '}':
            if (braces == 0)
            {
                QD_LOG_WARN("QDDir") << "glob_to_regex: Closing brace without an equivalent opening brace: "
                                     << glob;
                regex.clear();
                return false;
            }
            --braces;
            regex += ')';
            break;
        case ',':
            // Outside braces a comma is an ordinary character.
            regex += braces ? '|' : ',';
            break;
        case '!':
            // Only a "!" directly after "[" negates.
            regex += square_brace_open ? '^' : '!';
            break;
        case '$':
        case '(':
        case ')':
        case '+':
        case '.':
        case '^':
        case '|':
            regex += '\\';
            regex += c;
            break;
        default:
            regex += c;
            break;
        }
        escaped = (c == '\\');
        square_brace_open = (c == '[');
    }

    if (braces)
    {
        QD_LOG_WARN("QDDir") << "glob_to_regex: Unterminated brace expression: " << glob;
        regex.clear();
        return false;
    }
    return true;
}

class QDDirIterator::Impl
{
public:
    Impl(const std::string& dirname, const std::string& mask);

    bool next(std::string& fname);

    boost::regex mFilterExp;
    fs::directory_iterator mIter;
    bool mIsValid = false;
};

QDDirIterator::Impl::Impl(const std::string& dirname, const std::string& mask)
{
    fs::path dir_path(dirname);

    try
    {
        if (!fs::is_directory(dir_path))
        {
            QD_LOG_WARN("QDDir") << "Invalid path: \"" << dir_path.string() << "\"";
            return;
        }
    }
    catch (const fs::filesystem_error& e)
    {
        QD_LOG_WARN("QDDir") << e.what();
        return;
    }

    try
    {
        mIter = fs::directory_iterator(dir_path);
    }
    catch (const fs::filesystem_error& e)
    {
        QD_LOG_WARN("QDDir") << e.what();
        return;
    }

    std::string exp;
    if (!QDDirIterator::globToRegex(mask, exp))
    {
        return;
    }

    try
    {
        mFilterExp.assign(exp);
    }
    catch (const boost::regex_error& e)
    {
        QD_LOG_WARN("QDDir") << "\"" << exp << "\" is not a valid regular expression: " << e.what();
        return;
    }

    // Set last, so that each early return above leaves the iterator invalid.
    mIsValid = true;
}

bool QDDirIterator::Impl::next(std::string& fname)
{
    fname.clear();

    if (!mIsValid)
    {
        QD_LOG_WARN("QDDir") << "The iterator is not correctly initialized.";
        return false;
    }

    const fs::directory_iterator end_itr;
    bool found = false;
    try
    {
        while (mIter != end_itr && !found)
        {
            std::string name = mIter->path().filename().string();
            if (qd_regex_match(name, mFilterExp))
            {
                fname = name;
                found = true;
            }
            // Stepping on before returning means the caller can delete the file it was given, as
            // QDDir::deleteFilesInDir does, with the iterator already past it. If the step throws
            // after a match, found is already set and the name is still returned.
            ++mIter;
        }
    }
    catch (const fs::filesystem_error& e)
    {
        QD_LOG_WARN("QDDir") << e.what();
    }
    return found;
}

QDDirIterator::QDDirIterator(const std::string& dirname, const std::string& mask)
    : mImpl(std::make_unique<Impl>(dirname, mask))
{
}

// Defined where Impl is complete, which unique_ptr needs in order to delete it.
QDDirIterator::~QDDirIterator() = default;

bool QDDirIterator::next(std::string& fname)
{
    return mImpl->next(fname);
}

bool QDDirIterator::isValid() const
{
    return mImpl->mIsValid;
}
