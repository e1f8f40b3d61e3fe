#include "qdtextureentry.h"

#include <cmath>
#include <cstdlib>

#include "qdmediaentry.h"

const char* MEDIA_VERSION_STRING_PREFIX = "x-mv:";
const char* QDTextureEntry::TEXTURE_MEDIA_DATA_KEY = "media_data";
const QDTextureEntry QDTextureEntry::null;

QDTextureEntry::QDTextureEntry(const QDTextureEntry& rhs)
    : mScaleS(rhs.mScaleS), mScaleT(rhs.mScaleT), mOffsetS(rhs.mOffsetS), mOffsetT(rhs.mOffsetT),
      mRotation(rhs.mRotation), mID(rhs.mID), mColor(rhs.mColor), mBump(rhs.mBump),
      mMediaFlags(rhs.mMediaFlags), mGlow(rhs.mGlow), mMaterialID(rhs.mMaterialID), mMaterial(rhs.mMaterial)
{
    if (rhs.mMediaEntry)
    {
        mMediaEntry = new QDMediaEntry(*rhs.mMediaEntry);
    }
}

QDTextureEntry& QDTextureEntry::operator=(const QDTextureEntry& rhs)
{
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
    sd["media_flags"] = int(mMediaFlags);
    if (getMediaFlags())
    {
        QDSD media;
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
    if (mID == id)
    {
        return 0;
    }
    mID = id;
    return TE_CHANGED_TEXTURE;
}

std::int32_t QDTextureEntry::setColor(const QDColor4& color)
{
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
    mColor.mV[0] = color.mV[0];
    mColor.mV[1] = color.mV[1];
    mColor.mV[2] = color.mV[2];
    return TE_CHANGED_COLOR;
}

std::int32_t QDTextureEntry::setAlpha(float alpha)
{
    if (mColor.mV[3] == alpha)
    {
        return 0;
    }
    mColor.mV[3] = alpha;
    return TE_CHANGED_COLOR;
}

std::int32_t QDTextureEntry::setScale(float s, float t)
{
    if (mScaleS == s && mScaleT == t)
    {
        return 0;
    }
    mScaleS = s;
    mScaleT = t;
    return TE_CHANGED_TEXTURE;
}

std::int32_t QDTextureEntry::setScaleS(float s)
{
    if (mScaleS == s)
    {
        return 0;
    }
    mScaleS = s;
    return TE_CHANGED_TEXTURE;
}

std::int32_t QDTextureEntry::setScaleT(float t)
{
    if (mScaleT == t)
    {
        return 0;
    }
    mScaleT = t;
    return TE_CHANGED_TEXTURE;
}

std::int32_t QDTextureEntry::setOffset(float s, float t)
{
    if (mOffsetS == s && mOffsetT == t)
    {
        return 0;
    }
    mOffsetS = s;
    mOffsetT = t;
    return TE_CHANGED_TEXTURE;
}

std::int32_t QDTextureEntry::setOffsetS(float s)
{
    if (mOffsetS == s)
    {
        return 0;
    }
    mOffsetS = s;
    return TE_CHANGED_TEXTURE;
}

std::int32_t QDTextureEntry::setOffsetT(float t)
{
    if (mOffsetT == t)
    {
        return 0;
    }
    mOffsetT = t;
    return TE_CHANGED_TEXTURE;
}

std::int32_t QDTextureEntry::setRotation(float theta)
{
    if (!std::isfinite(theta) || mRotation == theta)
    {
        return 0;
    }
    mRotation = theta;
    return TE_CHANGED_TEXTURE;
}

std::int32_t QDTextureEntry::setBumpShinyFullbright(std::uint8_t bump)
{
    if (mBump == bump)
    {
        return 0;
    }
    mBump = bump;
    return TE_CHANGED_TEXTURE;
}

std::int32_t QDTextureEntry::setBumpmap(std::uint8_t bump)
{
    bump &= TEM_BUMP_MASK;
    if (getBumpmap() == bump)
    {
        return 0;
    }
    mBump = std::uint8_t((mBump & ~TEM_BUMP_MASK) | bump);
    return TE_CHANGED_TEXTURE;
}

std::int32_t QDTextureEntry::setFullbright(std::uint8_t fullbright)
{
    fullbright &= TEM_FULLBRIGHT_MASK;
    if (getFullbright() == fullbright)
    {
        return 0;
    }
    mBump = std::uint8_t((mBump & ~(TEM_FULLBRIGHT_MASK << TEM_FULLBRIGHT_SHIFT)) |
                         (fullbright << TEM_FULLBRIGHT_SHIFT));
    return TE_CHANGED_TEXTURE;
}

std::int32_t QDTextureEntry::setShiny(std::uint8_t shiny)
{
    shiny &= TEM_SHINY_MASK;
    if (getShiny() == shiny)
    {
        return 0;
    }
    mBump = std::uint8_t((mBump & ~(TEM_SHINY_MASK << TEM_SHINY_SHIFT)) | (shiny << TEM_SHINY_SHIFT));
    return TE_CHANGED_TEXTURE;
}

std::int32_t QDTextureEntry::setBumpShiny(std::uint8_t bump_shiny)
{
    bump_shiny &= TEM_BUMP_SHINY_MASK;
    if (getBumpShiny() == bump_shiny)
    {
        return 0;
    }
    mBump = std::uint8_t((mBump & ~TEM_BUMP_SHINY_MASK) | bump_shiny);
    return TE_CHANGED_TEXTURE;
}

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
        mMediaEntry = nullptr;
    }
}

std::int32_t QDTextureEntry::setMediaFlags(std::uint8_t media_flags)
{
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
    tex_gen &= TEM_TEX_GEN_MASK;
    if (getTexGen() == tex_gen)
    {
        return 0;
    }
    mMediaFlags = std::uint8_t((mMediaFlags & ~TEM_TEX_GEN_MASK) | tex_gen);
    return TE_CHANGED_TEXTURE;
}

std::int32_t QDTextureEntry::setMediaTexGen(std::uint8_t media)
{
    std::int32_t result = setTexGen(media);
    result |= setMediaFlags(media);
    return result;
}

std::int32_t QDTextureEntry::setGlow(float glow)
{
    if (mGlow == glow)
    {
        return 0;
    }
    mGlow = glow;
    return TE_CHANGED_TEXTURE;
}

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
    if (mSelected)
    {
        mMaterialUpdatePending = true;
    }
    mMaterial = material;
    return TE_CHANGED_TEXTURE;
}

bool QDTextureEntry::updateMediaData(const QDSD& media_data)
{
    if (media_data.isUndefined())
    {
        setMediaBit(false);
        return false;
    }
    setMediaBit(true);
    mMediaEntry->fromQDSD(media_data);
    return true;
}

bool QDTextureEntry::mergeIntoMediaData(const QDSD& media_fields)
{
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
    const std::size_t slash = version_string.find('/', found);
    if (slash == std::string::npos)
    {
        return id;
    }
    id.set(version_string.substr(slash + 1), 1);
    return id;
}
