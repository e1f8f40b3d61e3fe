#ifndef QD_UIFIXTURE_H
#define QD_UIFIXTURE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "qdcontrol.h"
#include "qdglcontext.h"
#include "qdkeyboard.h"
#include "qdtemphome.h"

class QDControlGroup;
class QDPanel;
class QDUUID;
class QDView;

namespace qdtest
{

// The pieces of the fixture for programs that are not tests (benchmarks):
// GL with shaders and fonts (false when this machine has no GL), the source
// tree's skin and colours, and drawing one frame of a root view.
bool initUIGraphics();
void useSourceSkin();
void drawFrame(QDView* root, std::uint8_t r = 0, std::uint8_t g = 0, std::uint8_t b = 0);

// The UI root of a test program, made on first use with settings groups of
// its own ("config" also serves as "floater"); its sound players both record
// into played(). Tests declare the settings they need in these groups.
struct UIRoot
{
    static void ensure();
    static QDControlGroup& config();
    static QDControlGroup& ignores();
    static QDControlGroup& account();
    static std::vector<QDUUID>& played();
    // How many times the sound `id` was played.
    static int timesPlayed(const QDUUID& id);
    // Declares a test setting in the group the UI root looks it up in, or
    // sets its value when it exists already.
    static void declare(const std::string& name, e_control_type type, const QDSD& value);
    // How many commands making the UI root loaded; later tests may change
    // the command table itself.
    static std::size_t commandsLoadedAtStart();
};

// A UI under test: a GL context on llvmpipe with the interface shaders, the
// fonts of the source tree's font list, the default skin of the source tree,
// a root view of the stand-in window's size, injected mouse and key events,
// and "draw one frame". Tests build panels from small XUI texts.
class UIFixture : public ::testing::Test
{
protected:
    static constexpr int WIDTH = GLContext::WIDTH;
    static constexpr int HEIGHT = GLContext::HEIGHT;

    UIFixture();
    ~UIFixture() override;

    static void SetUpTestSuite();
    void SetUp() override;
    void TearDown() override;

    QDView* root() const { return mRoot.get(); }

    // Builds the XUI text under the root; null when it built nothing.
    QDView* buildFromXUI(const std::string& xml);

    // Events as the main window hands them on: mouse captor first, then the
    // top control, then the root; keys to the focused element, else the root.
    bool mouseDown(int x, int y, MASK mask = 0);
    bool mouseUp(int x, int y, MASK mask = 0);
    bool hover(int x, int y, MASK mask = 0);
    bool scroll(int x, int y, int clicks);
    bool key(KEY key, MASK mask = 0);
    bool typeChar(std::uint32_t uni_char);

    // Clears the stand-in window and draws the root view once.
    void drawOneFrame(std::uint8_t r = 0, std::uint8_t g = 0, std::uint8_t b = 0);
    std::uint32_t pixel(int x, int y) const;
    std::string savePicture(const std::string& name) const;

    static bool glReady();

private:
    std::unique_ptr<TempHome> mHome;
    std::unique_ptr<QDView> mRoot;
};

} // namespace qdtest

#endif
