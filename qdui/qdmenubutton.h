#ifndef QD_QDMENUBUTTON_H
#define QD_QDMENUBUTTON_H

#include <cstdint>
#include <string>

#include <boost/signals2.hpp>

#include "qdbutton.h"
#include "qdmenugl.h"

// A menu that a button opens and closes. It remembers the button's screen
// rectangle so that the click which closes it does not open it again.
class QDToggleableMenu : public QDMenuGL
{
    QD_LOG_CLASS(QDToggleableMenu);

public:
    struct Params : public QDInitParam::Block<Params, QDMenuGL::Params>
    {
        Params();
    };

    explicit QDToggleableMenu(const Params& p);
    ~QDToggleableMenu() override;

    bool addChild(QDView* view, std::int32_t tab_group = 0) override;
    void onVisibilityChange(bool new_visibility) override;

    boost::signals2::connection setVisibilityChangeCallback(const commit_callback_t& cb);
    void setButtonRect(const QDRectBase<int>& rect, const QDView* view);
    void setButtonRect(const QDView* view);
    // False when the menu was hidden (or was just closed by the button's own
    // click); true when the caller should show it.
    bool toggleVisibility();
    bool getClosedByButtonClick() const { return mClosedByButtonClick; }
    // Whether the point (x, y) of the view lies on the button rectangle.
    bool pointOnButton(const QDView* view, std::int32_t x, std::int32_t y) const;

private:
    bool mClosedByButtonClick = false;
    QDRectBase<int> mButtonRect;
    std::unique_ptr<commit_signal_t> mVisibilityChangeSignal;
};

// A button that pops up a toggleable menu at one of its corners and is drawn
// pressed while the menu is open.
class QDMenuButton : public QDButton
{
    QD_LOG_CLASS(QDMenuButton);

public:
    enum e_menu_position
    {
        MP_TOP_LEFT = 0,
        MP_TOP_RIGHT = 1,
        MP_BOTTOM_LEFT = 2,
        MP_BOTTOM_RIGHT = 3
    };

    struct MenuPositions : public QDInitParam::TypeValuesHelper<e_menu_position, MenuPositions>
    {
        static void declareValues();
    };

    struct Params : public QDInitParam::Block<Params, QDButton::Params>
    {
        Optional<std::string> menu_filename{"menu_filename", ""};
        Optional<e_menu_position, MenuPositions> menu_position{"menu_position", MP_BOTTOM_LEFT};
        Params();
    };

    // The position of a name of MenuPositions; "bottomleft" for any other name.
    static e_menu_position positionFromName(const std::string& name);

    explicit QDMenuButton(const Params& p);
    ~QDMenuButton() override;

    bool handleMouseDown(std::int32_t x, std::int32_t y, MASK mask) override;
    bool handleKeyHere(KEY key, MASK mask) override;

    void setMenu(const std::string& filename, e_menu_position position);
    void setMenu(QDToggleableMenu* menu, e_menu_position position, bool take_ownership);
    QDToggleableMenu* getMenu() const;
    void hideMenu();
    void toggleMenu();
    void onMenuVisibilityChange(const QDSD& param);
    // The control's mouse-down signal, fired by a click and by Return.
    boost::signals2::connection setMouseDownCallback(const mouse_callback_t& cb);
    using QDButton::setMouseDownCallback;
    bool isMenuShown() const { return mMenuShown; }
    void getMenuOrigin(std::int32_t& x, std::int32_t& y) const
    {
        x = mX;
        y = mY;
    }

private:
    QDHandle<QDView> mMenuHandle;
    // Dropped when the menu is replaced or the button goes, so that a menu
    // left alive never calls back into a dead or unrelated button.
    boost::signals2::scoped_connection mMenuConnection;
    bool mIsMenuOwned = false;
    bool mMenuShown = false;
    e_menu_position mMenuPosition;
    std::int32_t mX = 0;
    std::int32_t mY = 0;
};

#endif
