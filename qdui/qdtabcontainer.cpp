#include "qdtabcontainer.h"

#include "qduictrlfactory.h"

namespace
{
QDChildRegistry<QDDefaultChildRegistry>::Register<QDTabContainer> sRegisterTabContainer("tab_container");
} // namespace

void QDInitParam::TypeValues<QDTabContainer::TabPosition>::declareValues()
{
    declare("top", QDTabContainer::TOP);
    declare("bottom", QDTabContainer::BOTTOM);
    declare("left", QDTabContainer::LEFT);
}

QDTabContainer::Params::Params() = default;

QDTabContainer::QDTabContainer(const Params& p)
    : QDPanel(p), mTabPosition(p.tab_position()), mRightTabBtnOffset(p.tab_padding_right())
{
}

void QDTabContainer::addTabPanel(const TabPanelParams& params)
{
    QDPanel* panel = params.panel;
    if (!panel || getIndexForPanel(panel) >= 0)
    {
        return;
    }
    std::int32_t index = getTabCount();
    switch (params.insert_at)
    {
    case START:
        index = 0;
        break;
    case LEFT_OF_CURRENT:
        index = std::max(0, mCurrentTabIdx);
        break;
    case RIGHT_OF_CURRENT:
        index = mCurrentTabIdx < 0 ? 0 : mCurrentTabIdx + 1;
        break;
    default:
        break;
    }
    mTabs.insert(mTabs.begin() + index, Tab{panel, params.label, false});
    if (mCurrentTabIdx >= index)
    {
        ++mCurrentTabIdx;
    }
    // The page fills the container.
    panel->setShape(getLocalRect());
    panel->setFollows(FOLLOWS_ALL);
    addChild(panel, 1);
    panel->setVisible(false);
    if (params.select_tab || mCurrentTabIdx < 0)
    {
        selectTab(index);
    }
}

void QDTabContainer::removeTabPanel(QDPanel* panel)
{
    const std::int32_t index = getIndexForPanel(panel);
    if (index < 0)
    {
        return;
    }
    mTabs.erase(mTabs.begin() + index);
    removeChild(panel);
    if (mTabs.empty())
    {
        mCurrentTabIdx = -1;
        return;
    }
    if (index < mCurrentTabIdx || mCurrentTabIdx >= getTabCount())
    {
        --mCurrentTabIdx;
    }
    const std::int32_t current = std::max(0, mCurrentTabIdx);
    mCurrentTabIdx = -1;
    selectTab(current);
}

bool QDTabContainer::selectTabPanel(QDPanel* panel)
{
    const std::int32_t index = getIndexForPanel(panel);
    return index >= 0 && selectTab(index);
}

bool QDTabContainer::selectTab(std::int32_t index)
{
    if (index < 0 || index >= getTabCount())
    {
        return false;
    }
    mCurrentTabIdx = index;
    for (std::int32_t i = 0; i < getTabCount(); ++i)
    {
        mTabs[i].mPanel->setVisible(i == index);
    }
    onCommit();
    return true;
}

void QDTabContainer::selectNextTab()
{
    if (!mTabs.empty())
    {
        selectTab((mCurrentTabIdx + 1) % getTabCount());
    }
}

void QDTabContainer::selectPrevTab()
{
    if (!mTabs.empty())
    {
        selectTab((mCurrentTabIdx + getTabCount() - 1) % getTabCount());
    }
}

QDPanel* QDTabContainer::getCurrentPanel() const
{
    return getPanelByIndex(mCurrentTabIdx);
}

QDPanel* QDTabContainer::getPanelByIndex(std::int32_t index) const
{
    return index >= 0 && index < getTabCount() ? mTabs[index].mPanel : nullptr;
}

std::int32_t QDTabContainer::getIndexForPanel(const QDPanel* panel) const
{
    for (std::int32_t i = 0; i < getTabCount(); ++i)
    {
        if (mTabs[i].mPanel == panel)
        {
            return i;
        }
    }
    return -1;
}

void QDTabContainer::setPanelTitle(std::int32_t index, const std::string& title)
{
    if (index >= 0 && index < getTabCount())
    {
        mTabs[index].mLabel = title;
    }
}

std::string QDTabContainer::getPanelTitle(std::int32_t index) const
{
    return index >= 0 && index < getTabCount() ? mTabs[index].mLabel : std::string();
}

bool QDTabContainer::getTabPanelFlashing(QDPanel* panel) const
{
    const std::int32_t index = getIndexForPanel(panel);
    return index >= 0 && mTabs[index].mFlashing;
}

void QDTabContainer::setTabPanelFlashing(QDPanel* panel, bool flashing)
{
    const std::int32_t index = getIndexForPanel(panel);
    if (index >= 0)
    {
        mTabs[index].mFlashing = flashing;
    }
}
