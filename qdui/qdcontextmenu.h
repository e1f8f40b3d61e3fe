#ifndef QD_QDCONTEXTMENU_H
#define QD_QDCONTEXTMENU_H

#include "qdmenugl.h"

// A menu that pops up at a point, usually where the right button was pressed,
// and opens its sub-menus beside the rows that lead to them.
class QDContextMenu : public QDMenuGL
{
    QD_LOG_CLASS(QDContextMenu);

public:
    struct Params : public QDInitParam::Block<Params, QDMenuGL::Params>
    {
        Params();
    };

    explicit QDContextMenu(const Params& p);
    ~QDContextMenu() override;

    bool handleRightMouseDown(std::int32_t x, std::int32_t y, MASK mask) override;
    bool handleRightMouseUp(std::int32_t x, std::int32_t y, MASK mask) override;
    bool handleHover(std::int32_t x, std::int32_t y, MASK mask) override;
    bool addChild(QDView* view, std::int32_t tab_group = 0) override;
    // Only hiding goes through here; a context menu is shown by show().
    void setVisible(bool visible) override;

    // Places the menu with its top-left corner at the screen point (x, y),
    // flipped up or left when it would leave the holder's menu region.
    virtual void show(std::int32_t x, std::int32_t y, QDView* spawning_view = nullptr);
    virtual void hide();

    QDView* getSpawnerView() const { return mSpawningView.get(); }
    QDMenuItemGL* getHoverItem() const { return dynamic_cast<QDMenuItemGL*>(mHoverItem.get()); }

protected:
    // Weak, so that an item removed under the mouse leaves nothing dangling.
    QDHandle<QDView> mHoverItem;
    bool mHoveredAnyItem = false;
    QDHandle<QDView> mSpawningView;
};

// The row of a context menu that shows a context sub-menu while highlighted.
class QDContextMenuBranch : public QDMenuItemGL
{
public:
    struct Params : public QDInitParam::Block<Params, QDMenuItemGL::Params>
    {
        // Set by code only.
        Optional<QDContextMenu*> branch{""};
        Params();
    };

    explicit QDContextMenuBranch(const Params& p);
    ~QDContextMenuBranch() override;

    void onCommit() override;
    void buildDrawLabel() override;
    void setHighlight(bool highlight) override;
    QDContextMenu* getBranch() const { return dynamic_cast<QDContextMenu*>(mBranch.get()); }

private:
    void showSubMenu();

    QDHandle<QDView> mBranch;
};

#endif
