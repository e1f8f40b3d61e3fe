/*
 * Defines a window that can be opened, minimized, docked, hosted in another window and closed,
 * together with a coordinate type for placing it. Options reach it through a Params block whose
 * defaults agree with the starting values of the matching members. Links to a host, a dependee,
 * dependents and a snap target are kept as handles, while its own buttons, drag handle and resize
 * controls are raw pointers that start out null. The title buttons run on parallel arrays, all
 * indexed by one enum. Two free functions at the end read settings that come with a default from
 * code.
 */
#ifndef QD_QDFLOATER_H
#define QD_QDFLOATER_H

#include <array>
#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "qdcoord.h"
#include "qdinstancetracker.h"
#include "qdpanel.h"
#include "qduiimage.h"
#include "qdsd.h"

// Only pointers and references to these types appear below, so declaring the names is enough here;
// code that calls into them needs their full headers. QDFloater is named early because the
// coordinate type takes a reference to it before the class is defined.
class QDButton;
class QDControlGroup;
class QDDragHandle;
class QDFloater;
class QDMultiFloater;
class QDResizeBar;
class QDResizeHandle;

namespace QDFloaterEnums
{
// How a floater is placed when it opens.
enum EOpenPositioning : std::int32_t
{
    POSITIONING_RELATIVE = 0,
    POSITIONING_CASCADING = 1,
    POSITIONING_CASCADE_GROUP = 2,
    POSITIONING_CENTERED = 3,
    POSITIONING_SPECIFIED = 4
};
} // namespace QDFloaterEnums

namespace QDInitParam
{
// An explicit specialization has to be declared before the first use that would instantiate the
// general template for this enum, so it stands ahead of the Params block, which has an option of
// this type.
template <>
struct TypeValues<QDFloaterEnums::EOpenPositioning> : public TypeValuesHelper<QDFloaterEnums::EOpenPositioning>
{
    static void declareValues();
};
} // namespace QDInitParam

// Floater coordinates: where a floater's centre stands relative to the
// floater view's snap rectangle, per axis from -1 (all but 16 pixels out over
// the left or bottom edge) through -0.5 and 0.5 (touching the edges from
// inside) to 1 (all but 16 pixels out over the right or top edge). They keep
// a floater at its relative place when the window changes size.
struct QD_COORD_FLOATER
{
    // Width and height are those of the bound floater, or 0 without one.
    void convertFromCommon(const QDCoordCommon& from);
    QDCoordCommon convertToCommon() const;

    // Zero is the middle of the scale, halfway between the inside-touching values -0.5 and 0.5,
    // and it is also the default of rel_x and rel_y.
    float mX = 0.f;
    float mY = 0.f;
    // Supplies the size used in conversion. It starts empty, and a conversion then works as if the
    // floater had no width or height.
    QDHandle<QDView> mFloater;
};

// Adds binding to a floater on top of the plain data. Copying one copies the bound handle along
// with mX and mY, so a position taken from another floater still converts with that floater's size
// until setFloater is called.
class QDCoordFloater : public QD_COORD_FLOATER
{
public:
    QDCoordFloater() = default;
    QDCoordFloater(float x, float y, QDFloater& floater);
    void setFloater(QDFloater& floater);
};

// A window floating over the world: a panel with a title, title-bar
// buttons, a drag handle, resize bars and handles, a key that tells instances
// of one name apart, and settings that remember its rectangle, visibility and
// dock state per name.
class QDFloater : public QDPanel, public QDInstanceTracker<QDFloater>
{
    QD_LOG_CLASS(QDFloater);

public:
    // The values index mButtons, mButtonsEnabled and the static name and tooltip arrays.
    // BUTTON_COUNT must stay last, because it gives those arrays their size, 6 at present;
    // inserting a button in the middle shifts the index of each one after it.
    enum EFloaterButton
    {
        BUTTON_CLOSE = 0,
        BUTTON_RESTORE,
        BUTTON_MINIMIZE,
        BUTTON_TEAR_OFF,
        BUTTON_DOCK,
        BUTTON_HELP,
        BUTTON_COUNT
    };

    struct KeyCompare
    {
        // Decides whether two keys mean the same instance; matchesKey relies on it for floaters
        // that are not single-instance.
        static bool equate(const QDSD& a, const QDSD& b);
    };

    using signal_t = QDUICtrl::commit_signal_t;

    // Each option pairs a member with the name string it is declared under, and the second
    // argument, where there is one, is the default. Those defaults are repeated as member
    // initializers in QDFloater, such as true for can_close and mCanClose, so change both places
    // together.
    struct Params : public QDInitParam::Block<Params, QDPanel::Params>
    {
        Optional<std::string> title{"title"};
        Optional<std::string> short_title{"short_title"};
        Optional<bool> single_instance{"single_instance", false};
        Optional<bool> reuse_instance{"reuse_instance", false};
        Optional<bool> can_resize{"can_resize", false};
        Optional<bool> can_minimize{"can_minimize", true};
        Optional<bool> can_close{"can_close", true};
        Optional<bool> can_drag_on_left{"can_drag_on_left", false};
        Optional<bool> can_tear_off{"can_tear_off", true};
        Optional<bool> save_rect{"save_rect", false};
        Optional<bool> save_visibility{"save_visibility", false};
        Optional<bool> save_dock_state{"save_dock_state", false};
        Optional<bool> can_dock{"can_dock", false};
        Optional<bool> show_title{"show_title", true};
        Optional<QDFloaterEnums::EOpenPositioning> positioning{"positioning",
                                                               QDFloaterEnums::POSITIONING_RELATIVE};
        Optional<std::int32_t> header_height{"header_height", 0};
        Optional<std::int32_t> legacy_header_height{"legacy_header_height", 0};
        Optional<float> rel_x{"rel_x", 0.f};
        Optional<float> rel_y{"rel_y", 0.f};
        // Each of the six title buttons has a plain and a pressed image option, and none of the
        // twelve has a default. A new button needs a pair here as well as a value in
        // EFloaterButton.
        Optional<QDUIImage*> close_image{"close_image"};
        Optional<QDUIImage*> restore_image{"restore_image"};
        Optional<QDUIImage*> minimize_image{"minimize_image"};
        Optional<QDUIImage*> tear_off_image{"tear_off_image"};
        Optional<QDUIImage*> dock_image{"dock_image"};
        Optional<QDUIImage*> help_image{"help_image"};
        Optional<QDUIImage*> close_pressed_image{"close_pressed_image"};
        Optional<QDUIImage*> restore_pressed_image{"restore_pressed_image"};
        Optional<QDUIImage*> minimize_pressed_image{"minimize_pressed_image"};
        Optional<QDUIImage*> tear_off_pressed_image{"tear_off_pressed_image"};
        Optional<QDUIImage*> dock_pressed_image{"dock_pressed_image"};
        Optional<QDUIImage*> help_pressed_image{"help_pressed_image"};
        Optional<CommitCallbackParam> open_callback{"open_callback"};
        Optional<CommitCallbackParam> close_callback{"close_callback"};
        Ignored follows{"follows"};

        Params();
    };

    // The default argument is evaluated at each call that leaves out params, so such a floater
    // starts from whatever getDefaultParams returns at that moment. The key has no default and
    // must be given.
    QDFloater(const QDSD& key, const Params& params = getDefaultParams());
    ~QDFloater() override;

    static const Params& getDefaultParams();
    static void initClass();

    // Construction from XUI.
    bool buildFromFile(const std::string& filename);
    bool initFloaterXML(QDXMLNodePtr node, QDView* parent, const std::string& filename,
                        QDXMLNodePtr output_node = QDXMLNodePtr());
    void initFromParams(const Params& params);
    static void setupParamsForExport(Params& p, QDView* parent);

    // Name and key.
    void setInstanceName(const std::string& name);
    const std::string& getInstanceName() const { return mInstanceName; }
    // Replaces the stored key and nothing else. Control names already held in mRectControl and its
    // neighbours stay as they were, although getControlName takes a key as one of its inputs.
    void setKey(const QDSD& key) { mKey = key; }
    const QDSD& getKey() const { return mKey; }
    // A single-instance floater matches whatever key it is asked about, and the keys are then not
    // compared at all. Otherwise the answer is that of KeyCompare::equate. Derived classes can
    // override this to match more loosely or strictly.
    virtual bool matchesKey(const QDSD& key) const { return mSingleInstance || KeyCompare::equate(key, mKey); }
    void setIsSingleInstance(bool single);
    bool isSingleInstance() const { return mSingleInstance; }
    bool isReuseInstance() const { return mReuseInstance; }

    // Chrome.
    void addDragHandle();
    void layoutDragHandle();
    void addResizeCtrls();
    void layoutResizeCtrls();
    // With only the first argument given, the call covers both axes; pass false for width or
    // height to treat the two directions differently.
    void enableResizeCtrls(bool enable, bool width = true, bool height = true);
    void moveResizeHandlesToFront();
    void buildButtons(const Params& p);
    // Enables the title buttons the floater allows, builds them and leaves
    // the floater hidden, in the floater view when it has no parent.
    void buildButtonsAndPark(const Params& p);
    virtual void updateTitleButtons();
    // Static and driven by Params alone, so an image can be looked up before any floater or button
    // exists.
    static QDUIImage* getButtonImage(const Params& p, EFloaterButton e);
    static QDUIImage* getButtonPressedImage(const Params& p, EFloaterButton e);
    static std::string getButtonTooltip(const Params& p, EFloaterButton e, bool is_chrome);

    void setCanTearOff(bool can_tear_off);
    void setCanMinimize(bool can_minimize);
    void setCanClose(bool can_close);
    void setCanDock(bool can_dock);
    // The one virtual setter in this group, so a derived floater can add its own work when
    // resizing is switched on or off.
    virtual void setCanResize(bool can_resize);
    void setCanDrag(bool can_drag);
    bool isResizable() const { return mResizable; }
    bool isDragOnLeft() const { return mDragOnLeft; }
    bool isCloseable() const { return mCanClose; }
    bool canMinimize() const { return mCanMinimize; }
    bool canDock() const { return mCanDock; }
    bool canTearOff() const { return mCanTearOff; }
    // Reports the flag, not whether a button exists: an entry of mButtons can still be null while
    // its flag is true. Neither this nor getButton checks the range, so e must be below
    // BUTTON_COUNT.
    bool isButtonEnabled(EFloaterButton e) const { return mButtonsEnabled[e]; }
    QDButton* getButton(EFloaterButton e) const { return mButtons[e]; }
    float getButtonScale() const { return mButtonScale; }

    void setTitle(const std::string& title);
    std::string getTitle() const;
    void setShortTitle(const std::string& title);
    std::string getShortTitle() const;
    void applyTitle();

    // The click handlers are static and get their floater as an argument, which lets them be bound
    // as ordinary callbacks without a member pointer.
    static void onClickClose(QDFloater* self);
    static void onClickMinimize(QDFloater* self);
    static void onClickTearOff(QDFloater* self);
    static void onClickDock(QDFloater* self);
    static void onClickHelp(QDFloater* self);

    void setIsChrome(bool is_chrome) override;
    void draw() override;
    virtual void drawShadow(QDPanel* panel);
    static void updateActiveFloaterTransparency();
    static void updateInactiveFloaterTransparency();
    void updateTransparency(QDUICtrl::ETypeTransparency type);
    static void updateTransparency(QDView* view, QDUICtrl::ETypeTransparency type);
    // The opacity is passed by non-const reference so that the call can change it. For a fade to
    // carry on from one draw to the next, the caller must keep that variable alive between draws,
    // with a separate one for each cone.
    void drawConeToOwner(float& context_cone_opacity, float max_context_cone_opacity, QDView* owner_view,
                         float context_fade_time = CONTEXT_CONE_FADE_TIME,
                         float context_cone_in_alpha = CONTEXT_CONE_IN_ALPHA,
                         float context_cone_out_alpha = CONTEXT_CONE_OUT_ALPHA);

    // Lifecycle.
    void openFloater(const QDSD& key = QDSD());
    virtual void closeFloater(bool app_quitting = false);
    virtual void closeHostedFloater();
    virtual void onClickCloseBtn(bool app_quitting = false);
    void destroy();
    // A modal dialog that is up takes all input.
    virtual bool isModal() const { return false; }
    // Derived floaters may refuse to close.
    virtual bool canClose() { return true; }
    // This hook and onClose do nothing here, so an override loses nothing by not calling the base
    // version.
    void onOpen(const QDSD&) override {}
    virtual void onClose(bool) {}
    static void closeFrontmostFloater();

    void setVisible(bool visible) override;
    void onVisibilityChange(bool new_visibility) override;
    bool isShown() const;
    // The static tests accept a null pointer and answer false, so the result of a lookup can go
    // straight in. A false answer therefore does not tell a missing floater from one that is
    // hidden or not minimized.
    static bool isShown(const QDFloater* floater) { return floater && floater->isShown(); }
    static bool isMinimized(const QDFloater* floater) { return floater && floater->mMinimized; }
    static bool isVisible(const QDFloater* floater) { return floater && floater->getVisible(); }
    // Looks only at the host and the minimized flag. A hidden floater without a host also gives
    // true, so test visibility separately where it matters.
    bool isDetachedAndNotMinimized() const { return !getHost() && !mMinimized; }
    virtual void setVisibleAndFrontmost(bool take_focus = true, const QDSD& key = QDSD());

    virtual void setMinimized(bool minimize);
    bool isMinimized() const { return mMinimized; }
    virtual void setDocked(bool docked, bool pop_on_undock = true);
    bool isDocked() const { return mDocked; }
    // Only records the flag; the host is not touched here. Moving the floater in or out of a host
    // is a separate step through setHost.
    virtual void setTornOff(bool torn_off) { mTornOff = torn_off; }
    bool isTornOff() const { return mTornOff; }

    QDMultiFloater* getHost() const;
    QDMultiFloater* getLastHost() const;
    void setHost(QDMultiFloater* host);

    void addDependentFloater(QDFloater* dependent, bool reposition = true);
    void addDependentFloater(const QDHandle<QDView>& dependent, bool reposition = true);
    void removeDependentFloater(QDFloater* dependent);
    void cleanupHandles();
    QDFloater* getDependee() const;
    // Hands out the live set, not a copy. Erasing the entry a loop stands on invalidates its
    // iterator, so copy the set first when the loop body can remove dependents.
    const std::set<QDHandle<QDView>>& getDependents() const { return mDependents; }

    void setFocus(bool focus) override;
    void setFrontmost(bool take_focus = true, bool restore = true);
    virtual bool isFrontmost();
    virtual void bringToFront(std::int32_t x, std::int32_t y);
    void setAutoFocus(bool focus) { mAutoFocus = focus; }
    bool getAutoFocus() const { return mAutoFocus; }

    bool handleMouseDown(std::int32_t x, std::int32_t y, MASK mask) override;
    bool handleMouseUp(std::int32_t x, std::int32_t y, MASK mask) override;
    bool handleRightMouseDown(std::int32_t x, std::int32_t y, MASK mask) override;
    bool handleMiddleMouseDown(std::int32_t x, std::int32_t y, MASK mask) override;
    bool handleDoubleClick(std::int32_t x, std::int32_t y, MASK mask) override;
    bool handleScrollWheel(std::int32_t x, std::int32_t y, std::int32_t clicks) override;

    // Dropping the returned connection does not disconnect the callback, which stays until it is
    // disconnected or the signal is destroyed. Keep the connection and disconnect it if anything
    // the callback captures can die before the floater does.
    boost::signals2::connection setOpenCallback(const commit_callback_t& cb) { return mOpenSignal.connect(cb); }
    boost::signals2::connection setCloseCallback(const commit_callback_t& cb) { return mCloseSignal.connect(cb); }
    boost::signals2::connection setMinimizeCallback(const commit_callback_t& cb);

    // Geometry and saved position.
    static QDControlGroup* getControlGroup();
    static std::string getControlName(const std::string& name, const QDSD& key);
    virtual void initRectControl();
    virtual bool applyRectControl();
    void storeRectControl();
    void storeVisibilityControl();
    void storeDockStateControl();
    void applyControlsAndPosition(QDFloater* other);
    void applyPositioning(QDFloater* other, bool on_open);
    void applyRelativePosition();
    void center();
    // Takes a reference, unlike the positioning calls above that take a pointer, so the caller
    // must already have a floater to stack with.
    void stackWith(QDFloater& other);
    void setResizeLimits(std::int32_t min_width, std::int32_t min_height);
    std::int32_t getMinWidth() const { return mMinWidth; }
    std::int32_t getMinHeight() const { return mMinHeight; }
    std::int32_t getHeaderHeight() const { return mHeaderHeight; }
    void reshape(std::int32_t width, std::int32_t height, bool called_from_parent = true) override;
    void setRect(const QDRectBase<int>& rect) override;
    void handleReshape(const QDRectBase<int>& new_rect, bool by_user) override;
    bool canSnapTo(const QDView* other_view) const override;
    void setSnappedTo(const QDView* snap_view) override;
    QDFloater* getSnappedTo() const;
    QDFloaterEnums::EOpenPositioning getPositioning() const { return mPositioning; }
    void setPositioning(QDFloaterEnums::EOpenPositioning p) { mPositioning = p; }
    const QDCoordFloater& getPosition() const { return mPosition; }
    const QDRectBase<int>& getExpandedRect() const { return mExpandedRect; }
    void setExpandedRect(const QDRectBase<int>& rect) { mExpandedRect = rect; }
    bool hasBeenDraggedWhileMinimized() const { return mHasBeenDraggedWhileMinimized; }
    const std::string& getRectControl() const { return mRectControl; }
    const std::string& getVisibilityControl() const { return mVisibilityControl; }
    const std::string& getDockStateControl() const { return mDocStateControl; }
    bool isRectForFirstInGroup() const { return mRectForFirstInGroup; }
    void setRectForFirstInGroup(bool first) { mRectForFirstInGroup = first; }
    bool getSaveRect() const { return mSaveRect; }
    void setSaveRect(bool save) { mSaveRect = save; }

    QDDragHandle* getDragHandle() const { return mDragHandle; }
    // The index must be 0 to 3, as there is no range check, and the result is null while no bar
    // has been made for that side. The same holds for getResizeHandle.
    QDResizeBar* getResizeBar(std::int32_t side) const { return mResizeBar[side]; }
    QDResizeHandle* getResizeHandle(std::int32_t index) const { return mResizeHandle[index]; }

    bool isForeground() const { return mForeground; }
    // Stores the flag without reordering anything on screen; setFrontmost and bringToFront are the
    // calls for that.
    void setForeground(bool foreground) { mForeground = foreground; }

    // This pointer and sQuitting are static, so a change made through one floater is seen by all
    // of them.
    static QDMultiFloater* sHostp;
    static bool sQuitting;
    // The cone constants serve as default arguments of drawConeToOwner further up. That works
    // because default arguments inside a class are resolved as if the whole class had been read.
    static constexpr float CONTEXT_CONE_IN_ALPHA = 0.0f;
    static constexpr float CONTEXT_CONE_OUT_ALPHA = 1.0f;
    static constexpr float CONTEXT_CONE_FADE_TIME = 0.08f;
    // Entries must follow the order of EFloaterButton, from close at index 0 to help at index 5. A
    // std::array given too few initializers still compiles and leaves the last strings empty, so a
    // new button without a name here would go unnoticed by the compiler.
    static const std::array<std::string, BUTTON_COUNT> sButtonNames;
    static const std::array<std::string, BUTTON_COUNT> sButtonToolTipsIndex;
    // Not const, unlike the two arrays above, so its text can be filled in or replaced at run
    // time.
    static std::array<std::string, BUTTON_COUNT> sButtonToolTips;

protected:
    // Starts all false, even for actions whose mCan flag starts true, so a button has to be
    // enabled explicitly. Derived classes may write entries directly, but writing one changes no
    // button on screen by itself.
    bool mButtonsEnabled[BUTTON_COUNT] = {};

private:
    // Private, so derived classes change the minimized state through the virtual setMinimized.
    void restoreFromMinimized();
    void minimizeNow();

    signal_t mOpenSignal;
    signal_t mCloseSignal;
    // Starts null, unlike the open and close signals, so floaters without a minimize callback
    // carry only a pointer. Code that connects must create the signal first, and code that fires
    // it must test for null.
    std::unique_ptr<signal_t> mMinimizeSignal;
    bool mSaveRect = false;
    bool mRectForFirstInGroup = true;
    std::string mRectControl;
    std::string mPosXControl;
    std::string mPosYControl;
    std::string mVisibilityControl;
    std::string mDocStateControl;
    QDSD mKey;
    // These pointers are null until the matching control is built, and a floater may go without
    // some of them, such as a drag handle, so test before use.
    QDDragHandle* mDragHandle = nullptr;
    QDResizeBar* mResizeBar[4] = {};
    QDResizeHandle* mResizeHandle[4] = {};
    QDButton* mButtons[BUTTON_COUNT] = {};
    QDRectBase<int> mExpandedRect;
    QDUIString mTitle;
    QDUIString mShortTitle;
    bool mSingleInstance = false;
    bool mReuseInstance = false;
    bool mReuseInstanceGiven = false;
    std::string mInstanceName;
    bool mCanTearOff = true;
    bool mCanMinimize = true;
    bool mCanClose = true;
    bool mDragOnLeft = false;
    bool mResizable = false;
    QDFloaterEnums::EOpenPositioning mPositioning = QDFloaterEnums::POSITIONING_RELATIVE;
    // Built by default and so bound to no floater at first. It has to be bound to this one before
    // a conversion can use the real width and height.
    QDCoordFloater mPosition;
    std::int32_t mMinWidth = 0;
    std::int32_t mMinHeight = 0;
    std::int32_t mHeaderHeight = 0;
    std::int32_t mLegacyHeaderHeight = 0;
    bool mMinimized = false;
    QDHandle<QDView> mDependeeHandle;
    bool mFirstLook = true;
    // Being a set, it keeps one entry per handle however often a dependent is added. An entry can
    // outlast the floater it refers to, so check what the handle yields before using it.
    std::set<QDHandle<QDView>> mDependents;
    float mButtonScale = 1.f;
    bool mAutoFocus = true;
    QDHandle<QDView> mSnappedTo;
    // The current and the last host are stored separately, so the last one can still be looked up
    // when getHost returns null.
    QDHandle<QDView> mHostHandle;
    QDHandle<QDView> mLastHostHandle;
    bool mCanDock = false;
    bool mDocked = false;
    bool mTornOff = false;
    bool mHasBeenDraggedWhileMinimized = false;
    std::int32_t mPreviousMinimizedBottom = 0;
    std::int32_t mPreviousMinimizedLeft = 0;
    float mDefaultRelativeX = 0.f;
    float mDefaultRelativeY = 0.f;
    bool mForeground = false;
};

// The rectangle moved by (dx, dy).
inline QDRectBase<int> qdMovedRect(const QDRectBase<int>& r, std::int32_t dx, std::int32_t dy)
{
    // Both edges on an axis shift by the same amount, so width and height are kept. Left 10, top
    // 50, right 40, bottom 20 moved by (5, -10) gives 15, 40, 45, 10, still 30 by 30. The argument
    // is left unchanged and the sums are not checked for overflow.
    return QDRectBase<int>(r.mLeft + dx, r.mTop + dy, r.mRight + dx, r.mBottom + dy);
}

// Settings the floater layer reads from the UI's settings, declared from
// code with a default when no settings file has them.
std::int32_t qdFloaterSettingS32(const std::string& name, std::int32_t default_value);
// The type is part of the function name rather than an overload, so the default converts silently:
// 0.5 passed to the S32 form would become 0. Use one type and one default for a given name
// throughout, since the default goes into its declaration.
float qdFloaterSettingF32(const std::string& name, float default_value);

#endif
