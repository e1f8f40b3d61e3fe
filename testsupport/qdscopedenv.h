#ifndef QD_SCOPEDENV_H
#define QD_SCOPEDENV_H

#include <cstdlib>
#include <optional>
#include <string>

namespace qdtest
{

// Sets (or, given none, unsets) an environment variable for the lifetime of
// the object, then puts back what was there.
class ScopedEnv
{
public:
    ScopedEnv(const char* name, const std::optional<std::string>& value) : mName(name)
    {
        if (const char* old = std::getenv(name))
        {
            mOld = old;
        }
        if (value)
        {
            setenv(name, value->c_str(), 1);
        }
        else
        {
            unsetenv(name);
        }
    }

    // A null value unsets the variable.
    ScopedEnv(const char* name, const char* value)
        : ScopedEnv(name, value ? std::optional<std::string>(value) : std::nullopt)
    {
    }

    ~ScopedEnv()
    {
        if (mOld)
        {
            setenv(mName.c_str(), mOld->c_str(), 1);
        }
        else
        {
            unsetenv(mName.c_str());
        }
    }

    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string mName;
    std::optional<std::string> mOld;
};

} // namespace qdtest

#endif
