// Base64: any text decodes without harm; decoding undoes encoding, both of
// the input's bytes and of what the text decoded to.

#include "qdfuzz.h"

#include "qdbase64.h"
#include "qdsdserializeinternal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    qdfuzz::setUp();
    const QDSD::Binary decoded = qdsd_decode_base64(reinterpret_cast<const char*>(data), size);
    qdfuzz::check(decoded.size() <= size / 4 * 3 + 3, "decoded bytes fit the text");

    const std::string encoded = QDBase64::encode(data, size);
    qdfuzz::check(encoded.size() == (size + 2) / 3 * 4, "encoded length", encoded);
    const QDSD::Binary back = qdsd_decode_base64(encoded.data(), encoded.size());
    qdfuzz::check(back == QDSD::Binary(data, data + size), "decoding undoes encoding", encoded);

    const std::string reencoded = QDBase64::encode(decoded.data(), decoded.size());
    qdfuzz::check(qdsd_decode_base64(reencoded.data(), reencoded.size()) == decoded,
                  "decoded bytes encode and decode again", reencoded);
    return 0;
}
