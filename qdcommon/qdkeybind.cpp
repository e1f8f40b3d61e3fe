/*
 * Matches mouse and key input against an action's ordered bindings, edits those bindings by slot,
 * and converts them to and from QDSD. A loaded array becomes one entry per element, and every
 * lookup is a linear scan in slot order. Slot numbers are what callers hold on to, so clearing a
 * binding blanks its slot, and only trailing blanks are ever removed.
 */
#include "qdkeybind.h"

#include "qdsd.h"

namespace
{

// Shares the range of real keys, so key 255 without a click cannot be told from an empty binding.
const unsigned char KEY_NONE = 255;

} // namespace

QDKeyData::QDKeyData() : mMouse(CLICK_NONE), mKey(KEY_NONE), mMask(0), mIgnoreAccelerators(false)
{
}

QDKeyData::QDKeyData(EMouseClickType mouse, unsigned char key, unsigned int mask, bool ignore)
    : mMouse(mouse), mKey(key), mMask(mask), mIgnoreAccelerators(ignore)
{
}

// Starts from the empty binding, so a field absent from the map keeps its empty value, and
// anything but a map yields an empty binding.
QDKeyData::QDKeyData(const QDSD& key_bind) : QDKeyData()
{
    if (!key_bind.isMap())
    {
        return;
    }
    if (key_bind.has("mouse"))
    {
        mMouse = static_cast<EMouseClickType>(key_bind["mouse"].asInteger());
    }
    if (key_bind.has("key"))
    {
        // Keeps the low byte only: 321 becomes 65, and -1 becomes 255, which is KEY_NONE.
        mKey = static_cast<unsigned char>(key_bind["key"].asInteger() & 0xFF);
    }
    if (key_bind.has("ignore_accelerators"))
    {
        mIgnoreAccelerators = key_bind["ignore_accelerators"].asBoolean();
    }
    if (key_bind.has("mask"))
    {
        mMask = static_cast<unsigned int>(key_bind["mask"].asInteger());
    }
}

QDSD QDKeyData::asQDSD() const
{
    QDSD data = QDSD::emptyMap();
    data["mouse"] = static_cast<int>(mMouse);
    data["key"] = static_cast<int>(mKey);
    data["mask"] = static_cast<int>(mMask);
    // Written only when true; the loading constructor takes a missing flag as false, so the round
    // trip holds.
    if (mIgnoreAccelerators)
    {
        data["ignore_accelerators"] = true;
    }
    return data;
}

bool QDKeyData::isEmpty() const
{
    // A mask or flag alone does not make a binding, so neither is tested.
    return mMouse == CLICK_NONE && mKey == KEY_NONE;
}

bool QDKeyData::operator==(const QDKeyData& other) const
{
    return mMouse == other.mMouse && mKey == other.mKey && mMask == other.mMask &&
           mIgnoreAccelerators == other.mIgnoreAccelerators;
}

bool QDKeyData::operator!=(const QDKeyData& other) const
{
    return !(*this == other);
}

QDKeyBind::QDKeyBind(const QDSD& key_bind)
{
    if (!key_bind.isArray())
    {
        return;
    }
    for (auto it = key_bind.beginArray(); it != key_bind.endArray(); ++it)
    {
        mEntries.emplace_back(*it);
    }
}

QDSD QDKeyBind::asQDSD() const
{
    QDSD data;
    for (const QDKeyData& entry : mEntries)
    {
        data.append(entry.asQDSD());
    }
    return data;
}

bool QDKeyBind::isEmpty() const
{
    for (const QDKeyData& entry : mEntries)
    {
        if (!entry.isEmpty())
        {
            return false;
        }
    }
    return true;
}

bool QDKeyBind::canHandle(EMouseClickType mouse, unsigned char key, unsigned int mask) const
{
    // Blank slots hold exactly these two values, so without this test an event with neither click
    // nor key could match one.
    if (mouse == CLICK_NONE && key == KEY_NONE)
    {
        return false;
    }
    for (const QDKeyData& entry : mEntries)
    {
        if (entry.mMouse != mouse || entry.mKey != key)
        {
            continue;
        }
        // With entry mask 2 and held mask 3, the flag lets it match because 3 & 2 is 2; without
        // the flag only a held mask of 2 does.
        if (entry.mMask == mask || (entry.mIgnoreAccelerators && (entry.mMask & mask) == entry.mMask))
        {
            return true;
        }
    }
    return false;
}

int QDKeyBind::findKeyData(const QDKeyData& data) const
{
    if (data.isEmpty())
    {
        return -1;
    }
    for (size_t i = 0; i < mEntries.size(); ++i)
    {
        if (mEntries[i] == data)
        {
            return static_cast<int>(i);
        }
    }
    return -1;
}

QDKeyData QDKeyBind::getKeyData(unsigned int index) const
{
    if (index < mEntries.size())
    {
        return mEntries[index];
    }
    return QDKeyData();
}

bool QDKeyBind::addKeyData(EMouseClickType mouse, unsigned char key, unsigned int mask, bool ignore)
{
    const QDKeyData data(mouse, key, mask, ignore);
    // Empty entries may repeat, since each one just reserves a slot.
    if (!data.isEmpty() && findKeyData(data) != -1)
    {
        return false;
    }
    mEntries.push_back(data);
    return true;
}

void QDKeyBind::replaceKeyData(const QDKeyData& data, unsigned int index)
{
    if (!data.isEmpty())
    {
        const int existing = findKeyData(data);
        if (existing != -1)
        {
            // Blanked rather than erased so that later slots keep their indexes. If the old slot
            // is the target itself, the final assignment fills it again.
            mEntries[existing] = QDKeyData();
        }
    }
    if (index >= mEntries.size())
    {
        // The gap is filled with empty bindings: index 4 on two entries gives five slots, with 2
        // and 3 blank.
        mEntries.resize(static_cast<size_t>(index) + 1);
    }
    mEntries[index] = data;
}

void QDKeyBind::resetKeyData(int index)
{
    if (index >= 0 && static_cast<size_t>(index) < mEntries.size())
    {
        mEntries[index] = QDKeyData();
    }
}

void QDKeyBind::trimEmpty()
{
    // Stops at the first used slot from the end, so blanks between bindings stay.
    while (!mEntries.empty() && mEntries.back().isEmpty())
    {
        mEntries.pop_back();
    }
}
