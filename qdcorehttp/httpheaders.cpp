/*
 * Keeps header pairs in a vector in the order they were added and searches it linearly, from the
 * back for look-ups and from the front for removal. With duplicates the two act on different
 * entries: after a=1 and a=2, find gives 2, while remove erases a=1 and leaves a=2.
 */
#include "httpheaders.h"

#include <algorithm>
#include <cstring>

namespace QDCore
{

HttpHeaders::HttpHeaders() = default;

HttpHeaders::~HttpHeaders() = default;

void HttpHeaders::append(const std::string& name, const std::string& value)
{
    mHeaders.emplace_back(name, value);
}

void HttpHeaders::append(const char* name, const char* value)
{
    mHeaders.emplace_back(name ? name : "", value ? value : "");
}

const std::string* HttpHeaders::find(const std::string& name) const
{
    for (auto it = mHeaders.rbegin(); it != mHeaders.rend(); ++it)
    {
        if (it->first == name)
        {
            return &it->second;
        }
    }
    return nullptr;
}

const std::string* HttpHeaders::find(const char* name) const
{
    if (!name)
    {
        return nullptr;
    }
    const std::size_t len = std::strlen(name);
    for (auto it = mHeaders.rbegin(); it != mHeaders.rend(); ++it)
    {
        // Equal lengths are required first, so a stored name that merely begins with the sought
        // one does not match; no temporary string is built.
        if (it->first.size() == len && it->first.compare(0, len, name, len) == 0)
        {
            return &it->second;
        }
    }
    return nullptr;
}

void HttpHeaders::remove(const std::string& name)
{
    auto it = std::find_if(mHeaders.begin(), mHeaders.end(),
                           [&name](const header_t& h) { return h.first == name; });
    if (it != mHeaders.end())
    {
        mHeaders.erase(it);
    }
}

void HttpHeaders::remove(const char* name)
{
    if (name)
    {
        remove(std::string(name));
    }
}

void HttpHeaders::clear()
{
    mHeaders.clear();
}

} // namespace QDCore
