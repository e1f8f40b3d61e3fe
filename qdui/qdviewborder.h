/*
 * Describes a border whose bevel, style, thickness and colours are set once from Params, with
 * getters but no setters for the first three. What can change later is the rectangle, through
 * setValue, and the focus flag, which the next draw() picks up. BevelValues and StyleValues supply
 * the names by which Params accepts the two enums.
 */
#ifndef QD_QDVIEWBORDER_H
#define QD_QDVIEWBORDER_H

#include "qduicolor.h"
#include "qdview.h"

// A one- or two-pixel frame drawn around the view's own rectangle, sunken,
// raised, bright or dark.
class QDViewBorder : public QDView
{
public:
    enum e_bevel
    {
        BEVEL_IN = 0,
        BEVEL_OUT = 1,
        BEVEL_BRIGHT = 2,
        BEVEL_NONE = 3
    };

    enum e_style
    {
        STYLE_LINE = 0,
        // Accepted as a style, but draw() adds no lines for it.
        STYLE_TEXTURE = 1
    };

    struct BevelValues : public QDInitParam::TypeValuesHelper<e_bevel, BevelValues>
    {
        static void declareValues();
    };

    struct StyleValues : public QDInitParam::TypeValuesHelper<e_style, StyleValues>
    {
        static void declareValues();
    };

    struct Params : public QDInitParam::Block<Params, QDView::Params>
    {
        Optional<e_bevel, BevelValues> bevel_style{"bevel_style", BEVEL_OUT};
        Optional<e_style, StyleValues> render_style{"border_style", STYLE_LINE};
        // The default of 0 draws no lines, so a visible frame needs 1 or 2 here.
        Optional<std::int32_t> border_thickness{"border_thickness", 0};
        Optional<QDUIColor> highlight_light_color{"highlight_light_color"};
        Optional<QDUIColor> highlight_dark_color{"highlight_dark_color"};
        Optional<QDUIColor> shadow_light_color{"shadow_light_color"};
        Optional<QDUIColor> shadow_dark_color{"shadow_dark_color"};

        Params();
    };

    explicit QDViewBorder(const Params& p);

    void draw() override;
    virtual void setValue(const QDSD& value);

    // Stores the flag and nothing more; the colours are chosen at draw time.
    void setKeyboardFocusHighlight(bool highlight) { mHasKeyboardFocus = highlight; }
    e_bevel getBevel() const { return mBevel; }
    e_style getStyle() const { return mStyle; }
    std::int32_t getBorderWidth() const { return mBorderWidth; }

private:
    void drawOnePixelLines();
    void drawTwoPixelLines();

    e_bevel mBevel;
    e_style mStyle;
    QDUIColor mHighlightLight;
    QDUIColor mHighlightDark;
    QDUIColor mShadowLight;
    QDUIColor mShadowDark;
    std::int32_t mBorderWidth;
    bool mHasKeyboardFocus = false;
};

#endif
