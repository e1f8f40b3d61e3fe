#ifndef QD_QDSCROLLCONTAINER_H
#define QD_QDSCROLLCONTAINER_H

#include <cstdint>
#include <optional>
#include <string>

#include "qdscrollbar.h"
#include "qduicolor.h"
#include "qduictrl.h"
#include "qduictrlfactory.h"

class QDViewBorder;

// The children a "scroll_container" element may hold.
class QDScrollContainerRegistry : public QDChildRegistry<QDScrollContainerRegistry>
{
};

// Shows one larger child view, the content, through a window and scrolls it
// with a vertical and a horizontal bar that appear only when the content
// overflows. It also scrolls by itself while something is dragged near its
// edges and can bring a given rectangle of the content into view.
class QDScrollContainer : public QDUICtrl
{
public:
    using child_registry_t = QDScrollContainerRegistry;

    struct Params : public QDInitParam::Block<Params, QDUICtrl::Params>
    {
        Optional<bool> is_opaque{"opaque", false};
        Optional<bool> reserve_scroll_corner{"reserve_scroll_corner", false};
        Optional<bool> border_visible{"border_visible", false};
        Optional<bool> hide_scrollbar{"hide_scrollbar", false};
        Optional<float> min_auto_scroll_rate{"min_auto_scroll_rate", 100.f};
        Optional<float> max_auto_scroll_rate{"max_auto_scroll_rate", 1000.f};
        Optional<std::uint32_t> max_auto_scroll_zone{"max_auto_scroll_zone", 16};
        Optional<QDUIColor> bg_color{"color", QDUIColor(QDColor4(0.f, 0.f, 0.f, 1.f))};
        Optional<QDScrollbar::callback_t> scroll_callback{""};
        Optional<std::int32_t> size{"size", -1};
        Params();
    };

    explicit QDScrollContainer(const Params& p);
    ~QDScrollContainer() override;

    bool addChild(QDView* view, std::int32_t tab_group = 0) override;
    void removeChild(QDView* view) override;
    void reshape(std::int32_t width, std::int32_t height, bool called_from_parent = true) override;
    bool handleScrollWheel(std::int32_t x, std::int32_t y, std::int32_t clicks) override;
    bool handleScrollHWheel(std::int32_t x, std::int32_t y, std::int32_t clicks) override;
    bool handleDragAndDrop(std::int32_t x, std::int32_t y, MASK mask, bool drop, std::int32_t cargo_type,
                           void* cargo_data, std::int32_t* accept, std::string& tooltip_msg) override;
    void draw() override;
    bool handleKeyHere(KEY key, MASK mask) override;
    bool handleUnicodeCharHere(std::uint32_t uni_char) override;
    // An array [left, top, right, bottom] that becomes the inner rectangle.
    void setValue(const QDSD& value) override;

    virtual QDRectBase<int> getScrolledViewRect() const;
    virtual void scrollHorizontal(std::int32_t pos);
    virtual void scrollVertical(std::int32_t pos);

    void calcVisibleSize(std::int32_t* visible_width, std::int32_t* visible_height, bool* show_h_scrollbar,
                         bool* show_v_scrollbar) const;
    void updateScroll();
    // Gives a wheel turn to the bar of one orientation: nothing when that bar
    // is missing, hidden or disabled, otherwise whether it scrolled.
    std::optional<bool> wheelOnBar(std::int32_t orientation, std::int32_t x, std::int32_t y, std::int32_t clicks,
                                   bool sideways);
    std::int32_t getBorderWidth() const;
    QDRectBase<int> getContentWindowRect();
    QDRectBase<int> getVisibleContentRect();
    // rect is in the content's coordinates, constraint in the window's.
    void scrollToShowRect(const QDRectBase<int>& rect, const QDRectBase<int>& constraint);
    void pageUp(std::int32_t overlap = 0);
    void pageDown(std::int32_t overlap = 0);
    void goToTop();
    void goToBottom();
    void setSize(std::int32_t size);
    bool autoScroll(std::int32_t x, std::int32_t y);
    bool canAutoScroll(std::int32_t x, std::int32_t y);

    QDView* getScrolledView() const { return mScrolledView; }
    QDScrollbar* getVerticalScrollbar() const { return mScrollbar[VERTICAL]; }
    QDScrollbar* getHorizontalScrollbar() const { return mScrollbar[HORIZONTAL]; }
    const QDRectBase<int>& getInnerRect() const { return mInnerRect; }
    float getAutoScrollRate() const { return mAutoScrollRate; }

private:
    std::int32_t scrollbarSize() const;
    void updateInnerRect();
    bool autoScrollStep(std::int32_t x, std::int32_t y, bool do_scroll);

    QDView* mScrolledView = nullptr;
    QDScrollbar* mScrollbar[2] = {nullptr, nullptr};
    std::int32_t mSize;
    bool mIsOpaque;
    QDUIColor mBackgroundColor;
    QDRectBase<int> mInnerRect;
    QDViewBorder* mBorder = nullptr;
    bool mReserveScrollCorner;
    bool mAutoScrolling = false;
    float mAutoScrollRate = 0.f;
    float mMinAutoScrollRate;
    float mMaxAutoScrollRate;
    std::uint32_t mMaxAutoScrollZone;
    bool mHideScrollbar;
};

#endif
