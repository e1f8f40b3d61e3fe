/*
 * Joins a primitive code, motion vectors, a volume and per-face texture entries to a transform
 * node, and declares how the face data travels in messages. Face access goes by index to
 * mTextureList, which owns the entries. Received texture data takes two steps, linked by a
 * QDTEContents that the caller supplies: a block is decoded into it, then its values are applied
 * to the faces. The setters for faces, volume and material are virtual, so a derived class can
 * react to a change. The volume manager is a single static pointer shared by all primitives.
 */
#ifndef QD_QDPRIMITIVE_H
#define QD_QDPRIMITIVE_H

#include <cstdint>
#include <string>

#include "qdcolor4u.h"
#include "qdmessagetemplate.h"
#include "qdpointer.h"
#include "qdprimtexturelist.h"
#include "qdvector3.h"
#include "qdvolume.h"
#include "qdvolumeparams.h"
#include "qdxform.h"

class QDDataPacker;
class QDMessageSystem;
class QDVolumeMgr;

// Primitive codes: low four bits the base shape, high four bits modifiers.
constexpr std::uint8_t QD_PCODE_NULL = 0x00;
constexpr std::uint8_t QD_PCODE_CUBE = 1;
constexpr std::uint8_t QD_PCODE_PRISM = 2;
constexpr std::uint8_t QD_PCODE_TETRAHEDRON = 3;
constexpr std::uint8_t QD_PCODE_PYRAMID = 4;
constexpr std::uint8_t QD_PCODE_CYLINDER = 5;
constexpr std::uint8_t QD_PCODE_CONE = 6;
constexpr std::uint8_t QD_PCODE_SPHERE = 7;
constexpr std::uint8_t QD_PCODE_VOLUME = 9;
constexpr std::uint8_t QD_PCODE_APP = 14;
constexpr std::uint8_t QD_PCODE_LEGACY = 15;
// Isolates the shape: 0x17 & 0x0F gives 7, the sphere code, while 0x17 & 0x10 shows that the hemi
// modifier is set.
constexpr std::uint8_t QD_PCODE_BASE_MASK = 0x0F;
constexpr std::uint8_t QD_PCODE_HEMI_MASK = 0x10;
// The codes built on QD_PCODE_LEGACY share base 15 and differ only in the high bits (0x2F, 0x5F,
// 0x6F, 0x8F, 0xEF, 0xFF), so they must be compared whole. Grass and tree, 0x5F and 0xFF, also
// contain bit 0x10, so a test of the hemi mask alone matches them too.
constexpr std::uint8_t QD_PCODE_LEGACY_AVATAR = 0x20 | QD_PCODE_LEGACY;
constexpr std::uint8_t QD_PCODE_LEGACY_GRASS = 0x50 | QD_PCODE_LEGACY;
constexpr std::uint8_t QD_PCODE_TREE_NEW = 0x60 | QD_PCODE_LEGACY;
constexpr std::uint8_t QD_PCODE_LEGACY_PART_SYS = 0x80 | QD_PCODE_LEGACY;
constexpr std::uint8_t QD_PCODE_LEGACY_TEXT_BUBBLE = 0xE0 | QD_PCODE_LEGACY;
constexpr std::uint8_t QD_PCODE_LEGACY_TREE = 0xF0 | QD_PCODE_LEGACY;

// Transform change bits beyond those of the transform node.
constexpr std::uint32_t QD_CHANGED_SHIFTED = 0x08;
// These are single bits, so changes can be gathered with a bitwise or: geometry and texture
// together give 0x30.
constexpr std::uint32_t QD_CHANGED_GEOMETRY = 0x10;
constexpr std::uint32_t QD_CHANGED_TEXTURE = 0x20;
constexpr std::uint32_t QD_CHANGED_SILHOUETTE = 0x40;

// The faces of a texture entry block that are written and read.
constexpr std::uint32_t MAX_TES = 45;
// Received blocks are used up to one byte less than this.
constexpr std::uint32_t MAX_TE_BUFFER = 4096;

// A texture entry block decoded but not yet applied; values still in wire
// form where the wire quantises them.
struct QDTEContents
{
    // The leading :: is needed because the plain name would refer to the member being declared
    // here.
    static constexpr std::uint32_t MAX_TES = ::MAX_TES;

    // The arrays run in parallel: index i in each of them belongs to face i. The plain number
    // arrays have no initialiser, so in a local declared without braces they are indeterminate
    // until written.
    QDUUID image_data[MAX_TES];
    QDColor4U colors[MAX_TES];
    float scale_s[MAX_TES];
    float scale_t[MAX_TES];
    std::int16_t offset_s[MAX_TES];
    std::int16_t offset_t[MAX_TES];
    std::int16_t image_rot[MAX_TES];
    std::uint8_t bump[MAX_TES];
    std::uint8_t media_flags[MAX_TES];
    std::uint8_t glow[MAX_TES];
    QDMaterialID material_ids[MAX_TES];
    std::uint8_t packed_buffer[MAX_TE_BUFFER];
    // Counts the bytes in packed_buffer with the appended zero, so a received block of 100 bytes
    // gives 101.
    std::uint32_t size = 0;
    std::uint32_t face_count = 0;
};

// The shared state of every replicated in-world object: pcode, motion, shape
// and the texture entries of its faces.
class QDPrimitive : public QDXform
{
public:
    QDPrimitive();
    ~QDPrimitive() override;
    // Copying is ruled out, as it is for the texture list held by value below, which owns its
    // entries through raw pointers.
    QDPrimitive(const QDPrimitive&) = delete;
    QDPrimitive& operator=(const QDPrimitive&) = delete;

    static void setVolumeManager(QDVolumeMgr* volume_manager);
    static bool cleanupVolumeManager();
    static QDVolumeMgr* getVolumeManager() { return sVolumeManager; }

    // Stores the code and nothing more; volume, faces and material stay as they were.
    void init_primitive(std::uint8_t p_code) { mPrimitiveCode = p_code; }
    std::uint8_t getPCode() const { return mPrimitiveCode; }
    std::string getPCodeString() const { return pCodeToString(mPrimitiveCode); }

    // A default argument is taken from the static type of the call, so an override should repeat
    // the same default for unique_volume.
    virtual bool setVolume(const QDVolumeParams& volume_params, std::int32_t detail,
                           bool unique_volume = false);
    virtual void setNumTEs(std::uint8_t num_tes);
    virtual void setAllTESelected(bool sel);
    virtual void setAllTETextures(const QDUUID& tex_id);
    virtual void setTE(std::uint8_t index, const QDTextureEntry& te);
    // The two color overloads share a name, so a derived class that overrides one hides the other
    // unless it adds a using declaration.
    virtual std::int32_t setTEColor(std::uint8_t te, const QDColor4& color);
    virtual std::int32_t setTEColor(std::uint8_t te, const QDColor3& color);
    virtual std::int32_t setTEAlpha(std::uint8_t te, float alpha);
    virtual std::int32_t setTETexture(std::uint8_t te, const QDUUID& tex_id);
    virtual std::int32_t setTEScale(std::uint8_t te, float s, float t);
    virtual std::int32_t setTEScaleS(std::uint8_t te, float s);
    virtual std::int32_t setTEScaleT(std::uint8_t te, float t);
    virtual std::int32_t setTEOffset(std::uint8_t te, float s, float t);
    virtual std::int32_t setTEOffsetS(std::uint8_t te, float s);
    virtual std::int32_t setTEOffsetT(std::uint8_t te, float t);
    virtual std::int32_t setTERotation(std::uint8_t te, float r);
    virtual std::int32_t setTEBumpShinyFullbright(std::uint8_t te, std::uint8_t bump);
    virtual std::int32_t setTEBumpShiny(std::uint8_t te, std::uint8_t bump);
    virtual std::int32_t setTEMediaTexGen(std::uint8_t te, std::uint8_t media);
    virtual std::int32_t setTEBumpmap(std::uint8_t te, std::uint8_t bump);
    virtual std::int32_t setTETexGen(std::uint8_t te, std::uint8_t texgen);
    virtual std::int32_t setTEShiny(std::uint8_t te, std::uint8_t shiny);
    virtual std::int32_t setTEFullbright(std::uint8_t te, std::uint8_t fullbright);
    virtual std::int32_t setTEMediaFlags(std::uint8_t te, std::uint8_t flags);
    virtual std::int32_t setTEGlow(std::uint8_t te, float glow);
    virtual std::int32_t setTEMaterialID(std::uint8_t te, const QDMaterialID& material_id);
    virtual std::int32_t setTEMaterialParams(std::uint8_t index, QDPointer<QDMaterial> material);
    virtual bool setMaterial(std::uint8_t material);
    virtual void setTESelected(std::uint8_t te, bool sel);

    // Null when te_num is past the last face. The list keeps ownership, and changes made through
    // the pointer bypass the virtual setters above, so overrides of those do not see them.
    QDTextureEntry* getTE(std::uint8_t te_num) const { return mTextureList.getTexture(te_num); }
    QDPointer<QDMaterial> getTEMaterialParams(std::uint8_t index) const
    {
        return mTextureList.getMaterialParams(index);
    }
    std::uint8_t getNumTEs() const { return mTextureList.size(); }
    QDPrimTextureList& getTextureList() { return mTextureList; }
    std::uint8_t getMaterial() const { return mMaterial; }

    // The caller gets the raw pointer kept in mVolumep and no hold of its own on the volume.
    const QDVolume* getVolumeConst() const { return mVolumep.get(); }
    QDVolume* getVolume() const { return mVolumep.get(); }

    const QDVector3& getVelocity() const { return mVelocity; }
    // Like the other two motion setters, this only stores the vector; it marks no transform
    // change.
    void setVelocity(const QDVector3& v) { mVelocity = v; }
    const QDVector3& getAcceleration() const { return mAcceleration; }
    void setAcceleration(const QDVector3& a) { mAcceleration = a; }
    const QDVector3& getAngularVelocity() const { return mAngularVelocity; }
    void setAngularVelocity(const QDVector3& a) { mAngularVelocity = a; }

    // Texture entry block of object messages.
    bool packTEMessage(QDMessageSystem* mesgsys) const;
    // The bytes of the block; empty when there are no faces.
    std::uint32_t packTEBlock(std::uint8_t* buffer, std::uint32_t capacity) const;
    static std::uint32_t packTEField(std::uint8_t* cur_ptr, const std::uint8_t* data_ptr,
                                     std::uint8_t data_size, std::uint8_t last_face_index,
                                     e_message_variable_type type);
    // Parsing fills tec and applying consumes it, so the same object has to go through both calls
    // in that order. Its buffer alone takes 4096 bytes, which matters when it lives on the stack.
    std::int32_t parseTEMessage(QDMessageSystem* mesgsys, const char* block_name, std::int32_t block_num,
                                QDTEContents& tec);
    std::int32_t applyParsedTEMessage(QDTEContents& tec);
    std::int32_t unpackTEMessage(QDMessageSystem* mesgsys, const char* block_name,
                                 std::int32_t block_num = -1);
    std::int32_t unpackTEMessage(QDDataPacker& dp);
    // Decodes the block held in tec's packed buffer (size bytes, the
    // appended zero included); 1 on success.
    std::int32_t decodeTEBlock(QDTEContents& tec);

    static std::string pCodeToString(std::uint8_t pcode);
    static void getTESTAxes(std::uint8_t face, std::uint32_t* s_axis, std::uint32_t* t_axis);

protected:
    // Equals QD_PCODE_NULL until init_primitive is called.
    std::uint8_t mPrimitiveCode = 0;
    QDVector3 mVelocity;
    QDVector3 mAcceleration;
    QDVector3 mAngularVelocity;
    QDPointer<QDVolume> mVolumep;
    QDPrimTextureList mTextureList;
    std::uint8_t mMaterial = 0;

    // One pointer for the whole class: replacing it affects every primitive at once.
    static QDVolumeMgr* sVolumeManager;
};

// Copies one value into a block in little-endian order after checking that
// the byte count fits the variable type; a mismatch is a programming error.
void htolememcpy(void* vs, const void* vct, e_message_variable_type type, std::size_t n);

#endif
