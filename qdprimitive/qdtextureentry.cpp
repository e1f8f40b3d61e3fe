/*
 * Stores how one face is textured: image, color, placement, packed surface bits, glow, material
 * and optional media. Setters compare before storing and answer with change flags, 0 meaning
 * nothing to refresh; setMaterialParams is the exception and reports a change each time. Surface
 * and media settings share bytes, so their setters rewrite only their own bits. Media changes go
 * through setMediaBit, which keeps the media bit and the owned mMediaEntry in step. The remaining
 * functions export the entry to QDSD and read media version strings.
 */
#include "qdtextureentry.h"

#include <cmath>
#include <cstdlib>

#include "qdmediaentry.h"

namespace
{
// Stores value in field; answers flag when that changed it, else 0.
template <typename T> std::int32_t changeField(T& field, const T& value, std::int32_t flag)
{
    if (field == value)
    {
        return 0;
    }
    field = value;
    return flag;
}

// Stores value, cut to mask, in the bits mask << shift of field; answers
// whether that changed them as a texture change.
std::int32_t changeTextureBits(std::uint8_t& field, std::uint8_t mask, int shift, std::uint8_t value)
{
    // Cutting first makes the comparison fair: with mask 3, a value of 6 counts as 2.
    value &= mask;
    if (((field >> shift) & mask) == value)
    {
        return 0;
    }
    // Clears the target bits, then fills them, leaving neighbours alone. With mask 3, shift 6,
    // field 0x45 and value 2, the old bits hold 1; clearing gives 0x05 and filling gives 0x85.
    field = std::uint8_t((field & ~(mask << shift)) | (value << shift));
    return TE_CHANGED_TEXTURE;
}
} // namespace

const char* MEDIA_VERSION_STRING_PREFIX = "x-mv:";
const char* QDTextureEntry::TEXTURE_MEDIA_DATA_KEY = "media_data";
const QDTextureEntry QDTextureEntry::null;

// The selection state and the pending material update are not taken over; they belong to the
// entry, not to its look.
QDTextureEntry::QDTextureEntry(const QDTextureEntry& rhs)
    : mScaleS(rhs.mScaleS), mScaleT(rhs.mScaleT), mOffsetS(rhs.mOffsetS), mOffsetT(rhs.mOffsetT),
      mRotation(rhs.mRotation), mID(rhs.mID), mColor(rhs.mColor), mBump(rhs.mBump),
      mMediaFlags(rhs.mMediaFlags), mGlow(rhs.mGlow), mMaterialID(rhs.mMaterialID), mMaterial(rhs.mMaterial)
{
    if (rhs.mMediaEntry)
    {
        // A deep copy, because each entry deletes its own media entry.
        mMediaEntry = new QDMediaEntry(*rhs.mMediaEntry);
    }
}

QDTextureEntry& QDTextureEntry::operator=(const QDTextureEntry& rhs)
{
    // On self-assignment the delete below would destroy the media entry before it could be copied.
    if (this != &rhs)
    {
        mID = rhs.mID;
        mScaleS = rhs.mScaleS;
        mScaleT = rhs.mScaleT;
        mOffsetS = rhs.mOffsetS;
        mOffsetT = rhs.mOffsetT;
        mRotation = rhs.mRotation;
        mColor = rhs.mColor;
        mBump = rhs.mBump;
        mMediaFlags = rhs.mMediaFlags;
        mGlow = rhs.mGlow;
        mMaterialID = rhs.mMaterialID;
        mMaterial = rhs.mMaterial;
        delete mMediaEntry;
        mMediaEntry = rhs.mMediaEntry ? new QDMediaEntry(*rhs.mMediaEntry) : nullptr;
    }
    return *this;
}

QDTextureEntry::~QDTextureEntry()
{
    delete mMediaEntry;
}

QDTextureEntry* QDTextureEntry::newTextureEntry()
{
    return new QDTextureEntry();
}

QDTextureEntry* QDTextureEntry::newBlank() const
{
    return new QDTextureEntry();
}

QDTextureEntry* QDTextureEntry::newCopy() const
{
    return new QDTextureEntry(*this);
}

QDSD QDTextureEntry::asQDSD() const
{
    QDSD sd;
    asQDSD(sd);
    return sd;
}

void QDTextureEntry::asQDSD(QDSD& sd) const
{
    // Writes into the map passed in, so keys it already holds under other names remain. The
    // material ID and parameters are not exported.
    sd["imageid"] = mID;
    QDSD colors = QDSD::emptyArray();
    for (int i = 0; i < 4; ++i)
    {
        colors.append(double(mColor.mV[i]));
    }
    sd["colors"] = colors;
    sd["scales"] = double(mScaleS);
    sd["scalet"] = double(mScaleT);
    sd["offsets"] = double(mOffsetS);
    sd["offsett"] = double(mOffsetT);
    sd["imagerot"] = double(mRotation);
    sd["bump"] = int(getBumpShiny());
    sd["fullbright"] = int(getFullbright());
    // The whole byte is written, texture generation bits included, whereas the test below looks at
    // the media flag.
    sd["media_flags"] = int(mMediaFlags);
    if (getMediaFlags())
    {
        QDSD media;
        // The key is written whenever the flag is set, even if there is no media entry to fill the
        // value.
        if (mMediaEntry)
        {
            mMediaEntry->asQDSD(media);
        }
        sd[TEXTURE_MEDIA_DATA_KEY] = media;
    }
    sd["glow"] = double(mGlow);
}

std::int32_t QDTextureEntry::setID(const QDUUID& id)
{
    return changeField(mID, id, TE_CHANGED_TEXTURE);
}

std::int32_t QDTextureEntry::setColor(const QDColor4& color)
{
    // The comparison is exact, so even a tiny difference counts as a change.
    if (mColor.mV[0] == color.mV[0] && mColor.mV[1] == color.mV[1] && mColor.mV[2] == color.mV[2] &&
        mColor.mV[3] == color.mV[3])
    {
        return 0;
    }
    mColor = color;
    return TE_CHANGED_COLOR;
}

std::int32_t QDTextureEntry::setColor(const QDColor3& color)
{
    if (mColor.mV[0] == color.mV[0] && mColor.mV[1] == color.mV[1] && mColor.mV[2] == color.mV[2])
    {
        return 0;
    }
    // Alpha is neither compared nor altered here; setAlpha handles it.
    mColor.mV[0] = color.mV[0];
    mColor.mV[1] = color.mV[1];
    mColor.mV[2] = color.mV[2];
    return TE_CHANGED_COLOR;
}

std::int32_t QDTextureEntry::setAlpha(float alpha)
{
    return changeField(mColor.mV[3], alpha, TE_CHANGED_COLOR);
}

std::int32_t QDTextureEntry::setScale(float s, float t)
{
    // The bitwise or evaluates both sides; a logical or would skip storing t whenever s had
    // changed.
    return changeField(mScaleS, s, TE_CHANGED_TEXTURE) | changeField(mScaleT, t, TE_CHANGED_TEXTURE);
}

std::int32_t QDTextureEntry::setScaleS(float s)
{
    return changeField(mScaleS, s, TE_CHANGED_TEXTURE);
}

std::int32_t QDTextureEntry::setScaleT(float t)
{
    return changeField(mScaleT, t, TE_CHANGED_TEXTURE);
}

std::int32_t QDTextureEntry::setOffset(float s, float t)
{
    return changeField(mOffsetS, s, TE_CHANGED_TEXTURE) | changeField(mOffsetT, t, TE_CHANGED_TEXTURE);
}

std::int32_t QDTextureEntry::setOffsetS(float s)
{
    return changeField(mOffsetS, s, TE_CHANGED_TEXTURE);
}

std::int32_t QDTextureEntry::setOffsetT(float t)
{
    return changeField(mOffsetT, t, TE_CHANGED_TEXTURE);
}

std::int32_t QDTextureEntry::setRotation(float theta)
{
    // A NaN or infinite angle is refused and the old one kept. A NaN also never equals itself, so
    // without this test it would be reported as a change on every call.
    if (!std::isfinite(theta) || mRotation == theta)
    {
        return 0;
    }
    mRotation = theta;
    return TE_CHANGED_TEXTURE;
}

std::int32_t QDTextureEntry::setBumpShinyFullbright(std::uint8_t bump)
{
    // Replaces the packed byte whole, so bump, shiny and fullbright all change together.
    return changeField(mBump, bump, TE_CHANGED_TEXTURE);
}

std::int32_t QDTextureEntry::setBumpmap(std::uint8_t bump)
{
    return changeTextureBits(mBump, TEM_BUMP_MASK, 0, bump);
}

std::int32_t QDTextureEntry::setFullbright(std::uint8_t fullbright)
{
    return changeTextureBits(mBump, TEM_FULLBRIGHT_MASK, TEM_FULLBRIGHT_SHIFT, fullbright);
}

std::int32_t QDTextureEntry::setShiny(std::uint8_t shiny)
{
    return changeTextureBits(mBump, TEM_SHINY_MASK, TEM_SHINY_SHIFT, shiny);
}

std::int32_t QDTextureEntry::setBumpShiny(std::uint8_t bump_shiny)
{
    return changeTextureBits(mBump, TEM_BUMP_SHINY_MASK, 0, bump_shiny);
}

// Keeps one rule: the media bit is set exactly when mMediaEntry exists. Turning it on keeps an
// entry that is already there, and turning it off discards the media data for good.
void QDTextureEntry::setMediaBit(bool on)
{
    mMediaFlags = std::uint8_t((mMediaFlags & ~TEM_MEDIA_MASK) | (on ? 1 : 0));
    if (on)
    {
        if (!mMediaEntry)
        {
            mMediaEntry = new QDMediaEntry();
        }
    }
    else
    {
        delete mMediaEntry;
        // Needed because the destructor and later calls test or delete this pointer.
        mMediaEntry = nullptr;
    }
}

std::int32_t QDTextureEntry::setMediaFlags(std::uint8_t media_flags)
{
    // Other bits are dropped first, so a byte that also carries texture generation bits can be
    // passed in unchanged.
    media_flags &= TEM_MEDIA_MASK;
    if (getMediaFlags() == media_flags)
    {
        return 0;
    }
    setMediaBit(media_flags != 0);
    return TE_CHANGED_MEDIA;
}

std::int32_t QDTextureEntry::setTexGen(std::uint8_t tex_gen)
{
    return changeTextureBits(mMediaFlags, TEM_TEX_GEN_MASK, 0, tex_gen);
}

std::int32_t QDTextureEntry::setMediaTexGen(std::uint8_t media)
{
    // Both calls get the same byte and each takes its own bits from it; their flags are then
    // combined.
    std::int32_t result = setTexGen(media);
    result |= setMediaFlags(media);
    return result;
}

std::int32_t QDTextureEntry::setGlow(float glow)
{
    return changeField(mGlow, glow, TE_CHANGED_TEXTURE);
}

// While the face is selected, a new ID is stored and marked as pending. Setting the same ID again
// returns 0 as long as the selection lasts; the first such call after deselection clears the mark
// and reports a change once more, so the caller refreshes the face. After that, the same ID gives
// 0 again.
std::int32_t QDTextureEntry::setMaterialID(const QDMaterialID& material_id)
{
    if (mMaterialID != material_id)
    {
        mMaterialUpdatePending = mSelected;
        mMaterialID = material_id;
        return TE_CHANGED_TEXTURE;
    }
    if (mMaterialUpdatePending && !mSelected)
    {
        mMaterialUpdatePending = false;
        mMaterialID = material_id;
        return TE_CHANGED_TEXTURE;
    }
    return 0;
}

std::int32_t QDTextureEntry::setMaterialParams(const QDPointer<QDMaterial>& material)
{
    // The mark makes a later setMaterialID with an unchanged ID report a change once the face is
    // deselected.
    if (mSelected)
    {
        mMaterialUpdatePending = true;
    }
    mMaterial = material;
    return TE_CHANGED_TEXTURE;
}

bool QDTextureEntry::updateMediaData(const QDSD& media_data)
{
    // Undefined data means no media: the entry is deleted and false returned.
    if (media_data.isUndefined())
    {
        setMediaBit(false);
        return false;
    }
    // Must come before fromQDSD, as it guarantees that mMediaEntry is not null.
    setMediaBit(true);
    mMediaEntry->fromQDSD(media_data);
    return true;
}

bool QDTextureEntry::mergeIntoMediaData(const QDSD& media_fields)
{
    // Without existing media, the fields are merged into a new default entry.
    setMediaBit(true);
    return mMediaEntry->mergeFromQDSD(media_fields);
}

bool QDTextureEntry::isMediaVersionString(const std::string& version_string)
{
    return version_string.find(MEDIA_VERSION_STRING_PREFIX) != std::string::npos;
}

std::uint32_t QDTextureEntry::getVersionFromMediaVersionString(const std::string& version_string)
{
    if (version_string.empty() || !isMediaVersionString(version_string))
    {
        return 0;
    }
    // In "x-mv:12/abc" the digits start at index 5: 1, then 1 * 10 + 2 = 12, and the slash ends
    // the loop. With no digits the result is 0, the same as for a string without the prefix; a
    // number beyond 32 bits wraps around.
    const std::size_t prefix_len = std::char_traits<char>::length(MEDIA_VERSION_STRING_PREFIX);
    std::uint32_t version = 0;
    for (std::size_t i = prefix_len; i < version_string.size(); ++i)
    {
        const char c = version_string[i];
        if (c < '0' || c > '9')
        {
            break;
        }
        version = version * 10 + std::uint32_t(c - '0');
    }
    return version;
}

QDUUID QDTextureEntry::getAgentIDFromMediaVersionString(const std::string& version_string)
{
    QDUUID id;
    if (version_string.empty())
    {
        return id;
    }
    const std::size_t found = version_string.find(MEDIA_VERSION_STRING_PREFIX);
    if (found == std::string::npos)
    {
        return id;
    }
    // Searching from the prefix onwards ignores any slash before it. In "x-mv:12/abc" the slash is
    // at index 7, so the ID text is "abc". With no prefix or no slash, the default-constructed ID
    // is returned.
    const std::size_t slash = version_string.find('/', found);
    if (slash == std::string::npos)
    {
        return id;
    }
    id.set(version_string.substr(slash + 1), 1);
    return id;
}
