/*
 * Wraps a reference-counted OpenGL texture and a worker thread that can fill such textures away
 * from the main thread. An image is given a size and format, then pixels through one of the
 * createGLTexture or setImage paths, and afterwards partial updates through setSubImage. A texture
 * filled on the worker reaches its image as a new name handed to the main thread. Static members
 * hold the totals and the frame time that all images share, and each image's bind age is measured
 * against that frame time.
 */
#ifndef QD_QDIMAGEGL_H
#define QD_QDIMAGEGL_H

#include "qdgl.h"
#include "qdpointer.h"
#include "qdrefcount.h"
#include "qdrender.h"

#include "threadpool.h"
#include "workqueue.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <set>

// Only pointers to these two types appear below, so forward declarations are enough. Code that
// looks inside them has to include their own headers.
class QDImageRaw;
class QDWindow;

// One GL texture: its name, full size and discard level, formats, upload
// paths with and without mip maps, alpha and pick masks, and the texture
// memory and bind statistics.
class QDImageGL : public QDRefCount
{
public:
    static std::int32_t sGlobalTextureMemory;
    static std::int32_t sBoundTextureMemory;
    static std::int32_t sCurBoundTextureMemory;
    static std::int32_t sBindCount;
    static std::int32_t sUniqueCount;
    // The common clock for bind ages: mLastBindTime is compared with this value, not with the real
    // time at the moment of the query.
    static float sLastFrameTime;
    static std::int32_t sCount;
    // Holds raw pointers, so membership does not keep an image alive. An image has to be out of
    // the set before its memory goes, or a later walk over the set would reach a dead object.
    static std::set<QDImageGL*> sImageList;
    static std::int32_t sAllowReadBackRaw;
    static bool sCompressTextures;
    static std::int32_t sGlobalUseAnisotropic;
    static std::int32_t sSkipAnalyzeAlpha;
    static std::int32_t sMaxCategories;
    static QDPointer<QDImageGL> sDefaultGLTexture;
    // Read-back of larger levels is refused: texture copies of this size are
    // never wanted on the CPU.
    static constexpr std::int32_t MAX_READ_BACK_SIZE = 2048;

    static void initClass(QDWindow* window, std::int32_t categories, bool skipAnalyzeAlpha = false,
                          bool threadedTextureLoads = false);
    static void cleanupClass();
    static void updateStats(float currentTime);
    static void destroyGL(bool saveState = true);
    static void dirtyTexOptions();
    static bool checkSize(std::int32_t width, std::int32_t height);
    static std::int32_t dataFormatBits(std::int32_t format);
    static std::int32_t dataFormatBytes(std::int32_t format, std::int32_t width, std::int32_t height);
    static bool isCompressed(std::int32_t format);
    static void generateTextures(std::int32_t count, std::uint32_t* names);
    static void deleteTextures(std::int32_t count, const std::uint32_t* names);
    static void setManualImage(std::uint32_t target, std::int32_t level, std::int32_t internalFormat,
                               std::int32_t width, std::int32_t height, std::uint32_t pixformat,
                               std::uint32_t pixtype, const void* pixels, bool allowCompression = true);

    // Marked explicit so that a plain bool can't silently turn into an image. The raw image
    // constructor below has no such guard and allows implicit conversion from a QDImageRaw
    // pointer.
    explicit QDImageGL(bool useMipMaps = true);
    QDImageGL(std::uint32_t width, std::uint32_t height, std::uint8_t components, bool useMipMaps = true);
    QDImageGL(const QDImageRaw* image, bool useMipMaps = true);

    virtual void dump();
    virtual void cleanup();

    bool setSize(std::int32_t width, std::int32_t height, std::int32_t components,
                 std::int32_t discardLevel = -1);
    void setExplicitFormat(std::int32_t internalFormat, std::uint32_t primaryFormat,
                           std::uint32_t typeFormat = 0, bool swapBytes = false);
    bool createGLTexture();
    // The third argument is a texture name here but a mip flag in the byte pointer overload, so
    // the pointer's type decides what it means. A bare nullptr as second argument fits both
    // overloads equally and won't compile without a cast.
    bool createGLTexture(std::int32_t discardLevel, const QDImageRaw* image, std::uint32_t useName = 0,
                         bool toCreate = true, std::int32_t category = 0, bool deferCopy = false,
                         std::uint32_t* texName = nullptr);
    bool createGLTexture(std::int32_t discardLevel, const std::uint8_t* data, bool dataHasMips = false,
                         std::uint32_t useName = 0, bool deferCopy = false, std::uint32_t* texName = nullptr);
    bool setImage(const std::uint8_t* data, bool dataHasMips = false, std::uint32_t useName = 0);
    void destroyGLTexture();
    std::int32_t getMipBytes(std::int32_t discardLevel = -1) const;
    std::int32_t getWidth(std::int32_t discardLevel = -1) const;
    std::int32_t getHeight(std::int32_t discardLevel = -1) const;

    // A byte pointer carries no dimensions, so the size of the source data is passed separately
    // from the rectangle to update. The QDImageRaw overload has no such parameters.
    bool setSubImage(const std::uint8_t* data, std::int32_t dataWidth, std::int32_t dataHeight,
                     std::int32_t xPos, std::int32_t yPos, std::int32_t width, std::int32_t height,
                     bool fastUpdate = false, std::uint32_t useName = 0);
    bool setSubImage(const QDImageRaw* image, std::int32_t xPos, std::int32_t yPos, std::int32_t width,
                     std::int32_t height, bool fastUpdate = false, std::uint32_t useName = 0);
    bool setSubImageFromFrameBuffer(std::int32_t fbX, std::int32_t fbY, std::int32_t x, std::int32_t y,
                                    std::int32_t width, std::int32_t height);
    bool readBackRaw(std::int32_t discardLevel, QDImageRaw* imageRaw, bool compressedOk) const;

    void calcAlphaChannelOffsetAndStride();
    void analyzeAlpha(const void* data, std::uint32_t width, std::uint32_t height);
    void updatePickMask(std::int32_t width, std::int32_t height, const std::uint8_t* data);
    // Both analyses of one upload level, in one pass where the format allows.
    void analyzeAlphaAndPickMask(const std::uint8_t* data, std::int32_t width, std::int32_t height);
    bool getMask(const QDVector2& tc);
    bool getIsAlphaMask() const;
    void setNeedsAlphaAndPickMask(bool needMask);

    void setAddressMode(QDTexUnit::eTextureAddressMode mode);
    void setFilteringOption(QDTexUnit::eTextureFilterOptions option);
    void setTarget(std::uint32_t target, QDTexUnit::eTextureType bindTarget);
    bool updateBindStats(std::int32_t textureMemory);
    // Stamps the image with the frame time, so its age is exactly zero until sLastFrameTime next
    // changes.
    void forceUpdateBindStats() { mLastBindTime = sLastFrameTime; }
    // With sLastFrameTime at 12.0, a last bind at 11.75 gives 0.25, which is both just bound and
    // recent, while one at 4.0 gives 8.0, which is only recent. An image never stamped keeps 0 as
    // its bind time, so its age equals sLastFrameTime itself.
    float getTimePassedSinceLastBound() const { return sLastFrameTime - mLastBindTime; }
    bool isJustBound() const { return getTimePassedSinceLastBound() < 0.5f; }
    bool getBoundRecently() const { return getTimePassedSinceLastBound() < 10.f; }

    std::uint32_t getTexName() const { return mTexName; }
    std::int32_t getComponents() const { return mComponents; }
    std::int32_t getDiscardLevel() const { return mCurrentDiscardLevel; }
    std::int32_t getMaxDiscardLevel() const { return mMaxDiscardLevel; }
    // GL reserves texture name 0 and never generates it, so zero can stand for having no texture.
    // The test looks at the name alone, not at mGLTextureCreated.
    bool getHasGLTexture() const { return mTexName != 0; }

    // Publishes a texture filled on the GL image thread to the main thread:
    // a fence, then the name swap, through the main loop's queue.
    void syncToMainThread(std::uint32_t newTexName);
    void syncTexName(std::uint32_t texName);
    void forceToInvalidateGLTexture();

    // The state from here to mCategory is public, so outside code can write it without going
    // through the setters. Assigning a sampling field directly leaves mTexOptionsDirty as it was.
    std::uint32_t mTextureMemory = 0;
    float mLastBindTime = 0.f;
    QDPointer<QDImageRaw> mSavedImage;
    QD::WorkQueue::weak_t mMainLoopQueue;
    std::unique_ptr<std::uint8_t[]> mPickMask;
    std::uint16_t mPickMaskWidth = 0;
    std::uint16_t mPickMaskHeight = 0;
    std::size_t mPickMaskSize = 0;
    // Has no initializer, unlike the other plain fields of this class, so every constructor must
    // set it.
    std::int8_t mUseMipMaps;
    std::int32_t mHasExplicitFormat = 0;
    bool mAutoGenerateMips = false;
    std::int32_t mIsAlphaMask = 0;
    // Starts on, so an image counts as needing both analyses until setNeedsAlphaAndPickMask says
    // otherwise.
    std::int32_t mNeedsAlphaAndPickMask = 1;
    std::int8_t mAlphaChannelStride = 0;
    std::int8_t mAlphaChannelOffset = 0;
    bool mGLTextureCreated = false;
    std::uint32_t mTexName = 0;
    // Width and height are stored in 16 bits although setSize takes 32-bit values. Anything above
    // 65535 would wrap, for example 65536 to 0, so sizes must be limited before they are stored.
    std::uint16_t mWidth = 0;
    std::uint16_t mHeight = 0;
    // Starts at -1, which can't be mistaken for a real mip level because GL counts levels from 0.
    std::int8_t mCurrentDiscardLevel = -1;
    std::int32_t mTexelCount = 0;
    bool mCompressionAllowed = true;
    // The GL enum and the texture unit type below describe the same target in two forms. setTarget
    // takes both together, and changing one alone would make them disagree.
    std::uint32_t mTarget = GL_TEXTURE_2D;
    QDTexUnit::eTextureType mBindTarget = QDTexUnit::TT_TEXTURE;
    bool mHasMipMaps = false;
    std::int32_t mMipLevelCount = -1;
    std::uint8_t mIsResident = 0;
    std::int8_t mComponents = 0;
    std::int8_t mMaxDiscardLevel = 5;
    // Starts true because GL keeps wrap and filter settings in the texture object, and a newly
    // generated one has GL's defaults rather than the modes stored below.
    bool mTexOptionsDirty = true;
    QDTexUnit::eTextureAddressMode mAddressMode = QDTexUnit::TAM_WRAP;
    QDTexUnit::eTextureFilterOptions mFilteringOption = QDTexUnit::TFO_ANISOTROPIC;
    std::int32_t mFormatInternal = -1;
    std::uint32_t mFormatPrimary = 0;
    std::uint32_t mFormatType = GL_UNSIGNED_BYTE;
    std::int32_t mFormatSwapBytes = 0;
    std::int32_t mCategory = -1;

protected:
    // Protected, so outside code can neither delete an image directly nor create one on the stack.
    // Its lifetime is meant to end through the reference count.
    ~QDImageGL() override;

private:
    void init(bool useMipMaps);
    void freePickMask();
    bool allocatePickMask(std::int32_t width, std::int32_t height);
    bool wantsAlphaAnalysis(const void* data) const;
    bool wantsPickMask() const;
};

// The thread that creates GL textures with its own context shared with the
// window's; work reaches it through the "QDImageGL" queue.
class QDImageGLThread : public QD::ThreadPool
{
public:
    explicit QDImageGLThread(QDWindow* window);
    ~QDImageGLThread() override;

    // A GL context is current per thread, so the shared context has to be made current on this
    // thread before any GL call issued from it can work.
    void run() override;

    static void updateClass();
    static std::int32_t getFreeVRAMMegabytes() { return sFreeVRAMMegabytes; }

    // A plain bool with no synchronization, unlike the atomic below, so it should be settled
    // before other threads read it.
    static bool sEnabled;
    // Atomic so that the figure can be written on one thread and read through the getter on
    // another without a lock.
    static std::atomic<std::int32_t> sFreeVRAMMegabytes;

private:
    QDWindow* mWindow;
    void* mContext;
};

#endif
