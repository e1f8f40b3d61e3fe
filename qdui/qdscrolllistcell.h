#ifndef QD_QDSCROLLLISTCELL_H
#define QD_QDSCROLLLISTCELL_H

#include <algorithm>
#include <cstdint>
#include <string>

#include "qddate.h"
#include "qdfontgl.h"
#include "qdpointer.h"

class QDCheckBoxCtrl;
#include "qdinitparam.h"
#include "qdsd.h"
#include "qduicolor.h"
#include "qduiimage.h"
#include "qduiparamvalues.h"
#include "qduistring.h"

// One cell of a scroll list row: draws its content inside its column and
// stands for a value.
class QDScrollListCell
{
public:
    struct Params : public QDInitParam::Block<Params>
    {
        Optional<std::string> type{"type", "text"};
        Optional<std::string> column{"column"};
        Optional<std::int32_t> width{"width", 0};
        Optional<bool> enabled{"enabled", true};
        Optional<bool> visible{"visible", true};
        Optional<QDSD> value{"value"};
        Optional<QDSD> alt_value{"alt_value", QDSD("")};
        Optional<std::string> label{"label"};
        Optional<std::string> tool_tip{"tool_tip"};
        Optional<const QDFontGL*> font{"font", QDFontGL::getFontSansSerifSmall()};
        Optional<QDUIColor> font_color{"font_color", QDColor4::black};
        Optional<QDFontGL::HAlign> font_halign{"halign", QDFontGL::LEFT};
        Optional<QDUIColor> color{"color", QDColor4::white};

        Params();
    };

    explicit QDScrollListCell(const Params& p);
    virtual ~QDScrollListCell() = default;

    // The kind named by the block's "type" (unknown names give text), with
    // the block's "value" applied through the kind's own setValue.
    static QDScrollListCell* create(const Params& p);

    virtual void draw(const QDColor4& color, const QDColor4& highlight_color) const = 0;
    virtual std::int32_t getWidth() const { return mWidth; }
    virtual std::int32_t getContentWidth() const { return 0; }
    virtual std::int32_t getHeight() const { return 0; }
    virtual QDSD getValue() const;
    virtual QDSD getAltValue() const;
    virtual void setValue(const QDSD&) {}
    virtual void setAltValue(const QDSD&) {}
    virtual std::string getToolTip() const { return mToolTip; }
    virtual void setToolTip(const std::string& tool_tip) { mToolTip = tool_tip; }
    virtual bool getVisible() const { return true; }
    virtual void setWidth(std::int32_t width) { mWidth = width; }
    virtual void highlightText(std::int32_t, std::int32_t) {}
    virtual bool isText() const { return false; }
    virtual bool needsToolTip() const { return !mToolTip.empty(); }
    virtual void setColor(const QDColor4&) {}
    virtual void onCommit() {}
    // Cells that take clicks (check boxes) answer true.
    virtual bool handleClick() { return false; }
    virtual void setEnabled(bool) {}

private:
    std::int32_t mWidth;
    std::string mToolTip;
};

// One UI image at its own size, placed by the cell's alignment and tinted
// with the cell's colour; its value is the image's name.
class QDScrollListIcon : public QDScrollListCell
{
public:
    explicit QDScrollListIcon(const Params& p);
    void draw(const QDColor4& color, const QDColor4& highlight_color) const override;
    std::int32_t getWidth() const override;
    std::int32_t getHeight() const override;
    QDSD getValue() const override;
    void setValue(const QDSD& value) override;
    void setColor(const QDColor4& color) override { mColor = color; }

private:
    QDPointer<QDUIImage> mIcon;
    QDUIColor mColor;
    QDFontGL::HAlign mAlignment;
};

// A thin horizontal bar whose filled part grows from the right with a ratio.
// Its value is a map of "ratio", "bottom", "left_pad" and "right_pad".
class QDScrollListBar : public QDScrollListCell
{
public:
    explicit QDScrollListBar(const Params& p) : QDScrollListCell(p), mColor(p.color().get()) {}
    void draw(const QDColor4& color, const QDColor4& highlight_color) const override;
    QDSD getValue() const override { return QDSD(std::string()); }
    void setValue(const QDSD& value) override;
    void setColor(const QDColor4& color) override { mColor = color; }
    // The filled span [left, right) at rows [bottom - 1, bottom).
    void getFillSpan(std::int32_t* left, std::int32_t* right) const;

private:
    QDColor4 mColor;
    float mRatio = 0.f;
    std::int32_t mBottom = 1;
    std::int32_t mRightPad = 1;
    std::int32_t mLeftPad = 1;
};

// A check box the user toggles in place; its value is the box's state.
class QDScrollListCheck : public QDScrollListCell
{
public:
    explicit QDScrollListCheck(const Params& p);
    ~QDScrollListCheck() override;
    void draw(const QDColor4& color, const QDColor4& highlight_color) const override;
    QDSD getValue() const override;
    void setValue(const QDSD& value) override;
    bool handleClick() override;
    void onCommit() override;
    void setEnabled(bool enabled) override;
    QDCheckBoxCtrl* getCheckBox() const { return mCheckBox; }

private:
    QDCheckBoxCtrl* mCheckBox = nullptr;
};

// Fills a column that a row left empty.
class QDScrollListSpacer : public QDScrollListCell
{
public:
    explicit QDScrollListSpacer(const Params& p) : QDScrollListCell(p) {}
    void draw(const QDColor4&, const QDColor4&) const override {}
};

// One line of text in a font and colour, with an optional highlighted range
// (the characters a type-ahead matched).
class QDScrollListText : public QDScrollListCell
{
public:
    explicit QDScrollListText(const Params& p);

    void draw(const QDColor4& color, const QDColor4& highlight_color) const override;
    std::int32_t getContentWidth() const override;
    std::int32_t getHeight() const override;
    QDSD getValue() const override { return QDSD(mText.getString()); }
    QDSD getAltValue() const override { return QDSD(mAltText.getString()); }
    void setValue(const QDSD& value) override { mText = value.asString(); }
    void setAltValue(const QDSD& value) override { mAltText = value.asString(); }
    // The cell's own tool tip, else its text.
    std::string getToolTip() const override;
    // A tool tip is needed when one is set or the text does not fit.
    bool needsToolTip() const override;
    bool isText() const override { return true; }
    bool getVisible() const override { return mVisible; }
    void setWidth(std::int32_t width) override;
    void setColor(const QDColor4& color) override;
    void highlightText(std::int32_t offset, std::int32_t length) override
    {
        mHighlightOffset = offset;
        mHighlightCount = std::max(length, 0);
    }

    void setText(const std::string& text) { mText = text; }
    // The same family and size in other style bits.
    void setFontStyle(std::uint8_t style);
    std::int32_t getHighlightOffset() const { return mHighlightOffset; }
    std::int32_t getHighlightCount() const { return mHighlightCount; }
    const QDFontGL* getFont() const { return mFont; }
    std::int32_t getTextWidth() const { return mTextWidth; }

protected:
    QDColor4 textColor(const QDColor4& color) const { return mUseColor ? mColor.get() : color; }
    // The highlight box round the highlighted characters of text drawn from x.
    void drawHighlight(float text_left, const QDColor4& highlight_color) const;
    void renderText(float x, const QDColor4& color) const;

    QDUIString mText;
    QDUIString mAltText;
    std::int32_t mTextWidth = 0;
    const QDFontGL* mFont;
    QDUIColor mColor;
    bool mUseColor;
    QDFontGL::HAlign mFontAlignment;
    bool mVisible;
    std::int32_t mHighlightOffset = 0;
    std::int32_t mHighlightCount = 0;
    QDPointer<QDUIImage> mRoundedRectImage;
};

// A small square icon beside a line of text; the value names the icon (an
// image name or id), the text comes from the label.
class QDScrollListIconText : public QDScrollListText
{
public:
    explicit QDScrollListIconText(const Params& p);

    void draw(const QDColor4& color, const QDColor4& highlight_color) const override;
    QDSD getValue() const override;
    void setValue(const QDSD& value) override;
    void setWidth(std::int32_t width) override;
    const QDPointer<QDUIImage>& getIcon() const { return mIcon; }
    // Where the text and the icon start for the cell's alignment.
    void getPlacement(std::int32_t* text_left, std::int32_t* icon_left) const;

private:
    QDPointer<QDUIImage> mIcon;
    std::int32_t mPad = 4;
};

// A text cell holding a date, shown in RFC 1123 form in UTC; sorting sees
// the date's ISO 8601 text, so a date column sorts by time.
class QDScrollListDate : public QDScrollListText
{
public:
    explicit QDScrollListDate(const Params& p) : QDScrollListText(p), mDate(p.value().asDate()) {}
    QDSD getValue() const override { return QDSD(mDate); }
    void setValue(const QDSD& value) override;

private:
    QDDate mDate;
};

#endif
