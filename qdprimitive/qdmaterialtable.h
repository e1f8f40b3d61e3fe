/*
 * Declares a table that maps small material codes to names and collision values and pairs of codes
 * to sounds. The shared instance basic is filled at program start, while the sounds arrive at the
 * first use of the matrix. Lookups leave the entries unchanged, and the table cannot be copied
 * because it owns raw pointers.
 */
#ifndef QD_QDMATERIALTABLE_H
#define QD_QDMATERIALTABLE_H

#include <cstdint>
#include <list>
#include <map>
#include <string>

#include "qduuid.h"

// One physical material: its code, name and collision response.
class QDMaterialTableEntry
{
public:
    QDMaterialTableEntry(std::uint8_t mcode, const std::string& name) : mMCode(mcode), mName(name) {}

    std::uint8_t mMCode;
    std::string mName;
    float mFriction = 0.5f;
    float mRestitution = 0.4f;
};

// The fixed table of physical materials (stone, metal, glass and so on) and
// the sounds their collisions make.
class QDMaterialTable
{
public:
    static constexpr std::uint8_t MCODE_MASK = 0x0F;
    // Side length of the sound matrix, which therefore has 8 * 8 = 64 cells; the list of entries
    // is not limited by it.
    static constexpr std::uint32_t MATERIAL_COUNT = 8;

    static QDMaterialTable basic;

    QDMaterialTable() = default;
    ~QDMaterialTable();
    QDMaterialTable(const QDMaterialTable&) = delete;
    QDMaterialTable& operator=(const QDMaterialTable&) = delete;

    void initBasicTable();
    void initTableTransNames(std::map<std::string, std::string> namemap);

    bool add(std::uint8_t mcode, const std::string& name);
    bool addFriction(std::uint8_t mcode, float friction);
    bool addRestitution(std::uint8_t mcode, float restitution);
    bool addCollisionSound(std::uint8_t mcode, std::uint8_t mcode2, const QDUUID& uuid);

    std::uint8_t getMCode(const std::string& name) const;
    std::string getName(std::uint8_t mcode) const;
    float getFriction(std::uint8_t mcode) const;
    float getRestitution(std::uint8_t mcode) const;
    bool isCollisionSound(const QDUUID& uuid) const;

private:
    const QDMaterialTableEntry* find(std::uint8_t mcode) const;
    void fillCollisionSounds() const;

    std::list<QDMaterialTableEntry*> mMaterialInfoList;
    // Null until initBasicTable runs; until then addCollisionSound and isCollisionSound return
    // false.
    mutable QDUUID* mCollisionSoundMatrix = nullptr;
    mutable bool mCollisionSoundsPending = false;
};

#endif
