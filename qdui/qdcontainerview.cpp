/*
 * Lays out child views in a titled column that collapses and expands, and for QDStatView keeps
 * that state in a setting. setDisplayChildren changes just the flag and the children's visibility,
 * so a reshape must follow for the height to change. reshape ignores the height asked for and lets
 * arrange add up what the children need; a change that starts here is then passed to the parent so
 * that enclosing columns resize too.
 */
#include "qdcontainerview.h"

#include <algorithm>

#include "qdcontrol.h"
#include "qdfontgl.h"
#include "qdpanel.h"
#include "qdrender.h"
#include "qdrender2dutils.h"
#include "qdscrollcontainer.h"
#include "qdui.h"

namespace
{
QDChildRegistry<QDDefaultChildRegistry>::Register<QDContainerView> sRegisterContainerView("container_view");
QDChildRegistry<QDScrollContainerRegistry>::Register<QDContainerView> sRegisterScrolledContainerView(
    "container_view");
QDChildRegistry<QDDefaultChildRegistry>::Register<QDStatView> sRegisterStatView("stat_view");
QDChildRegistry<QDContainerViewRegistry>::Register<QDStatView> sRegisterContainedStatView("stat_view");
QDChildRegistry<QDContainerViewRegistry>::Register<QDPanel> sRegisterContainedPanel("panel", &QDPanel::fromXML);
QDChildRegistry<QDStatViewRegistry>::Register<QDStatView> sRegisterNestedStatView("stat_view");

constexpr std::int32_t TITLE_HEIGHT = 20;
// Only the top part of the title strip takes clicks.
constexpr std::int32_t TITLE_CLICK_HEIGHT = 10;
constexpr std::int32_t CHILD_GAP = 2;
constexpr std::int32_t CHILD_LEFT = 10;
constexpr std::int32_t CHILD_RIGHT_INSET = 2;

// Gives null when QDUI doesn't exist, so both the constructor and the destructor of QDStatView
// check the result.
QDControlGroup* configGroup()
{
    return QDUI::instanceExists() ? QDUI::getInstance()->getSettingsGroup("config") : nullptr;
}
} // namespace

QDContainerView::Params::Params()
{
    mouse_opaque = false;
}

QDContainerView::QDContainerView(const Params& p)
    : QDView(p), mLabel(p.label()), mShowLabel(p.show_label()), mDisplayChildren(p.display_children())
{
}

QDContainerView::~QDContainerView() = default;

std::int32_t QDContainerView::titleHeight() const
{
    return mShowLabel ? TITLE_HEIGHT : 0;
}

bool QDContainerView::addChild(QDView* view, std::int32_t tab_group)
{
    const bool added = QDView::addChild(view, tab_group);
    if (added)
    {
        // Children stack top to bottom in the order they were added.
        sendChildToBack(view);
    }
    return added;
}

bool QDContainerView::postBuild()
{
    // The constructors set mDisplayChildren before any child was added, so it is applied to the
    // children here, ahead of the layout.
    setDisplayChildren(mDisplayChildren);
    reshape(getRect().getWidth(), getRect().getHeight(), false);
    return true;
}

void QDContainerView::setDisplayChildren(bool displayChildren)
{
    mDisplayChildren = displayChildren;
    for (QDView* child : *getChildList())
    {
        child->setVisible(displayChildren);
    }
}

// Must add up the same heights as arrange, because an enclosing container reserves room by this
// value. With a title of 20 and children of 30 and 40 the height is 20 + 32 + 42 = 94; the last
// child brings its gap too.
QDRectBase<int> QDContainerView::getRequiredRect()
{
    std::int32_t height = titleHeight();
    if (mDisplayChildren)
    {
        for (QDView* child : *getChildList())
        {
            height += child->getRequiredRect().getHeight() + CHILD_GAP;
        }
    }
    return QDRectBase<int>(0, height, 0, 0);
}

void QDContainerView::reshape(std::int32_t width, std::int32_t, bool called_from_parent)
{
    arrange(width, 0, called_from_parent);
}

void QDContainerView::arrange(std::int32_t width, std::int32_t height, bool called_from_parent)
{
    const std::int32_t title = titleHeight();
    std::int32_t total = title;
    if (mDisplayChildren)
    {
        for (QDView* child : *getChildList())
        {
            if (!child->getVisible())
            {
                QD_LOG_WARN() << "Incorrect visibility!";
            }
            total += child->getRequiredRect().getHeight() + CHILD_GAP;
        }
    }
    const std::int32_t own_height = std::max(total, height);

    QDRectBase<int> rect = getRect();
    // One edge stays put while the height changes: a view that follows the top grows downwards,
    // others grow upwards.
    if (getFollows() & FOLLOWS_TOP)
    {
        rect.mBottom = rect.mTop - own_height;
    }
    else
    {
        rect.mTop = rect.mBottom + own_height;
    }
    rect.mRight = rect.mLeft + width;
    setRect(rect);

    if (mDisplayChildren)
    {
        // y runs upwards from the view's bottom. At width 200, with a title of 20 and children of
        // 30 and 40, own_height is 94; the first child spans 74 down to 44 and the second 42 down
        // to 2, both from x 10 to 198.
        std::int32_t y = own_height - title;
        for (QDView* child : *getChildList())
        {
            const std::int32_t h = child->getRequiredRect().getHeight();
            child->setRect(QDRectBase<int>(CHILD_LEFT, y, width - CHILD_RIGHT_INSET, y - h));
            child->reshape(width - CHILD_LEFT - CHILD_RIGHT_INSET, h, true);
            y -= h + CHILD_GAP;
        }
    }

    // A parent that is a container view lays this view out again with called_from_parent true,
    // which stops the calls from bouncing between the two.
    if (!called_from_parent && getParent())
    {
        QDView* parent = getParent();
        parent->reshape(parent->getRect().getWidth(), parent->getRect().getHeight(), false);
    }
}

bool QDContainerView::handleMouseDown(std::int32_t x, std::int32_t y, MASK mask)
{
    if (mDisplayChildren && childrenHandleMouseDown(x, y, mask))
    {
        return true;
    }
    // At a height of 94 the clickable strip starts at y 84. Without a title there is no strip, so
    // a click can't toggle the view.
    if (!mShowLabel || y < getRect().getHeight() - TITLE_CLICK_HEIGHT)
    {
        return false;
    }
    setDisplayChildren(!mDisplayChildren);
    reshape(getRect().getWidth(), getRect().getHeight(), false);
    return true;
}

bool QDContainerView::handleDoubleClick(std::int32_t x, std::int32_t y, MASK mask)
{
    // The second of two quick presses comes as a double click; treating it as a press lets it
    // toggle the view again.
    return handleMouseDown(x, y, mask);
}

bool QDContainerView::handleMouseUp(std::int32_t x, std::int32_t y, MASK mask)
{
    return mDisplayChildren && childrenHandleMouseUp(x, y, mask) != nullptr;
}

void QDContainerView::draw()
{
    const std::int32_t width = getRect().getWidth();
    const std::int32_t height = getRect().getHeight();
    gGL.getTexUnit(0)->unbind(QDTexUnit::TT_TEXTURE);
    gl_rect_2d(0, height, width, 0, QDColor4(0.f, 0.f, 0.f, 0.25f), true);
    if (mShowLabel)
    {
        if (const QDFontGL* font = QDFontGL::getFontMonospace())
        {
            font->renderUTF8(mLabel, 0, 2.f, static_cast<float>(height - 2), QDColor4(1.f, 1.f, 1.f, 1.f),
                             QDFontGL::LEFT, QDFontGL::TOP, QDFontGL::NORMAL, QDFontGL::SHADOW_NONE);
        }
    }
    QDView::draw();
}

QDStatView::Params::Params()
{
    follows.flags = FOLLOWS_TOP | FOLLOWS_LEFT | FOLLOWS_RIGHT;
    show_label = true;
}

QDStatView::QDStatView(const Params& p) : QDContainerView(p), mSetting(p.setting())
{
    bool display = p.display_children();
    if (!mSetting.empty())
    {
        QDControlGroup* config = configGroup();
        // A named setting replaces display_children altogether: the view starts collapsed when the
        // setting or the config group doesn't exist.
        display = config && config->controlExists(mSetting) ? config->getBOOL(mSetting) : false;
    }
    setDisplayChildren(display);
}

QDStatView::~QDStatView()
{
    if (!mSetting.empty())
    {
        if (QDControlGroup* config = configGroup())
        {
            // A missing setting is declared first so that setBOOL has a control to write to.
            if (!config->controlExists(mSetting))
            {
                config->declareBOOL(mSetting, mDisplayChildren, "Declared In Code");
            }
            config->setBOOL(mSetting, mDisplayChildren);
        }
    }
}
