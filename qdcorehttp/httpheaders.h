#ifndef QDCORE_HTTPHEADERS_H
#define QDCORE_HTTPHEADERS_H

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace QDCore
{

// Ordered list of header name/value pairs, duplicates allowed, stored exactly
// as given. Received headers carry lower-case names, and look-ups compare
// names exactly.
class HttpHeaders
{
public:
    using ptr_t = std::shared_ptr<HttpHeaders>;
    using header_t = std::pair<std::string, std::string>;
    using container_t = std::vector<header_t>;
    using iterator = container_t::iterator;
    using const_iterator = container_t::const_iterator;
    using reverse_iterator = container_t::reverse_iterator;
    using const_reverse_iterator = container_t::const_reverse_iterator;

    HttpHeaders();
    virtual ~HttpHeaders();

    HttpHeaders(const HttpHeaders&) = delete;
    HttpHeaders& operator=(const HttpHeaders&) = delete;

    void append(const std::string& name, const std::string& value);
    // A null name or value is stored as the empty string.
    void append(const char* name, const char* value);

    // Value of the last pair with that name, or null. The result stays valid
    // until the list changes.
    const std::string* find(const std::string& name) const;
    const std::string* find(const char* name) const;

    // Removes the first pair with that name.
    void remove(const std::string& name);
    void remove(const char* name);

    void clear();

    std::size_t size() const { return mHeaders.size(); }
    bool empty() const { return mHeaders.empty(); }

    iterator begin() { return mHeaders.begin(); }
    iterator end() { return mHeaders.end(); }
    const_iterator begin() const { return mHeaders.begin(); }
    const_iterator end() const { return mHeaders.end(); }
    reverse_iterator rbegin() { return mHeaders.rbegin(); }
    reverse_iterator rend() { return mHeaders.rend(); }
    const_reverse_iterator rbegin() const { return mHeaders.rbegin(); }
    const_reverse_iterator rend() const { return mHeaders.rend(); }

private:
    container_t mHeaders;
};

} // namespace QDCore

#endif
