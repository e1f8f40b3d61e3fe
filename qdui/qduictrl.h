#ifndef QD_QDUICTRL_H
#define QD_QDUICTRL_H

#include "qdview.h"

// Base of interactive widgets: a view that takes part in keyboard focus.
class QDUICtrl : public QDView
{
    QD_LOG_CLASS(QDUICtrl);

public:
    struct Params : public QDInitParam::Block<Params, QDView::Params>
    {
        Optional<bool> tab_stop{"tab_stop", true};
        Optional<bool> chrome{"chrome", false};
        Optional<bool> requests_front{"requests_front", false};
        Optional<std::string> label{"label"};
        Ignored type{"type"};
        Ignored length{"length"};
    };

    explicit QDUICtrl(const Params& p);
    ~QDUICtrl() override;

    bool isCtrl() const override { return true; }
    bool canFocusChildren() const override { return mTabStop; }
    void setFocus(bool take_focus) override;
    bool hasFocus() const override;

    // Called when keyboard navigation moves focus into the control.
    virtual void onTabInto() {}

    bool hasTabStop() const { return mTabStop; }
    void setTabStop(bool stop) { mTabStop = stop; }
    bool getIsChrome() const { return mIsChrome; }
    bool getRequestsFront() const { return mRequestsFront; }

private:
    bool mIsChrome;
    bool mRequestsFront;
    bool mTabStop;
};

#endif
