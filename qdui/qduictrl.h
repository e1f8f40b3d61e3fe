#ifndef QD_QDUICTRL_H
#define QD_QDUICTRL_H

#include <algorithm>
#include <functional>
#include <list>
#include <map>
#include <memory>

#include <boost/signals2.hpp>

#include "qdcolor4.h"
#include "qdcontrol.h"
#include "qdpointer.h"
#include "qduiparamvalues.h"
#include "qdview.h"
#include "qdviewmodel.h"

// Connects the slot to the signal, making the signal on first use.
template <typename SIGNAL, typename SLOT>
boost::signals2::connection qdConnectLazily(std::unique_ptr<SIGNAL>& signal, const SLOT& slot)
{
    if (!signal)
    {
        signal = std::make_unique<SIGNAL>();
    }
    return signal->connect(slot);
}

// Base of interactive widgets: a view that takes part in keyboard focus.
class QDCtrlListInterface;
class QDCtrlScrollInterface;
class QDCtrlSelectionInterface;

class QDUICtrl : public QDView, public boost::signals2::trackable
{
    QD_LOG_CLASS(QDUICtrl);

public:
    using commit_callback_t = std::function<void(QDUICtrl*, const QDSD&)>;
    using commit_signal_t = boost::signals2::signal<void(QDUICtrl*, const QDSD&)>;
    // Validation: every slot is asked, and all must accept.
    using enable_callback_t = std::function<bool(QDUICtrl*, const QDSD&)>;
    using enable_signal_t = boost::signals2::signal<bool(QDUICtrl*, const QDSD&), QDControlValidateCombiner>;
    // Mouse observers: the point is local to the control.
    using mouse_callback_t = std::function<void(QDUICtrl*, std::int32_t, std::int32_t, MASK)>;
    using mouse_signal_t = boost::signals2::signal<void(QDUICtrl*, std::int32_t, std::int32_t, MASK)>;

    // Named callbacks: a default table filled by the application, and scoped
    // tables opened while one panel or floater is built, searched first,
    // newest first.
    template <typename FUNC> class CallbackRegistry
    {
    public:
        class ScopedRegistrar
        {
        public:
            // A name already held keeps its first function.
            void add(const std::string& name, const FUNC& func)
            {
                if (!mFunctions.emplace(name, func).second)
                {
                    QD_LOG_WARN("UI") << "Callback " << name << " is already registered";
                }
            }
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
    using EnableCallbackRegistry = CallbackRegistry<enable_callback_t>;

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

    struct EnableCallbackParam : public QDInitParam::Block<EnableCallbackParam, CallbackParam>
    {
        Optional<enable_callback_t> function{""};
    };

    // Settings that enable (or disable) the control, named as attributes of
    // the control's own element.
    struct EnableControls : public QDInitParam::ChoiceBlock<EnableControls>
    {
        Alternative<std::string> enabled{"enabled_control", ""};
        Alternative<std::string> disabled{"disabled_control", ""};
    };

    // Settings that show (or hide) the control.
    struct ControlVisibility : public QDInitParam::ChoiceBlock<ControlVisibility>
    {
        Alternative<std::string> visible{"visibility_control", ""};
        Alternative<std::string> invisible{"invisibility_control", ""};

        ControlVisibility();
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
        Optional<EnableCallbackParam> validate_callback{"validate_callback"};
        Optional<CommitCallbackParam> mouseenter_callback{"mouseenter_callback"};
        Optional<CommitCallbackParam> mouseleave_callback{"mouseleave_callback"};
        Optional<std::string> control_name{"control_name"};
        Optional<EnableControls> enabled_controls{""};
        Optional<ControlVisibility> controls_visibility{""};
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
    boost::signals2::connection setCommitCallback(const CommitCallbackParam& cb);
    boost::signals2::connection setCommitCallback(void (*cb)(QDUICtrl*, void*), void* data);
    boost::signals2::connection setValidateCallback(const enable_callback_t& cb);
    boost::signals2::connection setValidateCallback(const EnableCallbackParam& cb);
    boost::signals2::connection setValidateBeforeCommit(const std::function<bool(const QDSD&)>& cb);
    boost::signals2::connection setMouseEnterCallback(const commit_callback_t& cb);
    boost::signals2::connection setMouseLeaveCallback(const commit_callback_t& cb);
    boost::signals2::connection setMouseDownCallback(const mouse_callback_t& cb);
    boost::signals2::connection setMouseUpCallback(const mouse_callback_t& cb);
    boost::signals2::connection setRightMouseDownCallback(const mouse_callback_t& cb);
    boost::signals2::connection setRightMouseUpCallback(const mouse_callback_t& cb);
    boost::signals2::connection setDoubleClickCallback(const mouse_callback_t& cb);
    commit_callback_t initCommitCallback(const CommitCallbackParam& cb);
    enable_callback_t initEnableCallback(const EnableCallbackParam& cb);
    // The validate signal, for derived controls to ask before they accept a
    // value; null while nothing is connected.
    enable_signal_t* getValidateSignal() const { return mValidateSignal.get(); }
    commit_signal_t* getCommitSignal() const { return mCommitSignal.get(); }
    virtual void onCommit();
    void setFunctionName(const std::string& name) { mFunctionName = name; }
    const std::string& getFunctionName() const { return mFunctionName; }

    bool isCtrl() const override { return true; }
    virtual void setValue(const QDSD& value) { mViewModel->setValue(value); }
    virtual QDSD getValue() const { return mViewModel->getValue(); }
    QDViewModel* getViewModel() const { return mViewModel.get(); }
    virtual void shareViewModelFrom(const QDUICtrl& other) { mViewModel = other.mViewModel; }
    virtual bool isDirty() const { return mViewModel->isDirty(); }
    virtual void resetDirty() { mViewModel->resetDirty(); }
    virtual void setTentative(bool tentative) { mTentative = tentative; }
    virtual bool getTentative() const { return mTentative; }
    virtual bool setTextArg(const std::string&, const std::string&) { return false; }
    virtual QDCtrlSelectionInterface* getSelectionInterface() { return nullptr; }
    virtual QDCtrlListInterface* getListInterface() { return nullptr; }
    virtual QDCtrlScrollInterface* getScrollInterface() { return nullptr; }
    virtual void clear() {}
    virtual void setColor(const QDColor4&) {}
    bool setLabelArg(const std::string&, const std::string&) override { return false; }
    bool postBuild() override;
    void addInfo(QDSD& info) override;

    // Mouse handling: the view's, then the observers'.
    bool handleMouseDown(std::int32_t x, std::int32_t y, MASK mask) override;
    bool handleMouseUp(std::int32_t x, std::int32_t y, MASK mask) override;
    bool handleRightMouseDown(std::int32_t x, std::int32_t y, MASK mask) override;
    bool handleRightMouseUp(std::int32_t x, std::int32_t y, MASK mask) override;
    bool handleDoubleClick(std::int32_t x, std::int32_t y, MASK mask) override;
    void onMouseEnter(std::int32_t x, std::int32_t y, MASK mask) override;
    void onMouseLeave(std::int32_t x, std::int32_t y, MASK mask) override;

    // Binding to settings: the value follows one setting, the enabled state
    // and the visibility may each follow another.
    virtual void setControlName(const std::string& name, QDView* context = nullptr);
    void setControlVariable(QDControlVariable* control);
    void removeControlVariable();
    QDControlVariable* getControlVariable() const { return mControlVariable; }
    void setEnabledControlVariable(QDControlVariable* control);
    void setDisabledControlVariable(QDControlVariable* control);
    void setMakeVisibleControlVariable(QDControlVariable* control);
    void setMakeInvisibleControlVariable(QDControlVariable* control);
    // Writes the value into the bound setting as its saved value; false when unbound.
    bool setControlValue(const QDSD& value);
    static bool controlListener(const QDSD& new_value, const QDHandle<QDUICtrl>& handle,
                                const std::string& type);

    // The help topic of the nearest panel that has one, looking first among
    // the visible panels below this control.
    bool findHelpTopic(std::string& help_topic_out);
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

    // Called when keyboard navigation moves focus into the control: scroll
    // containers above bring it into view.
    virtual void onTabInto() { onUpdateScrollToChild(this); }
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
    virtual void setIsChrome(bool is_chrome) { mIsChrome = is_chrome; }
    // A control inside a chrome control is chrome too.
    bool getIsChrome() const;
    bool getRequestsFront() const { return mRequestsFront; }

private:
    enum EBinding
    {
        BIND_ENABLED = 0,
        BIND_DISABLED,
        BIND_VISIBLE,
        BIND_INVISIBLE,
        BIND_COUNT
    };
    void bindState(EBinding which, QDControlVariable* control);
    void bindFromParams(const std::string& setting, EBinding which, const char* what);

    std::unique_ptr<commit_signal_t> mCommitSignal;
    std::unique_ptr<enable_signal_t> mValidateSignal;
    std::unique_ptr<commit_signal_t> mMouseEnterSignal;
    std::unique_ptr<commit_signal_t> mMouseLeaveSignal;
    std::unique_ptr<mouse_signal_t> mMouseDownSignal;
    std::unique_ptr<mouse_signal_t> mMouseUpSignal;
    std::unique_ptr<mouse_signal_t> mRightMouseDownSignal;
    std::unique_ptr<mouse_signal_t> mRightMouseUpSignal;
    std::unique_ptr<mouse_signal_t> mDoubleClickSignal;
    QDPointer<QDViewModel> mViewModel;
    QDControlVariable* mControlVariable = nullptr;
    boost::signals2::scoped_connection mControlConnection;
    QDControlVariable* mStateVariables[BIND_COUNT] = {};
    boost::signals2::scoped_connection mStateConnections[BIND_COUNT];
    std::string mFunctionName;
    bool mIsChrome;
    bool mRequestsFront;
    bool mTabStop;
    bool mTentative = false;
    ETypeTransparency mTransparencyType = TRANSPARENCY_CONTEXT;
};

// The callbacks of names that no registry holds.
void default_commit_handler(QDUICtrl* ctrl, const QDSD& param);
bool default_enable_handler(QDUICtrl* ctrl, const QDSD& param);

#endif
