/*
 * Declares the optional parameter blocks that can accompany an object, behind one interface for
 * packing, unpacking, comparing and copying. Code holding a QDNetworkData reference picks the
 * concrete class by mType, which the derived constructors set. The blocks start with usable
 * defaults, and unpack or the setters then overwrite them. Light and sculpt setters enforce
 * limits, whereas flexible, light image and extended mesh setters store their argument unchanged.
 */
#ifndef QD_QDNETWORKDATA_H
#define QD_QDNETWORKDATA_H

#include <cstdint>

#include "qdcolor4.h"
#include "qduuid.h"
#include "qdvector3.h"

// A forward declaration is enough, since the packer appears here only as a reference.
class QDDataPacker;

extern const QDUUID SCULPT_DEFAULT_TEXTURE;

// An optional parameter block of an object: its type code, and how it writes
// itself to a packer and reads itself back.
class QDNetworkData
{
public:
    // The 16-bit codes stored in mType. The comparisons rely on them to decide whether a downcast
    // is valid, so two classes must not share one.
    enum : std::uint16_t
    {
        PARAMS_FLEXIBLE = 0x10,
        PARAMS_LIGHT = 0x20,
        PARAMS_SCULPT = 0x30,
        PARAMS_LIGHT_IMAGE = 0x40,
        PARAMS_RESERVED = 0x50,
        PARAMS_MESH = 0x60,
        PARAMS_EXTENDED_MESH = 0x70
    };

    // Virtual, so that a block can be deleted through a base pointer.
    virtual ~QDNetworkData() = default;
    virtual bool pack(QDDataPacker& dp) const = 0;
    virtual bool unpack(QDDataPacker& dp) = 0;
    // Objects of different block types compare unequal rather than being an error.
    virtual bool operator==(const QDNetworkData& data) const = 0;
    // The argument must be the same concrete class as the target; the overrides cast it without
    // looking at mType.
    virtual void copy(const QDNetworkData& data) = 0;

    // Zero matches none of the codes above, and stands until a derived constructor assigns its
    // own. It is public and writable, yet changing it would break the casts that depend on it.
    std::uint16_t mType = 0;
};

// A cloth-like prim.
class QDFlexibleObjectData : public QDNetworkData
{
public:
    static constexpr std::int32_t FLEXIBLE_OBJECT_DEFAULT_NUM_SECTIONS = 2;
    static constexpr float FLEXIBLE_OBJECT_DEFAULT_GRAVITY = 0.3f;
    static constexpr float FLEXIBLE_OBJECT_DEFAULT_AIR_FRICTION = 2.0f;
    static constexpr float FLEXIBLE_OBJECT_DEFAULT_WIND_SENSITIVITY = 0.0f;
    static constexpr float FLEXIBLE_OBJECT_DEFAULT_TENSION = 1.0f;

    QDFlexibleObjectData();
    bool pack(QDDataPacker& dp) const override;
    bool unpack(QDDataPacker& dp) override;
    bool operator==(const QDNetworkData& data) const override;
    void copy(const QDNetworkData& data) override;

    std::int32_t getSimulateLOD() const { return mSimulateLOD; }
    // Stored in full, but pack sends just the two low bits, so values from 0 to 3 survive a round
    // trip.
    void setSimulateLOD(std::int32_t lod) { mSimulateLOD = lod; }
    float getGravity() const { return mGravity; }
    // The packed byte covers -10.0 to 15.5 in steps of a tenth; a value outside that wraps in
    // pack.
    void setGravity(float v) { mGravity = v; }
    float getAirFriction() const { return mAirFriction; }
    // Seven bits of a byte carry this, as with tension, so 0 to 12.7 can be represented in tenths.
    void setAirFriction(float v) { mAirFriction = v; }
    float getWindSensitivity() const { return mWindSensitivity; }
    // A full byte without a bias holds this, which gives 0 to 25.5 in tenths.
    void setWindSensitivity(float v) { mWindSensitivity = v; }
    float getTension() const { return mTension; }
    void setTension(float v) { mTension = v; }
    const QDVector3& getUserForce() const { return mUserForce; }
    void setUserForce(const QDVector3& v) { mUserForce = v; }

private:
    std::int32_t mSimulateLOD = FLEXIBLE_OBJECT_DEFAULT_NUM_SECTIONS;
    float mGravity = FLEXIBLE_OBJECT_DEFAULT_GRAVITY;
    float mAirFriction = FLEXIBLE_OBJECT_DEFAULT_AIR_FRICTION;
    float mWindSensitivity = FLEXIBLE_OBJECT_DEFAULT_WIND_SENSITIVITY;
    float mTension = FLEXIBLE_OBJECT_DEFAULT_TENSION;
    QDVector3 mUserForce;
};

// A point light.
class QDLightParams : public QDNetworkData
{
public:
    QDLightParams();
    bool pack(QDDataPacker& dp) const override;
    bool unpack(QDDataPacker& dp) override;
    bool operator==(const QDNetworkData& data) const override;
    void copy(const QDNetworkData& data) override;

    // The setters clamp to the ranges a read block is held to.
    void setColor(const QDColor4& color);
    // Held to 0 through 20; the falloff range is 0 through 2 and the cutoff range 0 through 180.
    // NaN becomes 0 in all three.
    void setRadius(float radius);
    void setFalloff(float falloff);
    void setCutoff(float cutoff);
    const QDColor4& getColor() const { return mColor; }
    float getRadius() const { return mRadius; }
    float getFalloff() const { return mFalloff; }
    float getCutoff() const { return mCutoff; }

private:
    QDColor4 mColor{1.f, 1.f, 1.f, 1.f};
    float mRadius = 10.f;
    float mFalloff = 0.75f;
    float mCutoff = 0.f;
};

// A sculpted or mesh shape.
class QDSculptParams : public QDNetworkData
{
public:
    QDSculptParams();
    bool pack(QDDataPacker& dp) const override;
    bool unpack(QDDataPacker& dp) override;
    bool operator==(const QDNetworkData& data) const override;
    void copy(const QDNetworkData& data) override;

    // Stores the pair if the type is valid, and otherwise the default texture with type 1. Callers
    // that need to know which happened must read the getters afterwards.
    void setSculptTexture(const QDUUID& texture_id, std::uint8_t sculpt_type);
    const QDUUID& getSculptTexture() const { return mSculptTexture; }
    std::uint8_t getSculptType() const { return mSculptType; }
    static bool isValidSculptType(std::uint8_t type);

private:
    QDUUID mSculptTexture;
    std::uint8_t mSculptType = 1;
};

// A projector light.
class QDLightImageParams : public QDNetworkData
{
public:
    QDLightImageParams();
    bool pack(QDDataPacker& dp) const override;
    bool unpack(QDDataPacker& dp) override;
    bool operator==(const QDNetworkData& data) const override;
    void copy(const QDNetworkData& data) override;

    void setLightTexture(const QDUUID& id) { mLightTexture = id; }
    const QDUUID& getLightTexture() const { return mLightTexture; }
    // The texture alone decides this: a null id means no projection, whatever mParams holds.
    bool isLightSpotlight() const { return mLightTexture.notNull(); }
    void setParams(const QDVector3& params) { mParams = params; }
    const QDVector3& getParams() const { return mParams; }

private:
    QDUUID mLightTexture;
    QDVector3 mParams{1.5707964f, 0.f, 0.f};
};

// Extended mesh flags.
class QDExtendedMeshParams : public QDNetworkData
{
public:
    static constexpr std::uint32_t ANIMATED_MESH_ENABLED_FLAG = 0x1;

    QDExtendedMeshParams();
    bool pack(QDDataPacker& dp) const override;
    bool unpack(QDDataPacker& dp) override;
    bool operator==(const QDNetworkData& data) const override;
    void copy(const QDNetworkData& data) override;

    // Replaces the whole word. To switch one flag, combine it with getFlags first, or the other
    // bits are lost.
    void setFlags(std::uint32_t flags) { mFlags = flags; }
    std::uint32_t getFlags() const { return mFlags; }

private:
    std::uint32_t mFlags = 0;
};

#endif
