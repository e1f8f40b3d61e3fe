#ifndef QD_QDMENUHOLDERGL_H
#define QD_QDMENUHOLDERGL_H

#include <climits>
#include <cstdint>

#include "qdframetimer.h"
#include "qdhandle.h"
#include "qdpanel.h"

class QDMenuGL;
class QDMenuItemGL;

// The layer above all other views that owns every open menu: closes them on
// outside clicks and size changes, routes keys to the open one and flashes the
// item that was just activated.
class QDMenuHolderGL : public QDPanel
{
    QD_LOG_CLASS(QDMenuHolderGL);

public:
    struct Params : public QDInitParam::Block<Params, QDPanel::Params>
    {
        Params();
    };

    static constexpr std::int32_t NO_SPAWN = INT_MAX;
    // How long the activation flash of an item lasts, in seconds.
    static constexpr float ACTIVATION_FLASH_SECONDS = 0.3f;

    explicit QDMenuHolderGL(const Params& p);
    ~QDMenuHolderGL() override;

    bool handleMouseDown(std::int32_t x, std::int32_t y, MASK mask) override;
    bool handleRightMouseDown(std::int32_t x, std::int32_t y, MASK mask) override;
    bool handleRightMouseUp(std::int32_t x, std::int32_t y, MASK mask) override;
    void reshape(std::int32_t width, std::int32_t height, bool called_from_parent = true) override;
    bool handleKey(KEY key, MASK mask, bool called_from_parent) override;
    void draw() override;

    virtual bool hideMenus();
    virtual QDRectBase<int> getMenuRect() const;
    virtual bool hasVisibleMenu() const;

    QDMenuGL* getVisibleMenu() const;
    static void setActivatedItem(QDMenuItemGL* item);
    // Whether a point of the holder lies on an open menu or on the row or
    // button that opened one.
    bool pointOnOpenMenus(std::int32_t x, std::int32_t y) const;
    bool pointOnMenuButton(const QDMenuGL* menu, std::int32_t x, std::int32_t y) const;
    // Closes the installed holder's menus when a press at (x, y) of the top
    // view of the holder's tree misses them all.
    static void hideMenusOnPressOutside(const QDView* root, std::int32_t x, std::int32_t y);

    static QDHandle<QDView> sItemLastSelectedHandle;
    static QDFrameTimer sItemActivationTimer;
    static std::int32_t sContextMenuSpawnX;
    static std::int32_t sContextMenuSpawnY;
    static bool contextMenuSpawnPending()
    {
        return sContextMenuSpawnX != NO_SPAWN || sContextMenuSpawnY != NO_SPAWN;
    }
};

#endif
