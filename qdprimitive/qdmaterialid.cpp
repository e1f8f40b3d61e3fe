/*
 * Copies 16-byte keys in and out of raw memory, and builds ordering and text from the same four
 * words, so sorted keys also appear in the order of their printed form.
 */
#include "qdmaterialid.h"

#include <cstring>

#include "qdformat.h"
#include "qdsd.h"
#include "qduuid.h"

const QDMaterialID QDMaterialID::null;

QDMaterialID::QDMaterialID(const std::vector<std::uint8_t>& bytes)
{
    // An empty vector may have a null data pointer, which memcpy must not get; mID then keeps its
    // zeros.
    if (!bytes.empty())
    {
        std::memcpy(mID, bytes.data(), std::min(bytes.size(), MATERIAL_ID_SIZE));
    }
}

QDMaterialID::QDMaterialID(const QDUUID& id)
{
    std::memcpy(mID, id.mData, MATERIAL_ID_SIZE);
}

// The caller must supply at least 16 readable bytes.
void QDMaterialID::set(const void* bytes)
{
    std::memcpy(mID, bytes, MATERIAL_ID_SIZE);
}

void QDMaterialID::clear()
{
    std::memset(mID, 0, MATERIAL_ID_SIZE);
}

std::uint32_t QDMaterialID::word(int i) const
{
    const std::uint8_t* p = mID + 4 * i;
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
           (std::uint32_t(p[3]) << 24);
}

bool QDMaterialID::operator==(const QDMaterialID& other) const
{
    return std::memcmp(mID, other.mID, MATERIAL_ID_SIZE) == 0;
}

// Word order differs from memcmp order: 01 00 00 00 reads as 1 and sorts before 00 01 00 00, which
// reads as 256.
bool QDMaterialID::operator<(const QDMaterialID& other) const
{
    for (int i = 0; i < 4; ++i)
    {
        if (word(i) != other.word(i))
        {
            return word(i) < other.word(i);
        }
    }
    return false;
}

bool QDMaterialID::isNull() const
{
    return *this == null;
}

QDSD QDMaterialID::asQDSD() const
{
    return QDSD(QDSD::Binary(mID, mID + MATERIAL_ID_SIZE));
}

std::string QDMaterialID::asString() const
{
    return qdformat("%08x-%08x-%08x-%08x", word(0), word(1), word(2), word(3));
}

std::ostream& operator<<(std::ostream& s, const QDMaterialID& id)
{
    return s << id.asString();
}
