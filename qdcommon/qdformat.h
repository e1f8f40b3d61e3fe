#ifndef QD_QDFORMAT_H
#define QD_QDFORMAT_H

#include <string>

// printf-style formatting into a string of at most 1023 bytes; longer
// expansions are cut silently (possibly inside a multi-byte character).
std::string qdformat(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string qdformat_to_utf8(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

#endif
