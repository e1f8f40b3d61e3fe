#ifndef QD_QDSDSERIALIZEINTERNAL_H
#define QD_QDSDSERIALIZEINTERNAL_H

#include <cstddef>
#include <string_view>

#include "qdsd.h"

// Decodes the leading run of Base64 alphabet characters of the text (decoding
// ends at the first other character, "=" included). Long texts are decoded in
// pieces, since the decoder counts in 32-bit integers.
QDSD::Binary qdsd_decode_base64(const char* text, size_t size);

// The words the text forms write for reals that are not finite: "nan",
// "inf", each with an optional sign. True, with the value, for one of them.
bool qdsd_non_finite_real(std::string_view word, double& value);

#endif
