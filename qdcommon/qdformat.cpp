/*
 * Formats printf-style arguments through a fixed stack buffer; both public functions share the
 * same helper and give identical results.
 */
#include "qdformat.h"

#include <cstdarg>
#include <cstdio>

namespace
{
std::string vformat(const char* fmt, va_list args)
{
    char buffer[1024];
    int written = vsnprintf(buffer, sizeof(buffer), fmt, args);
    if (written < 0)
        return std::string();
    // vsnprintf returns the untruncated length, so a result of 1500 must be capped at the 1023
    // bytes actually stored.
    return std::string(buffer, written < int(sizeof(buffer)) ? size_t(written) : sizeof(buffer) - 1);
}
} // namespace

std::string qdformat(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    std::string result = vformat(fmt, args);
    va_end(args);
    return result;
}

std::string qdformat_to_utf8(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    std::string result = vformat(fmt, args);
    va_end(args);
    return result;
}
