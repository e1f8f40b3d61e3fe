/*
 * Holds the parts of a primitive that manage its volume, forward face changes to mTextureList, and
 * turn the face list into a compact binary block and back. Packing gathers the faces into one
 * array per field, then writes a default value followed by masked exceptions for each field.
 * Reading goes the other way: the bytes land in a QDTEContents, decodeTEBlock spreads them into
 * per-face arrays, and applyParsedTEMessage hands them to the setters. The face count is not in
 * the block, so the primitive must have its faces before a block is read. Volumes come from one
 * manager shared by all primitives.
 */
#include "qdprimitive.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "qddatapacker.h"
#include "qderror.h"
#include "qdformat.h"
#include "qdmessageprehash.h"
#include "qdmessagesystem.h"
#include "qdvolumemgr.h"

static_assert(std::endian::native == std::endian::little, "the block is copied as host bytes");
// Arrays of these types are filled by raw copies at strides of 16 and 4 bytes, so padding or a
// non-trivial copy would corrupt the faces.
static_assert(sizeof(QDUUID) == 16 && std::is_trivially_copyable_v<QDUUID>);
static_assert(sizeof(QDMaterialID) == 16 && std::is_trivially_copyable_v<QDMaterialID>);
static_assert(sizeof(QDColor4U) == 4 && std::is_trivially_copyable_v<QDColor4U>);

// Shared by all primitives and null until setVolumeManager runs. setVolume uses it without a null
// test, so the manager must be installed first. cleanupVolumeManager deletes it, so it must have
// been created with new.
QDVolumeMgr* QDPrimitive::sVolumeManager = nullptr;

namespace
{

constexpr float TWO_PI = 6.2831855f;

// floor(v + 0.5) as an integer, with a non-finite value taken as 0 so that
// the conversion stays defined.
std::int32_t qdNearest(float v)
{
    const float r = std::floor(v + 0.5f);
    if (!std::isfinite(r))
    {
        return 0;
    }
    // The upper limit is the largest float below 2^31; 2147483647 would round up to 2^31 and
    // overflow the cast.
    return std::int32_t(std::clamp(r, -2147483648.f, 2147483520.f));
}

std::uint8_t qdInvertedColorByte(float channel)
{
    // Colors are sent as complements, so opaque white becomes four zero bytes. A channel of 0.5
    // rounds to 128 and is sent as 127; applyParsedTEMessage subtracts from 255 again.
    const std::int32_t v = std::clamp(qdNearest(channel * 255.f), 0, 255);
    return std::uint8_t(255 - v);
}

std::int16_t qdQuantizeOffset(float offset)
{
    // Clamps the low side to -32767, so the range is symmetric and -1 and 1 decode exactly. An
    // offset of 0.5 becomes 16384. NaN passes both limits and is turned into 0 by qdNearest.
    if (offset < -1.f)
    {
        return -32767;
    }
    return std::int16_t(qdNearest(std::min(offset, 1.f) * 32767.f));
}

std::int16_t qdQuantizeRotation(float rotation)
{
    // Whole turns are dropped and the sign is kept, so the quotient below stays between -1 and 1.
    // An infinite rotation gives NaN here, which qdNearest maps to 0.
    const float r = std::fmod(rotation, TWO_PI);
    // A full turn is 32768 steps, so a quarter turn is 8192. An angle just under a full turn can
    // round up to 32768, which wraps to -32768 and decodes as minus one full turn, the same
    // direction.
    return std::int16_t(std::uint16_t(std::uint32_t(qdNearest(r / TWO_PI * 32768.f)) & 0xFFFF));
}

std::uint8_t qdQuantizeGlow(float glow)
{
    if (glow < 0.f)
    {
        return 0;
    }
    // Limiting glow to 1 first keeps the product small; 0.5 is sent as 128, and NaN ends as 0
    // through qdNearest.
    return std::uint8_t(std::clamp(qdNearest(std::min(glow, 1.f) * 255.f), 0, 255));
}

// Reads one field of count faces, each value size bytes, into out (a value
// array with stride size). False, with the cursor at the end, when the field
// is cut short.
bool unpack_TEField(std::uint8_t* out, std::uint32_t size, std::uint32_t count, const std::uint8_t*& cur,
                    const std::uint8_t* end, e_message_variable_type type)
{
    QD_LOG_DEBUG("TEXTUREENTRY") << "Request to read items of size " << size << " with swizzle " << int(type)
                                 << " froum buffer sized " << (end - cur);
    // A value must be followed by at least one more byte, either a mask or the closing zero. The
    // callers append a zero to the buffer so that the last field meets this too.
    if (std::size_t(end - cur) < size + 1)
    {
        QD_LOG_WARN("TEXTUREENTRY") << "Buffer exhausted! Requires " << size << " + 1 bytes for default, "
                                    << (end - cur) << " bytes remaning.";
        cur = end;
        return false;
    }
    // The first value is the default and goes to all faces; the masked values after it overwrite
    // some of them.
    for (std::uint32_t i = 0; i < count; ++i)
    {
        std::memcpy(out + i * size, cur, size);
    }
    cur += size;

    while (cur < end)
    {
        // The mask arrives in groups of seven bits, highest group first, and a set top bit means
        // another byte follows. Bytes 0x81 0x00 give 1, then 1 << 7 = 128, which selects face 7.
        std::uint64_t mask = 0;
        bool complete = false;
        while (cur < end)
        {
            const std::uint8_t b = *cur++;
            // Bits beyond 64 belong to faces no block can address.
            mask = (mask << 7) | (b & 0x7F);
            if (!(b & 0x80))
            {
                complete = true;
                break;
            }
        }
        if (!complete)
        {
            QD_LOG_WARN("TEXTUREENTRY") << "Buffer exhausted! Reading index flags.";
            cur = end;
            return false;
        }
        // A zero mask selects no face, so it serves as the end of the field. The cursor is left at
        // the start of the next one.
        if (mask == 0)
        {
            return true;
        }
        if (std::size_t(end - cur) < size + 1)
        {
            QD_LOG_WARN("TEXTUREENTRY") << "Buffer exhausted! Requires " << size << " + 1 bytes for default, "
                                        << (end - cur) << " bytes remaning.";
            cur = end;
            return false;
        }
        // Bits at or above count are ignored, so a block written for more faces still parses. The
        // callers cap count at MAX_TES, which keeps the shift below 64.
        for (std::uint32_t i = 0; i < count; ++i)
        {
            if (mask & (std::uint64_t(1) << i))
            {
                std::memcpy(out + i * size, cur, size);
            }
        }
        cur += size;
    }
    return true;
}

} // namespace

// The host is asserted to be little-endian, so the copy needs no byte swapping. The type serves
// just to check n, and a mismatch is reported through QD_LOG_ERROR.
void htolememcpy(void* vs, const void* vct, e_message_variable_type type, std::size_t n)
{
    bool matches = true;
    switch (type)
    {
    case MVT_U16:
    case MVT_S16:
        matches = n == 2;
        break;
    case MVT_U32:
    case MVT_S32:
    case MVT_F32:
        matches = n == 4;
        break;
    case MVT_U64:
    case MVT_S64:
    case MVT_F64:
        matches = n == 8;
        break;
    case MVT_QDVECTOR3:
    case MVT_QDQUATERNION:
        matches = n == 12;
        break;
    case MVT_QDVECTOR3D:
        matches = n == 24;
        break;
    case MVT_QDVECTOR4:
        matches = n == 16;
        break;
    case MVT_U16_VEC3:
        matches = n == 6;
        break;
    case MVT_U16_QUAT:
        matches = n == 8;
        break;
    // An array can have any length made of whole 16-bit items. The offset and rotation fields use
    // this type with n = 2.
    case MVT_S16_ARRAY:
        matches = n % 2 == 0;
        break;
    // Types not listed, such as the MVT_U8 and MVT_QDUUID used for texture fields, have no size
    // check.
    default:
        break;
    }
    if (!matches)
    {
        QD_LOG_ERROR() << "Size argument passed to htolememcpy doesn't match swizzle type size";
    }
    std::memcpy(vs, vct, n);
}

QDPrimitive::QDPrimitive() = default;

QDPrimitive::~QDPrimitive()
{
    // The manager may have been cleaned up before this primitive dies, in which case there is
    // nothing to return the volume to.
    if (mVolumep && sVolumeManager)
    {
        sVolumeManager->unrefVolume(mVolumep.get());
    }
    mVolumep = nullptr;
    mTextureList.clear();
}

void QDPrimitive::setVolumeManager(QDVolumeMgr* volume_manager)
{
    if (!volume_manager || sVolumeManager)
    {
        QD_LOG_ERROR()
            << "QDPrimitive::sVolumeManager attempting to be set to NULL or it already has been set.";
    }
    sVolumeManager = volume_manager;
}

bool QDPrimitive::cleanupVolumeManager()
{
    bool res = false;
    if (sVolumeManager)
    {
        res = sVolumeManager->cleanup();
        delete sVolumeManager;
        // Clearing the pointer makes later destructors skip the unref and lets a new manager be
        // installed.
        sVolumeManager = nullptr;
    }
    return res;
}

// Switches the primitive to the volume for these parameters and adjusts the face count to match. A
// negative detail builds a private volume at scale 1; otherwise the volume is private or shared
// depending on unique_volume. The result does not mirror the change flag in two cases: the
// negative path marks the geometry changed but returns false, and receiving the same shared volume
// again returns true without marking it.
bool QDPrimitive::setVolume(const QDVolumeParams& volume_params, std::int32_t detail, bool unique_volume)
{
    if (detail < 0)
    {
        setChanged(QD_CHANGED_GEOMETRY);
        if (mVolumep)
        {
            sVolumeManager->unrefVolume(mVolumep.get());
        }
        mVolumep = new QDVolume(volume_params, 1.f, true, true);
        // setNumTEs takes a byte, so the count is capped first; 256 faces would otherwise turn
        // into 0.
        setNumTEs(std::uint8_t(std::min(mVolumep->getNumFaces(), 255)));
        return false;
    }

    QDVolume* volumep = nullptr;
    if (unique_volume)
    {
        // detail is an index, while a volume stores a scale, so it is converted before the two are
        // compared.
        const float volume_detail = QDVolumeLODGroup::getVolumeScaleFromDetail(detail);
        if (mVolumep && volume_params == mVolumep->getParams() && volume_detail == mVolumep->getDetail())
        {
            return false;
        }
        volumep = new QDVolume(volume_params, volume_detail, false, true);
    }
    else
    {
        if (mVolumep)
        {
            const float volume_detail = QDVolumeLODGroup::getVolumeScaleFromDetail(detail);
            if (volume_params == mVolumep->getParams() && volume_detail == mVolumep->getDetail())
            {
                return false;
            }
        }
        // Takes a reference on the shared volume, which the primitive keeps until the volume is
        // replaced or the primitive is destroyed.
        volumep = sVolumeManager->refVolume(volume_params, detail);
        if (volumep == mVolumep.get())
        {
            // The primitive already holds a reference to this volume, so the one just taken is
            // given back to keep the count balanced.
            sVolumeManager->unrefVolume(volumep);
            return true;
        }
    }

    // The new volume has been obtained before the old one is released, so the primitive goes
    // straight from one valid volume to the next.
    setChanged(QD_CHANGED_GEOMETRY);
    if (mVolumep)
    {
        sVolumeManager->unrefVolume(mVolumep.get());
    }
    mVolumep = volumep;
    setNumTEs(std::uint8_t(std::min(mVolumep->getNumFaces(), 255)));
    return true;
}

// Returns true only when the value differs, so callers can skip follow-up work on a repeat.
bool QDPrimitive::setMaterial(std::uint8_t material)
{
    if (material == mMaterial)
    {
        return false;
    }
    mMaterial = material;
    return true;
}

void QDPrimitive::setNumTEs(std::uint8_t num_tes)
{
    mTextureList.setSize(num_tes);
}

void QDPrimitive::setAllTETextures(const QDUUID& tex_id)
{
    mTextureList.setAllIDs(tex_id);
}

void QDPrimitive::setTE(std::uint8_t index, const QDTextureEntry& te)
{
    mTextureList.copyTexture(index, te);
}

// This and the other integer-returning setters below pass the result of mTextureList through.
// applyParsedTEMessage merges those results with a bitwise or, so a new setter must return bits
// that can be combined the same way.
std::int32_t QDPrimitive::setTEColor(std::uint8_t te, const QDColor4& color)
{
    return mTextureList.setColor(te, color);
}

std::int32_t QDPrimitive::setTEColor(std::uint8_t te, const QDColor3& color)
{
    return mTextureList.setColor(te, color);
}

std::int32_t QDPrimitive::setTEAlpha(std::uint8_t te, float alpha)
{
    return mTextureList.setAlpha(te, alpha);
}

std::int32_t QDPrimitive::setTETexture(std::uint8_t te, const QDUUID& tex_id)
{
    return mTextureList.setID(te, tex_id);
}

std::int32_t QDPrimitive::setTEScale(std::uint8_t te, float s, float t)
{
    return mTextureList.setScale(te, s, t);
}

std::int32_t QDPrimitive::setTEScaleS(std::uint8_t te, float s)
{
    return mTextureList.setScaleS(te, s);
}

std::int32_t QDPrimitive::setTEScaleT(std::uint8_t te, float t)
{
    return mTextureList.setScaleT(te, t);
}

std::int32_t QDPrimitive::setTEOffset(std::uint8_t te, float s, float t)
{
    return mTextureList.setOffset(te, s, t);
}

std::int32_t QDPrimitive::setTEOffsetS(std::uint8_t te, float s)
{
    return mTextureList.setOffsetS(te, s);
}

std::int32_t QDPrimitive::setTEOffsetT(std::uint8_t te, float t)
{
    return mTextureList.setOffsetT(te, t);
}

std::int32_t QDPrimitive::setTERotation(std::uint8_t te, float r)
{
    return mTextureList.setRotation(te, r);
}

std::int32_t QDPrimitive::setTEBumpShinyFullbright(std::uint8_t te, std::uint8_t bump)
{
    return mTextureList.setBumpShinyFullbright(te, bump);
}

std::int32_t QDPrimitive::setTEBumpShiny(std::uint8_t te, std::uint8_t bump)
{
    return mTextureList.setBumpShiny(te, bump);
}

std::int32_t QDPrimitive::setTEMediaTexGen(std::uint8_t te, std::uint8_t media)
{
    return mTextureList.setMediaTexGen(te, media);
}

std::int32_t QDPrimitive::setTEBumpmap(std::uint8_t te, std::uint8_t bump)
{
    return mTextureList.setBumpMap(te, bump);
}

std::int32_t QDPrimitive::setTETexGen(std::uint8_t te, std::uint8_t texgen)
{
    return mTextureList.setTexGen(te, texgen);
}

std::int32_t QDPrimitive::setTEShiny(std::uint8_t te, std::uint8_t shiny)
{
    return mTextureList.setShiny(te, shiny);
}

std::int32_t QDPrimitive::setTEFullbright(std::uint8_t te, std::uint8_t fullbright)
{
    return mTextureList.setFullbright(te, fullbright);
}

std::int32_t QDPrimitive::setTEMediaFlags(std::uint8_t te, std::uint8_t flags)
{
    return mTextureList.setMediaFlags(te, flags);
}

std::int32_t QDPrimitive::setTEGlow(std::uint8_t te, float glow)
{
    return mTextureList.setGlow(te, glow);
}

std::int32_t QDPrimitive::setTEMaterialID(std::uint8_t te, const QDMaterialID& material_id)
{
    return mTextureList.setMaterialID(te, material_id);
}

std::int32_t QDPrimitive::setTEMaterialParams(std::uint8_t index, QDPointer<QDMaterial> material)
{
    return mTextureList.setMaterialParams(index, material);
}

// Changes the selection of one face, ignoring an index for which getTE gives no entry. A material
// parameter marked as pending is settled when the face goes from selected to deselected.
void QDPrimitive::setTESelected(std::uint8_t te, bool sel)
{
    QDTextureEntry* tep = getTE(te);
    if (!tep)
    {
        return;
    }
    const bool was_selected = tep->setSelected(sel);
    if (was_selected && !sel && tep->isMatParameterPending())
    {
        // A local copy keeps the id intact while the setter works on the very entry it came from.
        const QDMaterialID material_id = tep->getMaterialID();
        setTEMaterialID(te, material_id);
    }
}

void QDPrimitive::setAllTESelected(bool sel)
{
    for (std::uint32_t i = 0, n = getNumTEs(); i < n; ++i)
    {
        setTESelected(std::uint8_t(i), sel);
    }
}

// Builds a readable name: fixed words for null and legacy codes, otherwise a shape, a dash and
// either "hemi" or the upper four bits in hex. A cube with neither hemi nor upper bits set reads
// "cube-0".
std::string QDPrimitive::pCodeToString(std::uint8_t pcode)
{
    if (pcode == QD_PCODE_NULL)
    {
        return "null";
    }
    const std::uint8_t base_code = pcode & QD_PCODE_BASE_MASK;
    if (base_code == QD_PCODE_LEGACY)
    {
        // Legacy codes share one base, so the full pcode is needed to tell them apart.
        switch (pcode)
        {
        case QD_PCODE_LEGACY_AVATAR:
            return "avatar";
        case QD_PCODE_LEGACY_GRASS:
            return "grass";
        case QD_PCODE_TREE_NEW:
            return "tree_new";
        case QD_PCODE_LEGACY_PART_SYS:
            return "particle system";
        case QD_PCODE_LEGACY_TEXT_BUBBLE:
            return "text bubble";
        case QD_PCODE_LEGACY_TREE:
            return "tree";
        default:
            return qdformat("unknown legacy pcode %i", int(pcode));
        }
    }

    std::string shape;
    switch (base_code)
    {
    case QD_PCODE_CUBE:
        shape = "cube";
        break;
    case QD_PCODE_PRISM:
        shape = "prism";
        break;
    case QD_PCODE_TETRAHEDRON:
        shape = "tetrahedron";
        break;
    case QD_PCODE_PYRAMID:
        shape = "pyramid";
        break;
    case QD_PCODE_CYLINDER:
        shape = "cylinder";
        break;
    case QD_PCODE_CONE:
        shape = "cone";
        break;
    case QD_PCODE_SPHERE:
        shape = "sphere";
        break;
    case QD_PCODE_VOLUME:
        shape = "volume";
        break;
    case QD_PCODE_APP:
        shape = "app";
        break;
    default:
        QD_LOG_WARN() << "Unknown base mask for pcode: " << int(base_code);
        break;
    }

    std::string mask;
    // App codes are kept out of the hemi test, so their upper bits are printed as a number even
    // when they overlap the hemi mask.
    if (base_code != QD_PCODE_APP && (pcode & QD_PCODE_HEMI_MASK))
    {
        mask = "hemi";
    }
    else
    {
        mask = qdformat("%x", unsigned(pcode & 0xF0));
    }
    if (!mask.empty())
    {
        return qdformat("%s-%s", shape.c_str(), mask.c_str());
    }
    return shape;
}

// Gives the two coordinate axes that a face's S and T directions follow, as indices from 0 to 2.
// Face 2 yields 1 and 2; faces from 5 up yield 0 and 1. Both pointers are written without a test,
// so neither may be null.
void QDPrimitive::getTESTAxes(std::uint8_t face, std::uint32_t* s_axis, std::uint32_t* t_axis)
{
    static const std::uint32_t s_axes[5] = {0, 0, 1, 0, 1};
    static const std::uint32_t t_axes[5] = {1, 2, 2, 2, 2};
    if (face < 5)
    {
        *s_axis = s_axes[face];
        *t_axis = t_axes[face];
    }
    else
    {
        *s_axis = 0;
        *t_axis = 1;
    }
}

// Writes one field as the last face's value followed by mask and value pairs for faces that
// differ, and returns the bytes written. For faces A, B, A the output is A, mask 2, B: face 1
// differs, and face 0 is covered by the default. The closing zero is left to the caller, as is
// making sure that the buffer is large enough.
std::uint32_t QDPrimitive::packTEField(std::uint8_t* cur_ptr, const std::uint8_t* data_ptr,
                                       std::uint8_t data_size, std::uint8_t last_face_index,
                                       e_message_variable_type type)
{
    std::uint8_t* start = cur_ptr;
    htolememcpy(cur_ptr, data_ptr + last_face_index * data_size, type, data_size);
    cur_ptr += data_size;

    // The index is signed so that the loop can step past 0 and stop; with one face it does not run
    // at all.
    for (std::int32_t face = std::int32_t(last_face_index) - 1; face >= 0; --face)
    {
        const std::uint8_t* value = data_ptr + face * data_size;
        bool already_sent = false;
        for (std::int32_t i = face + 1; i <= last_face_index; ++i)
        {
            // Values are compared as bytes, so 0.0 and -0.0 count as different. A match on a
            // higher face means that this value has gone out already, as the default or with a
            // mask that included this face.
            if (std::memcmp(value, data_ptr + i * data_size, data_size) == 0)
            {
                already_sent = true;
                break;
            }
        }
        if (already_sent)
        {
            continue;
        }

        std::uint64_t mask = 0;
        // Collects this face and the lower ones with the same value. Higher faces need no look, as
        // the search above found no match there.
        for (std::int32_t i = face; i >= 0; --i)
        {
            if (std::memcmp(value, data_ptr + i * data_size, data_size) == 0)
            {
                mask |= std::uint64_t(1) << i;
            }
        }

        // Seven bits per byte, most significant group first.
        std::uint8_t groups[10];
        // The groups come out lowest first and are written in reverse, with the top bit set on all
        // but the final byte. Face 7 alone has mask 128, giving groups 0 and 1 and the bytes 0x81
        // 0x00.
        std::int32_t count = 0;
        do
        {
            groups[count++] = std::uint8_t(mask & 0x7F);
            mask >>= 7;
        } while (mask);
        while (count-- > 0)
        {
            *cur_ptr++ = std::uint8_t(groups[count] | (count > 0 ? 0x80 : 0));
        }

        htolememcpy(cur_ptr, value, type, data_size);
        cur_ptr += data_size;
    }
    return std::uint32_t(cur_ptr - start);
}

namespace
{

// The largest block the writer can produce: 45 distinct values in every
// field, each with a seven-byte mask, plus the separators.
constexpr std::uint32_t TE_WRITE_BUFFER =
    (16 + 4 + 4 + 4 + 2 + 2 + 2 + 1 + 1 + 1 + 16) * MAX_TES + 7 * (MAX_TES - 1) * 11 + 10;

} // namespace

// Packs up to MAX_TES faces into buffer and returns the size, or 0 when there are no faces or the
// buffer is too small. The fields must stay in the order that decodeTEBlock reads them.
std::uint32_t QDPrimitive::packTEBlock(std::uint8_t* buffer, std::uint32_t capacity) const
{
    const std::uint32_t num_tes = std::min<std::uint32_t>(getNumTEs(), MAX_TES);
    // Capacity is tested once against the worst case, because packTEField has no limit of its own.
    // For 45 faces that is 53 * 45 + 7 * 44 * 11 + 10 = 5783 bytes.
    if (num_tes == 0 || capacity < TE_WRITE_BUFFER)
    {
        return 0;
    }

    // One array per field, since packTEField expects the values of consecutive faces next to each
    // other.
    std::uint8_t image_ids[MAX_TES * 16];
    std::uint8_t colors[MAX_TES * 4];
    float scale_s[MAX_TES];
    float scale_t[MAX_TES];
    std::int16_t offset_s[MAX_TES];
    std::int16_t offset_t[MAX_TES];
    std::int16_t image_rot[MAX_TES];
    std::uint8_t bump[MAX_TES];
    std::uint8_t media_flags[MAX_TES];
    std::uint8_t glow[MAX_TES];
    std::uint8_t material_data[MAX_TES * 16];

    for (std::uint32_t face = 0; face < num_tes; ++face)
    {
        const QDTextureEntry* te = getTE(std::uint8_t(face));
        std::memcpy(image_ids + face * 16, te->getID().mData, 16);
        const QDColor4& color = te->getColor();
        for (int c = 0; c < 4; ++c)
        {
            colors[face * 4 + c] = qdInvertedColorByte(color.mV[c]);
        }
        scale_s[face] = te->getScaleS();
        scale_t[face] = te->getScaleT();
        offset_s[face] = qdQuantizeOffset(te->getOffsetS());
        offset_t[face] = qdQuantizeOffset(te->getOffsetT());
        image_rot[face] = qdQuantizeRotation(te->getRotation());
        // These two bytes and the scales are copied as they are, without quantizing.
        bump[face] = te->getBumpShinyFullbright();
        media_flags[face] = te->getMediaTexGen();
        glow[face] = qdQuantizeGlow(te->getGlow());
        std::memcpy(material_data + face * 16, te->getMaterialID().get(), 16);
    }

    // Zero faces were turned away above, so this cannot wrap to 255.
    const std::uint8_t last = std::uint8_t(num_tes - 1);
    std::uint8_t* cur = buffer;
    // The zero after a field ends its list of masks. It cannot be mistaken for one, because a
    // written mask has at least one bit set and begins with a nonzero byte.
    cur += packTEField(cur, image_ids, 16, last, MVT_QDUUID);
    *cur++ = 0;
    cur += packTEField(cur, colors, 4, last, MVT_U8);
    *cur++ = 0;
    cur += packTEField(cur, reinterpret_cast<const std::uint8_t*>(scale_s), 4, last, MVT_F32);
    *cur++ = 0;
    cur += packTEField(cur, reinterpret_cast<const std::uint8_t*>(scale_t), 4, last, MVT_F32);
    *cur++ = 0;
    cur += packTEField(cur, reinterpret_cast<const std::uint8_t*>(offset_s), 2, last, MVT_S16_ARRAY);
    *cur++ = 0;
    cur += packTEField(cur, reinterpret_cast<const std::uint8_t*>(offset_t), 2, last, MVT_S16_ARRAY);
    *cur++ = 0;
    cur += packTEField(cur, reinterpret_cast<const std::uint8_t*>(image_rot), 2, last, MVT_S16_ARRAY);
    *cur++ = 0;
    cur += packTEField(cur, bump, 1, last, MVT_U8);
    *cur++ = 0;
    cur += packTEField(cur, media_flags, 1, last, MVT_U8);
    *cur++ = 0;
    cur += packTEField(cur, glow, 1, last, MVT_U8);
    *cur++ = 0;
    // The last field gets no closing zero here; the readers add it after the received bytes.
    cur += packTEField(cur, material_data, 16, last, MVT_QDUUID);
    return std::uint32_t(cur - buffer);
}

bool QDPrimitive::packTEMessage(QDMessageSystem* mesgsys) const
{
    // Large enough for 45 faces that differ in every field.
    std::uint8_t packed_buffer[TE_WRITE_BUFFER];
    const std::uint32_t size = packTEBlock(packed_buffer, sizeof(packed_buffer));
    // With no faces the size is 0 and an empty entry is sent, which parseTEMessage reports as
    // nothing to apply. The return value is false either way and says nothing about success.
    mesgsys->addBinaryDataFast(_PREHASH_TextureEntry, packed_buffer, std::int32_t(size));
    return false;
}

// Spreads the raw bytes in tec over its per-face arrays and returns 1, or 0 if a required field is
// cut short. The primitive itself is untouched, so a failed block changes no face.
std::int32_t QDPrimitive::decodeTEBlock(QDTEContents& tec)
{
    const std::uint8_t* cur = tec.packed_buffer;
    const std::uint8_t* end = tec.packed_buffer + tec.size;
    const std::uint32_t count = tec.face_count;

    // The calls share one cursor and each starts where the previous one stopped, so their order is
    // the format. The && chain stops at the first failure.
    const bool ok =
        unpack_TEField(reinterpret_cast<std::uint8_t*>(tec.image_data), 16, count, cur, end, MVT_QDUUID) &&
        unpack_TEField(reinterpret_cast<std::uint8_t*>(tec.colors), 4, count, cur, end, MVT_U8) &&
        unpack_TEField(reinterpret_cast<std::uint8_t*>(tec.scale_s), 4, count, cur, end, MVT_F32) &&
        unpack_TEField(reinterpret_cast<std::uint8_t*>(tec.scale_t), 4, count, cur, end, MVT_F32) &&
        unpack_TEField(reinterpret_cast<std::uint8_t*>(tec.offset_s), 2, count, cur, end, MVT_S16_ARRAY) &&
        unpack_TEField(reinterpret_cast<std::uint8_t*>(tec.offset_t), 2, count, cur, end, MVT_S16_ARRAY) &&
        unpack_TEField(reinterpret_cast<std::uint8_t*>(tec.image_rot), 2, count, cur, end, MVT_S16_ARRAY) &&
        unpack_TEField(tec.bump, 1, count, cur, end, MVT_U8) &&
        unpack_TEField(tec.media_flags, 1, count, cur, end, MVT_U8) &&
        unpack_TEField(tec.glow, 1, count, cur, end, MVT_U8);
    if (!ok)
    {
        QD_LOG_WARN("TEXTUREENTRY") << "Failure parsing Texture Entry Message due to malformed TE Field! "
                                       "Dropping changes on the floor. ";
        return 0;
    }

    // Material ids are optional. A block that ends after glow leaves the cursor at the end, and a
    // damaged material field is treated likewise: the ids are cleared and the other fields still
    // count.
    if (cur >= end ||
        !unpack_TEField(reinterpret_cast<std::uint8_t*>(tec.material_ids), 16, count, cur, end, MVT_QDUUID))
    {
        for (std::uint32_t i = 0; i < count; ++i)
        {
            tec.material_ids[i].clear();
        }
    }
    return 1;
}

std::int32_t QDPrimitive::parseTEMessage(QDMessageSystem* mesgsys, const char* block_name,
                                         std::int32_t block_num, QDTEContents& tec)
{
    // A negative block_num selects the lookup without a block index; the data call further down
    // uses index 0 for it.
    std::int32_t size = block_num < 0 ? mesgsys->getSizeFast(block_name, _PREHASH_TextureEntry)
                                      : mesgsys->getSizeFast(block_name, block_num, _PREHASH_TextureEntry);
    if (size <= 0)
    {
        // With no faces to visit, applying these contents would do nothing.
        tec.face_count = 0;
        return 0;
    }
    // One byte of packed_buffer is kept back for the zero appended below, so the most that can be
    // used is MAX_TE_BUFFER - 1.
    if (size >= std::int32_t(MAX_TE_BUFFER))
    {
        QD_LOG_WARN("TEXTUREENTRY") << "Excessive buffer size detected in Texture Entry! Truncating.";
        size = MAX_TE_BUFFER - 1;
    }
    mesgsys->getBinaryDataFast(block_name, _PREHASH_TextureEntry, tec.packed_buffer, 0,
                               std::max(block_num, 0), MAX_TE_BUFFER - 1);
    // Closes the last field, and tec.size counts this byte too, because unpack_TEField demands a
    // byte after each value.
    tec.packed_buffer[size] = 0;
    tec.size = std::uint32_t(size) + 1;
    tec.face_count = std::min<std::uint32_t>(getNumTEs(), MAX_TES);
    QD_LOG_DEBUG("TEXTUREENTRY") << "Texture Entry with buffere sized: " << size;
    return decodeTEBlock(tec);
}

// Undoes the quantizing of packTEBlock and sends the values through the setters. The result is the
// bitwise or of what they return, so 0 means that no setter reported anything.
std::int32_t QDPrimitive::applyParsedTEMessage(QDTEContents& tec)
{
    std::int32_t retval = 0;
    for (std::uint32_t i = 0; i < tec.face_count; ++i)
    {
        const std::uint8_t face = std::uint8_t(i);
        retval |= setTETexture(face, tec.image_data[i]);
        retval |= setTEScale(face, tec.scale_s[i], tec.scale_t[i]);
        // Uses the same divisors as the writer: an offset of 16384 comes back as about 0.50002,
        // and a rotation of 8192 as a quarter turn.
        retval |= setTEOffset(face, float(tec.offset_s[i]) / 32767.f, float(tec.offset_t[i]) / 32767.f);
        retval |= setTERotation(face, float(tec.image_rot[i]) / 32768.f * TWO_PI);
        retval |= setTEBumpShinyFullbright(face, tec.bump[i]);
        retval |= setTEMediaTexGen(face, tec.media_flags[i]);
        retval |= setTEGlow(face, float(tec.glow[i]) / 255.f);
        retval |= setTEMaterialID(face, tec.material_ids[i]);
        QDColor4 color;
        for (int c = 0; c < 4; ++c)
        {
            color.mV[c] = float(255 - tec.colors[i].mV[c]) / 255.f;
        }
        retval |= setTEColor(face, color);
    }
    return retval;
}

std::int32_t QDPrimitive::unpackTEMessage(QDMessageSystem* mesgsys, const char* block_name,
                                          std::int32_t block_num)
{
    QDTEContents tec;
    // An absent entry and a malformed one both end here with 0, the same result as an entry that
    // changes nothing.
    if (parseTEMessage(mesgsys, block_name, block_num, tec) == 0)
    {
        return 0;
    }
    return applyParsedTEMessage(tec);
}

std::int32_t QDPrimitive::unpackTEMessage(QDDataPacker& dp)
{
    QDTEContents tec;
    // Read bounded: the length comes from the sender, so only the first
    // bytes are kept and the rest is stepped over.
    auto* binary = dynamic_cast<QDDataPackerBinaryBuffer*>(&dp);
    std::uint32_t length = 0;
    // The order of the tests matters: the packer must be of the binary kind before the length is
    // read, and the length must be read before it is compared with the bytes left.
    if (!binary || !binary->unpackU32(length, "TextureEntry") ||
        length > std::uint32_t(binary->getBufferSize() - binary->getCurrentSize()))
    {
        QD_LOG_WARN() << "Bad texture entry block!  Abort!";
        return TE_BLOCK_INVALID;
    }
    // An empty block is valid and leaves the faces as they are, unlike TE_BLOCK_INVALID above.
    if (length == 0)
    {
        return 0;
    }
    std::uint32_t used = length;
    if (used >= MAX_TE_BUFFER)
    {
        QD_LOG_WARN("TEXTUREENTRY") << "Excessive buffer size detected in Texture Entry! Truncating.";
        used = MAX_TE_BUFFER - 1;
    }
    binary->unpackBinaryDataFixed(tec.packed_buffer, std::int32_t(used), "TextureEntry");
    // Consumes the part that did not fit, so that the packer stands just after this block for
    // whatever is read next. With 600 bytes left the chunks are 256, 256 and 88.
    std::uint8_t skip[256];
    for (std::uint32_t left = length - used; left > 0;)
    {
        const std::uint32_t chunk = std::min<std::uint32_t>(left, sizeof(skip));
        binary->unpackBinaryDataFixed(skip, std::int32_t(chunk), "TextureEntry");
        left -= chunk;
    }
    tec.packed_buffer[used] = 0;
    tec.size = used + 1;
    tec.face_count = std::min<std::uint32_t>(getNumTEs(), MAX_TES);
    QD_LOG_DEBUG("TEXTUREENTRY") << "Texture Entry with buffer sized: " << used;
    // The packer has already moved past the block, so even after a decoding failure the caller can
    // go on reading.
    if (decodeTEBlock(tec) == 0)
    {
        return 0;
    }
    return applyParsedTEMessage(tec);
}
