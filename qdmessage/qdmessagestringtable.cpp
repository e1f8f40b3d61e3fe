/*
 * Implements the fixed name table with hashing and linear probing. getString() and findString()
 * start at homeSlot() and step forward, wrapping at the end, until they meet the name or an empty
 * slot; getString() then fills that slot, while findString() gives up. Since slots are never
 * emptied again, an empty slot proves that the name is absent.
 */
#include "qdmessagestringtable.h"

#include "qderror.h"

#include <cstdint>
#include <cstring>

namespace
{
constexpr U32 MAX_NAME_LENGTH = QDMessageStringSlots::SLOT_LENGTH - 1;

// Whether the slot holds the name, a name of more than 63 characters being
// taken by its first 63.
bool slotHolds(const char* slot, const char* name)
{
    // Reading stops at the name's NUL at the latest: the slot either matches it there or differs.
    for (U32 i = 0; i < MAX_NAME_LENGTH; ++i)
    {
        if (slot[i] != name[i])
        {
            return false;
        }
        if (name[i] == '\0')
        {
            return true;
        }
    }
    return true;
}
} // namespace

QDMessageStringSlots::QDMessageStringSlots() : mUsed(0)
{
    for (U32 i = 0; i < SLOT_COUNT; ++i)
    {
        // The first NUL is enough to make the slot print as empty text; the remaining bytes stay
        // unset until a name is stored.
        mEmpty[i] = 1;
        mString[i][0] = '\0';
    }
}

U32 QDMessageStringSlots::homeSlot(const char* name)
{
    if (name[0] == '\0')
    {
        return 0;
    }
    U32 h = 0;
    U32 i = 1;
    // Starts at the second character, so names differing only in the first share a home slot and
    // are told apart by probing. For "ab", h becomes 98 * 2 = 196, and the last doubling gives
    // slot 392.
    for (; i < MAX_NAME_LENGTH && name[i] != '\0'; ++i)
    {
        // The signed char cast gives bytes above 127 the same hash whether plain char is signed or
        // not.
        h = (h + static_cast<U32>(static_cast<std::int32_t>(static_cast<signed char>(name[i])))) * 2;
    }
    // The terminating NUL takes part too.
    h *= 2;
    return h % SLOT_COUNT;
}

char* QDMessageStringSlots::getString(const char* name)
{
    U32 slot = homeSlot(name);
    for (U32 probes = 0; probes < SLOT_COUNT; ++probes)
    {
        if (mEmpty[slot])
        {
            std::strncpy(mString[slot], name, SLOT_LENGTH);
            // strncpy adds no NUL when the name fills all 64 bytes.
            mString[slot][SLOT_LENGTH - 1] = '\0';
            mEmpty[slot] = 0;
            ++mUsed;
            if (mUsed >= SLOT_COUNT - 1)
            {
                dumpTable();
            }
            return mString[slot];
        }
        if (slotHolds(mString[slot], name))
        {
            return mString[slot];
        }
        slot = (slot + 1) % SLOT_COUNT;
    }
    dumpTable();
    QD_LOG_ERROR() << "Message string table is full; cannot add " << name;
    return mString[0];
}

const char* QDMessageStringSlots::findString(const char* name) const
{
    U32 slot = homeSlot(name);
    for (U32 probes = 0; probes < SLOT_COUNT && !mEmpty[slot]; ++probes)
    {
        if (slotHolds(mString[slot], name))
        {
            return mString[slot];
        }
        slot = (slot + 1) % SLOT_COUNT;
    }
    return nullptr;
}

U32 QDMessageStringSlots::slotOf(const char* interned) const
{
    // Compared as integers, since ordering unrelated pointers is unspecified. An address 128 bytes
    // past the base is slot 2; one 130 bytes past it points inside a slot and is refused.
    const auto base = reinterpret_cast<std::uintptr_t>(&mString[0][0]);
    const auto at = reinterpret_cast<std::uintptr_t>(interned);
    if (at < base || at >= base + sizeof(mString) || (at - base) % SLOT_LENGTH != 0)
    {
        return SLOT_COUNT;
    }
    return static_cast<U32>((at - base) / SLOT_LENGTH);
}

void QDMessageStringSlots::dumpTable() const
{
    QD_LOG_INFO() << "Dumping string table before crashing on HashTable full!";
    for (U32 i = 0; i < SLOT_COUNT; ++i)
    {
        QD_LOG_INFO() << "Entry #" << i << ": " << mString[i];
    }
}
