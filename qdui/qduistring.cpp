/*
 * Turns a template and its arguments into display text, once in UTF-8 and once in wide characters.
 * Changing the template or the arguments only marks both results stale, and getString and
 * getWString rebuild them on the next read. The wide result is converted from the UTF-8 one, so a
 * stale UTF-8 result is formatted first.
 */
#include "qduistring.h"

#include <algorithm>

#include "qdtrans.h"

QDUIString::QDUIString(const QDUIString& other)
    : mString(other.mString), mResult(other.mResult), mWResult(other.mWResult),
      mArgs(other.mArgs ? std::make_unique<QDStringUtil::format_map_t>(*other.mArgs) : nullptr),
      mNeedsResult(other.mNeedsResult), mNeedsWResult(other.mNeedsWResult)
{
}

QDUIString& QDUIString::operator=(const QDUIString& other)
{
    if (this != &other)
    {
        mString = other.mString;
        mResult = other.mResult;
        mWResult = other.mWResult;
        // Each object owns its argument map, so the map is copied in depth; a later setArg on one
        // string does not show in the other.
        mArgs = other.mArgs ? std::make_unique<QDStringUtil::format_map_t>(*other.mArgs) : nullptr;
        mNeedsResult = other.mNeedsResult;
        mNeedsWResult = other.mNeedsWResult;
    }
    return *this;
}

void QDUIString::dirty()
{
    mNeedsResult = true;
    mNeedsWResult = true;
}

void QDUIString::assign(const std::string& text)
{
    mString = text;
    dirty();
}

void QDUIString::setArg(const std::string& key, const std::string& replacement)
{
    if (!mArgs)
    {
        mArgs = std::make_unique<QDStringUtil::format_map_t>();
    }
    (*mArgs)[key] = replacement;
    dirty();
}

void QDUIString::setArgList(const QDStringUtil::format_map_t& args)
{
    if (!mArgs)
    {
        mArgs = std::make_unique<QDStringUtil::format_map_t>();
    }
    // A caller may pass this object's own map; there is nothing to copy then, but the results are
    // still marked stale.
    if (&args != mArgs.get())
    {
        *mArgs = args;
    }
    dirty();
}

void QDUIString::setArgs(const QDSD& sd)
{
    // Anything but a map is ignored and leaves arguments and results as they were.
    if (!sd.isMap())
    {
        return;
    }
    for (auto it = sd.beginMap(); it != sd.endMap(); ++it)
    {
        setArg(it->first, it->second.asString());
    }
    dirty();
}

// The arguments are kept, so they apply again to the next template assigned.
void QDUIString::clear()
{
    mString.clear();
    mResult.clear();
    mWResult.clear();
}

void QDUIString::insert(std::int32_t position, const QDWString& text)
{
    getWString();
    // Positions count wide characters and are clamped: -3 becomes 0, and 9 in a text of 5 becomes
    // 5.
    const std::size_t at = std::min(static_cast<std::size_t>(std::max(position, 0)), mWResult.size());
    mWResult.insert(at, text);
    // getWString has left both flags clear, so the edited pair is served until the next dirty().
    mResult = wstring_to_utf8str(mWResult);
}

void QDUIString::erase(std::int32_t position, std::int32_t count)
{
    getWString();
    const std::size_t at = std::min(static_cast<std::size_t>(std::max(position, 0)), mWResult.size());
    // A negative count removes nothing; one past the end removes the rest.
    mWResult.erase(at, static_cast<std::size_t>(std::max(count, 0)));
    mResult = wstring_to_utf8str(mWResult);
}

const std::string& QDUIString::getString() const
{
    if (mNeedsResult)
    {
        updateResult();
    }
    return mResult;
}

const QDWString& QDUIString::getWString() const
{
    if (mNeedsWResult)
    {
        updateWResult();
    }
    return mWResult;
}

void QDUIString::updateResult() const
{
    mNeedsResult = false;
    if (mString.empty())
    {
        mResult.clear();
        mWResult.clear();
        return;
    }
    mResult = mString;
    QDStringUtil::format_map_t combined = QDTrans::sDefaultArgs;
    if (mArgs)
    {
        for (const auto& arg : *mArgs)
        {
            // emplace keeps a key that is already there, so a default argument wins over one of
            // the same name set on this string.
            combined.emplace(arg.first, arg.second);
        }
    }
    QDStringUtil::format(mResult, combined);
}

void QDUIString::updateWResult() const
{
    mNeedsWResult = false;
    if (mNeedsResult)
    {
        updateResult();
    }
    mWResult = utf8str_to_wstring(mResult);
}
