#ifndef QD_QDUICTRL_H
#define QD_QDUICTRL_H

#include <algorithm>
#include <functional>
#include <list>
#include <map>
#include <memory>

#include <boost/signals2.hpp>

#include "qdpointer.h"
#include "qduiparamvalues.h"
#include "qdview.h"
#include "qdviewmodel.h"

// Base of interactive widgets: a view that takes part in keyboard focus.
class QDUICtrl : public QDView
{
    QD_LOG_CLASS(QDUICtrl);

public:
    using commit_callback_t = std::function<void(QDUICtrl*, const QDSD&)>;
    using commit_signal_t = boost::signals2::signal<void(QDUICtrl*, const QDSD&)>;

    // Named callbacks: a default table filled by the application, and scoped
    // tables opened while one panel or floater is built, searched first,
    // newest first.
    template <typename FUNC> class CallbackRegistry
    {
    public:
        class ScopedRegistrar
        {
        public:
            void add(const std::string& name, const FUNC& func) { mFunctions[name] = func; }
            const FUNC* find(const std::string& name) const
            {
                auto found = mFunctions.find(name);
                return found == mFunctions.end() ? nullptr : &found->second;
            }

        private:
            std::map<std::string, FUNC> mFunctions;
        };

        static CallbackRegistry& instance()
        {
            static CallbackRegistry sInstance;
            return sInstance;
        }
        ScopedRegistrar& defaultRegistrar() { return mDefault; }
        void pushScope(ScopedRegistrar* registrar) { mScopes.push_front(registrar); }
        void popScope(ScopedRegistrar* registrar)
        {
            auto found = std::find(mScopes.begin(), mScopes.end(), registrar);
            if (found != mScopes.end())
            {
                mScopes.erase(found);
            }
        }
        const FUNC* getValue(const std::string& name) const
        {
            for (const ScopedRegistrar* scope : mScopes)
            {
                if (const FUNC* func = scope->find(name))
                {
                    return func;
                }
            }
            return mDefault.find(name);
        }

    private:
        ScopedRegistrar mDefault;
        std::list<ScopedRegistrar*> mScopes;
    };
    using CommitCallbackRegistry = CallbackRegistry<commit_callback_t>;

    struct CallbackParam : public QDInitParam::Block<CallbackParam>
    {
        Ignored name{"name"};
        Optional<std::string> function_name{"function"};
        Optional<QDSD> parameter{"parameter"};
        Optional<std::string> control_name{"control"};

        CallbackParam();
    };

    struct CommitCallbackParam : public QDInitParam::Block<CommitCallbackParam, CallbackParam>
    {
        Optional<commit_callback_t> function{""};
    };

    struct Params : public QDInitParam::Block<Params, QDView::Params>
    {
        Optional<bool> tab_stop{"tab_stop", true};
        Optional<bool> chrome{"chrome", false};
        Optional<bool> requests_front{"requests_front", false};
        Optional<std::string> label{"label"};
        Optional<QDSD> initial_value{"value"};
        Optional<CommitCallbackParam> init_callback{"init_callback"};
        Optional<CommitCallbackParam> commit_callback{"commit_callback"};
        // Read by derived controls; the base only carries them.
        Optional<const QDFontGL*> font{"font", QDFontGL::getFontSansSerif()};
        Optional<QDFontGL::HAlign> font_halign{"halign", QDFontGL::LEFT};
        // No named value: derived controls pick their own.
        Optional<QDFontGL::VAlign> font_valign{"valign", static_cast<QDFontGL::VAlign>(0)};

        Params();
        Ignored type{"type"};
        Ignored length{"length"};
    };

    explicit QDUICtrl(const Params& p, const QDPointer<QDViewModel>& viewmodel = new QDViewModel());
    ~QDUICtrl() override;

    void initFromParams(const Params& p);

    boost::signals2::connection setCommitCallback(const commit_callback_t& cb);
    commit_callback_t initCommitCallback(const CommitCallbackParam& cb);
    virtual void onCommit();
    void setFunctionName(const std::string& name) { mFunctionName = name; }
    const std::string& getFunctionName() const { return mFunctionName; }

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

    // Which alpha the control draws with: the draw context's, or that of an
    // active, inactive or fading floater. A fixed type, so a value read from
    // outside that names no member is still a value (it draws invisible).
    enum ETypeTransparency : int
    {
        TRANSPARENCY_CONTEXT = 0,
        TRANSPARENCY_ACTIVE,
        TRANSPARENCY_INACTIVE,
        TRANSPARENCY_FADING
    };
    void setTransparencyType(ETypeTransparency type) { mTransparencyType = type; }
    ETypeTransparency getTransparencyType() const { return mTransparencyType; }
    virtual float getCurrentTransparency();

    static float sActiveControlTransparency;
    static float sInactiveControlTransparency;

    bool hasTabStop() const { return mTabStop; }
    void setTabStop(bool stop) { mTabStop = stop; }
    bool getIsChrome() const { return mIsChrome; }
    virtual void setIsChrome(bool is_chrome) { mIsChrome = is_chrome; }
    bool getRequestsFront() const { return mRequestsFront; }

private:
    std::unique_ptr<commit_signal_t> mCommitSignal;
    std::string mFunctionName;
    QDPointer<QDViewModel> mViewModel;
    bool mIsChrome;
    bool mRequestsFront;
    bool mTabStop;
    ETypeTransparency mTransparencyType = TRANSPARENCY_CONTEXT;
};

#endif
