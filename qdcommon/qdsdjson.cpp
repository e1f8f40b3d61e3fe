/*
 * Converts between Json::Value trees and QDSD trees, one function for each direction. Both switch
 * on the type of the node at hand and call themselves for members and elements, so the recursion
 * goes as deep as the input nests. No state is kept between calls. The two directions are not
 * exact inverses: an unsigned value above 2^31 - 1 comes back negative, and UUIDs, dates and URIs
 * come back as strings.
 */
#include "qdsdjson.h"

#include <cstdint>
#include <limits>

#include "qddate.h"
#include "qderror.h"
#include "qduri.h"
#include "qduuid.h"

QDSD QdsdFromJson(const Json::Value& val)
{
    switch (val.type())
    {
    case Json::intValue:
    {
        // The reader gives 2^31 to 2^32 - 1 the signed kind; they keep their
        // 32 bits as an unsigned value does.
        Json::Int64 v = val.asInt64();
        // Both limits widen to 64 bits for the comparison, so -2147483648 and 4294967295 pass,
        // while 4294967296 goes on to become a Real.
        if (v >= std::numeric_limits<std::int32_t>::min() && v <= std::numeric_limits<std::uint32_t>::max())
        {
            // The step through uint32_t keeps the low 32 bits: 3000000000 becomes -1294967296, and
            // -5 stays -5.
            return QDSD(static_cast<int>(static_cast<std::uint32_t>(v)));
        }
        return QDSD(val.asDouble());
    }
    case Json::uintValue:
    {
        Json::UInt64 v = val.asUInt64();
        if (v <= std::numeric_limits<std::uint32_t>::max())
        {
            return QDSD(static_cast<int>(static_cast<std::uint32_t>(v)));
        }
        // A double holds integers exactly up to 2^53; beyond that the value is rounded.
        return QDSD(val.asDouble());
    }
    case Json::realValue:
        return QDSD(val.asDouble());
    case Json::stringValue:
        return QDSD(val.asString());
    case Json::booleanValue:
        return QDSD(val.asBool());
    case Json::arrayValue:
    {
        QDSD result = QDSD::emptyArray();
        for (const Json::Value& element : val)
        {
            result.append(QdsdFromJson(element));
        }
        return result;
    }
    case Json::objectValue:
    {
        QDSD result = QDSD::emptyMap();
        for (auto it = val.begin(); it != val.end(); ++it)
        {
            // A null member is stored under its key as an undefined value, not skipped.
            result[it.name()] = QdsdFromJson(*it);
        }
        return result;
    }
    case Json::nullValue:
    default:
        return QDSD();
    }
}

Json::Value QdsdToJson(const QDSD& val)
{
    switch (val.type())
    {
    case QDSD::TypeUndefined:
        return Json::Value(Json::nullValue);
    case QDSD::TypeBoolean:
        return Json::Value(val.asBoolean());
    case QDSD::TypeInteger:
        return Json::Value(val.asInteger());
    case QDSD::TypeReal:
        return Json::Value(val.asReal());
    case QDSD::TypeString:
        return Json::Value(val.asStringRef());
    case QDSD::TypeUUID:
    case QDSD::TypeDate:
    case QDSD::TypeURI:
        return Json::Value(val.asString());
    case QDSD::TypeMap:
    {
        Json::Value result(Json::objectValue);
        for (auto it = val.beginMap(); it != val.endMap(); ++it)
        {
            // An undefined member becomes an explicit null, so its key survives.
            result[it->first] = QdsdToJson(it->second);
        }
        return result;
    }
    case QDSD::TypeArray:
    {
        Json::Value result(Json::arrayValue);
        for (auto it = val.beginArray(); it != val.endArray(); ++it)
        {
            result.append(QdsdToJson(*it));
        }
        return result;
    }
    default:
        // Values from outside may hold binary data; that must not end the process.
        QD_LOG_WARN("QdsdToJson") << "Unsupported conversion to JSON from QDSD type ("
                                  << static_cast<int>(val.type()) << ").";
        return Json::Value(Json::nullValue);
    }
}
