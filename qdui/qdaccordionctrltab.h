#ifndef QD_QDACCORDIONCTRLTAB_H
#define QD_QDACCORDIONCTRLTAB_H

#include <cstdint>
#include <string>

#include "qdframetimer.h"
#include "qdpointer.h"
#include "qdstyle.h"
#include "qduicolor.h"
#include "qduictrl.h"
#include "qduiimage.h"

class QDScrollbar;
class QDTextBox;

// The width of the scroll bars of accordions and their tabs: the
// "UIScrollbarSize" setting, 0 without a UI.
std::int32_t qdAccordionScrollbarSize();

// One collapsible section of an accordion: a header strip with an open/close
// icon and a title, and below it one content view shown only while the tab
// is expanded. Content taller than the room it has scrolls with a bar of the
// tab's own unless the tab fits the content to itself.
class QDAccordionCtrlTab : public QDUICtrl
{
public:
    // Height of the header strip, and of every collapsed tab.
    static constexpr std::int32_t HEADER_HEIGHT = 23;
    // Top strip of the tab that answers tool-tip requests for the header.
    static constexpr std::int32_t TOOLTIP_STRIP = 34;

    class QDAccordionCtrlTabHeader;

    struct Params : public QDInitParam::Block<Params, QDUICtrl::Params>
    {
        Optional<bool> display_children{"expanded", true};
        Optional<bool> collapsible{"collapsible", true};
        Optional<std::string> title{"title"};
        // Accepted for older files; the header is always HEADER_HEIGHT high.
        Optional<std::int32_t> header_height{"header_height", HEADER_HEIGHT};
        Optional<std::int32_t> min_width{"min_width", 0};
        Optional<std::int32_t> min_height{"min_height", 0};
        Mandatory<QDUIImage*> header_expand_img{"header_expand_img"};
        Mandatory<QDUIImage*> header_expand_img_pressed{"header_expand_img_pressed"};
        Mandatory<QDUIImage*> header_collapse_img{"header_collapse_img"};
        Mandatory<QDUIImage*> header_collapse_img_pressed{"header_collapse_img_pressed"};
        Mandatory<QDUIImage*> header_image{"header_image"};
        Mandatory<QDUIImage*> header_image_over{"header_image_over"};
        Mandatory<QDUIImage*> header_image_pressed{"header_image_pressed"};
        Mandatory<QDUIImage*> header_image_focused{"header_image_focused"};
        Optional<QDUIColor> header_bg_color{"header_bg_color"};
        Optional<QDUIColor> header_text_color{"header_text_color"};
        Optional<QDUIColor> dropdown_bg_color{"dropdown_bg_color"};
        Optional<bool> header_visible{"header_visible", true};
        Optional<bool> fit_panel{"fit_panel", true};
        Optional<bool> selection_enabled{"selection_enabled", false};
        Optional<std::int32_t> padding_left{"padding_left", 2};
        Optional<std::int32_t> padding_right{"padding_right", 2};
        Optional<std::int32_t> padding_top{"padding_top", 2};
        Optional<std::int32_t> padding_bottom{"padding_bottom", 2};

        Params();
    };

    explicit QDAccordionCtrlTab(const Params& p);
    ~QDAccordionCtrlTab() override;

    bool handleMouseDown(std::int32_t x, std::int32_t y, MASK mask) override;
    bool handleMouseUp(std::int32_t x, std::int32_t y, MASK mask) override;
    bool handleScrollWheel(std::int32_t x, std::int32_t y, std::int32_t clicks) override;
    bool handleToolTip(std::int32_t x, std::int32_t y, MASK mask) override;
    bool addChild(QDView* view, std::int32_t tab_group = 0) override;
    void removeChild(QDView* view) override;
    bool postBuild() override;
    void onVisibilityChange(bool new_visibility) override;
    void onUpdateScrollToChild(const QDView* child) override;
    void reshape(std::int32_t width, std::int32_t height, bool called_from_parent = true) override;
    bool handleKey(KEY key, MASK mask, bool called_from_parent) override;
    void draw() override;
    std::int32_t notifyParent(const QDSD& info) override;
    std::int32_t notifyChildren(const QDSD& info) override;
    std::int32_t notify(const QDSD& info) override;

    virtual void setDisplayChildren(bool display);
    virtual bool getDisplayChildren() const { return mDisplayChildren; }

    // Closes the tab when is_open is true and opens it otherwise, then tells
    // the drop-down callback; callers pass the current state to toggle.
    void changeOpenClose(bool is_open);
    // Called with the tab and the new expanded state after every open or close.
    boost::signals2::connection setDropDownStateChangedCallback(const commit_callback_t& cb);
    boost::signals2::connection setFocusReceivedCallback(const focus_slot_t& cb);

    std::int32_t getHeaderHeight() const;
    std::string getTitle() const;
    void setTitle(const std::string& title, const std::string& highlight = std::string());
    void setTitleFontStyle(const std::string& style);
    void setTitleColor(const QDUIColor& color);
    void setSelected(bool selected);
    void setIgnoreSizeChanges(bool ignore) { mIgnoreSizeChanges = ignore; }
    void showAndFocusHeader();

    bool getCollapsible() const { return mCollapsible; }
    bool getFitPanel() const { return mFitPanel; }
    std::int32_t getExpandedHeight() const { return mExpandedHeight; }
    QDView* getContentPanel() const { return mContainerPanel; }
    QDAccordionCtrlTabHeader* getHeader() const { return mHeader; }
    QDScrollbar* getScrollbar() const { return mScrollbar; }
    // The rectangle the content is laid out in, for a tab of that size.
    QDRectBase<int> getContentRect(std::int32_t width, std::int32_t height) const;

    using QDUICtrl::drawChild;

private:
    void pickContentPanel();
    void adjustContainerPanel(const QDRectBase<int>& rect);
    void updateLayout(const QDRectBase<int>& rect);
    void showScrollbar(const QDRectBase<int>& rect);
    void drawChild(const QDRectBase<int>& bounds, QDView* child);
    void onScrollPosChangeCallback(std::int32_t pos, QDScrollbar* bar);
    void selectOnFocusReceived();
    void deselectOnFocusLost();
    bool headerHasFocus() const;

    std::int32_t mExpandedHeight = 0;
    QDAccordionCtrlTabHeader* mHeader = nullptr;
    bool mDisplayChildren;
    bool mCollapsible;
    bool mHeaderVisible;
    bool mFitPanel;
    std::int32_t mPaddingLeft;
    std::int32_t mPaddingRight;
    std::int32_t mPaddingTop;
    std::int32_t mPaddingBottom;
    bool mStoredOpenCloseState = false;
    bool mWasStateStored = false;
    bool mIgnoreSizeChanges = false;
    bool mSelectionEnabled;
    QDScrollbar* mScrollbar = nullptr;
    QDView* mContainerPanel = nullptr;
    boost::signals2::scoped_connection mFocusReceivedConnection;
    boost::signals2::scoped_connection mFocusLostConnection;
};

// The header strip of a tab, built from the tab template's defaults.
class QDAccordionCtrlTab::QDAccordionCtrlTabHeader : public QDUICtrl
{
public:
    struct Params : public QDInitParam::Block<Params, QDAccordionCtrlTab::Params>
    {
    };

    explicit QDAccordionCtrlTabHeader(const Params& p);
    ~QDAccordionCtrlTabHeader() override;

    bool postBuild() override;
    void reshape(std::int32_t width, std::int32_t height, bool called_from_parent = true) override;
    bool handleKey(KEY key, MASK mask, bool called_from_parent) override;
    bool handleDragAndDrop(std::int32_t x, std::int32_t y, MASK mask, bool drop, std::int32_t cargo_type,
                           void* cargo_data, std::int32_t* accept, std::string& tooltip_msg) override;
    void draw() override;
    void onMouseEnter(std::int32_t x, std::int32_t y, MASK mask) override;
    void onMouseLeave(std::int32_t x, std::int32_t y, MASK mask) override;

    std::string getTitle() const;
    void setTitle(const std::string& title, const std::string& highlight);
    void setTitleFontStyle(const std::string& style);
    void setTitleColor(const QDUIColor& color);
    void setSelected(bool selected) { mSelected = selected; }
    bool getSelected() const { return mSelected; }
    bool getHover() const { return mHover; }
    QDTextBox* getTitleBox() const { return mHeaderTextbox; }
    void removeChild(QDView* view) override;

private:
    QDAccordionCtrlTab* getTab() const;

    QDTextBox* mHeaderTextbox = nullptr;
    QDPointer<QDUIImage> mImageCollapsed;
    QDPointer<QDUIImage> mImageExpanded;
    QDPointer<QDUIImage> mImageCollapsedPressed;
    QDPointer<QDUIImage> mImageExpandedPressed;
    QDPointer<QDUIImage> mImageHeader;
    QDPointer<QDUIImage> mImageHeaderOver;
    QDPointer<QDUIImage> mImageHeaderPressed;
    QDPointer<QDUIImage> mImageHeaderFocused;
    QDStyle::Params mStyleParams;
    QDUIColor mHeaderBGColor;
    bool mHover = false;
    bool mSelected = false;
    QDFrameTimer mAutoOpenTimer;
};

#endif
