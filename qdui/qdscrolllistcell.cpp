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
    return QDSD();
}

QDScrollListCell* QDScrollListCell::create(const Params& p)
{
    if (p.type() == "icon")
    {
        return new QDScrollListIcon(p);
    }
    if (p.type() == "bar")
    {
        auto* bar = new QDScrollListBar(p);
        bar->setValue(p.value());
        return bar;
    }
    if (p.type() == "checkbox")
    {
        return new QDScrollListCheck(p);
    }
    if (p.type() == "date")
    {
        auto* date = new QDScrollListDate(p);
        if (p.value.isProvided() && !p.value().isUndefined())
        {
            date->setValue(p.value());
        }
        return date;
    }
    return new QDScrollListText(p);
}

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
    QDPointer<QDUIImage> icon;
    if (by_id)
    {
        if (id.notNull())
        {
            icon = QDRender2D::getUIImageByID(id);
        }
    }
    else if (!value.asString().empty())
    {
        icon = QDRender2D::getUIImage(value.asString());
    }
    if (icon != mIcon)
    {
        mIcon = icon;
    }
}

QDSD QDScrollListIcon::getValue() const
{
    return QDSD(mIcon.notNull() ? mIcon->getName() : std::string());
}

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
      mAltText(p.alt_value()), mFont(p.font() ? p.font() : QDFontGL::getFontSansSerifSmall()),
      mColor(p.color()), mUseColor(p.color.isProvided()), mFontAlignment(p.font_halign()),
      mVisible(p.visible())
{
    // A given value wins over the label.
    if (p.value.isProvided() && !p.value().isUndefined())
    {
        mText = p.value().asString();
    }
    if (getWidth() == 0)
    {
        setWidth(getContentWidth());
    }
}

std::int32_t QDScrollListText::getContentWidth() const
{
    return mFont ? mFont->getWidth(mText.getString()) : 0;
}

std::int32_t QDScrollListText::getHeight() const
{
    return mFont ? mFont->getLineHeight() : 0;
}

void QDScrollListText::draw(const QDColor4& color, const QDColor4& highlight_color) const
{
    if (!mFont)
    {
        return;
    }
    const QDColor4 text_color = mUseColor ? mColor.get() : color;
    const QDWString& text = mText.getWString();
    if (mHighlightCount > 0)
    {
        const std::int32_t left = mFont->getWidth(text.c_str(), 0, mHighlightOffset);
        const std::int32_t width = mFont->getWidth(text.c_str(), mHighlightOffset, mHighlightCount);
        gl_rect_2d(left, getHeight() + 1, left + width + 1, 0, highlight_color, true);
    }
    float start_x = 0.0f;
    if (mFontAlignment == QDFontGL::RIGHT)
    {
        start_x = static_cast<float>(getWidth());
    }
    else if (mFontAlignment == QDFontGL::HCENTER)
    {
        start_x = static_cast<float>(getWidth()) * 0.5f;
    }
    mFont->render(text, 0, start_x, 2.0f, text_color, mFontAlignment, QDFontGL::BOTTOM, QDFontGL::NORMAL,
                  QDFontGL::SHADOW_NONE, static_cast<std::int32_t>(text.size()), getWidth(), nullptr, true);
}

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
    box.rect = QDRectBase<int>(0, p.width(), p.width(), 0);
    box.enabled = p.enabled();
    box.initial_value = p.value().asBoolean();
    mCheckBox = QDUICtrlFactory::create<QDCheckBoxCtrl>(box);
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
        setWidth(mCheckBox->getRect().getWidth());
    }
}

QDScrollListCheck::~QDScrollListCheck()
{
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
    QDScrollListText::setValue(QDSD(mDate.asRFC1123()));
}
