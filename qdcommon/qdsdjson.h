#ifndef QD_QDSDJSON_H
#define QD_QDSDJSON_H

#include <json/value.h>

#include "qdsd.h"

// JSON to QDSD. Integers from -2^31 to 2^32 - 1 keep their low 32 bits as an
// Integer (so 4294967295 is -1); others (the library reads 64-bit ones) become
// Reals.
QDSD QdsdFromJson(const Json::Value& val);

// QDSD to JSON. UUID, Date and URI values become their text. Binary data has
// no JSON form: it becomes null, with a warning.
Json::Value QdsdToJson(const QDSD& val);

#endif
