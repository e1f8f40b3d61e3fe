#ifndef QD_QDDRAGHANDLE_H
#define QD_QDDRAGHANDLE_H

#include <cstdint>
#include <string>

#include "qdcoord.h"
#include "qduicolor.h"
#include "qdview.h"

// The invisible strip of a floater by which the user moves it: it takes the
// mouse capture on a press and moves its parent with the mouse.
class QDDragHandle : public QDView
{
public:
    struct Params : public QDInitParam::Block<Params, QDView::Params>
    {
        Optional<std::string> label{"label"};
        Optional<QDUIColor> drag_highlight_color{"drag_highlight_color"};
        Optional<QDUIColor> drag_shadow_color{"drag_shadow_color"};
        Params();
    };

    explicit QDDragHandle(const Params& p);

    virtual void initFromParams(const Params& p);

    bool handleMouseDown(std::int32_t x, std::int32_t y, MASK mask) override;
    bool handleMouseUp(std::int32_t x, std::int32_t y, MASK mask) override;
    bool handleHover(std::int32_t x, std::int32_t y, MASK mask) override;

    virtual void setValue(const QDSD& value);
    virtual void setTitle(const std::string& title) = 0;
    virtual std::string getTitle() const = 0;
    // Shows or hides the title; a handle without a title ignores it.
    virtual void setTitleVisible(bool) {}

    void setButtonsRect(const QDRectBase<int>& rect) { mButtonsRect = rect; }
    const QDRectBase<int>& getButtonsRect() const { return mButtonsRect; }
    void setForeground(bool foreground) { mForeground = foreground; }
    bool getForeground() const { return mForeground; }
    const QDCoordGL& getLastMouseDir() const { return mLastMouseDir; }
    const QDUIColor& getDragHighlightColor() const { return mDragHighlightColor; }
    const QDUIColor& getDragShadowColor() const { return mDragShadowColor; }

    // The snap distance of every handle, refreshed when a handle is made.
    static std::int32_t sSnapMargin;

private:
    std::int32_t mDragLastScreenX = 0;
    std::int32_t mDragLastScreenY = 0;
    std::int32_t mLastMouseScreenX = 0;
    std::int32_t mLastMouseScreenY = 0;
    QDCoordGL mLastMouseDir;
    QDRectBase<int> mButtonsRect;
    QDUIColor mDragHighlightColor;
    QDUIColor mDragShadowColor;
    bool mForeground = true;
};

#endif
