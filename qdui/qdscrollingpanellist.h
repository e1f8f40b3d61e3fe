#ifndef QD_QDSCROLLINGPANELLIST_H
#define QD_QDSCROLLINGPANELLIST_H

#include <cstdint>
#include <deque>

#include "qdpanel.h"
#include "qduictrl.h"

// A panel that a scrolling panel list stacks; each kind refreshes itself.
class QDScrollingPanel : public QDPanel
{
public:
    explicit QDScrollingPanel(const QDPanel::Params& params) : QDPanel(params) {}
    virtual void updatePanel(bool allow_modify) = 0;
};

// Panels stacked top to bottom, newest on top, 6 pixels apart; the list
// sizes itself to hold them and hides those outside its parent's view.
class QDScrollingPanelList : public QDUICtrl
{
public:
    struct Params : public QDInitParam::Block<Params, QDUICtrl::Params>
    {
    };

    static constexpr std::int32_t PANEL_SPACING = 6;

    explicit QDScrollingPanelList(const Params& p);
    ~QDScrollingPanelList() override;

    // Answers the new total height.
    std::int32_t addPanel(QDScrollingPanel* panel);
    void clearPanels();
    void updatePanels(bool allow_modify);
    void updatePanelVisiblilty();
    void notifySizeChanged(std::int32_t height);
    const std::deque<QDScrollingPanel*>& getPanelList() const { return mPanelList; }

    void draw() override;

private:
    std::deque<QDScrollingPanel*> mPanelList;
};

#endif
