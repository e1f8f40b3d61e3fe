/*
 * Keeps the friction, restitution and name of each physical material in a list, and the collision
 * sounds in a square matrix indexed by two material codes. Static initialisation fills the list of
 * the basic table and allocates its matrix, but leaves the sound ids for later. The first call
 * that needs the matrix, isCollisionSound or addCollisionSound, copies them in through
 * fillCollisionSounds. Lookups by code go through find, which masks the code first, and the
 * getters fall back to fixed values when no entry matches.
 */
#include "qdmaterialtable.h"

#include "qdsoundids.h"

QDMaterialTable QDMaterialTable::basic;

namespace
{

// Fills the basic table during static initialisation, after its definition
// above in this file.
[[maybe_unused]] const bool sBasicTableReady = []
{
    QDMaterialTable::basic.initBasicTable();
    return true;
}();

// These codes double as row and column numbers of the sound matrix, so they must stay below
// MATERIAL_COUNT.
enum : std::uint8_t
{
    MCODE_STONE = 0,
    MCODE_METAL = 1,
    MCODE_GLASS = 2,
    MCODE_WOOD = 3,
    MCODE_FLESH = 4,
    MCODE_PLASTIC = 5,
    MCODE_RUBBER = 6,
    MCODE_LIGHT = 7
};

} // namespace

// The table owns both the matrix and the entries behind the list's raw pointers; the deleted copy
// operations keep two tables from freeing the same memory.
QDMaterialTable::~QDMaterialTable()
{
    delete[] mCollisionSoundMatrix;
    for (QDMaterialTableEntry* entry : mMaterialInfoList)
    {
        delete entry;
    }
}

void QDMaterialTable::initBasicTable()
{
    static const struct
    {
        std::uint8_t code;
        const char* name;
        float friction;
        float restitution;
    } rows[] = {
        {MCODE_STONE, "Stone", 0.8f, 0.4f},   {MCODE_METAL, "Metal", 0.3f, 0.4f},
        {MCODE_GLASS, "Glass", 0.2f, 0.7f},   {MCODE_WOOD, "Wood", 0.6f, 0.5f},
        {MCODE_FLESH, "Flesh", 0.9f, 0.3f},   {MCODE_PLASTIC, "Plastic", 0.4f, 0.7f},
        {MCODE_RUBBER, "Rubber", 0.9f, 0.9f}, {MCODE_LIGHT, "Light", 0.2f, 0.7f},
    };
    for (const auto& row : rows)
    {
        // The entries have to exist before the second loop, because addFriction and addRestitution
        // only change entries already in the list.
        add(row.code, row.name);
    }
    for (const auto& row : rows)
    {
        addFriction(row.code, row.friction);
        addRestitution(row.code, row.restitution);
    }
    // Deleting a null pointer does nothing, so this also works on the first call; on a later one
    // it releases the previous matrix.
    delete[] mCollisionSoundMatrix;
    mCollisionSoundMatrix = new QDUUID[MATERIAL_COUNT * MATERIAL_COUNT];
    // The sound ids are globals of another file whose initialisation may
    // not have run yet; the matrix takes them on first use.
    mCollisionSoundsPending = true;
}

// Const so that isCollisionSound can trigger it; the pending flag is mutable for that reason.
// After the first run it returns at once, until initBasicTable sets the flag again.
void QDMaterialTable::fillCollisionSounds() const
{
    if (!mCollisionSoundsPending || !mCollisionSoundMatrix)
    {
        return;
    }
    mCollisionSoundsPending = false;
    const auto set = [this](std::uint8_t a, std::uint8_t b, const QDUUID& id)
    {
        // Writes both orders of the pair, so a lookup need not sort its codes. Metal (1) with wood
        // (3) fills cells 1 * 8 + 3 = 11 and 3 * 8 + 1 = 25. The 36 calls below cover each
        // unordered pair of the eight codes, with light borrowing the plastic sounds.
        mCollisionSoundMatrix[a * MATERIAL_COUNT + b] = id;
        mCollisionSoundMatrix[b * MATERIAL_COUNT + a] = id;
    };
    set(MCODE_STONE, MCODE_STONE, SND_STONE_STONE);
    set(MCODE_STONE, MCODE_METAL, SND_STONE_METAL);
    set(MCODE_STONE, MCODE_GLASS, SND_STONE_GLASS);
    set(MCODE_STONE, MCODE_WOOD, SND_STONE_WOOD);
    set(MCODE_STONE, MCODE_FLESH, SND_STONE_FLESH);
    set(MCODE_STONE, MCODE_PLASTIC, SND_STONE_PLASTIC);
    set(MCODE_STONE, MCODE_RUBBER, SND_STONE_RUBBER);
    set(MCODE_STONE, MCODE_LIGHT, SND_STONE_PLASTIC);
    set(MCODE_METAL, MCODE_METAL, SND_METAL_METAL);
    set(MCODE_METAL, MCODE_GLASS, SND_METAL_GLASS);
    set(MCODE_METAL, MCODE_WOOD, SND_METAL_WOOD);
    set(MCODE_METAL, MCODE_FLESH, SND_METAL_FLESH);
    set(MCODE_METAL, MCODE_PLASTIC, SND_METAL_PLASTIC);
    set(MCODE_METAL, MCODE_RUBBER, SND_METAL_RUBBER);
    set(MCODE_METAL, MCODE_LIGHT, SND_METAL_PLASTIC);
    set(MCODE_GLASS, MCODE_GLASS, SND_GLASS_GLASS);
    set(MCODE_GLASS, MCODE_WOOD, SND_GLASS_WOOD);
    set(MCODE_GLASS, MCODE_FLESH, SND_GLASS_FLESH);
    set(MCODE_GLASS, MCODE_PLASTIC, SND_GLASS_PLASTIC);
    set(MCODE_GLASS, MCODE_RUBBER, SND_GLASS_RUBBER);
    set(MCODE_GLASS, MCODE_LIGHT, SND_GLASS_PLASTIC);
    set(MCODE_WOOD, MCODE_WOOD, SND_WOOD_WOOD);
    set(MCODE_WOOD, MCODE_FLESH, SND_WOOD_FLESH);
    set(MCODE_WOOD, MCODE_PLASTIC, SND_WOOD_PLASTIC);
    set(MCODE_WOOD, MCODE_RUBBER, SND_WOOD_RUBBER);
    set(MCODE_WOOD, MCODE_LIGHT, SND_WOOD_PLASTIC);
    set(MCODE_FLESH, MCODE_FLESH, SND_FLESH_FLESH);
    set(MCODE_FLESH, MCODE_PLASTIC, SND_FLESH_PLASTIC);
    set(MCODE_FLESH, MCODE_RUBBER, SND_FLESH_RUBBER);
    set(MCODE_FLESH, MCODE_LIGHT, SND_FLESH_PLASTIC);
    set(MCODE_PLASTIC, MCODE_PLASTIC, SND_PLASTIC_PLASTIC);
    set(MCODE_PLASTIC, MCODE_RUBBER, SND_RUBBER_PLASTIC);
    set(MCODE_PLASTIC, MCODE_LIGHT, SND_PLASTIC_PLASTIC);
    set(MCODE_RUBBER, MCODE_RUBBER, SND_RUBBER_RUBBER);
    set(MCODE_RUBBER, MCODE_LIGHT, SND_RUBBER_PLASTIC);
    set(MCODE_LIGHT, MCODE_LIGHT, SND_PLASTIC_PLASTIC);
}

// The current names serve as keys, and getMCode matches the replaced names afterwards. The map
// comes by value because operator[] may insert into it, which leaves the caller's map unchanged.
void QDMaterialTable::initTableTransNames(std::map<std::string, std::string> namemap)
{
    for (QDMaterialTableEntry* entry : mMaterialInfoList)
    {
        entry->mName = namemap[entry->mName];
    }
}

// Does not look for duplicates. Searches by code stop at the first match, so a second entry with
// the same code would stay hidden behind the first.
bool QDMaterialTable::add(std::uint8_t mcode, const std::string& name)
{
    mMaterialInfoList.push_back(new QDMaterialTableEntry(mcode, name));
    return true;
}

// Compares the code as given, without the mask that find applies, and returns false when no entry
// has it.
bool QDMaterialTable::addFriction(std::uint8_t mcode, float friction)
{
    for (QDMaterialTableEntry* entry : mMaterialInfoList)
    {
        if (entry->mMCode == mcode)
        {
            entry->mFriction = friction;
            return true;
        }
    }
    return false;
}

bool QDMaterialTable::addRestitution(std::uint8_t mcode, float restitution)
{
    for (QDMaterialTableEntry* entry : mMaterialInfoList)
    {
        if (entry->mMCode == mcode)
        {
            entry->mRestitution = restitution;
            return true;
        }
    }
    return false;
}

bool QDMaterialTable::addCollisionSound(std::uint8_t mcode, std::uint8_t mcode2, const QDUUID& uuid)
{
    // Rejects codes outside the matrix: 8 would already index past the last row.
    if (!mCollisionSoundMatrix || mcode >= MATERIAL_COUNT || mcode2 >= MATERIAL_COUNT)
    {
        return false;
    }
    // The pending defaults must go in first; otherwise the later fill would overwrite the sound
    // set here.
    fillCollisionSounds();
    mCollisionSoundMatrix[mcode * MATERIAL_COUNT + mcode2] = uuid;
    if (mcode != mcode2)
    {
        mCollisionSoundMatrix[mcode2 * MATERIAL_COUNT + mcode] = uuid;
    }
    return true;
}

const QDMaterialTableEntry* QDMaterialTable::find(std::uint8_t mcode) const
{
    // Only the low four bits select the material, so 0x13 finds the entry with code 3. Codes 8 to
    // 15 survive the mask but have no row in the basic table.
    mcode &= MCODE_MASK;
    for (const QDMaterialTableEntry* entry : mMaterialInfoList)
    {
        if (entry->mMCode == mcode)
        {
            return entry;
        }
    }
    return nullptr;
}

std::uint8_t QDMaterialTable::getMCode(const std::string& name) const
{
    for (const QDMaterialTableEntry* entry : mMaterialInfoList)
    {
        if (entry->mName == name)
        {
            return entry->mMCode;
        }
    }
    // An unknown name gives 0, which is also the code of stone, so the caller cannot tell the two
    // apart.
    return 0;
}

std::string QDMaterialTable::getName(std::uint8_t mcode) const
{
    const QDMaterialTableEntry* entry = find(mcode);
    return entry ? entry->mName : std::string();
}

float QDMaterialTable::getFriction(std::uint8_t mcode) const
{
    const QDMaterialTableEntry* entry = find(mcode);
    // The same value that a new entry starts with, so an unknown code acts like an entry whose
    // friction was never set.
    return entry ? entry->mFriction : 0.5f;
}

float QDMaterialTable::getRestitution(std::uint8_t mcode) const
{
    const QDMaterialTableEntry* entry = find(mcode);
    return entry ? entry->mRestitution : 0.4f;
}

bool QDMaterialTable::isCollisionSound(const QDUUID& uuid) const
{
    if (!mCollisionSoundMatrix)
    {
        return false;
    }
    // Without this, a query made before the first fill would compare against default ids.
    fillCollisionSounds();
    for (std::uint32_t i = 0; i < MATERIAL_COUNT * MATERIAL_COUNT; ++i)
    {
        if (mCollisionSoundMatrix[i] == uuid)
        {
            return true;
        }
    }
    return false;
}
