#ifndef QD_QDBASE64_H
#define QD_QDBASE64_H

#include <string>

class QDBase64
{
public:
    // Base64 text (RFC 4648 alphabet, "=" padding, no line breaks); empty for
    // a null pointer or a length of 0.
    static std::string encode(unsigned char const* input, unsigned long length);
};

#endif
