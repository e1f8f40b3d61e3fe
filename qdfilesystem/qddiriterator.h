#ifndef QD_QDDIRITERATOR_H
#define QD_QDDIRITERATOR_H

#include <memory>
#include <string>

// Walks the entries of one directory, not recursively, and hands out the
// names that match a shell-style glob mask such as "*.xml" or "{a,b}_*.log".
// Braces group alternatives separated by commas, "[!...]" negates a bracket
// expression, a leading "*" never matches a name that begins with a dot, and
// a backslash makes the next "*" or "?" literal. Only the name decides:
// files, directories and other entries are treated alike.
class QDDirIterator
{
public:
    // Problems (no such directory, a mask that cannot be compiled) are logged
    // and leave the iterator invalid, so that next() finds nothing.
    QDDirIterator(const std::string& dirname, const std::string& mask);
    ~QDDirIterator();
    QDDirIterator(const QDDirIterator&) = delete;
    QDDirIterator& operator=(const QDDirIterator&) = delete;

    // The next matching name (without its directory): true and the name, or
    // false and the empty string once there is none.
    bool next(std::string& fname);

    // Whether the directory was opened and the mask compiled.
    bool isValid() const;

    // The regular expression a glob mask stands for; false, with a warning,
    // when the mask's braces are unbalanced.
    static bool globToRegex(const std::string& glob, std::string& regex);

    class Impl;

private:
    std::unique_ptr<Impl> mImpl;
};

#endif
