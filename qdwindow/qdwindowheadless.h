/*
 * Stands in for a real window where nothing is to be shown. The constructor hands the callbacks,
 * flags and fullscreen choice to QDWindow and swaps the global keyboard for a headless one that
 * reports to the same callbacks. From then on the inline overrides do nothing, and the queries
 * answer false, null, zero or one, so callers must be ready for a window that has no size,
 * position, context or clipboard.
 */
#ifndef QD_QDWINDOWHEADLESS_H
#define QD_QDWINDOWHEADLESS_H

#include "qdwindow.h"

// A window without a display: no drawable, no input of its own. Keys reach
// its keyboard (a QDKeyboardHeadless) only already translated.
class QDWindowHeadless : public QDWindow
{
public:
    // Title, name, place, size and the GL options are accepted but ignored. Building this window
    // deletes the current gKeyboard, so a pointer to the old keyboard kept elsewhere dangles
    // afterwards.
    QDWindowHeadless(QDWindowCallbacks* callbacks, const std::string& title, const std::string& name,
                     std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                     std::uint32_t flags, bool fullscreen, bool clear_background, bool enable_vsync,
                     bool use_gl, bool ignore_pixel_depth);

    void show() override {}
    void hide() override {}
    void close() override {}
    bool getVisible() const override { return false; }
    bool getMinimized() const override { return false; }
    bool getMaximized() const override { return false; }
    bool maximize() override { return false; }
    void minimize() override {}
    void restore() override {}
    // A false result here and in the size, cursor and coordinate calls below means the output was
    // not written. Callers must test the result before they read the value.
    bool getPosition(QDCoordScreen*) const override { return false; }
    bool getSize(QDCoordScreen*) const override { return false; }
    bool getSize(QDCoordWindow*) const override { return false; }
    bool setPosition(QDCoordScreen) override { return false; }
    bool switchContext(bool, const QDCoordScreen&, bool, const QDCoordScreen* const) override
    {
        return false;
    }
    // Null is the whole answer: there is no context to share, and the two calls below accept that
    // null and ignore it.
    void* createSharedContext() override { return nullptr; }
    void makeContextCurrent(void*) override {}
    void destroySharedContext(void*) override {}
    void toggleVSync(bool) override {}
    bool setCursorPosition(QDCoordWindow) override { return false; }
    bool getCursorPosition(QDCoordWindow*) override { return false; }
    void showCursor() override {}
    void hideCursor() override {}
    bool isCursorHidden() override { return false; }
    void showCursorFromMouseMove() override {}
    void hideCursorUntilMouseMove() override {}
    void updateCursor() override {}
    void captureMouse() override {}
    void releaseMouse() override {}
    void setMouseClipping(bool) override {}
    bool isClipboardTextAvailable() override { return false; }
    // The destination string keeps its earlier contents, since nothing is assigned to it.
    bool pasteTextFromClipboard(QDWString&) override { return false; }
    bool copyTextToClipboard(const QDWString&) override { return false; }
    void flashIcon(float) override {}
    // A neutral gamma of 1, which setGamma below cannot change.
    float getGamma() const override { return 1.f; }
    bool setGamma(const float) override { return false; }
    void setFSAASamples(const std::uint32_t) override {}
    std::uint32_t getFSAASamples() const override { return 0; }
    bool restoreGamma() override { return false; }
    void gatherInput() override {}
    void delayInputProcessing() override {}
    void swapBuffers() override {}
    void bringToFront() override {}
    bool convertCoords(QDCoordScreen, QDCoordWindow*) const override { return false; }
    bool convertCoords(QDCoordWindow, QDCoordScreen*) const override { return false; }
    bool convertCoords(QDCoordWindow, QDCoordGL*) const override { return false; }
    bool convertCoords(QDCoordGL, QDCoordWindow*) const override { return false; }
    bool convertCoords(QDCoordScreen, QDCoordGL*) const override { return false; }
    bool convertCoords(QDCoordGL, QDCoordScreen*) const override { return false; }
    // The count is left unwritten along with the null result, so a caller must check the pointer
    // before it uses the count.
    QDWindowResolution* getSupportedResolutions(std::int32_t&) override { return nullptr; }
    float getNativeAspectRatio() override { return 1.f; }
    float getPixelAspectRatio() override { return 1.f; }
    void setNativeAspectRatio(float) override {}
    void* getPlatformWindow() override { return nullptr; }
    bool setSizeImpl(const QDCoordScreen) override { return false; }
    bool setSizeImpl(const QDCoordWindow) override { return false; }
};

#endif
