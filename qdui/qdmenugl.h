#ifndef QD_QDMENUGL_H
#define QD_QDMENUGL_H

#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <vector>

#include "qdfontgl.h"
#include "qdframetimer.h"
#include "qdkeyboard.h"
#include "qdsearchablecontrol.h"
#include "qdtimer.h"
#include "qduicolor.h"
#include "qduictrl.h"
#include "qduictrlfactory.h"
#include "qduistring.h"

class QDButton;
class QDContextMenu;
class QDFloater;
class QDMenuGL;
class QDMenuHolderGL;

// The tags a menu, a menu bar or a context menu accepts as children.
class MenuRegistry : public QDChildRegistry<MenuRegistry>
{
};

// Boolean callbacks combined by AND; every one is called, and an empty list
// answers true.
using QDMenuCallbackList = std::vector<QDUICtrl::enable_callback_t>;
bool qdMenuCallbacksAll(const QDMenuCallbackList& list, QDUICtrl* ctrl);

// One shortcut already claimed in a menu tree; used to find a second item
// with the same shortcut.
struct QDMenuKeyboardBinding
{
    KEY mKey = KEY_NONE;
    MASK mMask = 0;
};

// A row of a menu: label, optional shortcut and jump key. The menu places it.
class QDMenuItemGL : public QDUICtrl, public qd::ui::SearchableControl
{
    QD_LOG_CLASS(QDMenuItemGL);

public:
    struct Params : public QDInitParam::Block<Params, QDUICtrl::Params>
    {
        Optional<std::string> shortcut{"shortcut", ""};
        Optional<std::string> jump_key{"jump_key", ""};
        Optional<bool> use_mac_ctrl{"use_mac_ctrl", false};
        Optional<bool> allow_key_repeat{"allow_key_repeat", false};
        Optional<QDUIColor> enabled_color{"enabled_color", QDColor4::black};
        Optional<QDUIColor> disabled_color{"disabled_color", QDColor4::grey};
        Optional<QDUIColor> highlight_bg_color{"highlight_bg_color", QDColor4::blue};
        Optional<QDUIColor> highlight_fg_color{"highlight_fg_color", QDColor4::white};
        Params();
    };

    explicit QDMenuItemGL(const Params& p);

    bool handleMouseDown(std::int32_t x, std::int32_t y, MASK mask) override;
    bool handleMouseUp(std::int32_t x, std::int32_t y, MASK mask) override;
    bool handleRightMouseUp(std::int32_t x, std::int32_t y, MASK mask) override;
    bool handleHover(std::int32_t x, std::int32_t y, MASK mask) override;
    bool handleScrollWheel(std::int32_t x, std::int32_t y, std::int32_t clicks) override;
    bool setLabelArg(const std::string& key, const std::string& text) override;
    void onVisibilityChange(bool new_visibility) override;
    void draw() override;
    void onMouseEnter(std::int32_t x, std::int32_t y, MASK mask) override;
    void onMouseLeave(std::int32_t x, std::int32_t y, MASK mask) override;
    bool handleKeyHere(KEY key, MASK mask) override;
    void setValue(const QDSD& value) override;
    QDSD getValue() const override;
    void onCommit() override;

    virtual bool hasAccelerator(KEY key, MASK mask) const;
    virtual bool handleAcceleratorKey(KEY key, MASK mask);
    virtual std::uint32_t getNominalHeight() const;
    virtual void setBriefItem(bool brief) { mBriefItem = brief; }
    virtual bool isBriefItem() const { return mBriefItem; }
    virtual bool addToAcceleratorList(std::list<QDMenuKeyboardBinding>& list);
    virtual QDMenuGL* getMenu() const;
    virtual std::uint32_t getNominalWidth() const;
    virtual void buildDrawLabel();
    // Branch rows move their sub-menu along with their menu.
    virtual void updateBranchParent(QDView*) {}
    virtual void setHighlight(bool highlight);
    virtual bool getHighlight() const { return mHighlight; }
    virtual void setEnabledSubMenus(bool) {}
    virtual bool isSeparator() const { return false; }
    virtual bool isTearOff() const { return false; }
    // An item that opens a sub-menu answers for it; plain items are never open.
    virtual bool isOpen() const { return false; }
    virtual bool isActive() const { return false; }

    std::string getLabel() const { return mLabel.getString(); }
    void setLabel(const std::string& label) { mLabel = label; }
    KEY getJumpKey() const { return mJumpKey; }
    void setJumpKey(KEY key) { mJumpKey = key; }
    KEY getAcceleratorKey() const { return mAcceleratorKey; }
    MASK getAcceleratorMask() const { return mAcceleratorMask; }
    bool getHover() const { return mHover; }
    bool isDrawnDisabled() const { return mDrawTextDisabled; }
    void appendAcceleratorString(std::string& out) const;
    std::string getCheckLabel() const { return mCheckLabel.getString(); }
    QDColor4 getHighlightBgColor() const { return mHighlightBackground.get(); }

protected:
    std::string _getSearchText() const override { return mLabel.getString(); }
    bool keyRepeated(KEY key) const;

    KEY mAcceleratorKey = KEY_NONE;
    MASK mAcceleratorMask = 0;
    QDUIString mLabel;
    QDUIString mCheckLabel;
    QDUIString mDrawAccelLabel;
    QDUIString mBranchLabel;
    QDUIColor mEnabledColor;
    QDUIColor mDisabledColor;
    QDUIColor mHighlightBackground;
    QDUIColor mHighlightForeground;
    bool mHighlight = false;
    bool mAllowKeyRepeat = false;
    bool mHover = false;
    bool mBriefItem = false;
    const QDFontGL* mFont = nullptr;
    bool mDrawTextDisabled = false;
    KEY mJumpKey = KEY_NONE;
};

// Horizontal line between groups of items; clicks go to the neighbour on the
// pointer's side.
class QDMenuItemSeparatorGL : public QDMenuItemGL
{
public:
    struct Params : public QDInitParam::Block<Params, QDMenuItemGL::Params>
    {
        Optional<EnableCallbackParam> on_visible{"on_visible"};
        Params();
    };

    explicit QDMenuItemSeparatorGL(const Params& p = Params());

    bool handleMouseDown(std::int32_t x, std::int32_t y, MASK mask) override;
    bool handleMouseUp(std::int32_t x, std::int32_t y, MASK mask) override;
    bool handleHover(std::int32_t x, std::int32_t y, MASK mask) override;
    void draw() override;
    std::uint32_t getNominalHeight() const override { return 8; }
    void buildDrawLabel() override;
    bool isSeparator() const override { return true; }

    QDMenuCallbackList mVisibleSignal;
};

// The "|" between the titles of a menu bar; it takes no press of its own.
class QDMenuItemVerticalSeparatorGL : public QDMenuItemSeparatorGL
{
public:
    QDMenuItemVerticalSeparatorGL();

    bool handleMouseDown(std::int32_t x, std::int32_t y, MASK mask) override;
};

// The double line at the top of a menu that moves the menu into a floater of
// its own; in a torn-off menu it closes that floater again.
class QDMenuItemTearOffGL : public QDMenuItemGL
{
public:
    struct Params : public QDInitParam::Block<Params, QDMenuItemGL::Params>
    {
        Params();
    };

    explicit QDMenuItemTearOffGL(const Params& p = Params());

    void draw() override;
    void onCommit() override;
    std::uint32_t getNominalHeight() const override { return 10; }
    bool isTearOff() const override { return true; }
};

// Item with commit, enable and visibility callbacks evaluated before showing.
class QDMenuItemCallGL : public QDMenuItemGL
{
public:
    struct Params : public QDInitParam::Block<Params, QDMenuItemGL::Params>
    {
        Optional<EnableCallbackParam> on_enable{"on_enable"};
        Optional<EnableCallbackParam> on_visible{"on_visible"};
        Optional<CommitCallbackParam> on_click{"on_click"};
        Params();
    };

    explicit QDMenuItemCallGL(const Params& p);

    void onCommit() override;
    bool handleAcceleratorKey(KEY key, MASK mask) override;
    void buildDrawLabel() override;
    void updateEnabled();

    void setEnableCallback(const enable_callback_t& cb) { mEnableSignal.push_back(cb); }
    void setVisibleCallback(const enable_callback_t& cb) { mVisibleSignal.push_back(cb); }

protected:
    void initCallItem(const Params& p);

    QDMenuCallbackList mEnableSignal;
    QDMenuCallbackList mVisibleSignal;
    // The setting the enabled state follows, when "on_enable" names one.
    QDControlVariable* mEnabledControlVariable = nullptr;
};

// Call item with a check mark from its check callbacks.
class QDMenuItemCheckGL : public QDMenuItemCallGL
{
public:
    struct Params : public QDInitParam::Block<Params, QDMenuItemCallGL::Params>
    {
        Optional<EnableCallbackParam> on_check{"on_check"};
        Params();
    };

    explicit QDMenuItemCheckGL(const Params& p);

    void setValue(const QDSD& value) override;
    QDSD getValue() const override;
    void onCommit() override;
    void buildDrawLabel() override;

    void setCheckCallback(const enable_callback_t& cb) { mCheckSignal.push_back(cb); }

protected:
    QDMenuCallbackList mCheckSignal;
};

// The up or down arrow row of a scrollable menu. Its button scrolls the menu
// on a click and keeps scrolling while held.
class QDMenuScrollItem : public QDMenuItemCallGL
{
public:
    enum EArrowType
    {
        ARROW_DOWN,
        ARROW_UP
    };

    struct ArrowTypes : public QDInitParam::TypeValuesHelper<EArrowType, ArrowTypes>
    {
        static void declareValues();
    };

    struct Params : public QDInitParam::Block<Params, QDMenuItemCallGL::Params>
    {
        // Set by the menu that creates the arrows.
        Optional<EArrowType, ArrowTypes> arrow_type{"arrow_type", ARROW_DOWN};
        Optional<CommitCallbackParam> scroll_callback{"scroll_callback"};
        Params();
    };

    explicit QDMenuScrollItem(const Params& p);

    void setEnabled(bool enabled) override;
    void reshape(std::int32_t width, std::int32_t height, bool called_from_parent = true) override;
    void draw() override;
    void onCommit() override;

    QDButton* getArrowButton() const { return mArrowBtn; }

private:
    QDButton* mArrowBtn = nullptr;
};

// A row that opens a sub-menu to its right. The sub-menu lives in the menu
// holder; the item keeps only a weak handle and schedules its deletion.
class QDMenuItemBranchGL : public QDMenuItemGL
{
public:
    struct Params : public QDInitParam::Block<Params, QDMenuItemGL::Params>
    {
        // Set by code only.
        Optional<QDMenuGL*> branch{""};
        Params();
    };

    explicit QDMenuItemBranchGL(const Params& p);
    ~QDMenuItemBranchGL() override;

    bool handleMouseUp(std::int32_t x, std::int32_t y, MASK mask) override;
    void onVisibilityChange(bool new_visibility) override;
    void draw() override;
    QDView* findChildView(const std::string& name, bool recurse = true) const override;
    bool handleKeyHere(KEY key, MASK mask) override;
    void onCommit() override;
    bool hasAccelerator(KEY key, MASK mask) const override;
    bool handleAcceleratorKey(KEY key, MASK mask) override;
    bool addToAcceleratorList(std::list<QDMenuKeyboardBinding>& list) override;
    void buildDrawLabel() override;
    void setHighlight(bool highlight) override;
    bool isActive() const override;
    bool isOpen() const override;
    void setEnabledSubMenus(bool enabled) override;
    void updateBranchParent(QDView* view) override;
    virtual void openMenu();

    QDMenuGL* getBranch() const;

protected:
    QDHandle<QDView> mBranch;
};

// An ordered list of items laid out vertically (or horizontally for a bar),
// with keyboard highlighting, jump keys and shortcut dispatch.
class QDMenuGL : public QDUICtrl
{
    QD_LOG_CLASS(QDMenuGL);

public:
    using child_registry_t = MenuRegistry;

    struct Params : public QDInitParam::Block<Params, QDUICtrl::Params>
    {
        Optional<bool> horizontal_layout{"horizontal_layout", false};
        Optional<bool> can_tear_off{"tear_off", false};
        Optional<bool> drop_shadow{"drop_shadow", true};
        Optional<bool> bg_visible{"bg_visible", true};
        Optional<bool> create_jump_keys{"create_jump_keys", false};
        Optional<bool> keep_fixed_size{"keep_fixed_size", false};
        Optional<QDUIColor> bg_color{"bg_color", QDColor4::grey4};
        Optional<std::int32_t> shortcut_pad{"shortcut_pad", 10};
        Optional<std::uint32_t> preferred_width{"preferred_width", 4294967295u};
        Optional<bool> always_show_menu{"always_show_menu", false};
        Optional<std::string> jump_key{"jump_key", ""};
        Optional<bool> scrollable{"scrollable", false};
        Optional<std::uint32_t> max_scrollable_items{"max_scrollable_items", 4294967295u};
        Params();
    };

    enum e_scrolling_direction
    {
        SD_UP = 0,
        SD_DOWN = 1,
        SD_BEGIN = 2,
        SD_END = 3
    };

    static const std::string BOOLEAN_TRUE_PREFIX;
    static const std::string BRANCH_SUFFIX;
    static const std::string ARROW_UP;
    static const std::string ARROW_DOWN;
    static const std::string SEPARATOR_NAME;
    static const std::string VERTICAL_SEPARATOR_LABEL;
    static bool sKeyboardMode;
    // Parent of every open menu; its rectangle bounds where menus may go.
    static QDMenuHolderGL* sMenuContainer;

    explicit QDMenuGL(const Params& p);
    ~QDMenuGL() override;

    void initFromParams(const Params& p);
    bool addChild(QDView* view, std::int32_t tab_group = 0) override;
    // The way context menus and toggleable menus take children.
    bool addContextChild(QDView* view, std::int32_t tab_group = 0);
    void removeChild(QDView* view) override;
    void deleteAllChildren() override;
    bool postBuild() override;
    void draw() override;
    void setVisible(bool visible) override;
    bool handleUnicodeCharHere(std::uint32_t uni_char) override;
    bool handleHover(std::int32_t x, std::int32_t y, MASK mask) override;
    bool handleScrollWheel(std::int32_t x, std::int32_t y, std::int32_t clicks) override;

    virtual bool append(QDMenuItemGL* item);
    // Puts an item before the one at position; false for anything else.
    bool insert(std::int32_t position, QDView* view, bool arrange = true);
    // Takes every item out and deletes all children.
    void empty();
    void setCanTearOff(bool tear_off);
    QDMenuItemTearOffGL* getTearOffItem() const { return mTearOffItem; }
    // Leaves the current parent view for view; sub-menus follow.
    virtual void updateParent(QDView* view);
    // Hangs a sub-menu on a new branch item at the end of this menu.
    virtual bool appendMenu(QDMenuGL* menu);
    virtual bool addSeparator();
    // Hangs a context sub-menu on a new context branch row.
    bool appendContextSubMenu(QDContextMenu* menu);
    QDMenuGL* findChildMenuByName(const std::string& name, bool recurse) const;
    // The same without the warning when nothing matches.
    QDMenuGL* findSubMenu(const std::string& name, bool recurse) const;
    virtual void arrange();
    void arrangeAndClear();
    bool scrollItems(e_scrolling_direction direction);
    virtual bool isOpen() const;
    virtual bool jumpKeysActive() const;
    bool hasAccelerator(KEY key, MASK mask) const;
    virtual bool handleAcceleratorKey(KEY key, MASK mask);
    virtual bool handleJumpKey(KEY key);
    void createJumpKeys();
    QDMenuItemGL* highlightNextItem(QDMenuItemGL* current, bool skip_disabled = true);
    QDMenuItemGL* highlightPrevItem(QDMenuItemGL* current, bool skip_disabled = true);
    QDMenuItemGL* getHighlightedItem() const;
    // Switches the highlighted row off; true when there was one.
    bool clearHoverItem();
    void buildDrawLabels();
    bool erase(std::int32_t begin, std::int32_t end, bool arrange = true);
    QDMenuItemGL* getItem(std::int32_t index) const;
    std::int32_t getItemCount() const { return static_cast<std::int32_t>(mItems.size()); }
    const std::list<QDMenuItemGL*>& getItems() const { return mItems; }
    void setItemEnabled(const std::string& name, bool enabled);
    void setItemVisible(const std::string& name, bool visible);
    void setItemLabel(const std::string& name, const std::string& label);
    void needsArrange() { mNeedsArrange = true; }
    bool getNeedsArrange() const { return mNeedsArrange; }
    void setBackgroundColor(const QDUIColor& color) { mBackgroundColor = color; }
    bool getTornOff() const { return mTornOff; }
    void setTornOff(bool torn_off) { mTornOff = torn_off; }
    bool isScrollable() const { return mScrollable; }
    std::uint32_t getMaxScrollableItems() const { return mMaxScrollableItems; }
    QDMenuItemGL* getFirstVisibleItem() const { return mFirstVisibleItem; }
    QDMenuScrollItem* getArrowUpItem() const { return mArrowUpItem; }
    QDMenuScrollItem* getArrowDownItem() const { return mArrowDownItem; }
    QDMenuItemBranchGL* getSpilloverBranch() const { return mSpilloverBranch; }
    QDMenuGL* getSpilloverMenu() const;
    void setResetScrollPositionOnShow(bool reset) { mResetScrollPositionOnShow = reset; }
    void setDropShadowed(bool shadowed) { mDropShadowed = shadowed; }
    bool getDropShadowed() const { return mDropShadowed; }
    void setBackgroundVisible(bool visible) { mBgVisible = visible; }
    bool getBackgroundVisible() const { return mBgVisible; }
    void setAlwaysShowMenu(bool always) { mAlwaysShowMenu = always; }
    const QDFrameTimer& getFadeTimer() const { return mFadeTimer; }
    std::int32_t getShortcutPad() const { return mShortcutPad; }
    bool getHorizontalLayout() const { return mHorizontalLayout; }
    KEY getJumpKey() const { return mJumpKey; }
    void setJumpKey(KEY key) { mJumpKey = key; }
    const std::string& getLabel() const { return mLabel; }
    void setLabel(const std::string& label) { mLabel = label; }
    const std::map<KEY, QDMenuItemGL*>& getJumpKeys() const { return mJumpKeys; }
    // Places a pop-up menu with its top-left corner at (x, y) of the spawning
    // view, inside the holder and clear of the mouse; (0, 0) as mouse position
    // means "ask the UI".
    void showPopup(QDView* spawning_view, std::int32_t x, std::int32_t y, std::int32_t mouse_x = 0,
                   std::int32_t mouse_y = 0);
    // The branch item that opens this menu, if any.
    QDMenuItemGL* getParentMenuItem() const;
    void setParentMenuItem(QDMenuItemGL* item);

protected:
    void cleanupSpilloverBranch();
    void createSpilloverBranch();
    void createArrows();
    bool scrollStep(e_scrolling_direction direction);

    std::list<QDMenuItemGL*> mItems;
    QDMenuItemGL* mFirstVisibleItem = nullptr;
    QDMenuScrollItem* mArrowUpItem = nullptr;
    QDMenuScrollItem* mArrowDownItem = nullptr;
    QDMenuItemTearOffGL* mTearOffItem = nullptr;
    QDMenuItemBranchGL* mSpilloverBranch = nullptr;
    QDHandle<QDView> mSpilloverMenu;
    QDFrameTimer mFadeTimer;
    QDTimer mScrollItemsTimer;
    std::uint32_t mMaxScrollableItems;
    bool mScrollable;
    bool mResetScrollPositionOnShow = true;
    // Set while rows move to and from the "More" menu, which keeps their keys.
    bool mKeepJumpKeys = false;
    std::map<KEY, QDMenuItemGL*> mJumpKeys;
    QDHandle<QDView> mParentMenuItem;
    QDUIColor mBackgroundColor;
    bool mBgVisible;
    bool mDropShadowed;
    bool mHorizontalLayout;
    bool mKeepFixedSize;
    bool mNeedsArrange = false;
    bool mCreateJumpKeys;
    bool mTornOff = false;
    bool mAlwaysShowMenu;
    bool mHasSelection = false;
    std::int32_t mShortcutPad;
    std::uint32_t mPreferredWidth;
    std::string mLabel;
    KEY mJumpKey = KEY_NONE;
    std::int32_t mLastMouseX = 0;
    std::int32_t mLastMouseY = 0;
    std::int32_t mMouseVelX = 0;
    std::int32_t mMouseVelY = 0;
};

#endif
