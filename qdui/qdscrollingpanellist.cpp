/*
 * Stacks panels in a column whose origin is the bottom left corner, so a change of total height
 * moves the panels already there. addPanel and clearPanels resize the list and report the new
 * height to the parent. mPanelList holds plain pointers to child views in top to bottom order.
 * Drawing first works out which panels fall inside the parent's area, so the base class draws with
 * current visibility.
 */
#include "qdscrollingpanellist.h"

#include <algorithm>

#include "qduictrlfactory.h"

namespace
{
QDChildRegistry<QDDefaultChildRegistry>::Register<QDScrollingPanelList>
    sRegisterPanelList("scrolling_panel_list");
} // namespace

QDScrollingPanelList::QDScrollingPanelList(const Params& p) : QDUICtrl(p, new QDViewModel())
{
}

QDScrollingPanelList::~QDScrollingPanelList()
{
    mPanelList.clear();
}

std::int32_t QDScrollingPanelList::addPanel(QDScrollingPanel* panel)
{
    // The panel becomes a child view as well as a list entry; both records have to change
    // together.
    addChildInBack(panel);
    mPanelList.push_front(panel);

    std::int32_t total_height = 0;
    std::int32_t max_width = 0;
    for (const QDScrollingPanel* each : mPanelList)
    {
        total_height += each->getRect().getHeight();
        max_width = std::max(max_width, each->getRect().getWidth());
    }
    // The gap count is one less than the panel count: heights 20 and 30 give 20 + 30 + 6 = 56.
    total_height += PANEL_SPACING * (static_cast<std::int32_t>(mPanelList.size()) - 1);

    const QDRectBase<int>& rect = getRect();
    setRect(QDRectBase<int>(rect.mLeft, rect.mTop, rect.mLeft + max_width, rect.mTop - total_height));
    notifySizeChanged(total_height);

    // Start at the new top edge and walk down: with heights 20 and 30 the tops land at 56 and 30,
    // and the last panel ends at 0.
    std::int32_t top = total_height;
    for (QDScrollingPanel* each : mPanelList)
    {
        const QDRectBase<int>& panel_rect = each->getRect();
        each->translate(-panel_rect.mLeft, top - panel_rect.mTop);
        top -= panel_rect.getHeight() + PANEL_SPACING;
    }
    return total_height;
}

void QDScrollingPanelList::clearPanels()
{
    // Deleting the children frees the panels, so the pointers kept in mPanelList must be dropped
    // straight after.
    deleteAllChildren();
    mPanelList.clear();
    const QDRectBase<int>& rect = getRect();
    setRect(QDRectBase<int>(rect.mLeft, rect.mTop, rect.mLeft + 1, rect.mTop - 1));
    notifySizeChanged(1);
}

void QDScrollingPanelList::updatePanels(bool allow_modify)
{
    for (QDScrollingPanel* panel : mPanelList)
    {
        panel->updatePanel(allow_modify);
    }
}

void QDScrollingPanelList::updatePanelVisiblilty()
{
    QDView* parent = getParent();
    if (!parent)
    {
        return;
    }
    const QDRectBase<int>& parent_rect = parent->getRect();
    // The min calls keep a parent under 4 pixels wide or high from giving a negative size.
    const std::int32_t left = std::min(parent_rect.mLeft + 2, parent_rect.mRight - 2);
    const std::int32_t bottom = std::min(parent_rect.mBottom + 2, parent_rect.mTop - 2);
    const std::int32_t width = (parent_rect.mRight - 2) - left;
    const std::int32_t height = (parent_rect.mTop - 2) - bottom;

    std::int32_t area_left = 0;
    std::int32_t area_bottom = 0;
    std::int32_t area_right = 0;
    std::int32_t area_top = 0;
    parent->localPointToScreen(2, 0, &area_left, &area_bottom);
    parent->localPointToScreen(width - 2, height - 2, &area_right, &area_top);

    for (QDScrollingPanel* panel : mPanelList)
    {
        std::int32_t panel_left = 0;
        std::int32_t panel_bottom = 0;
        std::int32_t panel_right = 0;
        std::int32_t panel_top = 0;
        panel->localPointToScreen(0, 0, &panel_left, &panel_bottom);
        panel->localPointToScreen(panel->getRect().getWidth(), panel->getRect().getHeight(), &panel_right,
                                  &panel_top);
        // Screen coordinates make the two views comparable; a panel that merely touches an edge
        // counts as outside.
        const bool overlaps = panel_right > area_left && panel_left < area_right && panel_top > area_bottom &&
                              panel_bottom < area_top;
        panel->setVisible(overlaps);
    }
}

void QDScrollingPanelList::notifySizeChanged(std::int32_t height)
{
    QDSD info;
    info["action"] = "size_changes";
    info["height"] = height;
    notifyParent(info);
}

void QDScrollingPanelList::draw()
{
    updatePanelVisiblilty();
    QDUICtrl::draw();
}
