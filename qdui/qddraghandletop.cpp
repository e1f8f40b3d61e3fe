#include "qddraghandletop.h"

#include "qdfloater.h"
#include "qdfontgl.h"
#include "qdstring.h"
#include "qduicolortable.h"

namespace
{
constexpr std::int32_t TITLE_LEFT = 14;
constexpr std::int32_t TITLE_RIGHT_PAD = 2;
} // namespace

void QDDragHandleTop::setTitle(const std::string& title)
{
    std::string trimmed = title;
    trimmed = utf8str_trim(trimmed);
    // A title is shown as plain text, never as links.
    mTitle = trimmed;
    layoutTitle();
}

void QDDragHandleTop::reshape(std::int32_t width, std::int32_t height, bool called_from_parent)
{
    QDDragHandle::reshape(width, height, called_from_parent);
    layoutTitle();
}

void QDDragHandleTop::layoutTitle()
{
    const std::int32_t vpad = qdFloaterSettingS32("UIFloaterTitleVPad", 0);
    const QDFontGL* font = QDFontGL::getFontSansSerif();
    const std::int32_t line = font ? font->getLineHeight() : 0;
    const std::int32_t top = getHeight() - vpad;
    mTitleRect = QDRectBase<int>(TITLE_LEFT, top, getWidth() - TITLE_RIGHT_PAD - getButtonsRect().getWidth(),
                                 top - line);
}

void QDDragHandleTop::draw()
{
    const QDFontGL* font = QDFontGL::getFontSansSerif();
    if (mTitleVisible && font && !mTitle.empty() && mTitleRect.getWidth() > 0)
    {
        static const QDUIColor sEnabled = QDUIColorTable::getInstance()->getColor("LabelTextColor");
        static const QDUIColor sDisabled = QDUIColorTable::getInstance()->getColor("LabelDisabledColor");
        QDColor4 color = getForeground() ? sEnabled.get() : sDisabled.get();
        color.mV[3] *= QDViewDrawContext::getCurrentContext().mAlpha;
        font->renderUTF8(mTitle, 0, static_cast<float>(mTitleRect.mLeft), static_cast<float>(mTitleRect.mBottom),
                         color, QDFontGL::LEFT, QDFontGL::BOTTOM, QDFontGL::NORMAL, QDFontGL::SHADOW_SOFT,
                         INT_MAX, mTitleRect.getWidth(), nullptr, true);
    }
    QDDragHandle::draw();
}
