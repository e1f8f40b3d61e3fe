/*
 * Manages a stack of panels of which the selected one is shown, with a row or column of buttons to
 * pick between them. addTabPanel sizes a panel, makes its button and stores the pair in mTabList;
 * a click, key, drag or caller then goes through selectTab, which asks the validate signal, lets
 * setTab switch the panels and fires the commit signal. Scrolling is kept as a tab index,
 * mScrollPos, bounded by mMaxScrollPos, and draw() turns it into pixels and moves the buttons.
 * Whatever changes the tab list, a button width or the container size has to run
 * updateMaxScrollPos afterwards, because the arrows, the scrolling and the hit tests rely on its
 * result.
 */
#include "qdtabcontainer.h"

#include <algorithm>
#include <cmath>

#include "qdbutton.h"
#include "qdcustombuttoniconctrl.h"
#include "qderror.h"
#include "qdfocusmgr.h"
#include "qdiconctrl.h"
#include "qdkeyboard.h"
#include "qdlocalcliprect.h"
#include "qdfontgl.h"
#include "qdsmoothinterpolation.h"
#include "qdstring.h"
#include "qdtextbox.h"
#include "qdui.h"
#include "qduictrlfactory.h"
#include "qduiusage.h"
#include "qdviewereventrecorder.h"

namespace
{
QDChildRegistry<QDDefaultChildRegistry>::Register<QDTabContainer> sRegisterTabContainer("tab_container");
QDChildRegistry<QDDefaultChildRegistry>::Register<QDPlaceHolderPanel> sRegisterPlaceholder("placeholder");

// Seconds that must pass between two scroll steps while an arrow is held down.
constexpr float SCROLL_STEP_TIME = 0.4f;
// Seconds a drag has to last over the container before the tab under it opens.
constexpr float OPEN_TAB_DELAY = 0.5f;
// Sets the pace at which draw() slides the tabs towards their scroll target; a smaller value makes
// the slide quicker.
constexpr float SCROLL_HALF_LIFE = 0.08f;

// Gives 0 when the UI singleton does not exist, so layout code can run without it. Callers that
// divide by a value built from settings must therefore guard against zero, as updateMaxScrollPos
// does with its step.
std::int32_t uiSetting(const char* name)
{
    if (!QDUI::instanceExists())
    {
        return 0;
    }
    QDUICachedControl<std::int32_t> setting(name, 0);
    return setting();
}

std::int32_t buttonHeight()
{
    return uiSetting("ButtonHeight");
}

// Takes the point in the same coordinates as the view's own rectangle, that is, those of its
// parent. The right and top edges are excluded, so a point on the border of two touching arrows
// belongs to one of them. A null view contains nothing, which lets callers pass arrows that were
// not made.
bool containsPoint(const QDView* view, std::int32_t x, std::int32_t y)
{
    if (!view)
    {
        return false;
    }
    const QDRectBase<int>& r = view->getRect();
    return x >= r.mLeft && x < r.mRight && y >= r.mBottom && y < r.mTop;
}

void recordPath(const std::string& path)
{
    QDViewerEventRecorder* recorder = QDViewerEventRecorder::getInstance();
    if (recorder && QDViewerEventRecorder::isEventLoggingOn())
    {
        recorder->update_xui(path);
    }
}
} // namespace

void QDInitParam::TypeValues<QDTabContainer::TabPosition>::declareValues()
{
    declare("top", QDTabContainer::TOP);
    declare("bottom", QDTabContainer::BOTTOM);
    declare("left", QDTabContainer::LEFT);
}

QDTabContainer::TabParams::TabParams() = default;
QDTabContainer::Params::Params() = default;

QDTabContainer::QDTabContainer(const Params& p)
    : QDPanel(p),
      mTabPosition(p.tab_position()),
      mIsVertical(p.tab_position() == LEFT),
      mHideTabs(p.hide_tabs()),
      mHideScrollArrows(p.hide_scroll_arrows()),
      mMinTabWidth(0),
      mMaxTabWidth(p.tab_max_width()),
      mTabHeight(p.tab_height()),
      mLabelPadBottom(p.label_pad_bottom()),
      mLabelPadLeft(p.label_pad_left()),
      mFont(p.font()),
      mFontHalign(p.font_halign()),
      mUseTabEllipses(p.use_ellipses()),
      mRightTabBtnOffset(p.tab_padding_right()),
      mFirstTabParams(p.first_tab()),
      mMiddleTabParams(p.middle_tab()),
      mLastTabParams(p.last_tab()),
      mOpenTabsOnDragAndDrop(p.open_tabs_on_drag_and_drop()),
      mEnableTabsFlashing(p.enable_tabs_flashing()),
      mTabsFlashingColor(p.tabs_flashing_color()), mCustomIconCtrlUsed(p.use_custom_icon_ctrl()),
      mTabIconCtrlPad(p.tab_icon_ctrl_pad())
{
    // An explicit tab_width wins in both orientations. Without it, vertical tabs take their width
    // from the UI setting and horizontal ones from tab_min_width.
    if (p.tab_width.isProvided())
    {
        mMinTabWidth = p.tab_width();
    }
    else if (mIsVertical)
    {
        mMinTabWidth = uiSetting("UITabCntrVertTabMinWidth");
    }
    else
    {
        mMinTabWidth = p.tab_min_width();
    }
    // Giving a flash colour is enough to switch flashing on, even when enable_tabs_flashing is
    // false.
    if (p.tabs_flashing_color.isProvided())
    {
        mEnableTabsFlashing = true;
    }
    // addTabPanel and reshapeTuple measure labels through mFont without a null check, so a
    // fallback has to be in place before the first tab arrives.
    if (!mFont)
    {
        mFont = QDFontGL::getFontSansSerif();
    }
    // The scroll timer runs all the time and the held-arrow handlers compare against it and reset
    // it. The drag timer must begin stopped, since handleDragAndDrop takes a stopped timer to mean
    // that no delay is under way.
    mScrollTimer.start();
    mDragAndDropDelayTimer.stop();
    // Has to follow the choice of mMinTabWidth above, because the vertical arrows are placed at
    // half that width.
    initButtons();
    setDefaultTabGroup(1);
}

QDTabContainer::~QDTabContainer() = default;

// Builds the arrows once. Both orientations create mPrevArrowBtn, so that pointer also serves as
// the mark that the work is done, and reshape can call this on every size change.
void QDTabContainer::initButtons()
{
    // A container made with no height gets its arrows at its first reshape
    // to a real size; until then every use of an arrow checks for it.
    if (getRect().getHeight() == 0 || mPrevArrowBtn)
    {
        return;
    }
    const std::int32_t width = getRect().getWidth();
    const std::int32_t height = getRect().getHeight();
    // Builder shared by the arrows. The click handler is required, while held may be null for an
    // arrow that does not repeat, as with the jump arrows and the vertical ones.
    auto make = [this](const std::string& name, const QDRectBase<int>& rect, std::uint32_t follows,
                       const char* unselected, const char* selected, void (QDTabContainer::*click)(),
                       void (QDTabContainer::*held)()) {
        QDButton::Params bp;
        bp.name = name;
        bp.rect = rect;
        bp.follows.flags = follows;
        bp.image_unselected = QDRender2D::getUIImage(unselected).get();
        bp.image_selected = QDRender2D::getUIImage(selected).get();
        QDButton* button = QDUICtrlFactory::create<QDButton>(bp);
        button->setCommitCallback([this, click](QDUICtrl*, const QDSD&) { (this->*click)(); });
        if (held)
        {
            button->setHeldDownCallback([this, held](QDUICtrl*, const QDSD&) { (this->*held)(); });
        }
        return button;
    };

    if (mIsVertical)
    {
        const std::int32_t sv = uiSetting("UITabCntrvArrowBtnSize");
        const std::int32_t half = mMinTabWidth / 2;
        const std::int32_t bc = getRect().mBottom;
        mPrevArrowBtn = make("Up Arrow", QDRectBase<int>(half, height, half + sv, height - sv), FOLLOWS_TOP | FOLLOWS_LEFT,
                             "scrollbutton_up_out_blue.tga", "scrollbutton_up_in_blue.tga", &QDTabContainer::onPrevBtn,
                             nullptr);
        mNextArrowBtn = make("Down Arrow", QDRectBase<int>(half, bc + sv, half + sv, bc), FOLLOWS_BOTTOM | FOLLOWS_LEFT,
                             "scrollbutton_down_out_blue.tga", "scrollbutton_down_in_blue.tga",
                             &QDTabContainer::onNextBtn, nullptr);
    }
    else
    {
        const std::int32_t sh = uiSetting("UITabCntrArrowBtnSize");
        // For bottom tabs the arrows are measured up from the lower edge of the container,
        // otherwise down from its upper edge below the border.
        const std::int32_t top = mTabPosition == BOTTOM ? sh + 2 : height - mTopBorderHeight + 1;
        const std::int32_t bottom = top - mTabHeight;
        // Left edge of the outer right arrow. With a width of 400, no right offset and arrows 16
        // wide, x is 382: the jump arrow covers 382 to 398 and the step arrow 366 to 382,
        // mirroring 2 to 18 and 18 to 34 on the left.
        const std::int32_t x = width - mRightTabBtnOffset - sh - 2;
        mJumpPrevArrowBtn = make("Jump Left Arrow", QDRectBase<int>(2, top, sh + 2, bottom), FOLLOWS_LEFT,
                                 "jump_left_out.tga", "jump_left_in.tga", &QDTabContainer::onJumpFirstBtn, nullptr);
        mPrevArrowBtn = make("Left Arrow", QDRectBase<int>(sh + 2, top, 2 * sh + 2, bottom), FOLLOWS_LEFT,
                             "scrollbutton_left_out_blue.tga", "scrollbutton_left_in_blue.tga",
                             &QDTabContainer::onPrevBtn, &QDTabContainer::onPrevBtnHeld);
        mJumpNextArrowBtn = make("Jump Right Arrow", QDRectBase<int>(x, top, x + sh, bottom), FOLLOWS_RIGHT,
                                 "jump_right_out.tga", "jump_right_in.tga", &QDTabContainer::onJumpLastBtn, nullptr);
        mNextArrowBtn = make("Right Arrow", QDRectBase<int>(x - sh, top, x, bottom), FOLLOWS_RIGHT,
                             "scrollbutton_right_out_blue.tga", "scrollbutton_right_in_blue.tga",
                             &QDTabContainer::onNextBtn, &QDTabContainer::onNextBtnHeld);
        // The builder was given only the left or right edge to follow. The vertical edge is added
        // here so that the arrows stay level with the tab row when the container's height changes.
        const std::uint32_t edge = mTabPosition == BOTTOM ? FOLLOWS_BOTTOM : FOLLOWS_TOP;
        for (QDButton* arrow : {mJumpPrevArrowBtn, mPrevArrowBtn, mJumpNextArrowBtn, mNextArrowBtn})
        {
            arrow->setFollows(arrow->getFollows() | edge);
        }
    }
    for (QDButton* arrow : {mPrevArrowBtn, mNextArrowBtn, mJumpPrevArrowBtn, mJumpNextArrowBtn})
    {
        if (arrow)
        {
            // Arrows are mouse controls; keeping them out of the tab order leaves the selected
            // tab's button as the keyboard stop of the row.
            arrow->setTabStop(false);
            QDPanel::addChild(arrow, 0);
        }
    }
    setDefaultTabGroup(1);
}

// A child that is a panel becomes a tab, with its own label as the title, and the requested
// tab_group is not used for it. Other views go to the base class as ordinary children.
bool QDTabContainer::addChild(QDView* view, std::int32_t tab_group)
{
    if (QDPanel* panel = dynamic_cast<QDPanel*>(view))
    {
        TabPanelParams tab;
        tab.panel = panel;
        tab.is_placeholder = dynamic_cast<QDPlaceHolderPanel*>(view) != nullptr;
        addTabPanel(tab);
        return true;
    }
    return QDPanel::addChild(view, tab_group);
}

// Panels are added hidden, so this is what brings up the first page. In an empty container
// selectTab rejects index 0, which is harmless, so the result is ignored.
bool QDTabContainer::postBuild()
{
    selectTab(0);
    return true;
}

void QDTabContainer::reshape(std::int32_t width, std::int32_t height, bool called_from_parent)
{
    // The base class must resize first: both calls below read the new size through getRect().
    QDPanel::reshape(width, height, called_from_parent);
    initButtons();
    updateMaxScrollPos();
}

// Turns the width a label asks for into a button width. With a minimum of 60 and a maximum of 150,
// 40 becomes 60, 80 stays 80 and 200 becomes 150.
std::int32_t QDTabContainer::limitTabWidth(std::int32_t width) const
{
    // The minimum is tested before the maximum is applied, so a maximum
    // below the minimum wins for wide labels.
    if (width < mMinTabWidth)
    {
        return mMinTabWidth;
    }
    return std::min(width, mMaxTabWidth);
}

void QDTabContainer::addTabPanel(QDPanel* panel)
{
    TabPanelParams tab;
    tab.panel = panel;
    addTabPanel(tab);
}

// Places the panel, makes a button or placeholder text for it, inserts the pair in the list,
// corrects the end images and adds the views as children. A null panel, or one that is already a
// child of this container, is ignored before anything is changed.
void QDTabContainer::addTabPanel(const TabPanelParams& params)
{
    QDPanel* child = params.panel;
    if (!child)
    {
        return;
    }
    const std::string label = params.label.empty() ? child->getLabel().getString() : params.label;
    if (child->getParent() == this)
    {
        return;
    }
    child->setLabel(label);
    // The button shows and is measured by the trimmed text, so stray spaces do not widen the tab,
    // while the panel keeps the label as given.
    std::string trimmed_label = label;
    QDStringUtil::trim(trimmed_label);

    const std::int32_t vpad = uiSetting("UITabCntrvPad");
    // Vertical tabs share one fixed width. Horizontal tabs fit their text: a label 50 wide with a
    // padding setting of 20 asks for 70, which is then limited.
    std::int32_t button_width = mMinTabWidth;
    if (!mIsVertical)
    {
        button_width = limitTabWidth(mFont->getWidth(trimmed_label) + uiSetting("UITabPadding"));
    }

    const std::int32_t width = getRect().getWidth();
    const std::int32_t height = getRect().getHeight();
    // Area left for the page once the tabs have taken theirs. For top tabs with a height of 300, a
    // tab height of 21, a border of 2 and an overlap of 1, the page's top is 300 - 21 - 2 + 1 =
    // 278; the overlap lets page and buttons meet without a gap.
    QDRectBase<int> tab_panel_rect;
    if (mHideTabs)
    {
        tab_panel_rect = QDRectBase<int>(3, height, width - 2, 1);
    }
    else if (mIsVertical)
    {
        tab_panel_rect = QDRectBase<int>(mMinTabWidth + mRightTabBtnOffset + vpad + 2, height - 1, width - 1, 1);
    }
    else if (mTabPosition == BOTTOM)
    {
        tab_panel_rect = QDRectBase<int>(3, height - mTopBorderHeight, width - 2,
                                         mTabHeight - uiSetting("UITabCntrButtonPanelOverlap"));
    }
    else
    {
        tab_panel_rect = QDRectBase<int>(
            3, height - mTabHeight - mTopBorderHeight + uiSetting("UITabCntrButtonPanelOverlap"), width - 2, 1);
    }
    child->setFollows(FOLLOWS_ALL);
    // Moves the lower left corner into place first, then sets the size; FOLLOWS_ALL makes the page
    // grow and shrink with the container from then on.
    child->translate(tab_panel_rect.mLeft - child->getRect().mLeft, tab_panel_rect.mBottom - child->getRect().mBottom);
    child->reshape(tab_panel_rect.getWidth(), tab_panel_rect.getHeight(), true);
    // Stays hidden until setTab picks it, so that adding a tab does not cover the current page.
    child->setVisible(false);

    // Running width that updateMaxScrollPos compares with the container to see whether horizontal
    // tabs fit. Code that resizes a button must subtract its old width and add the new one, as
    // setPanelTitle and reshapeTuple do.
    mTotalTabWidth += button_width;

    const std::int32_t count = getTabCount();
    QDRectBase<int> btn_rect;
    if (mIsVertical)
    {
        // Uses the slot below the existing tabs whatever insert_at says, because draw() later
        // moves the buttons into list order. With two tabs, a button height of 20 and a gap of 2,
        // the third starts 44 below the first.
        const std::int32_t top = height - mTopBorderHeight - 2 - count * (buttonHeight() + vpad);
        btn_rect = QDRectBase<int>(vpad + 3, top, vpad + 3 + mMinTabWidth, top - buttonHeight());
    }
    else if (mTabPosition == BOTTOM)
    {
        btn_rect = QDRectBase<int>(0, mTabHeight + 1, button_width, 1);
    }
    else
    {
        const std::int32_t top = height - mTopBorderHeight + 1;
        btn_rect = QDRectBase<int>(0, top, button_width, top - mTabHeight);
    }

    QDTabTuple tuple;
    tuple.mTabPanel = child;
    if (params.is_placeholder)
    {
        // A placeholder shows its label in a text box. The plain button made beside it gets no
        // commit callback, so it cannot select the panel.
        QDTextBox::Params tp;
        tp.fillFrom(QDUICtrlFactory::getInstance()->getDefaultParams<QDTextBox::Params>());
        tp.name = trimmed_label;
        tp.rect = QDRectBase<int>(btn_rect.mLeft, btn_rect.mTop - 6, btn_rect.mRight, btn_rect.mBottom - 6);
        tp.initial_value = trimmed_label;
        tp.font = mFont;
        tuple.mPlaceholderText = QDUICtrlFactory::create<QDTextBox>(tp);
        QDButton::Params bp;
        bp.name = "placeholder";
        tuple.mButton = QDUICtrlFactory::create<QDButton>(bp);
    }
    else
    {
        QDButton::Params bp;
        bp.name = std::string(mIsVertical ? "vtab_" : "htab_") + child->getName();
        bp.label = trimmed_label;
        bp.font = mFont;
        bp.font_halign = mFontHalign;
        bp.rect = btn_rect;
        if (mIsVertical)
        {
            if (params.indent != 0)
            {
                // Set only for a real indent, so that an indent of 0 leaves the button's default
                // left padding in force.
                bp.pad_left = params.indent;
            }
        }
        else
        {
            bp.pad_left = mLabelPadLeft;
            bp.pad_right = 2;
        }
        bp.pad_bottom = mLabelPadBottom;
        bp.scale_image = true;
        // setTab later makes the selected button the tab stop, so a new one must not be.
        bp.tab_stop = false;
        bp.label_shadow = false;
        bp.follows.flags = FOLLOWS_LEFT | (mTabPosition == BOTTOM ? FOLLOWS_BOTTOM : FOLLOWS_TOP);
        if (!mIsVertical)
        {
            // A new horizontal button sits at x 0, over the start of the row; draw() takes charge
            // of its visibility and position.
            bp.visible = false;
        }
        bp.use_ellipses = mUseTabEllipses;
        bp.button_flash_enable = mEnableTabsFlashing;
        bp.flash_color = mTabsFlashingColor;
        if (mCustomIconCtrlUsed)
        {
            QDCustomButtonIconCtrl::Params icon_params;
            // Copies the whole set of plain button parameters, so a tab with an icon looks and
            // behaves like the others and adds only the icon padding.
            icon_params.QDButton::Params::overwriteFrom(bp);
            icon_params.icon_ctrl_pad = mTabIconCtrlPad;
            tuple.mButton = QDUICtrlFactory::create<QDCustomButtonIconCtrl>(icon_params);
        }
        else
        {
            tuple.mButton = QDUICtrlFactory::create<QDButton>(bp);
        }
        tuple.mButton->setCommitCallback([this, child](QDUICtrl*, const QDSD&) { onTabBtn(child); });
        // Provisional: the tab's place in the row is not known yet, and the end images are
        // corrected after the insertion below.
        updateImages(tuple, Block::MIDDLE);
    }

    // Appends unless told otherwise. With tab 2 current, LEFT_OF_CURRENT gives 2 and
    // RIGHT_OF_CURRENT gives 3; with no current tab (-1) both give 0.
    std::int32_t index = count;
    switch (params.insert_at)
    {
    case START:
        index = 0;
        break;
    case LEFT_OF_CURRENT:
        index = std::max(0, mCurrentTabIdx);
        break;
    case RIGHT_OF_CURRENT:
        index = mCurrentTabIdx < 0 ? 0 : mCurrentTabIdx + 1;
        break;
    default:
        break;
    }
    index = std::min(index, count);
    mTabList.insert(mTabList.begin() + index, tuple);
    // The current tab stays the same tab when one is inserted before it.
    if (mCurrentTabIdx >= index)
    {
        ++mCurrentTabIdx;
    }

    const std::int32_t n = getTabCount();
    if (index == 0)
    {
        // Besides the new tab, just the neighbour whose role changed needs new images. The former
        // first tab becomes the last one in a pair and a middle one in a longer row. A single tab
        // counts as FIRST.
        updateImages(mTabList[0], Block::FIRST);
        if (n == 2)
        {
            updateImages(mTabList[1], Block::LAST);
        }
        else if (n > 2)
        {
            updateImages(mTabList[1], Block::MIDDLE);
        }
    }
    else if (index == n - 1)
    {
        updateImages(mTabList[index], Block::LAST);
        if (n > 2)
        {
            // The former last tab is now inside the row. With only two tabs that neighbour is
            // index 0, which must keep its FIRST images.
            updateImages(mTabList[n - 2], Block::MIDDLE);
        }
    }

    if (tuple.mPlaceholderText)
    {
        QDPanel::addChild(tuple.mPlaceholderText, 0);
    }
    QDPanel::addChild(tuple.mButton, 0);
    // Calls the base class directly, as this class's own addChild would see a panel and come back
    // into addTabPanel. Pages go into tab group 1, the default group set at construction, and
    // buttons into group 0.
    QDPanel::addChild(child, 1);
    for (QDButton* arrow : {mPrevArrowBtn, mNextArrowBtn, mJumpPrevArrowBtn, mJumpNextArrowBtn})
    {
        // The new children were added after the arrows, so the arrows are raised again to stay
        // above tabs that slide beneath them.
        if (arrow)
        {
            sendChildToFront(arrow);
        }
    }
    updateMaxScrollPos();

    if (params.select_tab)
    {
        selectTab(getTabCount() - 1);
        mScrollPos = mMaxScrollPos;
    }
}

// Picks images by the tab's place in the row and by the side the tabs are on. An image that was
// not provided is set as a null pointer, replacing whatever the button had, so a tab that changes
// its role does not keep images of the old one. Placeholders are left alone.
void QDTabContainer::updateImages(QDTabTuple& tuple, Block block)
{
    if (!tuple.mButton || tuple.mPlaceholderText)
    {
        return;
    }
    const TabParams& images =
        block == Block::FIRST ? mFirstTabParams : (block == Block::LAST ? mLastTabParams : mMiddleTabParams);
    auto image = [](const auto& param) {
        return param.isProvided() ? QDPointer<QDUIImage>(param()) : QDPointer<QDUIImage>();
    };
    QDButton* button = tuple.mButton;
    switch (mTabPosition)
    {
    case LEFT:
        button->setImageUnselected(image(images.tab_left_image_unselected));
        button->setImageSelected(image(images.tab_left_image_selected));
        button->setImageFlash(image(images.tab_left_image_flash));
        break;
    case BOTTOM:
        button->setImageUnselected(image(images.tab_bottom_image_unselected));
        button->setImageSelected(image(images.tab_bottom_image_selected));
        button->setImageFlash(image(images.tab_bottom_image_flash));
        break;
    default:
        button->setImageUnselected(image(images.tab_top_image_unselected));
        button->setImageSelected(image(images.tab_top_image_selected));
        button->setImageFlash(image(images.tab_top_image_flash));
        break;
    }
}

bool QDTabContainer::focusInside() const
{
    return gFocusMgr.childHasKeyboardFocus(this);
}

void QDTabContainer::removeTabPanel(QDPanel* panel)
{
    const std::int32_t height = getRect().getHeight();
    if (mIsVertical)
    {
        const std::int32_t vpad = uiSetting("UITabCntrvPad");
        std::int32_t i = 0;
        for (QDTabTuple& tuple : mTabList)
        {
            const std::int32_t top = height - 2 - i * (buttonHeight() + vpad);
            const QDRectBase<int> rect(vpad + 3, top, vpad + 3 + mMinTabWidth, top - buttonHeight());
            QDView* view = tuple.mPlaceholderText ? static_cast<QDView*>(tuple.mPlaceholderText) : tuple.mButton;
            if (view)
            {
                view->setRect(rect);
            }
            ++i;
        }
    }
    // Must be read before the button and panel leave the tree, since afterwards the focus may no
    // longer be inside the container.
    const bool had_focus = focusInside();

    const std::int32_t index = getIndexForPanel(panel);
    if (index >= 0)
    {
        // A copy, because the list entry is erased while its pointers are still needed for the
        // clean-up.
        QDTabTuple tuple = mTabList[index];
        if (!mIsVertical && tuple.mButton)
        {
            mTotalTabWidth -= tuple.mButton->getRect().getWidth();
        }
        const std::int32_t n = getTabCount();
        // Indices here still count the tab being removed: entry 1 is about to become the first, or
        // entry n - 2 the last. At least three tabs are required for the latter, because a lone
        // survivor keeps its FIRST images.
        if (index == 0 && n >= 2)
        {
            updateImages(mTabList[1], Block::FIRST);
        }
        else if (index == n - 1 && n >= 3)
        {
            updateImages(mTabList[n - 2], Block::LAST);
        }
        mTabList.erase(mTabList.begin() + index);
        if (tuple.mButton)
        {
            // The container made the button, so it deletes it. The panel further down is merely
            // detached and stays alive for the caller.
            QDPanel::removeChild(tuple.mButton);
            delete tuple.mButton;
        }
        QDPanel::removeChild(tuple.mTabPanel);
        // Later tabs moved down by one: the current tab keeps its identity.
        if (index < mCurrentTabIdx)
        {
            --mCurrentTabIdx;
        }
    }

    // Applies when the last tab was current. An emptied list gives -1, which selectTab rejects. If
    // a current tab in the middle goes, its index now names the next one: removing B from A, B, C
    // selects C.
    if (mCurrentTabIdx >= getTabCount())
    {
        mCurrentTabIdx = getTabCount() - 1;
    }
    selectTab(mCurrentTabIdx);
    if (had_focus)
    {
        // Hands the focus to the page that is now current, so the keyboard user does not lose
        // their place in the container.
        if (QDPanel* current = getCurrentPanel())
        {
            current->setFocus(true);
        }
    }
    updateMaxScrollPos();
}

void QDTabContainer::deleteAllTabs()
{
    for (QDTabTuple& tuple : mTabList)
    {
        if (tuple.mButton)
        {
            QDPanel::removeChild(tuple.mButton);
            delete tuple.mButton;
        }
        QDPanel::removeChild(tuple.mTabPanel);
    }
    mTabList.clear();
    // -1 stands for no selection; getCurrentPanel answers null for it.
    mCurrentTabIdx = -1;
    mTotalTabWidth = 0;
    updateMaxScrollPos();
}

bool QDTabContainer::selectTabPanel(QDPanel* panel)
{
    const std::int32_t index = getIndexForPanel(panel);
    return index >= 0 && selectTab(index);
}

bool QDTabContainer::selectTabByName(const std::string& name)
{
    QDPanel* panel = getPanelByName(name);
    if (!panel)
    {
        QD_LOG_WARN() << "QDTabContainer::selectTabByName(" << name << ") failed";
        return false;
    }
    return selectTabPanel(panel);
}

// The common way in for changing the selection. The signals carry the panel's name as their value,
// while setValue expects an index.
bool QDTabContainer::selectTab(std::int32_t index)
{
    if (index < 0 || index >= getTabCount())
    {
        return false;
    }
    QDPanel* panel = mTabList[index].mTabPanel;
    const QDSD value = panel ? QDSD(panel->getName()) : QDSD();
    // Asked before anything changes, so a veto leaves the current tab and its panel as they were.
    if (enable_signal_t* validate = getValidateSignal(); validate && !(*validate)(this, value))
    {
        return false;
    }
    const bool result = setTab(index);
    if (result)
    {
        if (commit_signal_t* commit = getCommitSignal())
        {
            (*commit)(this, value);
        }
    }
    return result;
}

// Expects an index already checked by selectTab. A hidden tab or one with a disabled button is
// refused and the selection stays. Otherwise one pass over the list shows the chosen panel, hides
// the rest and moves the toggle state and tab stop to its button.
bool QDTabContainer::setTab(std::int32_t index)
{
    const QDTabTuple& target = mTabList[index];
    const bool refused = !target.mVisible || (target.mButton && !target.mButton->getEnabled());
    bool result = false;
    if (!refused)
    {
        mCurrentTabIdx = index;
        for (std::int32_t i = 0; i < getTabCount(); ++i)
        {
            QDTabTuple& tuple = mTabList[i];
            const bool selected = i == index;
            if (tuple.mButton)
            {
                tuple.mButton->setHAlign(mFontHalign);
                tuple.mButton->setToggleState(selected);
                tuple.mButton->setTabStop(selected);
            }
            tuple.mTabPanel->setVisible(selected);
        }
        QDUIUsage::getInstance()->logPanel(target.mTabPanel->getName());

        if (mIsVertical)
        {
            // The switch has already happened here; the vertical result tells whether the tab lies
            // in the scrolled range. With 10 tabs, a maximum scroll of 4 and a position of 2,
            // indices 2 to 8 give true. selectTab commits on this result.
            result = mScrollPos <= index && index <= mScrollPos + getTabCount() - mMaxScrollPos;
        }
        else
        {
            result = true;
            if (!mHideScrollArrows && mMaxScrollPos > 0)
            {
                if (index < mScrollPos)
                {
                    // A tab before the scroll position is cut off on the left, so it becomes the
                    // first one shown.
                    mScrollPos = index;
                }
                else
                {
                    const std::int32_t room = getRect().getWidth() - mRightTabBtnOffset -
                                              4 * uiSetting("UITabCntrArrowBtnSize") - 4;
                    // Walks left from the target, adding widths, to find the earliest tab that can
                    // lead the row with the target still in view. With tabs 100 wide, room for 350
                    // and index 6, tabs 6, 5 and 4 make 300 and tab 3 would make 400, so first is
                    // 4. A target as wide as the room, or wider, leads the row itself.
                    std::int32_t sum = target.mButton ? target.mButton->getRect().getWidth() : 0;
                    std::int32_t first = index;
                    if (sum < room)
                    {
                        first = 0;
                        for (std::int32_t i = index - 1; i >= 0; --i)
                        {
                            const QDButton* button = mTabList[i].mButton;
                            sum += button ? button->getRect().getWidth() : 0;
                            if (sum > room)
                            {
                                first = i + 1;
                                break;
                            }
                        }
                    }
                    // Scrolls right no further than needed: with first at 4, a position of 1 moves
                    // to 4 but a position of 5 stays.
                    mScrollPos = std::min(mMaxScrollPos, std::max(mScrollPos, first));
                }
            }
        }
    }
    if (mIsVertical)
    {
        // Reached after a refused change too, so the current page and its button are set to shown
        // and pressed either way. A non-null panel also proves that mCurrentTabIdx is a valid
        // index for the lookup below.
        if (QDPanel* current = getCurrentPanel())
        {
            current->setVisible(true);
            if (QDButton* button = mTabList[mCurrentTabIdx].mButton)
            {
                button->setToggleState(true);
            }
        }
    }
    return result;
}

void QDTabContainer::onTabBtn(QDPanel* panel)
{
    // Bound to the panel, not to an index, so removing other tabs cannot make
    // the button select the wrong page.
    const std::int32_t index = getIndexForPanel(panel);
    if (index < 0)
    {
        return;
    }
    selectTab(index);
    panel->setFocus(true);
}

// Tries the following tabs in turn, wrapping at the end, until selectTab accepts one or the search
// is back at the current tab. In a horizontal row of four with tab 2 current and tab 3 disabled, 3
// is refused and 0 is chosen. The loop ends after as many tries as there are tabs.
void QDTabContainer::selectNextTab()
{
    const std::int32_t count = getTabCount();
    if (count == 0)
    {
        return;
    }
    const QDButton* current_button = mCurrentTabIdx >= 0 ? mTabList[mCurrentTabIdx].mButton : nullptr;
    // Noted before the selection moves, so that someone stepping along the row by keyboard keeps
    // the focus on the buttons rather than on a page.
    const bool button_focus = current_button && current_button->hasFocus();
    std::int32_t candidate = mCurrentTabIdx + 1 >= count ? 0 : mCurrentTabIdx + 1;
    for (std::int32_t tries = 0; tries < count; ++tries)
    {
        if (candidate == mCurrentTabIdx || selectTab(candidate))
        {
            break;
        }
        candidate = (candidate + 1) % count;
    }
    if (button_focus && mTabList[candidate].mButton)
    {
        mTabList[candidate].mButton->setFocus(true);
    }
}

void QDTabContainer::selectPrevTab()
{
    const std::int32_t count = getTabCount();
    if (count == 0)
    {
        return;
    }
    const QDButton* current_button = mCurrentTabIdx >= 0 ? mTabList[mCurrentTabIdx].mButton : nullptr;
    const bool button_focus = current_button && current_button->hasFocus();
    // Both the first tab and no selection (-1) start the search at the last tab.
    std::int32_t candidate = mCurrentTabIdx <= 0 ? count - 1 : mCurrentTabIdx - 1;
    for (std::int32_t tries = 0; tries < count; ++tries)
    {
        if (candidate == mCurrentTabIdx || selectTab(candidate))
        {
            break;
        }
        candidate = candidate == 0 ? count - 1 : candidate - 1;
    }
    if (button_focus && mTabList[candidate].mButton)
    {
        mTabList[candidate].mButton->setFocus(true);
    }
}

// Takes a tab index, unlike the commit and validate signals, which pass the panel's name. A value
// outside the list changes nothing.
void QDTabContainer::setValue(const QDSD& value)
{
    selectTab(value.asInteger());
}

QDPanel* QDTabContainer::getCurrentPanel() const
{
    return getPanelByIndex(mCurrentTabIdx);
}

QDPanel* QDTabContainer::getPanelByIndex(std::int32_t index) const
{
    return index >= 0 && index < getTabCount() ? mTabList[index].mTabPanel : nullptr;
}

QDPanel* QDTabContainer::getPanelByName(const std::string& name) const
{
    for (const QDTabTuple& tuple : mTabList)
    {
        if (tuple.mTabPanel && tuple.mTabPanel->getName() == name)
        {
            return tuple.mTabPanel;
        }
    }
    return nullptr;
}

std::int32_t QDTabContainer::getIndexForPanel(const QDPanel* panel) const
{
    for (std::int32_t i = 0; i < getTabCount(); ++i)
    {
        if (mTabList[i].mTabPanel == panel)
        {
            return i;
        }
    }
    return -1;
}

// Compares with the text on the button, which is the trimmed label or a later setPanelTitle or
// setCurrentTabName, not with the panel's own label. The first match wins when titles repeat.
std::int32_t QDTabContainer::getPanelIndexByTitle(const std::string& title) const
{
    for (std::int32_t i = 0; i < getTabCount(); ++i)
    {
        if (mTabList[i].mButton && mTabList[i].mButton->getLabelSelected() == title)
        {
            return i;
        }
    }
    return -1;
}

// Answers null for an index outside the list. Callers depend on this when they pass in the -1 that
// getIndexForPanel returns for an unknown panel.
QDButton* QDTabContainer::getTabButton(std::int32_t index) const
{
    return index >= 0 && index < getTabCount() ? mTabList[index].mButton : nullptr;
}

QDTextBox* QDTabContainer::getPlaceholderText(std::int32_t index) const
{
    return index >= 0 && index < getTabCount() ? mTabList[index].mPlaceholderText : nullptr;
}

// After the change the first visible tab is selected, whichever tab was current before. When no
// tab is visible any more, the whole container hides itself.
void QDTabContainer::setTabVisibility(const QDPanel* panel, bool visible)
{
    const std::int32_t index = getIndexForPanel(panel);
    if (index >= 0)
    {
        mTabList[index].mVisible = visible;
    }
    bool any_visible = false;
    for (std::int32_t i = 0; i < getTabCount(); ++i)
    {
        if (mTabList[i].mVisible)
        {
            selectTab(i);
            any_visible = true;
            break;
        }
    }
    setVisible(any_visible);
    updateMaxScrollPos();
}

void QDTabContainer::setPanelTitle(std::int32_t index, const std::string& title)
{
    if (index >= 0 && index < getTabCount() && mTabList[index].mButton)
    {
        QDTabTuple& tuple = mTabList[index];
        QDButton* button = tuple.mButton;
        // The old width has to come off the total before the reshape, because afterwards the
        // button reports the new one. mPadding keeps the room that reshapeTuple reserved for an
        // icon.
        mTotalTabWidth -= button->getRect().getWidth();
        const std::int32_t width =
            limitTabWidth(QDFontGL::getFontSansSerifSmall()->getWidth(title) + uiSetting("UITabPadding") +
                          tuple.mPadding);
        button->reshape(width, button->getRect().getHeight(), true);
        mTotalTabWidth += width;
        button->setLabelSelected(title);
        button->setLabelUnselected(title);
    }
    updateMaxScrollPos();
}

std::string QDTabContainer::getPanelTitle(std::int32_t index) const
{
    const QDButton* button = getTabButton(index);
    return button ? button->getLabelSelected() : std::string();
}

// Changes the text only; the button keeps its width, whereas setPanelTitle also fits the button to
// the new title.
void QDTabContainer::setCurrentTabName(const std::string& name)
{
    if (QDButton* button = getTabButton(mCurrentTabIdx))
    {
        button->setLabelSelected(name);
        button->setLabelUnselected(name);
    }
}

void QDTabContainer::enableTabButton(std::int32_t index, bool enable)
{
    if (QDButton* button = getTabButton(index))
    {
        button->setEnabled(enable);
    }
    // A drag in progress has to wait the full delay again before it can open a tab.
    mDragAndDropDelayTimer.stop();
}

bool QDTabContainer::getTabPanelFlashing(QDPanel* panel) const
{
    const QDButton* button = getTabButton(getIndexForPanel(panel));
    return button && button->getFlashing();
}

void QDTabContainer::setTabPanelFlashing(QDPanel* panel, bool flashing)
{
    if (QDButton* button = getTabButton(getIndexForPanel(panel)))
    {
        button->setFlashing(flashing);
    }
}

void QDTabContainer::setTabImage(QDPanel* panel, QDIconCtrl* icon)
{
    const std::int32_t index = getIndexForPanel(panel);
    QDTabTuple* tuple = index >= 0 && index < getTabCount() ? &mTabList[index] : nullptr;
    // The cast succeeds only for tabs built with the custom icon button, so a plain button is
    // treated like a missing tab.
    auto* button = tuple ? dynamic_cast<QDCustomButtonIconCtrl*>(tuple->mButton) : nullptr;
    if (!button)
    {
        // Nowhere to show it: the icon was handed over, so it goes.
        if (icon)
        {
            icon->die();
        }
        return;
    }
    // A null icon leaves the present one in place, and the tab is just measured again.
    if (icon)
    {
        button->setIcon(icon, QDFontGL::LEFT);
    }
    reshapeTuple(*tuple);
}

// Fits a horizontal tab to its label plus icon. The icon's width is stored in mPadding so that
// setPanelTitle can allow for it later. A label of 50, a padding setting of 20 and an icon of 16
// ask for 86. Vertical tabs have a fixed width and are skipped.
void QDTabContainer::reshapeTuple(QDTabTuple& tuple)
{
    if (mIsVertical || !tuple.mButton)
    {
        return;
    }
    QDButton* button = tuple.mButton;
    std::int32_t icon_width = 0;
    if (mCustomIconCtrlUsed)
    {
        auto* icon_button = dynamic_cast<QDCustomButtonIconCtrl*>(button);
        if (icon_button && icon_button->getIcon())
        {
            icon_width = icon_button->getIcon()->getRect().getWidth();
        }
    }
    else if (QDPointer<QDUIImage> overlay = button->getImageOverlay(); overlay.notNull() && overlay->getImage())
    {
        icon_width = overlay->getImage()->getWidth(0);
    }
    mTotalTabWidth -= button->getRect().getWidth();
    tuple.mPadding = icon_width;
    const std::int32_t width =
        limitTabWidth(mFont->getWidth(button->getLabelSelected()) + uiSetting("UITabPadding") + tuple.mPadding);
    button->reshape(width, button->getRect().getHeight(), true);
    mTotalTabWidth += width;
    updateMaxScrollPos();
}

void QDTabContainer::setRightTabBtnOffset(std::int32_t offset)
{
    if (mNextArrowBtn)
    {
        // Needs the old offset, so it comes before the assignment. Going from 0 to 20 shifts the
        // arrow 20 to the left.
        mNextArrowBtn->translate(mRightTabBtnOffset - offset, 0);
    }
    mRightTabBtnOffset = offset;
    updateMaxScrollPos();
}

// Works out how many tabs can be scrolled past and pulls mScrollPos back within that limit. It
// reads the list, the button widths, mTotalTabWidth and the container size, so those must be up to
// date when it is called.
void QDTabContainer::updateMaxScrollPos()
{
    const std::int32_t count = getTabCount();
    const std::int32_t width = getRect().getWidth();
    const std::int32_t height = getRect().getHeight();
    if (mIsVertical)
    {
        const std::int32_t vpad = uiSetting("UITabCntrvPad");
        const std::int32_t step = buttonHeight() + vpad;
        const std::int32_t tabs_height = step * count;
        // With everything in view there is nothing to scroll. A step of 0, as when the settings
        // are not available, ends here too and so cannot reach the division below.
        if (tabs_height <= height - mTopBorderHeight || step <= 0)
        {
            mMaxScrollPos = 0;
            mScrollPos = 0;
            return;
        }
        const std::int32_t bottom = mNextArrowBtn ? mNextArrowBtn->getRect().mBottom : 0;
        const std::int32_t sv = uiSetting("UITabCntrvArrowBtnSize");
        // Pixels that do not fit, plus space for the arrows and gaps, counted in tabs and rounded
        // up. For 20 tabs with a step of 22, a height of 300, a gap of 2, arrows of 16 and bottom
        // 0, that is 184 / 22 = 8.4, so 9. Dividing as integers would drop the fraction before
        // ceil could round it up.
        const double rows = double(tabs_height - height + bottom + 6 * vpad + 2 * sv) / double(step);
        mMaxScrollPos = std::max(0, static_cast<std::int32_t>(std::ceil(rows)));
    }
    else
    {
        const std::int32_t hpad = uiSetting("UITabCntrTabHPad");
        if (mTotalTabWidth <= width - mRightTabBtnOffset - 2 - 2 * hpad)
        {
            mMaxScrollPos = 0;
            mScrollPos = 0;
            return;
        }
        // Width left for whole tabs after four arrows and the strip of a partly shown tab are
        // taken off.
        const std::int32_t room = width - mRightTabBtnOffset - 4 - uiSetting("UITabCntrTabPartialWidth") -
                                  4 * uiSetting("UITabCntrArrowBtnSize");
        // Counts back from the last tab for as long as the tabs fit, leaving the first tab of the
        // final screenful. Five tabs of 100 with room for 250 give 3, since tabs 3 and 4 fit and
        // tab 2 does not. If not even the last tab fits, the limit below makes it count - 1.
        std::int32_t max_pos = count;
        std::int32_t sum = 0;
        for (std::int32_t i = count - 1; i >= 0; --i)
        {
            sum += mTabList[i].mButton ? mTabList[i].mButton->getRect().getWidth() : 0;
            if (sum > room)
            {
                break;
            }
            --max_pos;
        }
        mMaxScrollPos = std::max(0, std::min(max_pos, count - 1));
    }
    // Tabs may have gone or the container may have grown, leaving the old position past the new
    // end.
    mScrollPos = std::min(mScrollPos, mMaxScrollPos);
}

void QDTabContainer::onPrevBtn()
{
    // mScrolled means the held handler has already scrolled during this press, so the click that
    // ends the press must not scroll again. The flag is cleared for the next press.
    if (!mScrolled)
    {
        mScrollPos = std::max(0, mScrollPos - 1);
    }
    mScrolled = false;
    // Without this test selectPrevTab would wrap from the first tab round to the last.
    if (mCurrentTabIdx > 0)
    {
        selectPrevTab();
    }
}

void QDTabContainer::onNextBtn()
{
    if (!mScrolled)
    {
        mScrollPos = std::min(mMaxScrollPos, mScrollPos + 1);
    }
    mScrolled = false;
    if (mCurrentTabIdx >= 0 && mCurrentTabIdx < getTabCount() - 1)
    {
        selectNextTab();
    }
}

// Steps at most once per SCROLL_STEP_TIME, however often the button reports being held. The timer
// also counts the time before the press, so after a pause the first step comes at once. mScrolled
// tells onPrevBtn that the scrolling is done.
void QDTabContainer::onPrevBtnHeld()
{
    if (mScrollTimer.getElapsedTimeF32() > SCROLL_STEP_TIME)
    {
        mScrollTimer.reset();
        mScrollPos = std::max(0, mScrollPos - 1);
        if (mCurrentTabIdx > 0)
        {
            selectPrevTab();
        }
        mScrolled = true;
    }
}

// Counterpart of onPrevBtnHeld towards the end of the row, stopping at mMaxScrollPos; onNextBtn
// reads the flag it sets.
void QDTabContainer::onNextBtnHeld()
{
    if (mScrollTimer.getElapsedTimeF32() > SCROLL_STEP_TIME)
    {
        mScrollTimer.reset();
        mScrollPos = std::min(mMaxScrollPos, mScrollPos + 1);
        if (mCurrentTabIdx >= 0 && mCurrentTabIdx < getTabCount() - 1)
        {
            selectNextTab();
        }
        mScrolled = true;
    }
}

// Eases the pixel offset towards the scroll position, draws the panel and then moves the buttons.
// As the buttons move after the base class has drawn, their new places show in the next frame.
void QDTabContainer::draw()
{
    const std::int32_t width = getRect().getWidth();
    const std::int32_t height = getRect().getHeight();
    const std::int32_t vpad = uiSetting("UITabCntrvPad");
    const std::int32_t sh = uiSetting("UITabCntrArrowBtnSize");
    const std::int32_t sv = uiSetting("UITabCntrvArrowBtnSize");
    const std::int32_t count = getTabCount();

    std::int32_t target_pixel_scroll = 0;
    if (mScrollPos > 0)
    {
        if (mIsVertical)
        {
            target_pixel_scroll = mScrollPos * (buttonHeight() + vpad);
        }
        else
        {
            for (std::int32_t i = 0; i < std::min(mScrollPos, count); ++i)
            {
                if (mTabList[i].mVisible && mTabList[i].mButton)
                {
                    target_pixel_scroll += mTabList[i].mButton->getRect().getWidth();
                }
            }
            // Keeps a strip of the previous tab in sight as a hint that there is more. The cap
            // below stops the row once its last tab reaches the right arrows. Three tabs of 100
            // and a strip of 12 give 288; with a total of 800, arrows of 16, no right offset and a
            // width of 400 the cap is 468, so 288 stands.
            target_pixel_scroll -= uiSetting("UITabCntrTabPartialWidth");
            target_pixel_scroll =
                std::min(target_pixel_scroll, mTotalTabWidth + mRightTabBtnOffset + 4 * sh + 4 - width);
        }
    }
    // The clamp keeps a step from overshooting or running backwards. At a factor of 0.25 and a
    // target of 100, the offset goes from 0 to 25 and then to 43, with the fraction cut off.
    const float factor = std::clamp(QDSmoothInterpolation::getInterpolant(SCROLL_HALF_LIFE), 0.f, 1.f);
    mScrollPosPixels =
        static_cast<std::int32_t>(mScrollPosPixels + (target_pixel_scroll - mScrollPosPixels) * factor);

    // The pixel test keeps the arrows up while the row is still sliding back after the maximum has
    // dropped to 0.
    const bool has_scroll_arrows =
        !mHideScrollArrows && !mHideTabs && (mMaxScrollPos > 0 || mScrollPosPixels > 0);
    for (QDButton* arrow : {mPrevArrowBtn, mNextArrowBtn, mJumpPrevArrowBtn, mJumpNextArrowBtn})
    {
        if (arrow)
        {
            arrow->setVisible(has_scroll_arrows);
        }
    }

    std::int32_t left = 0;
    std::int32_t top = 0;
    if (mIsVertical)
    {
        top = height - mTopBorderHeight - 2 - (has_scroll_arrows ? sv : 0) + mScrollPosPixels;
    }
    else
    {
        // Where the first tab begins, often far left of the container. With arrows of 16 and an
        // offset of 288 it is -255, so the fourth tab of width 100 starts at 45, just past the
        // left arrows, which end at 34.
        left = (has_scroll_arrows ? 2 * sh : uiSetting("UITabCntrTabHPad")) + 1 - mScrollPosPixels;
    }

    for (QDTabTuple& tuple : mTabList)
    {
        if (tuple.mButton)
        {
            tuple.mButton->setVisible(!mHideTabs);
        }
    }

    {
        // The extra braces end the clip right after the base class has drawn, so the drawing
        // further down is not cut at the sides.
        QDLocalClipRect clip(QDRectBase<int>(3, height, width - 3, 0));
        QDPanel::draw();
    }

    if (!mHideTabs)
    {
        std::int32_t i = 0;
        for (QDTabTuple& tuple : mTabList)
        {
            QDButton* button = tuple.mButton;
            if (!button)
            {
                continue;
            }
            if (!tuple.mVisible)
            {
                button->setVisible(false);
                continue;
            }
            const QDRectBase<int>& r = button->getRect();
            if (mIsVertical && top != 0)
            {
                button->translate(0, top - r.mTop);
                top -= buttonHeight() + vpad;
            }
            else if (!mIsVertical && left != 0)
            {
                button->translate(left - r.mLeft, 0);
                left += button->getRect().getWidth();
            }
            if (!mIsVertical && button->getFlashing())
            {
                if (i < mScrollPos && mPrevArrowBtn)
                {
                    mPrevArrowBtn->setFlashing(true);
                }
                else if (i > count - mMaxScrollPos + mScrollPos && mNextArrowBtn)
                {
                    mNextArrowBtn->setFlashing(true);
                }
            }
            ++i;
        }
    }

    if (mIsVertical && has_scroll_arrows)
    {
        for (QDButton* arrow : {mPrevArrowBtn, mNextArrowBtn})
        {
            if (arrow)
            {
                drawChild(arrow, 0, 0, true);
            }
        }
    }
    for (QDButton* arrow : {mPrevArrowBtn, mNextArrowBtn})
    {
        if (arrow)
        {
            arrow->setFlashing(false);
        }
    }
}

// Decides whether the mouse handlers offer events to the arrows. It looks at the scroll limit
// alone, so arrows that draw() still shows during a slide back to 0 get no events by this route.
bool QDTabContainer::arrowsActive() const
{
    return !mHideScrollArrows && mMaxScrollPos > 0 && !mHideTabs;
}

// Returns the first arrow that contains the point, jump arrows before step arrows. Vertical
// containers have no jump arrows, and those null entries never match.
QDButton* QDTabContainer::arrowAt(std::int32_t x, std::int32_t y) const
{
    for (QDButton* arrow : {mJumpPrevArrowBtn, mJumpNextArrowBtn, mPrevArrowBtn, mNextArrowBtn})
    {
        if (containsPoint(arrow, x, y))
        {
            return arrow;
        }
    }
    return nullptr;
}

// Gives the handler the point in the arrow's own coordinates: for an arrow at left 18 and bottom
// 280, the point 25, 285 becomes 7, 5. False means that no arrow took the event, and the caller
// then goes on to its normal handling.
template <typename F> bool QDTabContainer::dispatchToArrow(std::int32_t x, std::int32_t y, F&& handler) const
{
    if (!arrowsActive())
    {
        return false;
    }
    QDButton* arrow = arrowAt(x, y);
    return arrow && handler(arrow, x - arrow->getRect().mLeft, y - arrow->getRect().mBottom);
}

// Tells whether a point lies in the strip of tabs. The first button supplies the thickness and the
// arrows supply the ends. With a width of 400 and arrows of 16, a horizontal strip runs from 34 to
// 366 while the arrows are active and from 2 to 398 otherwise, since tabs may then use the arrows'
// space.
bool QDTabContainer::onTabRow(std::int32_t x, std::int32_t y, bool arrows_active) const
{
    if (mTabList.empty() || !mTabList[0].mButton)
    {
        return false;
    }
    const QDRectBase<int>& first = mTabList[0].mButton->getRect();
    QDRectBase<int> row;
    if (mIsVertical)
    {
        const std::int32_t vpad = uiSetting("UITabCntrvPad");
        row.mLeft = first.mLeft;
        row.mRight = first.mRight;
        if (arrows_active)
        {
            row.mTop = mPrevArrowBtn ? mPrevArrowBtn->getRect().mBottom - vpad : getRect().getHeight();
            row.mBottom = mNextArrowBtn ? mNextArrowBtn->getRect().mTop + vpad : 0;
        }
        else
        {
            row.mTop = mPrevArrowBtn ? mPrevArrowBtn->getRect().mTop : getRect().getHeight();
            row.mBottom = mNextArrowBtn ? mNextArrowBtn->getRect().mBottom : 0;
        }
    }
    else
    {
        row.mTop = first.mTop;
        row.mBottom = first.mBottom;
        if (arrows_active)
        {
            row.mLeft = mPrevArrowBtn ? mPrevArrowBtn->getRect().mRight : 0;
            row.mRight = mNextArrowBtn ? mNextArrowBtn->getRect().mLeft : getRect().getWidth();
        }
        else
        {
            row.mLeft = mJumpPrevArrowBtn ? mJumpPrevArrowBtn->getRect().mLeft : 0;
            row.mRight = mJumpNextArrowBtn ? mJumpNextArrowBtn->getRect().mRight : getRect().getWidth();
        }
    }
    return x >= row.mLeft && x < row.mRight && y >= row.mBottom && y < row.mTop;
}

void QDTabContainer::commitTabsUnder(std::int32_t x, std::int32_t y)
{
    // Committing may remove tabs; work from the panels, not from indices.
    std::vector<QDButton*> hits;
    for (const QDTabTuple& tuple : mTabList)
    {
        QDButton* button = tuple.mButton;
        // A tab whose page is already showing is left out, so a pointer resting or moving on the
        // current tab does not commit it over and over.
        if (button && button->getEnabled() && !tuple.mTabPanel->getVisible() &&
            button->pointInView(x - button->getRect().mLeft, y - button->getRect().mBottom))
        {
            hits.push_back(button);
        }
    }
    for (QDButton* button : hits)
    {
        button->onCommit();
    }
}

bool QDTabContainer::handleMouseDown(std::int32_t x, std::int32_t y, MASK mask)
{
    bool handled = dispatchToArrow(
        x, y, [mask](QDButton* arrow, std::int32_t lx, std::int32_t ly) { return arrow->handleMouseDown(lx, ly, mask); });
    if (!handled)
    {
        handled = QDUICtrl::handleMouseDown(x, y, mask);
    }
    if (!mTabList.empty() && !mHideTabs && onTabRow(x, y, arrowsActive()))
    {
        // Taking the capture lets the user press anywhere in the strip and drag across it;
        // handleHover and handleMouseUp test for it before they commit the tab under the pointer.
        gFocusMgr.setMouseCapture(this);
        // No selection (-1) becomes index 0. The list is known not to be empty here, which clamp
        // needs for its upper bound.
        const std::int32_t index = std::clamp(mCurrentTabIdx, 0, getTabCount() - 1);
        if (QDButton* button = mTabList[index].mButton)
        {
            button->setFocus(true);
        }
    }
    if (handled)
    {
        recordPath(getPathname());
    }
    return handled;
}

bool QDTabContainer::handleHover(std::int32_t x, std::int32_t y, MASK mask)
{
    bool handled = dispatchToArrow(
        x, y, [mask](QDButton* arrow, std::int32_t lx, std::int32_t ly) { return arrow->handleHover(lx, ly, mask); });
    if (!handled)
    {
        handled = QDView::handleHover(x, y, mask);
    }
    // With the capture held, tabs switch as soon as the pointer crosses them, not just on release.
    if (!mHideTabs && hasMouseCapture())
    {
        commitTabsUnder(x, y);
    }
    return handled;
}

bool QDTabContainer::handleMouseUp(std::int32_t x, std::int32_t y, MASK mask)
{
    bool handled = dispatchToArrow(
        x, y, [mask](QDButton* arrow, std::int32_t lx, std::int32_t ly) { return arrow->handleMouseUp(lx, ly, mask); });
    if (!handled)
    {
        handled = QDUICtrl::handleMouseUp(x, y, mask);
    }
    if (!mHideTabs && hasMouseCapture())
    {
        commitTabsUnder(x, y);
    }
    // Asked a second time because the commits above run callbacks that may have changed the
    // capture.
    if (hasMouseCapture())
    {
        QDPanel* current = getCurrentPanel();
        // The focus goes to the first item of the page. If the page has nothing to take it, the
        // tab's button gets it, so that the keyboard still works on the row.
        if (current && !current->focusFirstItem(false, true))
        {
            if (QDButton* button = getTabButton(mCurrentTabIdx))
            {
                button->setFocus(true);
            }
        }
        gFocusMgr.setMouseCapture(nullptr);
    }
    if (handled)
    {
        recordPath(getPathname());
    }
    return handled;
}

bool QDTabContainer::handleToolTip(std::int32_t x, std::int32_t y, MASK mask)
{
    if (QDPanel::handleToolTip(x, y, mask))
    {
        return true;
    }
    if (mTabList.empty() || mHideTabs)
    {
        return false;
    }
    // Tabs scrolled beneath the arrows are outside the strip and must not answer there.
    // arrowsActive() would give the same result, since hidden tabs have already been ruled out.
    if (!onTabRow(x, y, !mHideScrollArrows && mMaxScrollPos > 0))
    {
        return false;
    }
    for (const QDTabTuple& tuple : mTabList)
    {
        QDButton* button = tuple.mButton;
        if (button && button->getVisible() &&
            button->handleToolTip(x - button->getRect().mLeft, y - button->getRect().mBottom, mask))
        {
            return true;
        }
    }
    return false;
}

// Opens tabs under a dragged item after a pause. The first event starts the timer, events within
// half a second do nothing, and the next one after that opens the tab and stops the timer, so
// another tab needs a fresh wait. The event goes on to the base class in every case, so the page
// can accept the drop.
bool QDTabContainer::handleDragAndDrop(std::int32_t x, std::int32_t y, MASK mask, bool drop, std::int32_t cargo_type,
                                       void* cargo_data, std::int32_t* accept, std::string& tooltip_msg)
{
    if (mOpenTabsOnDragAndDrop && !mHideTabs)
    {
        if (!mDragAndDropDelayTimer.getStarted())
        {
            mDragAndDropDelayTimer.start();
        }
        else if (mDragAndDropDelayTimer.getElapsedTimeF32() > OPEN_TAB_DELAY)
        {
            if (!mHideScrollArrows && mMaxScrollPos > 0)
            {
                for (QDButton* arrow : {mJumpPrevArrowBtn, mJumpNextArrowBtn})
                {
                    if (containsPoint(arrow, x, y))
                    {
                        arrow->handleHover(x - arrow->getRect().mLeft, y - arrow->getRect().mBottom, mask);
                    }
                }
                for (QDButton* arrow : {mPrevArrowBtn, mNextArrowBtn})
                {
                    if (containsPoint(arrow, x, y))
                    {
                        arrow->handleHover(x - arrow->getRect().mLeft, y - arrow->getRect().mBottom, mask);
                        break;
                    }
                }
            }
            for (const QDTabTuple& tuple : mTabList)
            {
                if (tuple.mButton)
                {
                    tuple.mButton->setVisible(true);
                }
            }
            commitTabsUnder(x, y);
            mDragAndDropDelayTimer.stop();
        }
    }
    return QDView::handleDragAndDrop(x, y, mask, drop, cargo_type, cargo_data, accept, tooltip_msg);
}

// Looks at the tab panels themselves before searching inside them, so a tab's name wins over a
// view of the same name deep in an earlier tab. Buttons and other children are left to the base
// class at the end.
QDView* QDTabContainer::findChildView(const std::string& name, bool recurse) const
{
    for (const QDTabTuple& tuple : mTabList)
    {
        if (tuple.mTabPanel->getName() == name)
        {
            return tuple.mTabPanel;
        }
    }
    if (recurse)
    {
        for (const QDTabTuple& tuple : mTabList)
        {
            if (QDView* found = tuple.mTabPanel->findChildView(name, recurse))
            {
                return found;
            }
        }
    }
    return QDPanel::findChildView(name, recurse);
}

// Alt with left or right switches tabs wherever the focus is. Plain arrow keys act on the tabs
// only while the focus is outside the current page, and are then reported as handled even if they
// do nothing in this layout.
bool QDTabContainer::handleKeyHere(KEY key, MASK mask)
{
    bool handled = false;
    if (mask == MASK_ALT && (key == KEY_LEFT || key == KEY_RIGHT))
    {
        if (key == KEY_LEFT)
        {
            selectPrevTab();
        }
        else
        {
            selectNextTab();
        }
        handled = true;
        if (QDPanel* current = getCurrentPanel())
        {
            current->setFocus(true);
        }
    }
    // Fetched again since the Alt keys may have changed the tab. Once the new page holds the
    // focus, the tests below return, which keeps the same key press from moving the selection a
    // second time.
    QDPanel* current = getCurrentPanel();
    if (current && gFocusMgr.childHasKeyboardFocus(current))
    {
        return handled;
    }
    if (current && gFocusMgr.getKeyboardFocus() == current)
    {
        return handled;
    }
    auto focusPanel = [current]() {
        if (current)
        {
            current->setFocus(true);
        }
    };
    // Keys along the row step through the tabs, and the key pointing from the tabs to the page
    // moves the focus into it: down for top tabs, up for bottom ones and right for tabs on the
    // left.
    switch (key)
    {
    case KEY_LEFT:
        if (!mIsVertical)
        {
            selectPrevTab();
        }
        return true;
    case KEY_RIGHT:
        if (mIsVertical)
        {
            focusPanel();
        }
        else
        {
            selectNextTab();
        }
        return true;
    case KEY_UP:
        if (mIsVertical)
        {
            selectPrevTab();
        }
        else if (mTabPosition == BOTTOM)
        {
            focusPanel();
        }
        return true;
    case KEY_DOWN:
        if (mIsVertical)
        {
            selectNextTab();
        }
        else if (mTabPosition == TOP)
        {
            focusPanel();
        }
        return true;
    default:
        return handled;
    }
}
