/*
 * Keeps one heap-allocated texture entry per face and owns them through raw pointers. Growing,
 * shrinking, replacing and clearing are the operations that create or delete entries, and they
 * keep each slot non-null on the understanding that the creation callback returns an entry. The
 * indexed setters check the index, forward to the entry and return its change flags, so a caller
 * can gather them and decide what to refresh.
 */
#include "qdprimtexturelist.h"

#include "qderror.h"

// Used by setSize only when the list is empty; otherwise new entries are copies of the last one.
// Pointing it at another function changes the type of entry that a fresh list starts with.
QDPrimTextureList::NewTextureEntryFunc QDPrimTextureList::sNewTextureEntryCallback =
    &QDTextureEntry::newTextureEntry;

QDPrimTextureList::~QDPrimTextureList()
{
    clear();
}

void QDPrimTextureList::clear()
{
    for (QDTextureEntry* entry : mEntryList)
    {
        delete entry;
    }
    // Dropping the pointers straight after the deletes keeps a second clear, such as the one in
    // the destructor, from deleting them again.
    mEntryList.clear();
}

QDTextureEntry* QDPrimTextureList::getTexture(std::uint8_t index) const
{
    // The pointer is borrowed: it dangles once copyTexture replaces this entry, setSize cuts it
    // off or clear runs.
    return index < mEntryList.size() ? mEntryList[index] : nullptr;
}

std::int32_t QDPrimTextureList::copyTexture(std::uint8_t index, const QDTextureEntry& te)
{
    // A face that does not exist is not created here; the list has to be sized first.
    if (index >= mEntryList.size())
    {
        QD_LOG_WARN() << "ignore copy of index = " << int(index)
                      << " into texture entry list of size = " << mEntryList.size();
        return 0;
    }
    // The copy is made before the old entry is deleted, so te may be the very entry being
    // replaced.
    QDTextureEntry* copy = te.newCopy();
    delete mEntryList[index];
    mEntryList[index] = copy;
    // Reported even when the new entry equals the old one, since the two are not compared.
    return TE_CHANGED_TEXTURE;
}

// Grows by repeating the last face or shrinks from the end; faces that remain keep their entries
// and addresses. From 2 to 5 faces, faces 2, 3 and 4 become copies of face 1. A negative size
// counts as zero, and an equal size does nothing.
void QDPrimTextureList::setSize(std::int32_t new_size)
{
    if (new_size < 0)
    {
        new_size = 0;
    }
    const std::size_t current = mEntryList.size();
    const std::size_t wanted = std::size_t(new_size);
    if (wanted > current)
    {
        // Points to the entry itself, not to its slot in the vector, so it stays valid when
        // reserve moves the slots.
        const QDTextureEntry* last = current > 0 ? mEntryList[current - 1] : nullptr;
        mEntryList.reserve(wanted);
        for (std::size_t i = current; i < wanted; ++i)
        {
            mEntryList.push_back(last ? last->newCopy() : sNewTextureEntryCallback());
        }
    }
    else if (wanted < current)
    {
        // Testing before decrementing keeps the unsigned index right down to zero: from 5 to 3 it
        // deletes entries 4 and 3, then stops as 3 > 3 fails.
        for (std::size_t i = current; i-- > wanted;)
        {
            delete mEntryList[i];
        }
        mEntryList.resize(wanted);
    }
}

void QDPrimTextureList::setAllIDs(const QDUUID& id)
{
    for (QDTextureEntry* entry : mEntryList)
    {
        // The entry's change flags are dropped, so the caller learns nothing about which faces
        // changed.
        entry->setID(id);
    }
}

QDPointer<QDMaterial> QDPrimTextureList::getMaterialParams(std::uint8_t index) const
{
    if (index < mEntryList.size())
    {
        return mEntryList[index]->getMaterialParams();
    }
    // An index out of range gives a default-constructed pointer instead of an error.
    return QDPointer<QDMaterial>();
}

std::int32_t QDPrimTextureList::setID(std::uint8_t index, const QDUUID& id)
{
    // As in the setters below, a bad index returns 0, which is also the answer for an unchanged
    // value; a caller that must tell them apart has to check the size itself.
    return index < mEntryList.size() ? mEntryList[index]->setID(id) : 0;
}

std::int32_t QDPrimTextureList::setColor(std::uint8_t index, const QDColor4& color)
{
    return index < mEntryList.size() ? mEntryList[index]->setColor(color) : 0;
}

std::int32_t QDPrimTextureList::setColor(std::uint8_t index, const QDColor3& color)
{
    // The entry keeps its alpha, as this color carries three components.
    return index < mEntryList.size() ? mEntryList[index]->setColor(color) : 0;
}

std::int32_t QDPrimTextureList::setAlpha(std::uint8_t index, float alpha)
{
    return index < mEntryList.size() ? mEntryList[index]->setAlpha(alpha) : 0;
}

std::int32_t QDPrimTextureList::setScale(std::uint8_t index, float s, float t)
{
    return index < mEntryList.size() ? mEntryList[index]->setScale(s, t) : 0;
}

std::int32_t QDPrimTextureList::setScaleS(std::uint8_t index, float s)
{
    return index < mEntryList.size() ? mEntryList[index]->setScaleS(s) : 0;
}

std::int32_t QDPrimTextureList::setScaleT(std::uint8_t index, float t)
{
    return index < mEntryList.size() ? mEntryList[index]->setScaleT(t) : 0;
}

std::int32_t QDPrimTextureList::setOffset(std::uint8_t index, float s, float t)
{
    return index < mEntryList.size() ? mEntryList[index]->setOffset(s, t) : 0;
}

std::int32_t QDPrimTextureList::setOffsetS(std::uint8_t index, float s)
{
    return index < mEntryList.size() ? mEntryList[index]->setOffsetS(s) : 0;
}

std::int32_t QDPrimTextureList::setOffsetT(std::uint8_t index, float t)
{
    return index < mEntryList.size() ? mEntryList[index]->setOffsetT(t) : 0;
}

std::int32_t QDPrimTextureList::setRotation(std::uint8_t index, float r)
{
    return index < mEntryList.size() ? mEntryList[index]->setRotation(r) : 0;
}

std::int32_t QDPrimTextureList::setBumpShinyFullbright(std::uint8_t index, std::uint8_t bump)
{
    return index < mEntryList.size() ? mEntryList[index]->setBumpShinyFullbright(bump) : 0;
}

std::int32_t QDPrimTextureList::setMediaTexGen(std::uint8_t index, std::uint8_t media)
{
    // The result can combine texture and media flags, because the byte sets both groups of bits.
    return index < mEntryList.size() ? mEntryList[index]->setMediaTexGen(media) : 0;
}

std::int32_t QDPrimTextureList::setBumpMap(std::uint8_t index, std::uint8_t bump)
{
    return index < mEntryList.size() ? mEntryList[index]->setBumpmap(bump) : 0;
}

std::int32_t QDPrimTextureList::setBumpShiny(std::uint8_t index, std::uint8_t bump_shiny)
{
    return index < mEntryList.size() ? mEntryList[index]->setBumpShiny(bump_shiny) : 0;
}

std::int32_t QDPrimTextureList::setTexGen(std::uint8_t index, std::uint8_t texgen)
{
    return index < mEntryList.size() ? mEntryList[index]->setTexGen(texgen) : 0;
}

std::int32_t QDPrimTextureList::setShiny(std::uint8_t index, std::uint8_t shiny)
{
    return index < mEntryList.size() ? mEntryList[index]->setShiny(shiny) : 0;
}

std::int32_t QDPrimTextureList::setFullbright(std::uint8_t index, std::uint8_t fullbright)
{
    return index < mEntryList.size() ? mEntryList[index]->setFullbright(fullbright) : 0;
}

std::int32_t QDPrimTextureList::setMediaFlags(std::uint8_t index, std::uint8_t media_flags)
{
    return index < mEntryList.size() ? mEntryList[index]->setMediaFlags(media_flags) : 0;
}

std::int32_t QDPrimTextureList::setGlow(std::uint8_t index, float glow)
{
    return index < mEntryList.size() ? mEntryList[index]->setGlow(glow) : 0;
}

std::int32_t QDPrimTextureList::setMaterialID(std::uint8_t index, const QDMaterialID& material_id)
{
    return index < mEntryList.size() ? mEntryList[index]->setMaterialID(material_id) : 0;
}

std::int32_t QDPrimTextureList::setMaterialParams(std::uint8_t index, const QDPointer<QDMaterial>& material)
{
    // For a valid index this reports a change on each call, even if the same material is set
    // again.
    return index < mEntryList.size() ? mEntryList[index]->setMaterialParams(material) : 0;
}
