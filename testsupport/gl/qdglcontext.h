#ifndef QD_GLCONTEXT_H
#define QD_GLCONTEXT_H

#include <cstdint>
#include <string>
#include <vector>

namespace qdtest
{

// A compatibility-profile GL context on Mesa's surfaceless EGL platform
// (llvmpipe), made once per test program and kept current on the thread that
// first asked for it. There is no window: drawing goes to an offscreen
// framebuffer of fixed size that stands in for the window's back buffer and
// is bound while no other framebuffer is.
class GLContext
{
public:
    static constexpr int WIDTH = 256;
    static constexpr int HEIGHT = 256;

    // The shared context, created on first use; null (with the reason in
    // error()) when no GL context can be made on this machine.
    static GLContext* get();
    static const std::string& error();

    // Binds the stand-in window framebuffer, sets the viewport to its size
    // and clears it to the colour given (bytes).
    void bindWindow(std::uint8_t r = 0, std::uint8_t g = 0, std::uint8_t b = 0, std::uint8_t a = 0);
    unsigned windowFramebuffer() const { return mFramebuffer; }

    // Finishes GL work and reads the RGBA bytes of the pixel (x, y), y from
    // the bottom, of the framebuffer bound for reading.
    std::uint32_t pixel(int x, int y) const;
    std::vector<std::uint8_t> readRGBA(int x, int y, int width, int height) const;

private:
    GLContext() = default;
    bool create();

    void* mDisplay = nullptr;
    void* mContext = nullptr;
    unsigned mFramebuffer = 0;
    unsigned mColor = 0;
    unsigned mDepth = 0;
};

// Packs bytes as pixel() returns them, for comparisons in tests.
constexpr std::uint32_t rgba(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a)
{
    return std::uint32_t(r) << 24 | std::uint32_t(g) << 16 | std::uint32_t(b) << 8 | a;
}

// Whether two packed colours differ by at most the tolerance per channel.
bool nearColor(std::uint32_t a, std::uint32_t b, int tolerance = 2);

// Writes RGBA bytes (rows from the bottom, as GL reads them) as a PNG file
// under the build tree's "test-pictures" folder, for a person to look at.
// Returns the path written, empty on failure.
std::string writeTestPicture(const std::string& name, const std::vector<std::uint8_t>& rgbaRows, int width,
                             int height);

} // namespace qdtest

#endif
