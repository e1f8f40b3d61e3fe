/*
 * Manages an offscreen drawing surface: up to four colour textures and an optional depth buffer,
 * joined by a framebuffer object (FBO) when one is in use. allocate() builds it and
 * addColorAttachment() can extend it; bindTarget() then redirects drawing to it and flush() ends
 * that and goes back to the previous framebuffer. Static members record which framebuffer and size
 * are current, and helpers that bind an FBO for a moment restore from them. Without an FBO,
 * drawing lands in the current framebuffer and flush() copies the pixels into the first texture.
 */
#include "qdrendertarget.h"

#include "qderror.h"

#include <algorithm>
#include <sstream>

// When set, every allocate() creates an FBO; otherwise the useFBO argument decides for each
// target.
bool QDRenderTarget::sUseFBO = false;
// Running estimate that counts 4 bytes per pixel for each attachment, whatever its format: a 1024
// x 1024 colour texture adds 4,194,304.
std::uint32_t QDRenderTarget::sBytesAllocated = 0;
// Framebuffer that temporary binds return to; 0 is the default framebuffer. It must change
// together with the real binding, or those restores would pick the wrong one.
std::uint32_t QDRenderTarget::sCurFBO = 0;
std::uint32_t QDRenderTarget::sCurResX = 0;
std::uint32_t QDRenderTarget::sCurResY = 0;
QDRenderTarget* QDRenderTarget::sBoundTarget = nullptr;

// Does nothing unless gDebugGL is set, which keeps the status query out of normal runs. It tests
// the draw binding, so the framebuffer in question must be bound there first.
void check_framebuffer_status()
{
    if (!gDebugGL)
    {
        return;
    }
    GLenum status = glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER);
    if (status != GL_FRAMEBUFFER_COMPLETE)
    {
        std::ostringstream text;
        text << std::hex << status;
        QD_LOG_WARN("render") << "check_framebuffer_status failed -- " << text.str();
        qd_fail("check_framebuffer_status failed");
    }
}

QDRenderTarget::~QDRenderTarget()
{
    release();
}

// Gives the texture storage at the current size, with undefined contents because no pixels are
// passed. The texture stays bound on unit 0, and addColorAttachment() relies on that when it sets
// filtering and address mode next.
void QDRenderTarget::defineColor(std::uint32_t name, std::uint32_t format)
{
    gGL.getTexUnit(0)->bindManual(mTextureType, name);
    glTexImage2D(QDTexUnit::getInternalType(mTextureType), 0, GLint(format), GLsizei(mWidth), GLsizei(mHeight), 0,
                 GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
}

void QDRenderTarget::defineDepthTexture()
{
    gGL.getTexUnit(0)->bindManual(mTextureType, mDepth);
    glTexImage2D(QDTexUnit::getInternalType(mTextureType), 0, GL_DEPTH_COMPONENT24, GLsizei(mWidth),
                 GLsizei(mHeight), 0, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, nullptr);
}

// Any earlier contents are gone even when this fails. A colorFormat of 0 makes a target without
// colour, since addColorAttachment() accepts 0 as nothing to do.
bool QDRenderTarget::allocate(std::uint32_t width, std::uint32_t height, std::uint32_t colorFormat, bool depth,
                              bool stencil, QDTexUnit::eTextureType usage, bool useFBO, std::int32_t)
{
    // A limit of zero or less means no clamping. With a limit of 4096, a request for 8192 x 1024
    // becomes 4096 x 1024, so the resulting size can differ from the one asked for.
    if (gGLManager.mGLMaxTextureSize > 0)
    {
        width = std::min(width, std::uint32_t(gGLManager.mGLMaxTextureSize));
        height = std::min(height, std::uint32_t(gGLManager.mGLMaxTextureSize));
    }
    // Must run before the new values are stored: release() uses the old size to give back bytes
    // and the old stencil flag to choose how the depth buffer is deleted.
    release();
    mWidth = width;
    mHeight = height;
    mDepthStencil = stencil;
    mTextureType = usage;
    mHasDepth = depth;
    if (sUseFBO || useFBO)
    {
        if (depth && !allocateDepth())
        {
            QD_LOG_WARN("render") << "Failed to allocate depth buffer for render target.";
            return false;
        }
        glGenFramebuffers(1, &mFBO);
        if (mDepth)
        {
            glBindFramebuffer(GL_FRAMEBUFFER, mFBO);
            // Depth with stencil is one packed renderbuffer attached at both points; depth alone
            // is a texture, which can also be sampled.
            if (mDepthStencil)
            {
                glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, mDepth);
                glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, mDepth);
            }
            else
            {
                glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, QDTexUnit::getInternalType(mTextureType),
                                       mDepth, 0);
            }
            glBindFramebuffer(GL_FRAMEBUFFER, sCurFBO);
        }
        assert_glerror();
    }
    return addColorAttachment(colorFormat);
}

// Fills mDepth using the size, texture type and stencil flag that allocate() has already stored.
bool QDRenderTarget::allocateDepth()
{
    if (mDepthStencil)
    {
        glGenRenderbuffers(1, &mDepth);
        glBindRenderbuffer(GL_RENDERBUFFER, mDepth);
        // Drops older errors so that the glGetError() check below reports on this allocation
        // alone.
        clear_glerror();
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, GLsizei(mWidth), GLsizei(mHeight));
        glBindRenderbuffer(GL_RENDERBUFFER, 0);
    }
    else
    {
        glGenTextures(1, &mDepth);
        clear_glerror();
        defineDepthTexture();
        gGL.getTexUnit(0)->setTextureFilteringOption(QDTexUnit::TFO_POINT);
    }
    // Counted even if the check below fails: mDepth is already set by then, and release()
    // subtracts the same amount for any nonzero mDepth.
    sBytesAllocated += mWidth * mHeight * 4;
    if (glGetError() != GL_NO_ERROR)
    {
        QD_LOG_WARN("render") << "Unable to allocate depth buffer for render target.";
        return false;
    }
    return true;
}

// Appends one colour texture at the next free index. Returns false, with the existing attachments
// unchanged, if there is no room, no support or no memory.
bool QDRenderTarget::addColorAttachment(std::uint32_t colorFormat)
{
    if (colorFormat == 0)
    {
        return true;
    }
    std::uint32_t index = std::uint32_t(mColorTextures.size());
    // Four is also the length of the buffer list in bindTarget(), so both must change together.
    if (index >= 4)
    {
        QD_LOG_WARN("render") << "Too many color attachments";
        return false;
    }
    // The first texture works without an FBO because flush() can copy into it; later ones have no
    // such path and need both an FBO and multiple draw buffers.
    if (index > 0 && (!mFBO || !gGLManager.mHasDrawBuffers))
    {
        QD_LOG_WARN("render") << "FBO not used or no drawbuffers available; mFBO=" << mFBO
                              << " gGLManager.mHasDrawBuffers=" << std::uint32_t(gGLManager.mHasDrawBuffers);
        return false;
    }
    std::uint32_t name = 0;
    glGenTextures(1, &name);
    clear_glerror();
    defineColor(name, colorFormat);
    if (glGetError() != GL_NO_ERROR)
    {
        QD_LOG_WARN("render") << "Could not allocate color buffer for render target.";
        // The name is not yet in mColorTextures, so release() would never find it.
        glDeleteTextures(1, &name);
        return false;
    }
    sBytesAllocated += mWidth * mHeight * 4;
    QDTexUnit* unit = gGL.getTexUnit(0);
    unit->setTextureFilteringOption(index == 0 ? QDTexUnit::TFO_BILINEAR : QDTexUnit::TFO_POINT);
    unit->setTextureAddressMode(mTextureType == QDTexUnit::TT_RECT_TEXTURE ? QDTexUnit::TAM_CLAMP
                                                                           : QDTexUnit::TAM_MIRROR);
    if (mFBO)
    {
        // The index picks the attachment point: the third texture has index 2 and goes to
        // GL_COLOR_ATTACHMENT0 + 2.
        glBindFramebuffer(GL_FRAMEBUFFER, mFBO);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + index, QDTexUnit::getInternalType(mTextureType),
                               name, 0);
        check_framebuffer_status();
        glBindFramebuffer(GL_FRAMEBUFFER, sCurFBO);
    }
    // Both lists grow together, so a format sits at the same index as its texture; resize() and
    // bindTexture() depend on this.
    mColorTextures.push_back(name);
    mColorFormats.push_back(colorFormat);
    assert_glerror();
    return true;
}

// Attaches this object's depth buffer to target, which only borrows it: target.mDepth stays 0, so
// its release() detaches the buffer and does not delete it. Both targets need an FBO, and without
// a depth buffer here the call does nothing.
void QDRenderTarget::shareDepthBuffer(QDRenderTarget& target)
{
    if (!mFBO || !target.mFBO)
    {
        QD_LOG_ERROR("render") << "Cannot share depth buffer between non FBO render targets.";
        return;
    }
    // A nonzero mDepth means target owns a buffer; the mHasDepth test after it also catches one
    // borrowed earlier.
    if (target.mDepth)
    {
        QD_LOG_ERROR("render") << "Attempting to override existing depth buffer.  Detach existing buffer first.";
        return;
    }
    if (target.mHasDepth)
    {
        QD_LOG_ERROR("render") << "Attempting to override existing shared depth buffer. Detach existing buffer first.";
        return;
    }
    if (!mDepth)
    {
        return;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, target.mFBO);
    if (mDepthStencil)
    {
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, mDepth);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, mDepth);
        target.mDepthStencil = true;
    }
    else
    {
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, QDTexUnit::getInternalType(mTextureType), mDepth,
                               0);
    }
    check_framebuffer_status();
    glBindFramebuffer(GL_FRAMEBUFFER, sCurFBO);
    // Lets target.clear() pass depth and stencil bits, and tells its release() that there is
    // something to detach.
    target.mHasDepth = true;
}

// Redefines storage under the same texture and renderbuffer names, so the FBO attachments need no
// rebuilding. The old pixels are lost.
void QDRenderTarget::resize(std::uint32_t width, std::uint32_t height)
{
    // Signed and 64 bits wide because shrinking gives a negative change: going from 512 x 512 to
    // 256 x 256 yields (65536 - 262144) * 4 = -786432, applied once per attachment.
    std::int64_t delta = (std::int64_t(width) * height - std::int64_t(mWidth) * mHeight) * 4;
    mWidth = width;
    mHeight = height;
    for (std::size_t i = 0; i < mColorTextures.size(); ++i)
    {
        defineColor(mColorTextures[i], i < mColorFormats.size() ? mColorFormats[i] : GL_RGBA8);
        sBytesAllocated = std::uint32_t(std::int64_t(sBytesAllocated) + delta);
    }
    if (mDepth)
    {
        if (mDepthStencil)
        {
            glBindRenderbuffer(GL_RENDERBUFFER, mDepth);
            glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, GLsizei(mWidth), GLsizei(mHeight));
            glBindRenderbuffer(GL_RENDERBUFFER, 0);
        }
        else
        {
            defineDepthTexture();
        }
        sBytesAllocated = std::uint32_t(std::int64_t(sBytesAllocated) + delta);
    }
    assert_glerror();
}

// Frees what this target owns and detaches what it borrows. Names and size end at zero, so a
// second call, such as the one from the destructor, finds nothing left to free.
void QDRenderTarget::release()
{
    // Taken now because the size is reset to zero further down.
    std::uint32_t bytes = mWidth * mHeight * 4;
    if (mDepth)
    {
        if (mDepthStencil)
        {
            glDeleteRenderbuffers(1, &mDepth);
        }
        else
        {
            glDeleteTextures(1, &mDepth);
        }
        mDepth = 0;
        // The min() keeps the unsigned counter from wrapping below zero.
        sBytesAllocated -= std::min(sBytesAllocated, bytes);
    }
    else if (mFBO)
    {
        // No depth buffer of its own, so any depth here came from shareDepthBuffer(). It is
        // detached but not deleted, since it belongs to the other target.
        glBindFramebuffer(GL_FRAMEBUFFER, mFBO);
        if (mHasDepth)
        {
            if (mDepthStencil)
            {
                glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
                glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, 0);
                mDepthStencil = false;
            }
            else
            {
                glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, QDTexUnit::getInternalType(mTextureType),
                                       0, 0);
            }
            mHasDepth = false;
        }
        glBindFramebuffer(GL_FRAMEBUFFER, sCurFBO);
    }
    if (mFBO && mColorTextures.size() > 1)
    {
        glBindFramebuffer(GL_FRAMEBUFFER, mFBO);
        // Walks down from the last texture and stops before index 0, which is freed separately
        // below because it can exist without an FBO.
        for (std::size_t i = mColorTextures.size() - 1; i > 0; --i)
        {
            sBytesAllocated -= std::min(sBytesAllocated, bytes);
            glFramebufferTexture2D(GL_FRAMEBUFFER, GLenum(GL_COLOR_ATTACHMENT0 + i),
                                   QDTexUnit::getInternalType(mTextureType), 0, 0);
            glDeleteTextures(1, &mColorTextures[i]);
        }
        glBindFramebuffer(GL_FRAMEBUFFER, sCurFBO);
    }
    if (mFBO)
    {
        glDeleteFramebuffers(1, &mFBO);
        mFBO = 0;
    }
    if (!mColorTextures.empty())
    {
        sBytesAllocated -= std::min(sBytesAllocated, bytes);
        glDeleteTextures(1, &mColorTextures[0]);
    }
    mColorTextures.clear();
    mColorFormats.clear();
    mWidth = mHeight = 0;
    // Keeps the static pointer from outliving the target it refers to.
    if (sBoundTarget == this)
    {
        sBoundTarget = nullptr;
    }
}

// Each target remembers the framebuffer it replaced, so binds can nest if flushed in reverse
// order: bind A, bind B, then B.flush() returns to A and A.flush() to whatever came before.
// Binding the same target twice without a flush would overwrite the saved value with its own FBO.
void QDRenderTarget::bindTarget()
{
    if (mFBO)
    {
        mSavedFBO = sCurFBO;
        glBindFramebuffer(GL_FRAMEBUFFER, mFBO);
        sCurFBO = mFBO;
        // With no colour texture there is nothing to write or read, and leaving a colour buffer
        // selected can make the framebuffer incomplete on some OpenGL versions.
        if (mColorTextures.empty())
        {
            glDrawBuffer(GL_NONE);
            glReadBuffer(GL_NONE);
        }
        else if (gGLManager.mHasDrawBuffers)
        {
            // Fragment output n goes to attachment n, and only as many entries are used as there
            // are textures.
            static const GLenum buffers[] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1, GL_COLOR_ATTACHMENT2,
                                             GL_COLOR_ATTACHMENT3};
            glDrawBuffers(GLsizei(mColorTextures.size()), buffers);
            glReadBuffer(GL_COLOR_ATTACHMENT0);
        }
        check_framebuffer_status();
    }
    mSavedWidth = sCurResX;
    mSavedHeight = sCurResY;
    glViewport(0, 0, GLsizei(mWidth), GLsizei(mHeight));
    sCurResX = mWidth;
    sCurResY = mHeight;
    sBoundTarget = this;
}

void QDRenderTarget::flush(bool)
{
    // Sends batched vertices while this target is still bound; after the switch below they would
    // land in another framebuffer.
    gGL.flush();
    if (mFBO)
    {
        glBindFramebuffer(GL_FRAMEBUFFER, mSavedFBO);
        sCurFBO = mSavedFBO;
        if (mSavedFBO != 0)
        {
            glViewport(0, 0, GLsizei(mSavedWidth), GLsizei(mSavedHeight));
            sCurResX = mSavedWidth;
            sCurResY = mSavedHeight;
        }
        else
        {
            // The default framebuffer's viewport may not start at (0, 0), and the saved width and
            // height hold no origin, so all four values come from gGLViewport.
            glViewport(gGLViewport[0], gGLViewport[1], gGLViewport[2], gGLViewport[3]);
            sCurResX = std::uint32_t(gGLViewport[2]);
            sCurResY = std::uint32_t(gGLViewport[3]);
        }
    }
    else if (!mColorTextures.empty())
    {
        // No FBO: the pixels are in the current read framebuffer, and its lower-left mWidth x
        // mHeight area is copied into the texture.
        QDTexUnit* unit = gGL.getTexUnit(0);
        unit->bind(this);
        glCopyTexSubImage2D(QDTexUnit::getInternalType(mTextureType), 0, 0, 0, 0, 0, GLsizei(mWidth),
                            GLsizei(mHeight));
        unit->disable();
    }
    assert_glerror();
}

// Acts on whichever framebuffer is bound, so call it after bindTarget(). Bits the target has no
// use for are dropped: colour plus depth becomes colour alone when mHasDepth is false.
void QDRenderTarget::clear(std::uint32_t mask)
{
    std::uint32_t allowed = mHasDepth ? (GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT)
                                      : GL_COLOR_BUFFER_BIT;
    mask &= allowed;
    if (mFBO)
    {
        check_framebuffer_status();
        glClear(mask);
    }
    else
    {
        // glClear() ignores the viewport but obeys the scissor box, which confines the clear to
        // this target's area of a possibly larger framebuffer.
        QDGLState scissor(GL_SCISSOR_TEST, GL_TRUE);
        glScissor(0, 0, GLsizei(mWidth), GLsizei(mHeight));
        glClear(mask);
    }
    assert_glerror();
}

// Returns 0, the name of no texture, for a target without colour or a bad index. The target keeps
// ownership of the name.
std::uint32_t QDRenderTarget::getTexture(std::uint32_t attachment) const
{
    if (mColorTextures.empty())
    {
        return 0;
    }
    if (attachment >= mColorTextures.size())
    {
        QD_LOG_ERROR("render") << "Invalid attachment index.";
        return 0;
    }
    return mColorTextures[attachment];
}

void QDRenderTarget::bindTexture(std::uint32_t index, std::int32_t channel,
                                 QDTexUnit::eTextureFilterOptions filterOptions)
{
    QDTexUnit* unit = gGL.getTexUnit(std::uint32_t(channel));
    unit->bindManual(mTextureType, getTexture(index));
    unit->setTextureFilteringOption(filterOptions);
    std::uint32_t format = index < mColorFormats.size() ? mColorFormats[index] : 0;
    // The four sRGB format constants have consecutive values, so a range test covers them. An
    // unknown format is 0 here and counts as linear.
    bool srgb = format >= GL_SRGB && format <= GL_SRGB8_ALPHA8;
    unit->setTextureColorSpace(srgb ? QDTexUnit::TCS_SRGB : QDTexUnit::TCS_LINEAR);
}

// Copies from source into this target; both need an FBO. Rectangles are given as two corners, and
// the previous framebuffer binding is restored afterwards.
void QDRenderTarget::copyContents(QDRenderTarget& source, std::int32_t srcX0, std::int32_t srcY0, std::int32_t srcX1,
                                  std::int32_t srcY1, std::int32_t dstX0, std::int32_t dstY0, std::int32_t dstX1,
                                  std::int32_t dstY1, std::uint32_t mask, std::uint32_t filter)
{
    bool depth = (mask & GL_DEPTH_BUFFER_BIT) != 0;
    QDGLDepthTest depthState(depth, depth, GL_LEQUAL);
    // Pending vertices must be drawn before the copy, or they would be missing from it.
    gGL.flush();
    if (!source.mFBO || !mFBO)
    {
        QD_LOG_WARN("render") << "Cannot copy framebuffer contents for non FBO render targets.";
        return;
    }
    // A blit needs matching depth formats, so a depth-only copy between differing ones goes
    // through glCopyTexSubImage2D(). That copy cannot scale: its size comes from the destination,
    // and srcX1 and srcY1 play no part. A destination of (10, 10) to (110, 60) copies 100 x 50
    // pixels.
    if (mask == GL_DEPTH_BUFFER_BIT && source.mDepthStencil != mDepthStencil)
    {
        glBindFramebuffer(GL_FRAMEBUFFER, source.mFBO);
        check_framebuffer_status();
        gGL.getTexUnit(0)->bind(this, true);
        glCopyTexSubImage2D(QDTexUnit::getInternalType(mTextureType), 0, dstX0, dstY0, srcX0, srcY0, dstX1 - dstX0,
                            dstY1 - dstY0);
        glBindFramebuffer(GL_FRAMEBUFFER, sCurFBO);
    }
    else
    {
        // Reading and drawing are bound separately here. The blit scales when the two rectangles
        // differ in size, and OpenGL demands GL_NEAREST as the filter if mask includes depth or
        // stencil.
        glBindFramebuffer(GL_READ_FRAMEBUFFER, source.mFBO);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, mFBO);
        check_framebuffer_status();
        glBlitFramebuffer(srcX0, srcY0, srcX1, srcY1, dstX0, dstY0, dstX1, dstY1, mask, filter);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        glBindFramebuffer(GL_FRAMEBUFFER, sCurFBO);
    }
    assert_glerror();
}

// The destination is framebuffer 0 even if another target is bound; only source needs an FBO.
void QDRenderTarget::copyContentsToFramebuffer(QDRenderTarget& source, std::int32_t srcX0, std::int32_t srcY0,
                                               std::int32_t srcX1, std::int32_t srcY1, std::int32_t dstX0,
                                               std::int32_t dstY0, std::int32_t dstX1, std::int32_t dstY1,
                                               std::uint32_t mask, std::uint32_t filter)
{
    if (!source.mFBO)
    {
        QD_LOG_WARN("render") << "Cannot copy framebuffer contents for non FBO render targets.";
        return;
    }
    bool depth = (mask & GL_DEPTH_BUFFER_BIT) != 0;
    QDGLDepthTest depthState(depth, depth, GL_LEQUAL);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, source.mFBO);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    check_framebuffer_status();
    glBlitFramebuffer(srcX0, srcY0, srcX1, srcY1, dstX0, dstY0, dstX1, dstY1, mask, filter);
    // GL_FRAMEBUFFER sets the read and draw bindings together, undoing both binds above.
    glBindFramebuffer(GL_FRAMEBUFFER, sCurFBO);
    assert_glerror();
}

// True once the target has storage of its own; it does not ask OpenGL for the framebuffer status.
// A depth buffer borrowed through shareDepthBuffer() does not count.
bool QDRenderTarget::isComplete() const
{
    return !mColorTextures.empty() || mDepth != 0;
}

// viewport must have room for four values, written in the order x, y, width, height.
void QDRenderTarget::getViewport(std::int32_t* viewport) const
{
    viewport[0] = 0;
    viewport[1] = 0;
    viewport[2] = std::int32_t(mWidth);
    viewport[3] = std::int32_t(mHeight);
}
