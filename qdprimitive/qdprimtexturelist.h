/*
 * Declares the owning container for a primitive's faces. Sizing or copying creates the entries,
 * the indexed setters change them in place, and clear or the destructor deletes them.
 */
#ifndef QD_QDPRIMTEXTURELIST_H
#define QD_QDPRIMTEXTURELIST_H

#include <cstdint>
#include <vector>

#include "qdtextureentry.h"

// The texture entries of a primitive, one per face, face 0 first. Every face
// index is checked against the size; setters pass the entry's change flags
// back.
class QDPrimTextureList
{
public:
    using NewTextureEntryFunc = QDTextureEntry* (*)();
    // Static, so a replacement applies to all lists; it must return a new entry that can be
    // deleted with delete, as the list takes ownership.
    static NewTextureEntryFunc sNewTextureEntryCallback;

    QDPrimTextureList() = default;
    // A member-wise copy would leave two lists deleting the same entries.
    QDPrimTextureList(const QDPrimTextureList&) = delete;
    QDPrimTextureList& operator=(const QDPrimTextureList&) = delete;
    virtual ~QDPrimTextureList();

    void clear();
    // Narrowed to eight bits, matching the index type of the accessors: 300 entries would read as
    // 44. count() gives the full number.
    std::uint8_t size() const { return std::uint8_t(mEntryList.size()); }
    std::size_t count() const { return mEntryList.size(); }
    QDTextureEntry* getTexture(std::uint8_t index) const;
    // Stores a copy of te, which stays the caller's.
    std::int32_t copyTexture(std::uint8_t index, const QDTextureEntry& te);
    void setSize(std::int32_t new_size);
    void setAllIDs(const QDUUID& id);
    QDPointer<QDMaterial> getMaterialParams(std::uint8_t index) const;

    // The setters return 0 both for an unchanged value and for an index out of range.
    std::int32_t setID(std::uint8_t index, const QDUUID& id);
    std::int32_t setColor(std::uint8_t index, const QDColor4& color);
    std::int32_t setColor(std::uint8_t index, const QDColor3& color);
    std::int32_t setAlpha(std::uint8_t index, float alpha);
    std::int32_t setScale(std::uint8_t index, float s, float t);
    std::int32_t setScaleS(std::uint8_t index, float s);
    std::int32_t setScaleT(std::uint8_t index, float t);
    std::int32_t setOffset(std::uint8_t index, float s, float t);
    std::int32_t setOffsetS(std::uint8_t index, float s);
    std::int32_t setOffsetT(std::uint8_t index, float t);
    std::int32_t setRotation(std::uint8_t index, float r);
    std::int32_t setBumpShinyFullbright(std::uint8_t index, std::uint8_t bump);
    std::int32_t setMediaTexGen(std::uint8_t index, std::uint8_t media);
    std::int32_t setBumpMap(std::uint8_t index, std::uint8_t bump);
    std::int32_t setBumpShiny(std::uint8_t index, std::uint8_t bump_shiny);
    std::int32_t setTexGen(std::uint8_t index, std::uint8_t texgen);
    std::int32_t setShiny(std::uint8_t index, std::uint8_t shiny);
    std::int32_t setFullbright(std::uint8_t index, std::uint8_t fullbright);
    std::int32_t setMediaFlags(std::uint8_t index, std::uint8_t media_flags);
    std::int32_t setGlow(std::uint8_t index, float glow);
    std::int32_t setMaterialID(std::uint8_t index, const QDMaterialID& material_id);
    std::int32_t setMaterialParams(std::uint8_t index, const QDPointer<QDMaterial>& material);

private:
    // Owned pointers, with the vector index as the face number. Deleting an entry must go together
    // with replacing or removing its slot.
    std::vector<QDTextureEntry*> mEntryList;
};

#endif
