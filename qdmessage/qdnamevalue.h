#ifndef QD_QDNAMEVALUE_H
#define QD_QDNAMEVALUE_H

#include "qdvector3.h"

#include <cstdint>
#include <string>
#include <variant>

class QDStringTable;

enum QDNameValueType : std::int32_t
{
    NVT_NULL = 0,
    NVT_STRING = 1,
    NVT_F32 = 2,
    NVT_S32 = 3,
    NVT_VEC3 = 4,
    NVT_U32 = 5,
    NVT_CAMERA = 6, // named but never accepted by the parser
    NVT_ASSET = 7,
    NVT_U64 = 8,
    NVT_EOF = 9
};

enum QDNameValueClass : std::int32_t
{
    NVC_NULL = 0,
    NVC_READ_ONLY = 1,
    NVC_READ_WRITE = 2,
    NVC_EOF = 3
};

enum QDNameValueSendTo : std::int32_t
{
    NVS_NULL = 0,
    NVS_SIM = 1,
    NVS_DATA_SIM = 2,
    NVS_SIM_VIEWER = 3,
    NVS_DATA_SIM_VIEWER = 4,
    NVS_EOF = 5
};

constexpr int NAME_VALUE_TYPE_STRING_LENGTH = 8;
extern const char NameValueTypeStrings[NVT_EOF][NAME_VALUE_TYPE_STRING_LENGTH];
extern const char NameValueClassStrings[NVC_EOF][NAME_VALUE_TYPE_STRING_LENGTH];
extern const char NameValueSendtoStrings[NVS_EOF][NAME_VALUE_TYPE_STRING_LENGTH];

// Interns the names and the type, class and send-to texts of every pair, so
// that pairs of the same name share one pointer.
extern QDStringTable gNVNameTable;

// One typed, named value that an object in the world carries, as the
// simulator sends it in a text line: "name type [class] [send-to] value".
// Unrecognised parts degrade to code 0 rather than fail. Pairs are made on
// the thread that reads object updates.
class QDNameValue
{
public:
    // Tokens and the value text keep at most this many characters.
    static constexpr std::size_t MAX_PART_LENGTH = 2047;

    explicit QDNameValue(const char* line);
    ~QDNameValue();

    QDNameValue(const QDNameValue&) = delete;
    QDNameValue& operator=(const QDNameValue&) = delete;

    void init(const char* name, const char* data, const char* type, const char* nvclass,
              const char* nvsendto);

    // The text of a STRING pair; null, with a warning, for any other type.
    const char* getString() const;
    // The value of a pair of the matching type, or null.
    const char* getAsset() const;
    const float* getF32() const;
    const std::int32_t* getS32() const;
    const std::uint32_t* getU32() const;
    const std::uint64_t* getU64() const;
    const QDVector3* getVec3() const;

    std::string printNameValue() const;
    std::string printData() const;

    const char* mName = nullptr;
    const char* mTypeText = nullptr;
    QDNameValueType mType = NVT_NULL;
    const char* mClassText = nullptr;
    QDNameValueClass mClass = NVC_NULL;
    const char* mSendToText = nullptr;
    QDNameValueSendTo mSendTo = NVS_NULL;

private:
    // The value, held as the type needs: text for STRING and ASSET.
    std::variant<std::monostate, std::string, float, std::int32_t, std::uint32_t, std::uint64_t, QDVector3>
        mValue;
    QDStringTable* mNameTable = nullptr;
};

#endif
