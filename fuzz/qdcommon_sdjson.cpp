// The JSON bridge: any JSON text jsoncpp accepts becomes a structured value,
// and converting that value to JSON and back, directly and through written
// JSON text, gives the same value.

#include "qdfuzz.h"

#include "qdsdjson.h"

#include <json/reader.h>
#include <json/writer.h>

#include <memory>
#include <sstream>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    qdfuzz::setUp();
    Json::CharReaderBuilder builder;
    builder["stackLimit"] = 200;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value json;
    std::string errors;
    const char* begin = reinterpret_cast<const char*>(data);
    try
    {
        // jsoncpp throws when the nesting passes its stack limit.
        if (!size || !reader->parse(begin, begin + size, &json, &errors))
        {
            return 0;
        }
    }
    catch (const Json::Exception&)
    {
        return 0;
    }
    const QDSD value = QdsdFromJson(json);
    const Json::Value converted = QdsdToJson(value);
    qdfuzz::check(qdfuzz::sameValue(value, QdsdFromJson(converted)), "JSON conversion round trip keeps the value",
                  qdfuzz::describe(value));

    // The writer replaces bytes that are not UTF-8, so only values whose
    // strings are UTF-8 can come back from text unchanged.
    if (qdfuzz::anyValue(value, [](const QDSD& v) { return v.isString() && !qdfuzz::isUtf8(v.asStringRef()); }) ||
        qdfuzz::anyValue(value,
                         [](const QDSD& v)
                         {
                             if (!v.isMap())
                             {
                                 return false;
                             }
                             for (auto it = v.beginMap(); it != v.endMap(); ++it)
                             {
                                 if (!qdfuzz::isUtf8(it->first))
                                 {
                                     return true;
                                 }
                             }
                             return false;
                         }))
    {
        return 0;
    }
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "";
    const std::string text = Json::writeString(writer, converted);
    Json::Value reread;
    qdfuzz::check(reader->parse(text.data(), text.data() + text.size(), &reread, &errors), "written JSON reads back",
                  text);
    qdfuzz::check(qdfuzz::sameValue(value, QdsdFromJson(reread)), "JSON text round trip keeps the value", text);
    return 0;
}
