/*
 * Gives GL tests one offscreen rendering context and the means to read back and compare what they
 * drew. The first GLContext::get() runs create(), which brings up EGL without a surface, makes the
 * context current and builds a framebuffer to take a window's place; later calls return the same
 * result, success or not. A test then calls bindWindow(), draws, and reads with pixel() or
 * readRGBA(), whose bottom-first rows writeTestPicture() can turn into a PNG file.
 */
#include "qdglcontext.h"

#define EGL_EGLEXT_PROTOTYPES
#include <EGL/egl.h>
#include <EGL/eglext.h>
#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace qdtest
{

namespace
{

std::string sError;
GLContext* sContext = nullptr;
// Set before the first attempt, so a machine without GL fails once and later calls return null at
// once, with sError still holding the reason.
bool sTried = false;

} // namespace

GLContext* GLContext::get()
{
    if (!sTried)
    {
        sTried = true;
        auto* context = new GLContext();
        if (context->create())
        {
            sContext = context;
        }
        else
        {
            delete context;
        }
    }
    return sContext;
}

const std::string& GLContext::error()
{
    return sError;
}

bool GLContext::create()
{
    // Software rendering keeps results the same on every machine.
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    // The last argument 0 keeps a value the environment already has, so both settings can be
    // overridden from outside.
    setenv("GALLIUM_DRIVER", "llvmpipe", 0);
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!getPlatformDisplay)
    {
        sError = "no eglGetPlatformDisplayEXT";
        return false;
    }
    EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr))
    {
        sError = "no surfaceless EGL display";
        return false;
    }
    if (!eglBindAPI(EGL_OPENGL_API))
    {
        sError = "EGL has no desktop GL";
        return false;
    }
    const EGLint attributes[] = {EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT,
                                 EGL_NONE};
    EGLContext context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
    if (context == EGL_NO_CONTEXT)
    {
        sError = "cannot create a compatibility-profile context";
        return false;
    }
    // With no surface there is no default framebuffer to draw to, hence the one built below. GL
    // calls need a current context, so they can only follow this.
    if (!eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context))
    {
        sError = "cannot make the context current";
        return false;
    }
    mDisplay = display;
    mContext = context;

    glGenFramebuffers(1, &mFramebuffer);
    glGenRenderbuffers(1, &mColor);
    glGenRenderbuffers(1, &mDepth);
    glBindRenderbuffer(GL_RENDERBUFFER, mColor);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, WIDTH, HEIGHT);
    glBindRenderbuffer(GL_RENDERBUFFER, mDepth);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, WIDTH, HEIGHT);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, mFramebuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, mColor);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, mDepth);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
    {
        sError = "the stand-in window framebuffer is incomplete";
        return false;
    }
    bindWindow();
    return true;
}

// glClear obeys the scissor test and write masks in force, so restore those first if a full clear
// is wanted.
void GLContext::bindWindow(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a)
{
    glBindFramebuffer(GL_FRAMEBUFFER, mFramebuffer);
    glDrawBuffer(GL_COLOR_ATTACHMENT0);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glViewport(0, 0, WIDTH, HEIGHT);
    glClearColor(r / 255.f, g / 255.f, b / 255.f, a / 255.f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
}

std::uint32_t GLContext::pixel(int x, int y) const
{
    std::vector<std::uint8_t> bytes = readRGBA(x, y, 1, 1);
    return rgba(bytes[0], bytes[1], bytes[2], bytes[3]);
}

std::vector<std::uint8_t> GLContext::readRGBA(int x, int y, int width, int height) const
{
    std::vector<std::uint8_t> bytes(std::size_t(width) * height * 4);
    glFinish();
    // Rows must be tightly packed to match the size of bytes. With an alignment of 8 left by other
    // code, a row of 3 pixels would take 16 bytes instead of 12 and overrun the buffer.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
    return bytes;
}

// Compares one channel at a time, lowest byte first. With tolerance 2, 0x10203040 is near
// 0x10203242 but not 0x10203340, whose third channel is off by 3.
bool nearColor(std::uint32_t a, std::uint32_t b, int tolerance)
{
    for (int shift = 0; shift < 32; shift += 8)
    {
        int ca = int(a >> shift & 0xff);
        int cb = int(b >> shift & 0xff);
        if (std::abs(ca - cb) > tolerance)
        {
            return false;
        }
    }
    return true;
}

namespace
{

void putU32(std::string& out, std::uint32_t value)
{
    out.push_back(char(value >> 24));
    out.push_back(char(value >> 16));
    out.push_back(char(value >> 8));
    out.push_back(char(value));
}

// The length counts the data alone, while the CRC covers type and data, so those two are joined in
// body first.
void putChunk(std::string& out, const char* type, const std::string& data)
{
    putU32(out, std::uint32_t(data.size()));
    std::string body(type, 4);
    body += data;
    out += body;
    putU32(out, std::uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()))));
}

} // namespace

std::string writeTestPicture(const std::string& name, const std::vector<std::uint8_t>& rgbaRows, int width,
                             int height)
{
    if (width <= 0 || height <= 0 || rgbaRows.size() < std::size_t(width) * height * 4)
    {
        return {};
    }
    // PNG rows go top first; each is preceded by filter type 0.
    std::string raw;
    raw.reserve((std::size_t(width) * 4 + 1) * height);
    // The input has its bottom row first, so it is walked backwards. For 2 by 3 pixels raw gets
    // rows 2, 1, 0 of 1 + 8 bytes each, 27 in all.
    for (int row = height - 1; row >= 0; --row)
    {
        raw.push_back(0);
        raw.append(reinterpret_cast<const char*>(rgbaRows.data()) + std::size_t(row) * width * 4,
                   std::size_t(width) * 4);
    }
    uLongf packedSize = compressBound(uLong(raw.size()));
    std::string packed(packedSize, '\0');
    if (compress(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(raw.data()),
                 uLong(raw.size())) != Z_OK)
    {
        return {};
    }
    // compress() has replaced the upper bound in packedSize with the real length; the unused tail
    // is cut off.
    packed.resize(packedSize);

    std::string file("\x89PNG\r\n\x1a\n", 8);
    std::string header;
    putU32(header, std::uint32_t(width));
    putU32(header, std::uint32_t(height));
    // The explicit length keeps the zero bytes; a plain C string would end at the first one.
    header += std::string("\x08\x06\x00\x00\x00", 5);
    putChunk(file, "IHDR", header);
    putChunk(file, "IDAT", packed);
    putChunk(file, "IEND", {});

    std::filesystem::path folder(QD_TEST_PICTURE_DIR);
    std::error_code ec;
    // Nothing is thrown here: if the folder can't be made, the file fails to open and the result
    // is an empty string.
    std::filesystem::create_directories(folder, ec);
    std::filesystem::path path = folder / (name + ".png");
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(file.data(), std::streamsize(file.size()));
    return out ? path.string() : std::string();
}

} // namespace qdtest
