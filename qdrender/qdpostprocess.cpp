/*
 * Keeps the post-process effect state and the lookup textures of the atmosphere model behind two
 * global pointers. initClass() makes the effect object once, setSelectedEffect() swaps in the
 * parameters of a named effect, and cleanupClass() clears the pointer so that the object can be
 * made again. The atmosphere getters create their textures on first use through one shared helper.
 */
#include "qdpostprocess.h"

QDPostProcess* gPostProcess = nullptr;
QDAtmosphere* gAtmosphere = nullptr;

QDPostProcess::QDPostProcess() : mTweaks(QDSD::emptyMap()), mAllEffects(QDSD::emptyMap())
{
}

QDPostProcess::~QDPostProcess()
{
    invalidate();
}

void QDPostProcess::initClass()
{
    if (!gPostProcess)
    {
        gPostProcess = new QDPostProcess();
    }
}

void QDPostProcess::cleanupClass()
{
    delete gPostProcess;
    gPostProcess = nullptr;
}

void QDPostProcess::invalidate()
{
    // Only the textures are dropped here; the tweaks and the selected name stay as they were.
    mSceneRenderTexture = nullptr;
    mNoiseTexture = nullptr;
    mTempBloomTexture = nullptr;
}

void QDPostProcess::setSelectedEffect(const std::string& effectName)
{
    mSelectedEffectName = effectName;
    mTweaks = mAllEffects[effectName];
}

AtmosphericModelSettings::AtmosphericModelSettings()
    : mSkyBottomRadius(6360.f), mSkyTopRadius(6420.f), mSunArcRadians(0.00045f), mMieAnisotropy(0.8f)
{
    mRayleighProfile.push_back({0.f, 1.f, -1.f / 8000.f, 0.f, 0.f});
    mMieProfile.push_back({0.f, 1.f, -1.f / 1200.f, 0.f, 0.f});
    // With h as the altitude, h / 15000 - 2/3 rises from 0 at 10000 to 1 at 25000, the width of
    // this layer. The next layer, 8/3 - h / 15000, starts from the same 1 and falls to 0 at 40000,
    // so the two must be changed together.
    mAbsorptionProfile.push_back({25000.f, 0.f, 0.f, 1.f / 15000.f, -2.f / 3.f});
    mAbsorptionProfile.push_back({0.f, 0.f, 0.f, -1.f / 15000.f, 8.f / 3.f});
}

namespace
{

QDGLTexture* makeLookup(QDPointer<QDGLTexture>& texture, std::int32_t internalFormat, std::uint32_t target,
                        QDTexUnit::eTextureType type)
{
    // Format, filter and target are set only on creation; a later call returns the same texture
    // and ignores its arguments.
    if (texture.isNull())
    {
        texture = new QDGLTexture(true);
        texture->generateGLTexture();
        texture->setAddressMode(QDTexUnit::TAM_CLAMP);
        texture->setFilteringOption(QDTexUnit::TFO_BILINEAR);
        texture->setExplicitFormat(internalFormat, GL_RGB, GL_FLOAT);
        texture->setTarget(target, type);
    }
    return texture.get();
}

} // namespace

QDAtmosphere::~QDAtmosphere() = default;

QDGLTexture* QDAtmosphere::getTransmittance()
{
    return makeLookup(mTransmittance, GL_RGB32F, GL_TEXTURE_2D, QDTexUnit::TT_TEXTURE);
}

QDGLTexture* QDAtmosphere::getScattering()
{
    return makeLookup(mScattering, GL_RGB16F, GL_TEXTURE_3D, QDTexUnit::TT_TEXTURE_3D);
}

QDGLTexture* QDAtmosphere::getMieScattering()
{
    return makeLookup(mMieScattering, GL_RGB16F, GL_TEXTURE_3D, QDTexUnit::TT_TEXTURE_3D);
}

QDGLTexture* QDAtmosphere::getIlluminance()
{
    return makeLookup(mIlluminance, GL_RGB32F, GL_TEXTURE_2D, QDTexUnit::TT_TEXTURE);
}

void QDAtmosphere::cleanupClass()
{
    delete gAtmosphere;
    gAtmosphere = nullptr;
}
