#ifndef QD_QDRENDERTARGET_H
#define QD_QDRENDERTARGET_H

#include "qdgl.h"
#include "qdrender.h"

#include <cstdint>
#include <vector>

// An off-screen drawing surface: a framebuffer object with up to four colour
// textures and an optional depth buffer of its own or lent by another target.
class QDRenderTarget
{
public:
    QDRenderTarget() = default;
    ~QDRenderTarget();
    QDRenderTarget(const QDRenderTarget&) = delete;
    QDRenderTarget& operator=(const QDRenderTarget&) = delete;

    bool allocate(std::uint32_t width, std::uint32_t height, std::uint32_t colorFormat, bool depth, bool stencil,
                  QDTexUnit::eTextureType usage = QDTexUnit::TT_TEXTURE, bool useFBO = false,
                  std::int32_t samples = 0);
    bool allocateDepth();
    bool addColorAttachment(std::uint32_t colorFormat);
    void shareDepthBuffer(QDRenderTarget& target);
    void resize(std::uint32_t width, std::uint32_t height);
    void release();
    void bindTarget();
    void flush(bool fetchDepth = false);
    void clear(std::uint32_t mask = 0xFFFFFFFF);
    std::uint32_t getTexture(std::uint32_t attachment = 0) const;
    void bindTexture(std::uint32_t index, std::int32_t channel,
                     QDTexUnit::eTextureFilterOptions filterOptions = QDTexUnit::TFO_BILINEAR);
    void copyContents(QDRenderTarget& source, std::int32_t srcX0, std::int32_t srcY0, std::int32_t srcX1,
                      std::int32_t srcY1, std::int32_t dstX0, std::int32_t dstY0, std::int32_t dstX1,
                      std::int32_t dstY1, std::uint32_t mask, std::uint32_t filter);
    static void copyContentsToFramebuffer(QDRenderTarget& source, std::int32_t srcX0, std::int32_t srcY0,
                                          std::int32_t srcX1, std::int32_t srcY1, std::int32_t dstX0,
                                          std::int32_t dstY0, std::int32_t dstX1, std::int32_t dstY1,
                                          std::uint32_t mask, std::uint32_t filter);
    bool isComplete() const;
    void getViewport(std::int32_t* viewport) const;

    std::uint32_t getWidth() const { return mWidth; }
    std::uint32_t getHeight() const { return mHeight; }
    QDTexUnit::eTextureType getUsage() const { return mTextureType; }
    std::uint32_t getDepth() const { return mDepth; }
    bool hasStencil() const { return mDepthStencil; }
    std::uint32_t getFBO() const { return mFBO; }
    std::size_t getNumTextures() const { return mColorTextures.size(); }

    static bool sUseFBO;
    static std::uint32_t sBytesAllocated;
    static std::uint32_t sCurFBO;
    static std::uint32_t sCurResX;
    static std::uint32_t sCurResY;
    static QDRenderTarget* sBoundTarget;

private:
    void defineColor(std::uint32_t name, std::uint32_t format);
    void defineDepthTexture();

    std::uint32_t mWidth = 0;
    std::uint32_t mHeight = 0;
    std::vector<std::uint32_t> mColorTextures;
    std::vector<std::uint32_t> mColorFormats;
    std::uint32_t mFBO = 0;
    std::uint32_t mSavedFBO = 0;
    std::uint32_t mSavedWidth = 0;
    std::uint32_t mSavedHeight = 0;
    std::uint32_t mDepth = 0;
    bool mDepthStencil = false;
    bool mHasDepth = false;
    QDTexUnit::eTextureType mTextureType = QDTexUnit::TT_TEXTURE;
};

void check_framebuffer_status();

#endif
