/*
 * Builds the cells of a list row from parameter blocks and draws them. Positions are counted from
 * the cell's own left edge, so the origin has to be there before draw is called. Text cells take
 * the row's colour unless they have one of their own, while icon, bar and check box cells ignore
 * the colours passed in. Text is drawn in two steps, drawHighlight and then renderText, which the
 * cell with icon and text reuses with its positions shifted by the icon. In text cells mTextWidth,
 * the limit handed to the font, must follow the cell's width.
 */
#include "qdscrolllistcell.h"

#include <algorithm>

#include "qdcheckboxctrl.h"
#include "qdrender2dutils.h"
#include "qduictrlfactory.h"

QDScrollListCell::Params::Params()
{
    addSynonym(column, "name");
    addSynonym(font_color, "font-color");
}

QDScrollListCell::QDScrollListCell(const Params& p) : mWidth(p.width()), mToolTip(p.tool_tip())
{
}

QDSD QDScrollListCell::getValue() const
{
    return QDSD(std::string());
}

QDSD QDScrollListCell::getAltValue() const
{
    return QDSD(std::string());
}

// The caller owns the returned cell.
QDScrollListCell* QDScrollListCell::create(const Params& p)
{
    QDScrollListCell* cell = nullptr;
    const std::string& type = p.type();
    if (type == "icon")
    {
        cell = new QDScrollListIcon(p);
    }
    else if (type == "checkbox")
    {
        cell = new QDScrollListCheck(p);
    }
    else if (type == "date")
    {
        cell = new QDScrollListDate(p);
    }
    else if (type == "icontext")
    {
        cell = new QDScrollListIconText(p);
    }
    else if (type == "bar")
    {
        cell = new QDScrollListBar(p);
    }
    else
    {
        cell = new QDScrollListText(p);
    }
    // Going through the virtual setValue matters because the constructors don't finish the job:
    // the bar's ignores the value, and the date's leaves the text unformatted. For a cell with
    // icon and text this sets the icon again and leaves the label alone.
    if (p.value.isProvided() && !p.value().isUndefined())
    {
        cell->setValue(p.value());
    }
    return cell;
}

namespace
{
// An icon named by a value: an id (or the text of one) looks the image up by
// id, other text by name; the null id and empty text give no icon.
QDPointer<QDUIImage> iconForValue(const QDSD& value)
{
    QDUUID id;
    bool by_id = value.isUUID();
    if (by_id)
    {
        id = value.asUUID();
    }
    else if (QDUUID::validate(value.asString()))
    {
        id = QDUUID(value.asString());
        by_id = true;
    }
    if (by_id)
    {
        // A null id ends the search here instead of being tried as an image name.
        return id.notNull() ? QDRender2D::getUIImageByID(id) : QDPointer<QDUIImage>();
    }
    const std::string name = value.asString();
    return name.empty() ? QDPointer<QDUIImage>() : QDRender2D::getUIImage(name);
}
} // namespace

QDScrollListIcon::QDScrollListIcon(const Params& p)
    : QDScrollListCell(p), mColor(p.color()), mAlignment(p.font_halign())
{
    const std::string name = p.value().asString();
    if (!name.empty())
    {
        mIcon = QDRender2D::getUIImage(name);
    }
}

void QDScrollListIcon::setValue(const QDSD& value)
{
    QDPointer<QDUIImage> icon = iconForValue(value);
    if (icon != mIcon)
    {
        mIcon = icon;
    }
}

QDSD QDScrollListIcon::getValue() const
{
    return QDSD(mIcon.notNull() ? mIcon->getName() : std::string());
}

// A width of 0 means unset, and the image's own width stands in for it.
std::int32_t QDScrollListIcon::getWidth() const
{
    if (QDScrollListCell::getWidth() != 0)
    {
        return QDScrollListCell::getWidth();
    }
    return mIcon.notNull() ? mIcon->getWidth() : 0;
}

std::int32_t QDScrollListIcon::getHeight() const
{
    return mIcon.notNull() ? mIcon->getHeight() : 0;
}

void QDScrollListIcon::draw(const QDColor4&, const QDColor4&) const
{
    if (mIcon.isNull())
    {
        return;
    }
    // A 16 pixel icon in a 40 pixel cell starts at 24 when right aligned and at 12 when centred.
    // With no width set, getWidth answers the image's width and both come to 0.
    std::int32_t x = 0;
    if (mAlignment == QDFontGL::RIGHT)
    {
        x = getWidth() - mIcon->getWidth();
    }
    else if (mAlignment == QDFontGL::HCENTER)
    {
        x = (getWidth() - mIcon->getWidth()) / 2;
    }
    mIcon->draw(x, 0, mColor.get());
}

QDScrollListText::QDScrollListText(const Params& p)
    : QDScrollListCell(p), mText(p.label.isProvided() ? p.label() : p.value().asString()),
      mAltText(p.alt_value().asString()), mFont(p.font() ? p.font() : QDFontGL::getFontSansSerifSmall()),
      mColor(p.color()), mUseColor(p.color.isProvided()), mFontAlignment(p.font_halign()),
      mVisible(p.visible())
{
    // For a cell without a width, the text is measured once and that becomes its width; a later
    // setValue does not measure again.
    mTextWidth = getWidth();
    if (getWidth() == 0)
    {
        setWidth(getContentWidth());
    }
    mRoundedRectImage = QDRender2D::getUIImage("Rounded_Square");
}

std::int32_t QDScrollListText::getContentWidth() const
{
    return mFont ? mFont->getWidth(mText.getString()) : 0;
}

std::int32_t QDScrollListText::getHeight() const
{
    return mFont ? mFont->getLineHeight() : 0;
}

std::string QDScrollListText::getToolTip() const
{
    const std::string tool_tip = QDScrollListCell::getToolTip();
    return tool_tip.empty() ? mText.getString() : tool_tip;
}

bool QDScrollListText::needsToolTip() const
{
    if (!QDScrollListCell::getToolTip().empty())
    {
        return true;
    }
    return getContentWidth() > getWidth();
}

void QDScrollListText::setWidth(std::int32_t width)
{
    QDScrollListCell::setWidth(width);
    // renderText passes this to the font as the widest the text may be, so it has to change with
    // the cell.
    mTextWidth = width;
}

void QDScrollListText::setColor(const QDColor4& color)
{
    mColor = color;
    // From here on textColor answers this colour in place of the row's.
    mUseColor = true;
}

void QDScrollListText::setFontStyle(std::uint8_t style)
{
    if (!mFont)
    {
        return;
    }
    QDFontDescriptor desc(mFont->getFontDesc());
    desc.setStyle(style);
    // If no font matches the new style, the cell keeps the one it has.
    if (const QDFontGL* font = QDFontGL::getFont(desc))
    {
        mFont = font;
    }
}

void QDScrollListText::drawHighlight(float text_left, const QDColor4& highlight_color) const
{
    if (mHighlightCount <= 0 || !mFont || mRoundedRectImage.isNull())
    {
        return;
    }
    const QDWString& text = mText.getWString();
    // An offset past the end of the text is pulled back, so measuring never starts outside the
    // string.
    const std::int32_t offset = std::clamp(mHighlightOffset, 0, static_cast<std::int32_t>(text.size()));
    // The box reaches 2 pixels left of the characters and 1 pixel right: characters spanning 1 to
    // 21 get a box from -1 to 22.
    const std::int32_t left = static_cast<std::int32_t>(text_left) + mFont->getWidth(text.c_str(), 0, offset) - 2;
    const std::int32_t width = mFont->getWidth(text.c_str(), offset, mHighlightCount) + 3;
    mRoundedRectImage->draw(left, 1, width, mFont->getLineHeight(), highlight_color);
}

// Needs a font, which both draw methods check beforehand. x is the left edge, centre or right edge
// of the text, depending on mFontAlignment.
void QDScrollListText::renderText(float x, const QDColor4& color) const
{
    const QDWString& text = mText.getWString();
    mFont->render(text, 0, x, 0.f, color, mFontAlignment, QDFontGL::BOTTOM, QDFontGL::NORMAL,
                  QDFontGL::SHADOW_NONE, static_cast<std::int32_t>(text.size()), mTextWidth, nullptr, true);
}

void QDScrollListText::draw(const QDColor4& color, const QDColor4& highlight_color) const
{
    if (!mFont)
    {
        return;
    }
    // x is the point the font aligns to, while text_left is where the characters begin, which the
    // highlight needs. For text 40 wide in a cell of 100, right alignment gives 100 and 60, and
    // centring gives 50 and 30.
    float x = 1.f;
    float text_left = 1.f;
    if (mFontAlignment == QDFontGL::RIGHT)
    {
        x = static_cast<float>(getWidth());
        text_left = x - static_cast<float>(getContentWidth());
    }
    else if (mFontAlignment == QDFontGL::HCENTER)
    {
        x = static_cast<float>(getWidth()) * 0.5f;
        text_left = x - static_cast<float>(getContentWidth()) * 0.5f;
    }
    // The highlight goes first so that the text lies over it.
    drawHighlight(text_left, highlight_color);
    renderText(x, textColor(color));
}

QDScrollListIconText::QDScrollListIconText(const Params& p) : QDScrollListText(p)
{
    mIcon = iconForValue(p.value());
    // The base constructor gave the text the full width; this takes off a square of line height
    // and the pad. A cell 100 wide with a 14 pixel line leaves 82. The room is held back even
    // without an icon, so a later setValue can add one without changing this limit.
    mTextWidth = getWidth() - mPad - getHeight();
}

QDSD QDScrollListIconText::getValue() const
{
    return QDSD(mIcon.notNull() ? mIcon->getName() : std::string());
}

void QDScrollListIconText::setValue(const QDSD& value)
{
    QDPointer<QDUIImage> icon = iconForValue(value);
    if (icon != mIcon)
    {
        mIcon = icon;
    }
}

void QDScrollListIconText::setWidth(std::int32_t width)
{
    // Calls the basic cell's version and not the text cell's, which would set mTextWidth to the
    // full width.
    QDScrollListCell::setWidth(width);
    mTextWidth = width - mPad - getHeight();
}

// Treats the icon, the pad and the text as one block. Take a width of 100, a line height of 12 and
// text 40 wide, so the icon space is 16. Right alignment puts the text at 60 and the icon at 44,
// centring puts them at 38 and 22, and left alignment at 17 and 1. Without an icon the space is 0.
void QDScrollListIconText::getPlacement(std::int32_t* text_left, std::int32_t* icon_left) const
{
    const std::int32_t icon_space = mIcon.notNull() ? getHeight() + mPad : 0;
    const std::int32_t text_width = getContentWidth();
    const float width = static_cast<float>(getWidth());
    switch (mFontAlignment)
    {
    case QDFontGL::RIGHT:
        *text_left = getWidth() - text_width;
        *icon_left = getWidth() - icon_space - text_width;
        break;
    case QDFontGL::HCENTER:
        *text_left = static_cast<std::int32_t>(width * 0.5f + static_cast<float>(icon_space) * 0.5f -
                                               static_cast<float>(text_width) * 0.5f);
        *icon_left = static_cast<std::int32_t>(width * 0.5f - static_cast<float>(icon_space + text_width) * 0.5f);
        break;
    default:
        *text_left = icon_space + 1;
        *icon_left = 1;
        break;
    }
}

void QDScrollListIconText::draw(const QDColor4& color, const QDColor4& highlight_color) const
{
    if (!mFont)
    {
        return;
    }
    const std::int32_t icon_space = mIcon.notNull() ? getHeight() + mPad : 0;
    const float width = static_cast<float>(getWidth());
    // This is the alignment point for renderText and must agree with getPlacement, or the
    // highlight drifts off the characters. In the centred example there, x is 58, the middle of
    // text running from 38 to 78.
    float x = static_cast<float>(icon_space + 1);
    if (mFontAlignment == QDFontGL::RIGHT)
    {
        x = width;
    }
    else if (mFontAlignment == QDFontGL::HCENTER)
    {
        x = width * 0.5f + static_cast<float>(icon_space) * 0.5f;
    }
    std::int32_t text_left = 0;
    std::int32_t icon_left = 0;
    getPlacement(&text_left, &icon_left);
    drawHighlight(static_cast<float>(text_left), highlight_color);
    renderText(x, textColor(color));
    if (mIcon.notNull())
    {
        // The image is scaled to a square of the line height, whatever its own size.
        const std::int32_t side = getHeight();
        // The icon keeps the cell's own colour whatever the row's colour is.
        mIcon->draw(icon_left, 0, side, side, mColor.get());
    }
}

// A value that isn't a map is ignored, and keys absent from the map keep their current settings,
// so a caller may send the ratio alone.
void QDScrollListBar::setValue(const QDSD& value)
{
    if (!value.isMap())
    {
        return;
    }
    if (value.has("ratio"))
    {
        mRatio = static_cast<float>(value["ratio"].asReal());
    }
    if (value.has("bottom"))
    {
        mBottom = value["bottom"].asInteger();
    }
    if (value.has("left_pad"))
    {
        mLeftPad = value["left_pad"].asInteger();
    }
    if (value.has("right_pad"))
    {
        mRightPad = value["right_pad"].asInteger();
    }
}

void QDScrollListBar::getFillSpan(std::int32_t* left, std::int32_t* right) const
{
    const std::int32_t width = getWidth();
    const std::int32_t bar_width = width - mLeftPad - mRightPad;
    // With a width of 102 and pads of 1 the bar has 100 pixels, so a ratio of 0.25 starts the fill
    // at 75 and ends it at 101. A ratio of 1 or more is held at the left pad, and a ratio of 0
    // still fills 100 to 101.
    std::int32_t start =
        static_cast<std::int32_t>(static_cast<float>(bar_width) - mRatio * static_cast<float>(bar_width));
    if (start < mLeftPad)
    {
        start = mLeftPad;
    }
    else if (start > width - mRightPad - 1)
    {
        start = width - mRightPad - 1;
    }
    *left = start;
    *right = width - mRightPad;
}

void QDScrollListBar::draw(const QDColor4&, const QDColor4&) const
{
    std::int32_t left = 0;
    std::int32_t right = 0;
    getFillSpan(&left, &right);
    gl_rect_2d(left, mBottom, right, mBottom - 1, mColor, true);
}

QDScrollListCheck::QDScrollListCheck(const Params& p) : QDScrollListCell(p)
{
    QDCheckBoxCtrl::Params box(QDUICtrlFactory::getInstance()->getDefaultParams<QDCheckBoxCtrl::Params>());
    box.name = "checkbox";
    // The cell's width serves as both sides of the box, making it square.
    box.rect = QDRectBase<int>(0, p.width(), p.width(), 0);
    box.enabled = p.enabled();
    box.initial_value = p.value().asBoolean();
    mCheckBox = QDUICtrlFactory::create<QDCheckBoxCtrl>(box);
    // The other methods test for a missing box too; getValue then answers false.
    if (!mCheckBox)
    {
        return;
    }
    if (p.width() != 0)
    {
        QDRectBase<int> rect = mCheckBox->getRect();
        rect.mRight = rect.mLeft + p.width();
        mCheckBox->setRect(rect);
        setWidth(p.width());
    }
    else
    {
        // With no width given, the cell takes the width the control ended up with.
        setWidth(mCheckBox->getRect().getWidth());
    }
}

QDScrollListCheck::~QDScrollListCheck()
{
    // The box is not added to any view here, so the cell has to free it.
    delete mCheckBox;
}

void QDScrollListCheck::draw(const QDColor4&, const QDColor4&) const
{
    if (mCheckBox)
    {
        mCheckBox->draw();
    }
}

QDSD QDScrollListCheck::getValue() const
{
    return mCheckBox ? mCheckBox->getValue() : QDSD(false);
}

void QDScrollListCheck::setValue(const QDSD& value)
{
    if (mCheckBox)
    {
        mCheckBox->setValue(value);
    }
}

bool QDScrollListCheck::handleClick()
{
    if (mCheckBox && mCheckBox->getEnabled())
    {
        mCheckBox->toggle();
    }
    // The click counts as taken even if the box is disabled and did not toggle.
    return true;
}

void QDScrollListCheck::onCommit()
{
    if (mCheckBox)
    {
        mCheckBox->onCommit();
    }
}

void QDScrollListCheck::setEnabled(bool enabled)
{
    if (mCheckBox)
    {
        mCheckBox->setEnabled(enabled);
    }
}

void QDScrollListDate::setValue(const QDSD& value)
{
    mDate = value.asDate();
    // The date is kept for getValue and only its text goes to the base class. The call must name
    // the base class, since an unqualified one would call this method again without end.
    QDScrollListText::setValue(QDSD(mDate.asRFC1123()));
}
