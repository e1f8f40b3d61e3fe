/*
 * Declares the interface through which textures are held and bound, with defaults that do nothing
 * or return zero, false or null, and a class that backs it with one reference-counted QDImageGL.
 * Much of the second class forwards to that image; it adds a state value and the full size. The
 * forwarding accessors need the image to exist, while hasGLTexture and getBoundRecently test for
 * it themselves.
 */
#ifndef QD_QDGLTEXTURE_H
#define QD_QDGLTEXTURE_H

#include "qdimagegl.h"
#include "qdpointer.h"
#include "qdrefcount.h"
#include "qduuid.h"
#include "qdvector2.h"

#include <cstdint>

// The texture that texture units bind and UI images hold; the viewer's
// texture classes implement it.
class QDTexture : public virtual QDRefCount
{
public:
    QDTexture() = default;

    virtual std::int8_t getType() const { return 0; }
    virtual void setKnownDrawSize(std::int32_t, std::int32_t) {}
    virtual bool bindDefaultImage(std::int32_t) { return false; }
    virtual bool bindDebugImage(std::int32_t) { return false; }
    virtual void forceImmediateUpdate() {}
    virtual void setActive() {}
    // The default argument is picked by the static type of the caller's pointer: through QDTexture
    // an omitted level is 0, the full size, while through QDGLTexture it is -1, the current level.
    virtual std::int32_t getWidth(std::int32_t = 0) const { return 0; }
    virtual std::int32_t getHeight(std::int32_t = 0) const { return 0; }
    virtual bool isActiveFetching() { return false; }
    virtual QDImageGL* getGLTexture() const { return nullptr; }
    virtual void updateBindStatsForTester() {}

protected:
    // Protected, so outside code can't delete a texture or put one on the stack; its life goes by
    // the reference count.
    ~QDTexture() override = default;
};

// A texture owning one GL image, with its full size and texture state.
class QDGLTexture : public QDTexture
{
public:
    enum
    {
        DELETED = 0,
        ACTIVE = 3,
        // The starting state. setActive leaves it alone, so it takes forceActive or
        // destroyGLTexture to get out of it.
        NO_DELETE = 99
    };

    explicit QDGLTexture(bool useMipMaps = true);
    QDGLTexture(std::uint32_t width, std::uint32_t height, std::uint8_t components, bool useMipMaps = true);
    QDGLTexture(const QDImageRaw* raw, bool useMipMaps = true);

    void setActive() override;
    std::int32_t getWidth(std::int32_t discardLevel = -1) const override;
    std::int32_t getHeight(std::int32_t discardLevel = -1) const override;
    QDImageGL* getGLTexture() const override { return mGLTexturep.get(); }
    virtual void dump();
    virtual const QDUUID& getID() const { return sStubUUID; }

    void setTexelsPerImage();
    // Makes the image object without a GL texture, and does nothing when there is one already.
    void generateGLTexture();
    bool createGLTexture();
    // False on failure, and then the stored size and state stay as they were.
    bool createGLTexture(std::int32_t discardLevel, const QDImageRaw* imageRaw, std::uint32_t useName = 0,
                         bool toCreate = true, std::int32_t category = 0, bool deferCopy = false,
                         std::uint32_t* texName = nullptr);
    void destroyGLTexture();
    void setNoDelete() { mTextureState = NO_DELETE; }
    void forceActive() { mTextureState = ACTIVE; }
    std::int32_t getTextureState() const { return mTextureState; }

    // An image may exist without a GL name, before the first upload or after destroyGLTexture, so
    // both are tested.
    bool hasGLTexture() const { return mGLTexturep.notNull() && mGLTexturep->getTexName() != 0; }
    bool getBoundRecently() const { return mGLTexturep.notNull() && mGLTexturep->getBoundRecently(); }
    std::uint32_t getTexName() const { return mGLTexturep->getTexName(); }
    std::int32_t getComponents() const { return mGLTexturep->getComponents(); }
    std::int32_t getDiscardLevel() const { return mGLTexturep->getDiscardLevel(); }
    std::int32_t getMaxDiscardLevel() const { return mGLTexturep->getMaxDiscardLevel(); }
    QDTexUnit::eTextureType getTarget() const { return mGLTexturep->mBindTarget; }
    bool getMissed() const { return false; }
    // A typeFormat of 0 stands for GL_UNSIGNED_BYTE.
    void setExplicitFormat(std::int32_t internalFormat, std::uint32_t primaryFormat, std::uint32_t typeFormat = 0,
                           bool swapBytes = false)
    {
        mGLTexturep->setExplicitFormat(internalFormat, primaryFormat, typeFormat, swapBytes);
    }
    void setAddressMode(QDTexUnit::eTextureAddressMode mode) { mGLTexturep->setAddressMode(mode); }
    void setFilteringOption(QDTexUnit::eTextureFilterOptions option) { mGLTexturep->setFilteringOption(option); }
    void setTarget(std::uint32_t target, QDTexUnit::eTextureType bindTarget)
    {
        mGLTexturep->setTarget(target, bindTarget);
    }
    bool setSubImage(const QDImageRaw* image, std::int32_t x, std::int32_t y, std::int32_t width,
                     std::int32_t height, std::uint32_t useName = 0)
    {
        return mGLTexturep->setSubImage(image, x, y, width, height, false, useName);
    }
    // x and y place the rectangle both in the data and in the texture, so data is the whole
    // picture and not just the changed part.
    bool setSubImage(const std::uint8_t* data, std::int32_t dataWidth, std::int32_t dataHeight, std::int32_t x,
                     std::int32_t y, std::int32_t width, std::int32_t height, std::uint32_t useName = 0)
    {
        return mGLTexturep->setSubImage(data, dataWidth, dataHeight, x, y, width, height, false, useName);
    }
    std::int32_t getTexelsPerImage() const { return mTexelsPerImage; }

    static const QDUUID sStubUUID;

protected:
    ~QDGLTexture() override;

    std::int32_t mTextureState = NO_DELETE;
    QDPointer<QDImageGL> mGLTexturep;
    std::int32_t mFullWidth = 0;
    std::int32_t mFullHeight = 0;
    bool mUseMipMaps;
    std::int8_t mComponents = 0;
    std::int32_t mTexelsPerImage = 0;
};

#endif
