#ifndef QD_QDMENUBARGL_H
#define QD_QDMENUBARGL_H

#include <cstdint>
#include <list>

#include "qdmenugl.h"

// A title of a menu bar: opens its menu below itself and toggles it on a
// second press.
class QDMenuItemBranchDownGL : public QDMenuItemBranchGL
{
public:
    explicit QDMenuItemBranchDownGL(const Params& p);

    bool handleMouseDown(std::int32_t x, std::int32_t y, MASK mask) override;
    bool handleMouseUp(std::int32_t x, std::int32_t y, MASK mask) override;
    void draw() override;
    bool handleKeyHere(KEY key, MASK mask) override;
    void setFocus(bool focus) override;
    bool handleAcceleratorKey(KEY key, MASK mask) override;
    std::uint32_t getNominalWidth() const override;
    void buildDrawLabel() override;
    void setHighlight(bool highlight) override;
    bool isActive() const override;
    void openMenu() override;
    void onFocusLost() override;
};

// The horizontal bar of top-level menus. Besides laying the titles out it
// fires the shortcuts of every menu item, and opens keyboard navigation with
// Ctrl+F10, a quick press of Alt alone (when allowed) or a jump key.
class QDMenuBarGL : public QDMenuGL
{
    QD_LOG_CLASS(QDMenuBarGL);

public:
    struct Params : public QDInitParam::Block<Params, QDMenuGL::Params>
    {
        Params();
    };

    explicit QDMenuBarGL(const Params& p);
    ~QDMenuBarGL() override;

    bool handleMouseDown(std::int32_t x, std::int32_t y, MASK mask) override;
    bool handleDoubleClick(std::int32_t x, std::int32_t y, MASK mask) override;
    bool handleHover(std::int32_t x, std::int32_t y, MASK mask) override;
    void draw() override;
    bool handleKeyHere(KEY key, MASK mask) override;
    bool handleAcceleratorKey(KEY key, MASK mask) override;
    bool addSeparator() override;
    bool handleJumpKey(KEY key) override;
    bool jumpKeysActive() const override;
    void arrange() override;
    bool appendMenu(QDMenuGL* menu) override;

    void checkMenuTrigger();
    std::int32_t getRightmostMenuEdge() const;
    void clearAltKeyTrigger() { mAltKeyTrigger = false; }
    bool getAltKeyTrigger() const { return mAltKeyTrigger; }
    const std::list<QDMenuKeyboardBinding>& getAccelerators() const { return mAccelerators; }

private:
    void openKeyboardNavigation();

    std::list<QDMenuKeyboardBinding> mAccelerators;
    bool mAltKeyTrigger = false;
};

#endif
