/*
 * Declares the holder of full-screen effect parameters, the settings of an atmosphere model and
 * the owner of that model's lookup textures. The first and the last are reached through global
 * pointers that can be null, so callers must check them or run after setup. The settings are plain
 * data with defaults filled in by their constructor.
 */
#ifndef QD_QDPOSTPROCESS_H
#define QD_QDPOSTPROCESS_H

#include "qdgltexture.h"
#include "qdimagegl.h"
#include "qdpointer.h"
#include "qdsd.h"

#include <string>
#include <vector>

// Parameters of a full-screen effect and the named effects; the effect
// floater edits them.
class QDPostProcess
{
public:
    using PostProcessTweaks = QDSD;

    QDPostProcess();
    ~QDPostProcess();

    static void initClass();
    static void cleanupClass();

    void invalidate();
    void setSelectedEffect(const std::string& effectName);
    void saveEffect(const std::string&) {}

    // Working parameters of the selected effect; setSelectedEffect() overwrites them with the
    // entry of mAllEffects under that name.
    PostProcessTweaks mTweaks;
    QDSD mAllEffects;
    QDPointer<QDImageGL> mSceneRenderTexture;
    QDPointer<QDImageGL> mNoiseTexture;
    QDPointer<QDImageGL> mTempBloomTexture;
    std::string mSelectedEffectName;
};

extern QDPostProcess* gPostProcess;

// One layer of an atmospheric density profile.
struct DensityLayer
{
    // The profiles built by the settings constructor list their layers from the ground upwards, so
    // the order of the entries matters.
    float mWidth = 0.f;
    float mExpTerm = 0.f;
    float mExpScale = 0.f;
    float mLinearTerm = 0.f;
    float mConstantTerm = 0.f;
};

class AtmosphericModelSettings
{
public:
    AtmosphericModelSettings();

    float mSkyBottomRadius;
    float mSkyTopRadius;
    std::vector<DensityLayer> mRayleighProfile;
    std::vector<DensityLayer> mMieProfile;
    std::vector<DensityLayer> mAbsorptionProfile;
    float mSunArcRadians;
    float mMieAnisotropy;
};

// The home of a precomputed scattering model: its four lookup textures.
class QDAtmosphere
{
public:
    QDAtmosphere() = default;
    ~QDAtmosphere();

    QDGLTexture* getTransmittance();
    QDGLTexture* getScattering();
    QDGLTexture* getMieScattering();
    QDGLTexture* getIlluminance();
    bool configureAtmosphericModel(const AtmosphericModelSettings&) { return true; }

    static void cleanupClass();

private:
    // All four stay null until the getter of the same name is first called.
    QDPointer<QDGLTexture> mTransmittance;
    QDPointer<QDGLTexture> mScattering;
    QDPointer<QDGLTexture> mMieScattering;
    QDPointer<QDGLTexture> mIlluminance;
};

extern QDAtmosphere* gAtmosphere;

#endif
