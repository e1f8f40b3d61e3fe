#ifndef QD_U64_H
#define QD_U64_H

#include <cstdint>
#include <string>

// Reads the first run of decimal digits in the text (wrapping modulo 2^64);
// 0 with a warning when the text has no digit.
uint64_t str_to_U64(const std::string& text);
std::string U64_to_str(uint64_t value);
// Writes the decimal text cut to buffer_size - 1 characters plus a NUL;
// writes nothing when buffer_size is 0. Returns the buffer.
char* U64_to_str(uint64_t value, char* buffer, int buffer_size);
double U64_to_F64(uint64_t value);
uint64_t qdstrtou64(const char* text, char** end, int base);

#endif
