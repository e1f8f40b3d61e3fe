#ifndef QD_QDTABCONTAINER_H
#define QD_QDTABCONTAINER_H

#include <cstdint>
#include <string>
#include <vector>

#include "qdpanel.h"

// A panel that holds an ordered list of panels, the tabs, and shows exactly
// one of them at a time. The tab strip (its buttons and drawing) is not part
// of this class yet: tabs are selected through the operations only.
class QDTabContainer : public QDPanel
{
public:
    enum TabPosition
    {
        TOP = 0,
        BOTTOM = 1,
        LEFT = 2
    };

    enum e_insertion_point
    {
        START = 0,
        END = 1,
        LEFT_OF_CURRENT = 2,
        RIGHT_OF_CURRENT = 3
    };

    struct Params : public QDInitParam::Block<Params, QDPanel::Params>
    {
        Optional<TabPosition> tab_position{"tab_position", TOP};
        Optional<std::int32_t> tab_padding_right{"tab_padding_right", 0};
        Params();
    };

    struct TabPanelParams
    {
        QDPanel* panel = nullptr;
        std::string label;
        bool select_tab = false;
        e_insertion_point insert_at = END;
    };

    explicit QDTabContainer(const Params& p);

    void addTabPanel(const TabPanelParams& panel);
    void removeTabPanel(QDPanel* panel);
    bool selectTabPanel(QDPanel* panel);
    bool selectTab(std::int32_t index);
    void selectNextTab();
    void selectPrevTab();
    void selectLastTab() { selectTab(getTabCount() - 1); }

    QDPanel* getCurrentPanel() const;
    std::int32_t getCurrentPanelIndex() const { return mCurrentTabIdx; }
    QDPanel* getPanelByIndex(std::int32_t index) const;
    std::int32_t getTabCount() const { return static_cast<std::int32_t>(mTabs.size()); }
    std::int32_t getIndexForPanel(const QDPanel* panel) const;
    void setPanelTitle(std::int32_t index, const std::string& title);
    std::string getPanelTitle(std::int32_t index) const;
    bool getTabPanelFlashing(QDPanel* panel) const;
    void setTabPanelFlashing(QDPanel* panel, bool flashing);
    void setRightTabBtnOffset(std::int32_t offset) { mRightTabBtnOffset = offset; }
    std::int32_t getRightTabBtnOffset() const { return mRightTabBtnOffset; }
    TabPosition getTabPosition() const { return mTabPosition; }

private:
    struct Tab
    {
        QDPanel* mPanel;
        std::string mLabel;
        bool mFlashing;
    };

    std::vector<Tab> mTabs;
    std::int32_t mCurrentTabIdx = -1;
    TabPosition mTabPosition;
    std::int32_t mRightTabBtnOffset;
};

namespace QDInitParam
{
template <>
struct TypeValues<QDTabContainer::TabPosition> : public TypeValuesHelper<QDTabContainer::TabPosition>
{
    static void declareValues();
};
} // namespace QDInitParam

#endif
