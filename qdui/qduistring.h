/*
 * Holds a template, its optional arguments and two cached results that are built on demand.
 * Reading through a const object may therefore write the mutable members, so even concurrent reads
 * of one object need outside locking. References returned by the getters show later changes to the
 * same object.
 */
#ifndef QD_QDUISTRING_H
#define QD_QDUISTRING_H

#include <cstdint>
#include <memory>
#include <string>

#include "qdsd.h"
#include "qdstring.h"

// A display text with [ARG] substitutions, formatted lazily into UTF-8 and
// wide results.
class QDUIString
{
public:
    QDUIString() = default;
    QDUIString(const std::string& text) { assign(text); }
    // A null pointer counts as an empty text.
    QDUIString(const char* text) { assign(text ? text : ""); }
    QDUIString(const QDUIString& other);
    QDUIString& operator=(const QDUIString& other);
    QDUIString(QDUIString&&) = default;
    QDUIString& operator=(QDUIString&&) = default;

    void assign(const std::string& text);
    QDUIString& operator=(const std::string& text)
    {
        assign(text);
        return *this;
    }

    void setArg(const std::string& key, const std::string& replacement);
    void setArgList(const QDStringUtil::format_map_t& args);
    void setArgs(const QDSD& sd);
    void clear();

    // Edits of the current result; the next change of the template or
    // arguments drops them.
    void insert(std::int32_t position, const QDWString& text);
    void erase(std::int32_t position, std::int32_t count);

    const std::string& getString() const;
    const QDWString& getWString() const;
    operator const std::string&() const { return getString(); }
    const std::string& getTemplate() const { return mString; }
    bool empty() const { return getString().empty(); }
    // Counts UTF-8 bytes, whereas insert and erase count wide characters: a single two-byte letter
    // has length 2.
    std::size_t length() const { return getString().size(); }

private:
    void dirty();
    void updateResult() const;
    void updateWResult() const;

    std::string mString;
    mutable std::string mResult;
    mutable QDWString mWResult;
    std::unique_ptr<QDStringUtil::format_map_t> mArgs;
    // dirty() sets both flags together. A stale UTF-8 result must come with a stale wide one,
    // since getWString looks only at its own flag.
    mutable bool mNeedsResult = false;
    mutable bool mNeedsWResult = false;
};

#endif
