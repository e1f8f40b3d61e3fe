/*
 * Lets one panel hold many pages and show them through a strip of tab buttons. The pages sit in
 * one vector of QDTabTuple, so a tab's index is its place in that vector, and mCurrentTabIdx
 * records the page in front. A page enters through addTabPanel, as a filled TabPanelParams or a
 * bare panel, and selectFirstTab and selectLastTab are plain index calls to selectTab. The strip
 * has scroll state of its own, separate from the selection. Look and sizes come in through Params
 * and are held in members.
 */
#ifndef QD_QDTABCONTAINER_H
#define QD_QDTABCONTAINER_H

#include <cstdint>
#include <string>
#include <vector>

#include "qdframetimer.h"
#include "qdpanel.h"

class QDButton;
class QDIconCtrl;
class QDTextBox;
class QDUIImage;

// A panel that becomes a placeholder tab when added to a tab container.
class QDPlaceHolderPanel : public QDPanel
{
public:
    // Adds no parameters of its own. Block takes the deriving type as its first argument, so the
    // class gets a distinct Params type even though it accepts just what a panel accepts.
    struct Params : public QDInitParam::Block<Params, QDPanel::Params>
    {
    };
    explicit QDPlaceHolderPanel(const Params& p) : QDPanel(p) {}
    ~QDPlaceHolderPanel() override = default;
};

// One tab of a container: its page, its strip button and, for a placeholder
// tab, the text box shown in the strip.
struct QDTabTuple
{
    // Plain pointers with no destructor behind them: erasing a tuple from the list frees neither
    // the page, nor the button, nor the text box.
    QDPanel* mTabPanel = nullptr;
    QDButton* mButton = nullptr;
    // Null unless the tab is a placeholder, so code that walks the tabs has to test it first.
    QDTextBox* mPlaceholderText = nullptr;
    std::int32_t mPadding = 0;
    bool mVisible = true;
};

// A panel that holds an ordered list of panels, the tabs, and shows exactly
// one of them at a time, with a strip of buttons along one side that scrolls
// with arrows when the buttons do not fit.
class QDTabContainer : public QDPanel
{
public:
    enum TabPosition
    {
        TOP = 0,
        BOTTOM = 1,
        LEFT = 2
    };

    // Two spellings for four places: INSERT_BEFORE_CURRENT is 2, just like LEFT_OF_CURRENT. A
    // switch can name one spelling per value, because duplicate case labels do not compile.
    enum e_insertion_point
    {
        START = 0,
        END = 1,
        LEFT_OF_CURRENT = 2,
        RIGHT_OF_CURRENT = 3,
        INSERT_AT_START = START,
        INSERT_AT_END = END,
        INSERT_BEFORE_CURRENT = LEFT_OF_CURRENT,
        INSERT_AFTER_CURRENT = RIGHT_OF_CURRENT
    };

    // The images for one kind of tab: three strip sides times three states make nine. Params
    // carries this set three times, for the first, the middle and the last tab, so a definition
    // can give up to 27 images.
    struct TabParams : public QDInitParam::Block<TabParams>
    {
        Optional<QDUIImage*> tab_top_image_unselected{"tab_top_image_unselected"};
        Optional<QDUIImage*> tab_top_image_selected{"tab_top_image_selected"};
        Optional<QDUIImage*> tab_top_image_flash{"tab_top_image_flash"};
        Optional<QDUIImage*> tab_bottom_image_unselected{"tab_bottom_image_unselected"};
        Optional<QDUIImage*> tab_bottom_image_selected{"tab_bottom_image_selected"};
        Optional<QDUIImage*> tab_bottom_image_flash{"tab_bottom_image_flash"};
        Optional<QDUIImage*> tab_left_image_unselected{"tab_left_image_unselected"};
        Optional<QDUIImage*> tab_left_image_selected{"tab_left_image_selected"};
        Optional<QDUIImage*> tab_left_image_flash{"tab_left_image_flash"};
        TabParams();
    };

    // Pairs the name of a setting in a definition with its default. Sizes and paddings default to
    // 0 and the switches to false, so a definition has to state just what differs.
    struct Params : public QDInitParam::Block<Params, QDPanel::Params>
    {
        Optional<TabPosition> tab_position{"tab_position", TOP};
        Optional<std::int32_t> tab_width{"tab_width", 0};
        Optional<std::int32_t> tab_min_width{"tab_min_width", 0};
        Optional<std::int32_t> tab_max_width{"tab_max_width", 0};
        Optional<std::int32_t> tab_height{"tab_height", 0};
        Optional<std::int32_t> label_pad_bottom{"label_pad_bottom", 0};
        Optional<std::int32_t> label_pad_left{"label_pad_left", 0};
        Optional<bool> hide_tabs{"hide_tabs", false};
        Optional<bool> hide_scroll_arrows{"hide_scroll_arrows", false};
        Optional<std::int32_t> tab_padding_right{"tab_padding_right", 0};
        Optional<TabParams> first_tab{"first_tab"};
        Optional<TabParams> middle_tab{"middle_tab"};
        Optional<TabParams> last_tab{"last_tab"};
        Optional<bool> use_ellipses{"use_ellipses", false};
        Optional<bool> open_tabs_on_drag_and_drop{"open_tabs_on_drag_and_drop", false};
        Optional<bool> enable_tabs_flashing{"enable_tabs_flashing", false};
        // Opaque black unless the definition says otherwise: the four numbers are red, green, blue
        // and alpha, from 0 to 1.
        Optional<QDUIColor> tabs_flashing_color{"tabs_flashing_color", QDColor4(0.f, 0.f, 0.f, 1.f)};
        // Tab buttons with room for an icon, padded by "tab_icon_ctrl_pad".
        Optional<bool> use_custom_icon_ctrl{"use_custom_icon_ctrl", false};
        Optional<std::int32_t> tab_icon_ctrl_pad{"tab_icon_ctrl_pad", 0};
        Params();
    };

    // Describes one tab to add. The defaults append an ordinary, unselected tab without indent at
    // the end of the strip; the panel has no usable default and must be filled in by the caller.
    struct TabPanelParams
    {
        QDPanel* panel = nullptr;
        std::string label;
        bool select_tab = false;
        bool is_placeholder = false;
        std::int32_t indent = 0;
        e_insertion_point insert_at = END;
    };

    explicit QDTabContainer(const Params& p);
    ~QDTabContainer() override;

    bool handleMouseDown(std::int32_t x, std::int32_t y, MASK mask) override;
    bool handleMouseUp(std::int32_t x, std::int32_t y, MASK mask) override;
    bool handleHover(std::int32_t x, std::int32_t y, MASK mask) override;
    bool handleToolTip(std::int32_t x, std::int32_t y, MASK mask) override;
    bool addChild(QDView* view, std::int32_t tab_group = 0) override;
    bool postBuild() override;
    void reshape(std::int32_t width, std::int32_t height, bool called_from_parent = true) override;
    bool handleDragAndDrop(std::int32_t x, std::int32_t y, MASK mask, bool drop, std::int32_t cargo_type,
                           void* cargo_data, std::int32_t* accept, std::string& tooltip_msg) override;
    void draw() override;
    QDView* findChildView(const std::string& name, bool recurse = true) const override;
    bool handleKeyHere(KEY key, MASK mask) override;
    void setValue(const QDSD& value) override;

    void addTabPanel(const TabPanelParams& panel);
    void addTabPanel(QDPanel* panel);
    void removeTabPanel(QDPanel* panel);
    void deleteAllTabs();
    bool selectTabPanel(QDPanel* panel);
    bool selectTab(std::int32_t index);
    // On an empty container this passes 0 and selectLastTab passes -1, both outside the list, so
    // it is selectTab that has to deal with indexes that name no tab.
    bool selectFirstTab() { return selectTab(0); }
    bool selectLastTab() { return selectTab(getTabCount() - 1); }
    bool selectTabByName(const std::string& name);
    void selectNextTab();
    void selectPrevTab();

    QDPanel* getCurrentPanel() const;
    std::int32_t getCurrentPanelIndex() const { return mCurrentTabIdx; }
    QDPanel* getPanelByIndex(std::int32_t index) const;
    QDPanel* getPanelByName(const std::string& name) const;
    // Cast to a signed type so that index arithmetic works: with no tabs, getTabCount() - 1 is -1,
    // where the unsigned size would wrap to a huge number.
    std::int32_t getTabCount() const { return static_cast<std::int32_t>(mTabList.size()); }
    std::int32_t getIndexForPanel(const QDPanel* panel) const;
    std::int32_t getPanelIndexByTitle(const std::string& title) const;
    std::int32_t getTotalTabWidth() const { return mTotalTabWidth; }
    void setTabVisibility(const QDPanel* panel, bool visible);
    void setPanelTitle(std::int32_t index, const std::string& title);
    std::string getPanelTitle(std::int32_t index) const;
    void setCurrentTabName(const std::string& name);
    void enableTabButton(std::int32_t index, bool enable);
    bool getTabPanelFlashing(QDPanel* panel) const;
    void setTabPanelFlashing(QDPanel* panel, bool flashing);
    // Puts the icon into the panel's icon tab button (left of the label) and
    // re-measures the tab; without an icon tab button the icon is disposed of.
    void setTabImage(QDPanel* panel, QDIconCtrl* icon);
    // Measures a horizontal tab again: label, padding and the room its icon
    // or overlay image takes.
    void reshapeTuple(QDTabTuple& tuple);
    bool getUseCustomIconCtrl() const { return mCustomIconCtrlUsed; }
    void setRightTabBtnOffset(std::int32_t offset);
    std::int32_t getRightTabBtnOffset() const { return mRightTabBtnOffset; }
    TabPosition getTabPosition() const { return mTabPosition; }
    bool isVertical() const { return mIsVertical; }

    // The strip's scrolling.
    void updateMaxScrollPos();
    std::int32_t getScrollPos() const { return mScrollPos; }
    std::int32_t getMaxScrollPos() const { return mMaxScrollPos; }
    std::int32_t getScrollPosPixels() const { return mScrollPosPixels; }
    void onPrevBtn();
    void onNextBtn();
    void onPrevBtnHeld();
    void onNextBtnHeld();
    // Moves the tab position alone; mScrollPosPixels keeps its old value here and has to catch up
    // elsewhere.
    void onJumpFirstBtn() { mScrollPos = 0; }
    void onJumpLastBtn() { mScrollPos = mMaxScrollPos; }

    QDButton* getTabButton(std::int32_t index) const;
    // Null for an index outside the list. The pointer leads into the vector, so it is good only
    // until a tab is added or removed; do not store it.
    QDTabTuple* getTabTuple(std::int32_t index)
    {
        return index >= 0 && index < getTabCount() ? &mTabList[index] : nullptr;
    }
    QDTextBox* getPlaceholderText(std::int32_t index) const;
    QDButton* getPrevArrowBtn() const { return mPrevArrowBtn; }
    QDButton* getNextArrowBtn() const { return mNextArrowBtn; }
    QDButton* getJumpPrevArrowBtn() const { return mJumpPrevArrowBtn; }
    QDButton* getJumpNextArrowBtn() const { return mJumpNextArrowBtn; }

private:
    // Names the three sets of tab images; updateImages takes one of these together with the tuple
    // to dress.
    enum class Block
    {
        FIRST,
        MIDDLE,
        LAST
    };

    void initButtons();
    bool setTab(std::int32_t index);
    void onTabBtn(QDPanel* panel);
    void updateImages(QDTabTuple& tuple, Block block);
    std::int32_t limitTabWidth(std::int32_t width) const;
    bool arrowsActive() const;
    QDButton* arrowAt(std::int32_t x, std::int32_t y) const;
    // Runs the event on the arrow under the point, if any, when the arrows are
    // active; false when no arrow took it.
    template <typename F> bool dispatchToArrow(std::int32_t x, std::int32_t y, F&& handler) const;
    bool onTabRow(std::int32_t x, std::int32_t y, bool arrows_active) const;
    void commitTabsUnder(std::int32_t x, std::int32_t y);
    bool focusInside() const;

    // The order here is the order of the indexes, so inserting or erasing a tab shifts the index
    // of the tabs behind it, and mCurrentTabIdx has to follow.
    std::vector<QDTabTuple> mTabList;
    // The value -1 means that no tab is current, which is the state before the first selection.
    std::int32_t mCurrentTabIdx = -1;
    // The members without an initializer get their values in the constructor. Initialization runs
    // in the order of declaration, so one that is computed from another must be declared after it.
    TabPosition mTabPosition;
    bool mIsVertical;
    bool mHideTabs;
    bool mHideScrollArrows;
    std::int32_t mMinTabWidth;
    std::int32_t mMaxTabWidth;
    std::int32_t mTabHeight;
    std::int32_t mLabelPadBottom;
    std::int32_t mLabelPadLeft;
    const QDFontGL* mFont;
    QDFontGL::HAlign mFontHalign;
    bool mUseTabEllipses;
    std::int32_t mRightTabBtnOffset;
    std::int32_t mTotalTabWidth = 0;
    std::int32_t mTopBorderHeight = 1;
    TabParams mFirstTabParams;
    TabParams mMiddleTabParams;
    TabParams mLastTabParams;
    bool mOpenTabsOnDragAndDrop;
    bool mEnableTabsFlashing;
    QDUIColor mTabsFlashingColor;
    bool mCustomIconCtrlUsed;
    std::int32_t mTabIconCtrlPad;

    // Ranges from 0 to mMaxScrollPos, the two places the jump buttons go to. When the maximum
    // shrinks, the position must be brought back within it.
    std::int32_t mScrollPos = 0;
    std::int32_t mMaxScrollPos = 0;
    std::int32_t mScrollPosPixels = 0;
    bool mScrolled = false;
    QDFrameTimer mScrollTimer;
    QDFrameTimer mDragAndDropDelayTimer;

    // The four arrows start out null, and their getters hand the pointer on as it is, so a caller
    // has to expect null.
    QDButton* mPrevArrowBtn = nullptr;
    QDButton* mNextArrowBtn = nullptr;
    QDButton* mJumpPrevArrowBtn = nullptr;
    QDButton* mJumpNextArrowBtn = nullptr;
};

namespace QDInitParam
{
// Ties the TabPosition enum to the parameter system, so that tab_position can be declared as an
// Optional of the enum; declareValues supplies the values it accepts.
template <>
struct TypeValues<QDTabContainer::TabPosition> : public TypeValuesHelper<QDTabContainer::TabPosition>
{
    static void declareValues();
};
} // namespace QDInitParam

#endif
