/*
 * Moves floaters in and out of a tab container and keeps the surrounding window large enough for
 * the ones inside. addFloater detaches a floater from its old host or parent, records its size and
 * flags in mFloaterDataMap, clears the flags and inserts a tab; removeFloater uses the record to
 * put them back. Both then call updateResizeLimits, which works out the minimum size from the tabs
 * present. A tab container has to exist first, from buildTabContainer, addChild or postBuild, and
 * addFloater refuses to work without one. Once no tab is left, draw or tabClose closes the window
 * itself.
 */
#include "qdmultifloater.h"

#include <algorithm>

#include "qdfloaterview.h"
#include "qdfocusmgr.h"
#include "qduictrlfactory.h"

namespace
{
constexpr std::int32_t TAB_INSET = 1;
constexpr std::int32_t RESIZABLE_TAB_BTN_OFFSET = 11;
constexpr KEY KEY_W = 87;
} // namespace

// Only the two minimum sizes are taken from params; the base class gets the defaults. postBuild
// replaces both with the limits in force at that point.
QDMultiFloater::QDMultiFloater(const QDSD& key, const Params& params)
    : QDFloater(key, getDefaultParams()), mOrigMinWidth(params.min_width()), mOrigMinHeight(params.min_height())
{
}

QDMultiFloater::~QDMultiFloater()
{
    mFloaterDataMap.clear();
}

// Height the header and tab row take from the content. growToFit and computeResizeLimits share it
// so that both reserve the same space: a header of 20 and a button size of 16 give 20 + 16 + 1 =
// 37.
std::int32_t QDMultiFloater::tabAreaHeight() const
{
    return getDefaultParams().header_height() + qdFloaterSettingS32("UITabCntrCloseBtnSize", 0) + 1;
}

// Creates the container in code. Call setTabPosition before this, because mTabPos is read only
// here.
void QDMultiFloater::buildTabContainer()
{
    const std::int32_t header = getDefaultParams().header_height();
    QDTabContainer::Params p;
    p.name = "Preview Tabs";
    p.rect = QDRectBase<int>(TAB_INSET, getHeight() - header, getWidth() - TAB_INSET, 0);
    p.tab_position = mTabPos;
    p.follows.flags = FOLLOWS_ALL;
    p.fillFrom(QDUICtrlFactory::getInstance()->getDefaultParams<QDTabContainer::Params>());
    QDTabContainer* container = QDUICtrlFactory::createWidgetImpl<QDTabContainer>(p);
    container->postBuild();
    container->setCommitCallback([this](QDUICtrl*, const QDSD&) { onTabSelected(); });
    mTabContainer = container;
    // The base version is called directly: mTabContainer is already set, so this class's addChild
    // would have nothing to adopt.
    QDFloater::addChild(container, 0);
    if (isResizable())
    {
        mTabContainer->setRightTabBtnOffset(RESIZABLE_TAB_BTN_OFFSET);
    }
}

// Commit handler of the container. It passes true to tabOpen, while removeFloater passes false for
// a tab that is current after another one left. A panel that is not a floater is passed over.
void QDMultiFloater::onTabSelected()
{
    if (QDFloater* floater = dynamic_cast<QDFloater*>(mTabContainer->getCurrentPanel()))
    {
        tabOpen(floater, true);
    }
}

bool QDMultiFloater::postBuild()
{
    setCloseCallback([this](QDUICtrl*, const QDSD&) { closeAllFloaters(); });
    // The baseline updateResizeLimits starts from. Reading it after tabs had raised the limits
    // would make the raised values permanent.
    mOrigMinWidth = getMinWidth();
    mOrigMinHeight = getMinHeight();
    if (!mTabContainer)
    {
        mTabContainer = getChild<QDTabContainer>("Preview Tabs", true);
        if (mTabContainer)
        {
            mTabContainer->setCommitCallback([this](QDUICtrl*, const QDSD&) { onTabSelected(); });
        }
        // The value does not change; the call makes setCanResize apply the tab button offset to
        // the container just found.
        setCanResize(isResizable());
    }
    return true;
}

// Adopts the first tab container added as a child. Later ones become plain children, so the hosted
// tabs never switch containers.
bool QDMultiFloater::addChild(QDView* view, std::int32_t tab_group)
{
    if (QDTabContainer* container = dynamic_cast<QDTabContainer*>(view); container && !mTabContainer)
    {
        mTabContainer = container;
    }
    return QDFloater::addChild(view, tab_group);
}

void QDMultiFloater::addFloater(QDFloater* floaterp, bool select_added_floater,
                                QDTabContainer::e_insertion_point insertion_point)
{
    if (!floaterp)
    {
        return;
    }
    if (!mTabContainer)
    {
        QD_LOG_ERROR() << "Tab Container used without having been initialized.";
        return;
    }
    // A floater already hosted here loses its tab and record first, so it can be inserted again
    // without a duplicate. Another host goes through removeFloater, which gives the floater its
    // flags back before they are recorded below.
    if (floaterp->getHost() == this)
    {
        mFloaterDataMap.erase(floaterp->getHandle());
        mTabContainer->removeTabPanel(floaterp);
    }
    else if (QDMultiFloater* other = floaterp->getHost())
    {
        other->removeFloater(floaterp);
    }
    if (gFloaterView && floaterp->getParent() == gFloaterView)
    {
        gFloaterView->removeChild(floaterp);
    }

    // Has to be read before the setters below clear the flags. Read afterwards, a floater would
    // leave its tab unable to be minimised or resized.
    const QDFloaterData data{floaterp->getWidth(), floaterp->getHeight(), floaterp->canMinimize(),
                             floaterp->isResizable(), floaterp->getSaveRect()};

    floaterp->setCanMinimize(false);
    floaterp->setCanResize(false);
    floaterp->setCanDrag(false);
    floaterp->setSaveRect(false);
    floaterp->storeRectControl();
    floaterp->setBackgroundVisible(false);

    if (mAutoResize)
    {
        growToFit(data.mWidth, data.mHeight);
    }

    QDTabContainer::TabPanelParams tab;
    tab.panel = floaterp;
    tab.label = floaterp->getShortTitle();
    tab.insert_at = insertion_point;
    mTabContainer->addTabPanel(tab);
    mFloaterDataMap[floaterp->getHandle()] = data;

    // Needs the new tab in place, since the limits come from walking the container.
    updateResizeLimits();

    if (select_added_floater)
    {
        mTabContainer->selectTabPanel(floaterp);
    }
    else
    {
        mTabContainer->selectTab(mTabContainer->getCurrentPanelIndex());
    }

    floaterp->setHost(this);
    if (isMinimized())
    {
        floaterp->setVisible(false);
    }
    moveResizeHandlesToFront();
}

// Selects an existing tab or adds a new one. addFloater runs only when selectTabPanel fails, so
// insertion_point has no effect on a floater that is already a tab.
void QDMultiFloater::showFloater(QDFloater* floaterp, QDTabContainer::e_insertion_point insertion_point)
{
    if (!floaterp || !mTabContainer || floaterp == mTabContainer->getCurrentPanel())
    {
        return;
    }
    if (!mTabContainer->selectTabPanel(floaterp))
    {
        addFloater(floaterp, true, insertion_point);
    }
}

// Undoes addFloater for a floater hosted here and ignores others. The host is cleared below, so a
// second call does nothing.
void QDMultiFloater::removeFloater(QDFloater* floaterp)
{
    if (!floaterp || floaterp->getHost() != this)
    {
        return;
    }
    auto found = mFloaterDataMap.find(floaterp->getHandle());
    if (found != mFloaterDataMap.end())
    {
        const QDFloaterData data = found->second;
        floaterp->setCanMinimize(data.mCanMinimize);
        floaterp->setSaveRect(data.mSaveRect);
        // The floater may have been stretched while it was a tab. One that cannot be resized would
        // be stuck that way, so it gets its recorded size back; a resizable one keeps its present
        // size.
        if (!data.mCanResize)
        {
            floaterp->reshape(data.mWidth, data.mHeight, true);
        }
        floaterp->setCanResize(data.mCanResize);
        mFloaterDataMap.erase(found);
    }
    if (mTabContainer)
    {
        mTabContainer->removeTabPanel(floaterp);
    }
    floaterp->setBackgroundVisible(true);
    floaterp->setCanDrag(true);
    floaterp->setHost(nullptr);
    floaterp->applyRectControl();

    // The limits may drop now that the tab is gone. tabOpen is then told the current floater, or
    // null when none is left.
    updateResizeLimits();
    tabOpen(mTabContainer ? dynamic_cast<QDFloater*>(mTabContainer->getCurrentPanel()) : nullptr, false);
}

void QDMultiFloater::tabClose()
{
    if (getFloaterCount() == 0)
    {
        closeFloater(false);
    }
}

bool QDMultiFloater::selectFloater(QDFloater* floaterp)
{
    return mTabContainer && mTabContainer->selectTabPanel(floaterp);
}

void QDMultiFloater::selectNextFloater()
{
    if (mTabContainer)
    {
        mTabContainer->selectNextTab();
    }
}

void QDMultiFloater::selectPrevFloater()
{
    if (mTabContainer)
    {
        mTabContainer->selectPrevTab();
    }
}

QDFloater* QDMultiFloater::getActiveFloater()
{
    return mTabContainer ? dynamic_cast<QDFloater*>(mTabContainer->getCurrentPanel()) : nullptr;
}

std::int32_t QDMultiFloater::getFloaterCount() const
{
    return mTabContainer ? mTabContainer->getTabCount() : 0;
}

bool QDMultiFloater::isFloaterFlashing(QDFloater* floaterp)
{
    if (!floaterp || floaterp->getHost() != this || !mTabContainer)
    {
        return false;
    }
    return mTabContainer->getTabPanelFlashing(floaterp);
}

void QDMultiFloater::setFloaterFlashing(QDFloater* floaterp, bool flashing)
{
    if (floaterp && floaterp->getHost() == this && mTabContainer)
    {
        mTabContainer->setTabPanelFlashing(floaterp, flashing);
    }
}

// Asks each hosted floater to close and returns true if no tab remains. The index moves on only
// when a close removed nothing, since a removal shifts the next tab into the same place. With
// three tabs of which the second refuses, index 0 closes the first, stays at 0 for the refusal,
// then closes the third at index 1 and returns false.
bool QDMultiFloater::closeAllFloaters()
{
    if (!mTabContainer)
    {
        return true;
    }
    std::int32_t index = 0;
    while (index < mTabContainer->getTabCount())
    {
        const std::int32_t before = mTabContainer->getTabCount();
        if (QDFloater* floater = dynamic_cast<QDFloater*>(mTabContainer->getPanelByIndex(index)))
        {
            floater->closeFloater(false);
        }
        if (mTabContainer->getTabCount() >= before)
        {
            ++index;
        }
    }
    return mTabContainer->getTabCount() == 0;
}

void QDMultiFloater::growToFit(std::int32_t content_width, std::int32_t content_height)
{
    const std::int32_t new_width = std::max(getWidth(), content_width + 2 * TAB_INSET);
    const std::int32_t new_height = std::max(getHeight(), content_height + tabAreaHeight());
    // While minimised, only the expanded rect is changed, with its left and top edges kept.
    if (isMinimized())
    {
        const QDRectBase<int> expanded = getExpandedRect();
        setExpandedRect(QDRectBase<int>(expanded.mLeft, expanded.mTop, expanded.mLeft + new_width,
                                        expanded.mTop - new_height));
        return;
    }
    const std::int32_t old_height = getHeight();
    reshape(new_width, new_height, true);
    // Makes the window grow downwards: going from 300 to 340 high shifts it by -40, which keeps
    // the title bar in place.
    translate(0, old_height - new_height);
}

// Raises the two arguments where a tab needs more and never lowers them, so the caller must pass
// in its own minimum. A tab with a minimum width of 200 asks for 202, one inset on each side.
void QDMultiFloater::computeResizeLimits(std::int32_t& new_min_width, std::int32_t& new_min_height)
{
    if (!mTabContainer)
    {
        return;
    }
    for (std::int32_t i = 0; i < mTabContainer->getTabCount(); ++i)
    {
        if (QDFloater* floater = dynamic_cast<QDFloater*>(mTabContainer->getPanelByIndex(i)))
        {
            new_min_width = std::max(new_min_width, floater->getMinWidth() + 2 * TAB_INSET);
            new_min_height = std::max(new_min_height, floater->getMinHeight() + tabAreaHeight());
        }
    }
}

// Starts again from the original minimum each time, so the demands of a removed tab disappear. The
// window is enlarged when it is below the new minimum but is never shrunk.
void QDMultiFloater::updateResizeLimits()
{
    std::int32_t min_width = mOrigMinWidth;
    std::int32_t min_height = mOrigMinHeight;
    computeResizeLimits(min_width, min_height);
    setResizeLimits(min_width, min_height);

    const std::int32_t new_width = std::max(getWidth(), min_width);
    const std::int32_t new_height = std::max(getHeight(), min_height);
    if (isMinimized())
    {
        const QDRectBase<int> expanded = getExpandedRect();
        setExpandedRect(QDRectBase<int>(expanded.mLeft, expanded.mTop,
                                        expanded.mLeft + std::max(expanded.getWidth(), new_width),
                                        expanded.mTop - std::max(expanded.getHeight(), new_height)));
        return;
    }
    const std::int32_t old_height = getHeight();
    reshape(new_width, new_height, true);
    translate(0, old_height - new_height);
    if (gFloaterView)
    {
        gFloaterView->adjustToFitScreen(this, true, false);
    }
}

void QDMultiFloater::updateFloaterTitle(QDFloater* floaterp)
{
    if (!mTabContainer)
    {
        return;
    }
    // A negative index means the floater is not a tab here, and its title is left alone.
    const std::int32_t index = mTabContainer->getIndexForPanel(floaterp);
    if (index >= 0)
    {
        mTabContainer->setPanelTitle(index, floaterp->getShortTitle());
    }
}

void QDMultiFloater::setVisible(bool visible)
{
    QDFloater::setVisible(visible);
    if (!mTabContainer)
    {
        return;
    }
    // Only the current tab follows the window's visibility. If none is current when the window is
    // shown, the last tab is selected so that it does not open blank.
    if (QDPanel* current = mTabContainer->getCurrentPanel())
    {
        current->setVisible(visible);
    }
    else if (visible)
    {
        mTabContainer->selectLastTab();
    }
}

void QDMultiFloater::draw()
{
    // An empty host closes itself on its next frame, and the return keeps the base class from
    // drawing it after that.
    if (getFloaterCount() == 0)
    {
        closeFloater(false);
        return;
    }
    QDFloater::draw();
}

bool QDMultiFloater::handleKeyHere(KEY key, MASK mask)
{
    // Closes the active tab rather than the window. The mask must be exactly Ctrl, so other
    // combinations go to the base class. The key is consumed even when the tab may not be closed,
    // and focus returns to the container if tabs remain.
    if (key == KEY_W && mask == MASK_CTL)
    {
        QDFloater* active = getActiveFloater();
        if (active && active->canClose() && active->isCloseable())
        {
            active->closeFloater(false);
            if (getFloaterCount() > 0 && mTabContainer)
            {
                mTabContainer->setFocus(true);
            }
        }
        return true;
    }
    return QDFloater::handleKeyHere(key, mask);
}

// The offset is used only for tabs at the bottom of a resizable window; otherwise it goes back to
// 0.
void QDMultiFloater::setCanResize(bool can_resize)
{
    QDFloater::setCanResize(can_resize);
    if (mTabContainer)
    {
        mTabContainer->setRightTabBtnOffset(
            can_resize && mTabContainer->getTabPosition() == QDTabContainer::BOTTOM ? RESIZABLE_TAB_BTN_OFFSET : 0);
    }
}

void QDMultiFloater::onClose(bool)
{
    if (isMinimized())
    {
        setMinimized(false);
    }
}
