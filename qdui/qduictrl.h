#ifndef QD_QDUICTRL_H
#define QD_QDUICTRL_H

#include "qdpointer.h"
#include "qdview.h"
#include "qdviewmodel.h"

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
        Optional<QDSD> initial_value{"value"};
        Ignored type{"type"};
        Ignored length{"length"};
    };

    explicit QDUICtrl(const Params& p, const QDPointer<QDViewModel>& viewmodel = new QDViewModel());
    ~QDUICtrl() override;

    bool isCtrl() const override { return true; }
    virtual void setValue(const QDSD& value) { mViewModel->setValue(value); }
    virtual QDSD getValue() const { return mViewModel->getValue(); }
    QDViewModel* getViewModel() const { return mViewModel.get(); }
    bool isDirty() const { return mViewModel->isDirty(); }
    void resetDirty() { mViewModel->resetDirty(); }
    bool canFocusChildren() const override { return mTabStop; }
    void setFocus(bool take_focus) override;
    bool hasFocus() const override;

    // Keeps only controls that take typed text.
    class QDTextInputFilter : public QDQueryFilter
    {
    public:
        static QDTextInputFilter* getInstance()
        {
            static QDTextInputFilter sInstance;
            return &sInstance;
        }
        filterResult_t operator()(const QDView* const view, const viewList_t&) const override;
    };

    // Called when keyboard navigation moves focus into the control.
    virtual void onTabInto() {}
    virtual bool acceptsTextInput() const { return false; }

    // Focus among the controls of this control's subtree, in tab order.
    bool focusFirstItem(bool prefer_text_fields = false, bool focus_flash = true);
    bool focusNextItem(bool text_entry_only);
    bool focusPrevItem(bool text_entry_only);
    QDUICtrl* findRootMostFocusRoot();
    QDUICtrl* getParentUICtrl() const;

    bool hasTabStop() const { return mTabStop; }
    void setTabStop(bool stop) { mTabStop = stop; }
    bool getIsChrome() const { return mIsChrome; }
    bool getRequestsFront() const { return mRequestsFront; }

private:
    QDPointer<QDViewModel> mViewModel;
    bool mIsChrome;
    bool mRequestsFront;
    bool mTabStop;
};

#endif
