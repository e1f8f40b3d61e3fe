#ifndef QD_QDMESSAGESTRINGTABLE_H
#define QD_QDMESSAGESTRINGTABLE_H

#include "qdmessagetypes.h"
#include "qdsingleton.h"

#include <cstddef>

// Interned message, block and variable names: a fixed table of 8192 slots of
// 64 characters with open addressing. Interning returns the same pointer for
// the same text for the life of the table, so names are compared by address.
// It never grows, never removes and allocates nothing after construction.
// Names longer than 63 characters are stored and found by their first 63.
class QDMessageStringSlots
{
public:
    static constexpr U32 SLOT_COUNT = 8192;
    static constexpr U32 SLOT_LENGTH = 64;

    QDMessageStringSlots();
    virtual ~QDMessageStringSlots() = default;

    QDMessageStringSlots(const QDMessageStringSlots&) = delete;
    QDMessageStringSlots& operator=(const QDMessageStringSlots&) = delete;

    // The slot holding the name, filling a new one when the name is absent.
    // Never null; a full table that must take one more name stops the program.
    char* getString(const char* name);
    // The slot holding the name, or null; never inserts. For names that come
    // from outside, which must not fill the table.
    const char* findString(const char* name) const;

    // Where probing for the name starts; always even.
    static U32 homeSlot(const char* name);

    U32 getUsed() const { return mUsed; }
    bool isSlotEmpty(U32 slot) const { return mEmpty[slot] != 0; }
    const char* getSlotText(U32 slot) const { return mString[slot]; }
    // The slot number of an interned pointer, or SLOT_COUNT when it is not one.
    U32 slotOf(const char* interned) const;

private:
    void dumpTable() const;

    U32 mUsed;
    BOOL mEmpty[SLOT_COUNT];
    char mString[SLOT_COUNT][SLOT_LENGTH];
};

// The process's one table; the prehashed names are its first users.
class QDMessageStringTable : public QDSingleton<QDMessageStringTable>, public QDMessageStringSlots
{
    QDSINGLETON_EMPTY_CTOR(QDMessageStringTable);
};

#endif
