#ifndef QD_QDMATERIALID_H
#define QD_QDMATERIALID_H

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

class QDSD;
class QDUUID;

// The 16-byte key under which the material service stores a material. It is
// compared and printed as four 32-bit words, each read least significant
// byte first.
class QDMaterialID
{
public:
    static constexpr std::size_t MATERIAL_ID_SIZE = 16;

    QDMaterialID() = default;
    // Takes the first 16 bytes; missing bytes are zero.
    explicit QDMaterialID(const std::vector<std::uint8_t>& bytes);
    explicit QDMaterialID(const QDUUID& id);

    void set(const void* bytes);
    void clear();
    const std::uint8_t* get() const { return mID; }

    bool operator==(const QDMaterialID& other) const;
    bool operator!=(const QDMaterialID& other) const { return !(*this == other); }
    bool operator<(const QDMaterialID& other) const;

    bool isNull() const;
    QDSD asQDSD() const;
    std::string asString() const;

    static const QDMaterialID null;

private:
    std::uint32_t word(int i) const;

    std::uint8_t mID[MATERIAL_ID_SIZE] = {};
};

std::ostream& operator<<(std::ostream& s, const QDMaterialID& id);

#endif
