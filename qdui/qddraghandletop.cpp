/*
 * Manages the title text box inside a drag handle. The first setTitle creates the box and later
 * ones only replace its text, while layoutTitle fits it between a fixed left margin and the
 * title-bar buttons. Until a title has been set there is no box, so the other methods check for
 * null.
 */
#include "qddraghandletop.h"

#include "qdfloater.h"
#include "qdfontgl.h"
#include "qdstring.h"
#include "qdtextbox.h"
#include "qduictrlfactory.h"

namespace
{
constexpr std::int32_t TITLE_LEFT = 14;
constexpr std::int32_t TITLE_RIGHT_PAD = 2;
} // namespace

QDDragHandleTop::~QDDragHandleTop()
{
    if (mTitleBox)
    {
        // Taken out of the child list first, so that the list never holds a deleted box.
        removeChild(mTitleBox);
        delete mTitleBox;
        mTitleBox = nullptr;
    }
}

void QDDragHandleTop::setTitle(const std::string& title)
{
    const std::string trimmed = utf8str_trim(title);
    if (mTitleBox)
    {
        mTitleBox->setText(trimmed);
    }
    else
    {
        QDTextBox::Params p;
        p.name = "Drag Handle Title";
        // Only a starting rectangle; layoutTitle replaces it before this method returns.
        p.rect = getRect();
        p.initial_value = trimmed;
        p.font = QDFontGL::getFontSansSerif();
        p.follows.flags = FOLLOWS_LEFT | FOLLOWS_RIGHT | FOLLOWS_TOP;
        p.font_shadow = QDFontGL::SHADOW_SOFT;
        p.use_ellipses = true;
        // A title is never turned into links.
        p.parse_urls = false;
        p.fillFrom(QDUICtrlFactory::getInstance()->getDefaultParams<QDTextBox::Params>());
        mTitleBox = QDUICtrlFactory::createWidgetImpl<QDTextBox>(p);
        mTitleBox->postBuild();
        addChild(mTitleBox, 0);
    }
    layoutTitle();
}

std::string QDDragHandleTop::getTitle() const
{
    return mTitleBox ? mTitleBox->getText() : std::string();
}

void QDDragHandleTop::setTitleVisible(bool visible)
{
    if (mTitleBox)
    {
        mTitleBox->setVisible(visible);
    }
}

void QDDragHandleTop::reshape(std::int32_t width, std::int32_t height, bool called_from_parent)
{
    QDDragHandle::reshape(width, height, called_from_parent);
    // The right edge depends on the width. setButtonsRect does not lay the title out, so new
    // button space takes effect at the next reshape or setTitle.
    layoutTitle();
}

void QDDragHandleTop::layoutTitle()
{
    if (!mTitleBox)
    {
        return;
    }
    const std::int32_t vpad = qdFloaterSettingS32("UIFloaterTitleVPad", 0);
    const QDFontGL* font = QDFontGL::getFontSansSerif();
    const std::int32_t line = font ? font->getLineHeight() : 0;
    const std::int32_t top = getHeight() - vpad;
    // With a width of 300 and buttons 60 wide, the title runs from 14 to 238.
    mTitleBox->setShape(
        QDRectBase<int>(TITLE_LEFT, top, getWidth() - TITLE_RIGHT_PAD - getButtonsRect().getWidth(), top - line));
}

void QDDragHandleTop::draw()
{
    if (mTitleBox)
    {
        mTitleBox->setEnabled(getForeground());
    }
    QDDragHandle::draw();
}
