/*
 * Declares the node class of the interface tree and the parameter block it is built from, and
 * defines its typed child lookup. Construction copies settings from a Params block; addChild then
 * links the view under a parent, and its rectangle, visibility and enablement are read relative to
 * that parent. Input handlers on the view are paired with childrenHandle helpers that offer an
 * event to the children and return a view instead of a bool. Drawing, dirty-area and debugging
 * state is static and so common to the whole interface. The typed lookup at the end falls back to
 * a placeholder widget when a child is missing, and keeps that placeholder for later calls.
 */
#ifndef QD_QDVIEW_H
#define QD_QDVIEW_H

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <set>
#include <string>
#include <typeinfo>
#include <vector>

#include "qdcoord.h"
#include "qdcursortype.h"
#include "qderror.h"
#include "qdfocusmgr.h"
#include "qdhandle.h"
#include "qdinitparam.h"
#include "qdkeyboard.h"
#include "qdmortician.h"
#include "qdmousehandler.h"
#include "qdrect.h"
#include "qdsd.h"
#include "qdtreeiterator.h"
#include "qduiparamvalues.h"
#include "qduistring.h"
#include "qdviewquery.h"

// Used below only as a pointer and as an alias, so forward declarations are enough here; code that
// looks inside either class needs its full definition.
class QDControlVariable;
class QDDefaultChildRegistry;

// Alpha multiplied into everything drawn while the context lives; contexts nest.
class QDViewDrawContext
{
public:
    // The default of 1.0 is the neutral factor: multiplying by it leaves the surrounding alpha
    // unchanged.
    explicit QDViewDrawContext(float alpha = 1.0f);
    ~QDViewDrawContext();
    // Contexts end in a destructor, and a copy would run it a second time for one construction.
    // Deleting both copy operations, which also rules out implicit moves, keeps the nesting
    // paired.
    QDViewDrawContext(const QDViewDrawContext&) = delete;
    QDViewDrawContext& operator=(const QDViewDrawContext&) = delete;

    // Hands out a reference, so use it at once and don't keep it beyond the scope of the context
    // it refers to.
    static const QDViewDrawContext& getCurrentContext();

    float mAlpha;
};

// Base of every element of the user interface: a node of a tree of views,
// each placed in its parent's coordinates (origin bottom-left, y up).
class QDView : public QDMouseHandler,
               public QDFocusableElement,
               public QDMortician,
               public QDHandleProvider<QDView>
{
    QD_LOG_CLASS(QDView);

public:
    enum EOrientation
    {
        HORIZONTAL = 0,
        VERTICAL = 1
    };

    // The values run clockwise from the left edge, 0 to 3.
    enum ESnapEdge
    {
        SNAP_LEFT = 0,
        SNAP_TOP,
        SNAP_RIGHT,
        SNAP_BOTTOM
    };

    // These are plain choices, not bits. SNAP_PARENT is 0, so SNAP_PARENT | SNAP_SIBLINGS gives 1,
    // which is siblings only; ask for both with SNAP_PARENT_AND_SIBLINGS.
    enum ESnapType
    {
        SNAP_PARENT = 0,
        SNAP_SIBLINGS,
        SNAP_PARENT_AND_SIBLINGS
    };

    enum e_hit_test_type
    {
        HIT_TEST_USE_BOUNDING_RECT = 0,
        HIT_TEST_IGNORE_BOUNDING_RECT = 1
    };

    // A bit mask saying which parent edges a view keeps to. Horizontal edges sit in the low hex
    // digit and vertical ones in the next, so they combine freely: 0x01 + 0x02 + 0x10 + 0x20 =
    // 0x33, which is FOLLOWS_ALL. A new edge flag would have to be added to FOLLOWS_ALL by hand.
    enum
    {
        FOLLOWS_NONE = 0x00,
        FOLLOWS_LEFT = 0x01,
        FOLLOWS_RIGHT = 0x02,
        FOLLOWS_TOP = 0x10,
        FOLLOWS_BOTTOM = 0x20,
        FOLLOWS_ALL = 0x33
    };

    // Tab group meaning "the parent's last tab group" for children built from XUI.
    static constexpr std::int32_t TAB_GROUP_UNSET = 2147483647;
    // XUI elements below this depth are not built.
    static constexpr std::int32_t MAX_XUI_DEPTH = 64;

    // One setting with two spellings, text or a number, of which a block chooses one.
    struct Follows : public QDInitParam::ChoiceBlock<Follows>
    {
        Alternative<std::string> string{""};
        // The default 17 is 0x11, that is FOLLOWS_LEFT | FOLLOWS_TOP. It is written as a bare
        // number, so it has to be changed along with the enumerators.
        Alternative<std::uint32_t> flags{"flags", 17};
    };

    struct Params : public QDInitParam::Block<Params>
    {
        Mandatory<std::string> name{"name", "unnamed"};
        Optional<bool> enabled{"enabled", true};
        Optional<bool> visible{"visible", true};
        Optional<bool> mouse_opaque{"mouse_opaque", true};
        Optional<bool> use_bounding_rect{"use_bounding_rect", false};
        Optional<bool> from_xui{"from_xui", false};
        Optional<bool> focus_root{"focus_root", false};
        Optional<std::int32_t> tab_group{"tab_group", 0};
        Optional<std::int32_t> default_tab_group{"default_tab_group", 0};
        Optional<std::string> tool_tip{"tool_tip"};
        // Declared as 32 bits, but the view stores it in the 8-bit mSoundFlags, so only values
        // from 0 to 255 survive.
        Optional<std::int32_t> sound_flags{"sound_flags", 2};
        Optional<Follows> follows{"follows"};
        Optional<std::string> hover_cursor{"hover_cursor", "UI_CURSOR_ARROW"};
        Optional<std::string> layout{"layout"};
        Optional<QDRectBase<int>> rect{"rect"};
        // Borrows TAB_GROUP_UNSET, the largest signed 32-bit integer, as a mark for "no delta
        // given", because 0 is a usable delta. It has nothing to do with tab groups here. Test for
        // the mark before doing arithmetic: adding even 1 to it overflows. The same holds for
        // top_delta and left_delta.
        Optional<std::int32_t> bottom_delta{"bottom_delta", TAB_GROUP_UNSET};
        Optional<std::int32_t> top_pad{"top_pad", 0};
        Optional<std::int32_t> top_delta{"top_delta", TAB_GROUP_UNSET};
        Optional<std::int32_t> left_pad{"left_pad", 0};
        Optional<std::int32_t> left_delta{"left_delta", TAB_GROUP_UNSET};
        Ignored needs_translate{"translate"};
        // The xmlns and xsi entries are standard XML namespace and schema attributes that can
        // stand on an element; they carry no view setting.
        Ignored xmlns{"xmlns"};
        Ignored xmlns_xsi{"xmlns:xsi"};
        Ignored xsi_schemaLocation{"xsi:schemaLocation"};
        Ignored xsi_type{"xsi:type"};

        Params();
    };

    using child_registry_t = QDDefaultChildRegistry;
    using child_list_t = std::list<QDView*>;
    using child_tab_order_t = std::map<const QDView*, std::int32_t>;
    using drilldown_func_t = std::function<bool(const QDView*, std::int32_t, std::int32_t)>;

    explicit QDView(const Params& p);
    ~QDView() override;

    // Virtual, so it has to be called on a finished object: a call from the QDView constructor
    // would run this version and not a derived override.
    virtual void initFromParams(const Params& p);

    // Mouse interface.
    bool handleMouseDown(std::int32_t x, std::int32_t y, MASK mask) override;
    bool handleMouseUp(std::int32_t x, std::int32_t y, MASK mask) override;
    bool handleMiddleMouseDown(std::int32_t x, std::int32_t y, MASK mask) override;
    bool handleMiddleMouseUp(std::int32_t x, std::int32_t y, MASK mask) override;
    bool handleRightMouseDown(std::int32_t x, std::int32_t y, MASK mask) override;
    bool handleRightMouseUp(std::int32_t x, std::int32_t y, MASK mask) override;
    bool handleDoubleClick(std::int32_t x, std::int32_t y, MASK mask) override;
    bool handleHover(std::int32_t x, std::int32_t y, MASK mask) override;
    bool handleScrollWheel(std::int32_t x, std::int32_t y, std::int32_t clicks) override;
    bool handleScrollHWheel(std::int32_t x, std::int32_t y, std::int32_t clicks) override;
    bool handleToolTip(std::int32_t x, std::int32_t y, MASK mask) override;
    // How long the mouse must rest before a view's tool tip shows: shorter
    // while another tool tip is up.
    static float getTooltipTimeout();
    const std::string& getName() const override;
    void onMouseCaptureLost() override {}
    // Rectangles are relative to the parent, so the left and bottom of the view and of its
    // ancestors add up. With a root at the origin, a parent at (100, 50) and this view at (10, 5),
    // screen point (115, 60) is local (5, 5).
    void screenPointToLocal(std::int32_t screen_x, std::int32_t screen_y, std::int32_t* local_x,
                            std::int32_t* local_y) const override;
    // The inverse of screenPointToLocal: the same offsets are added instead of subtracted, so
    // local (5, 5) in that example gives screen (115, 60).
    void localPointToScreen(std::int32_t local_x, std::int32_t local_y, std::int32_t* screen_x,
                            std::int32_t* screen_y) const override;
    bool hasMouseCapture() override;

    virtual bool isCtrl() const { return false; }
    // Text typed into a secret field (a password) is never recorded.
    virtual bool isSecretTextInput() const { return false; }
    // Lets code holding a plain QDView ask what kind it is without a cast; a panel class overrides
    // it to return true.
    virtual bool isPanel() const { return false; }
    virtual void setRect(const QDRectBase<int>& rect);
    virtual std::string getToolTip() const { return mToolTipMsg.getString(); }
    // A view has a single parent pointer, so it can belong to one parent at a time. The tab group
    // is recorded on the parent's side, in mTabOrder, not in the child.
    virtual bool addChild(QDView* view, std::int32_t tab_group = 0);
    virtual void removeChild(QDView* view);
    virtual bool postBuild() { return true; }
    virtual bool canFocusChildren() const { return true; }
    virtual bool hasAccelerators() const { return false; }
    virtual void deleteAllChildren();
    virtual void setVisible(bool visible);
    // Remembers the current visibility, then takes `visible`; popVisible
    // goes back to the remembered one.
    void pushVisible(bool visible)
    {
        // There is one slot, not a stack. On a visible view, pushVisible(false) twice remembers
        // true and then false, so popVisible leaves it hidden. Pair each push with a pop before
        // pushing again.
        mLastVisible = mVisible;
        // Goes through the virtual setter rather than the field, so that derived classes see the
        // change. The old value must be saved first, since this call overwrites it.
        setVisible(visible);
    }
    // The remembered value starts as true and is not cleared here, so a pop without an earlier
    // push shows the view.
    void popVisible() { setVisible(mLastVisible); }
    // Changes this view's own flag and leaves the children's flags alone; isInEnabledChain is the
    // question that takes the ancestors into account.
    virtual void setEnabled(bool enabled) { mEnabled = enabled; }
    virtual bool isAvailable() const;
    virtual bool setLabelArg(const std::string&, const std::string&) { return false; }
    virtual void onVisibilityChange(bool new_visibility);
    virtual void onUpdateScrollToChild(const QDView* child);
    // Override this when the edges a view should snap by differ from its rectangle, for instance
    // to leave out a border.
    virtual QDRectBase<int> getSnapRect() const { return mRect; }
    virtual QDRectBase<int> getRequiredRect() { return mRect; }
    virtual void reshape(std::int32_t width, std::int32_t height, bool called_from_parent = true);
    virtual void translate(std::int32_t x, std::int32_t y);
    // Snapping a dragged view to its parent's and siblings' edges: the view
    // snapped to, or null, with the snapped rectangle or edge position.
    virtual QDView* findSnapRect(QDRectBase<int>& new_rect, const QDCoordGL& mouse_dir, ESnapType snap_type,
                                 std::int32_t threshold, std::int32_t padding = 0);
    virtual QDView* findSnapEdge(std::int32_t& new_edge_val, const QDCoordGL& mouse_dir, ESnapEdge snap_edge,
                                 ESnapType snap_type, std::int32_t threshold, std::int32_t padding = 0);
    virtual bool canSnapTo(const QDView* other_view) const;
    virtual void setSnappedTo(const QDView*) {}
    bool handleKey(KEY key, MASK mask, bool called_from_parent) override;
    bool handleKeyUp(KEY key, MASK mask, bool called_from_parent) override;
    bool handleUnicodeChar(std::uint32_t uni_char, bool called_from_parent) override;
    // The cargo arrives as an untyped pointer, so cargo_type is the only guide to what it points
    // at. Check it before casting cargo_data. The answer goes back through accept and tooltip_msg
    // besides the return value.
    virtual bool handleDragAndDrop(std::int32_t x, std::int32_t y, MASK mask, bool drop,
                                   std::int32_t cargo_type, void* cargo_data, std::int32_t* accept,
                                   std::string& tooltip_msg);
    virtual void draw();
    // Stops at the direct children unless recur is true, whereas findChildView descends by
    // default.
    virtual QDView* childFromPoint(std::int32_t x, std::int32_t y, bool recur = false);
    virtual void onMouseEnter(std::int32_t, std::int32_t, MASK) {}
    virtual void onMouseLeave(std::int32_t, std::int32_t, MASK) {}
    virtual QDView* findChildView(const std::string& name, bool recurse = true) const;
    // The view's own reaction to a key, without the called_from_parent flag that the routing
    // handlers carry. The base declines by returning false.
    virtual bool handleKeyHere(KEY, MASK) { return false; }
    virtual bool handleKeyUpHere(KEY, MASK) { return false; }
    virtual bool handleUnicodeCharHere(std::uint32_t) { return false; }
    virtual void handleReshape(const QDRectBase<int>& rect, bool by_user);
    virtual void dirtyRect();
    virtual std::int32_t notifyParent(const QDSD& info);
    virtual std::int32_t notifyChildren(const QDSD& info);
    // The base answers 0 whatever the message is, so a view that does not override this can be
    // notified harmlessly.
    virtual std::int32_t notify(const QDSD&) { return 0; }

    // Tree.
    QDView* getParent() const { return mParentView; }
    QDView* getRootView();
    bool hasAncestor(const QDView* parentp) const;
    bool addChildInBack(QDView* view, std::int32_t tab_group = 0);
    void sendChildToFront(QDView* child);
    void sendChildToBack(QDView* child);
    QDView* findPrevSibling(QDView* child);
    QDView* findNextSibling(QDView* child);
    void setAllChildrenEnabled(bool enabled);
    // Points at the live list, not a copy. Removing a child invalidates an iterator standing on
    // it, so step past a child before removing it.
    const child_list_t* getChildList() const { return &mChildList; }
    child_list_t::const_iterator beginChild() const { return mChildList.begin(); }
    child_list_t::const_iterator endChild() const { return mChildList.end(); }
    const child_tab_order_t& getTabOrder() const { return mTabOrder; }
    std::int32_t getDefaultTabGroup() const { return mDefaultTabGroup; }
    void setDefaultTabGroup(std::int32_t group) { mDefaultTabGroup = group; }
    std::int32_t getLastTabGroup() const { return mLastTabGroup; }

    // State.
    bool getVisible() const { return mVisible; }
    bool getEnabled() const { return mEnabled; }
    // getVisible reads one flag, which stays true while a parent is hidden. Use this to learn
    // whether the ancestors are visible too.
    bool isInVisibleChain() const;
    bool isInEnabledChain() const;
    // The null test comes first, so a missing view counts as unavailable and the virtual
    // isAvailable is not called on it.
    static bool isAvailable(const QDView* view) { return view && view->isAvailable(); }
    bool getMouseOpaque() const { return mMouseOpaque; }
    void setMouseOpaque(bool opaque) { mMouseOpaque = opaque; }
    std::uint32_t getFollows() const { return mReshapeFlags; }
    // Replaces the whole mask; to add one edge, combine it with getFollows() first.
    void setFollows(std::uint32_t flags) { mReshapeFlags = flags; }
    bool getFromXUI() const { return mFromXUI; }
    void setFromXUI(bool from_xui) { mFromXUI = from_xui; }
    bool isFocusRoot() const { return mIsFocusRoot; }
    void setFocusRoot(bool focus_root) { mIsFocusRoot = focus_root; }
    ECursorType getHoverCursor() const { return mHoverCursor; }
    void setHoverCursor(ECursorType cursor) { mHoverCursor = cursor; }
    std::uint8_t getSoundFlags() const { return mSoundFlags; }
    void setSoundFlags(std::uint8_t flags) { mSoundFlags = flags; }
    const std::string& getLayout() const { return mLayout; }

    // Names and lookup.
    void setName(const std::string& name) { mName = name; }
    std::string getPathname() const;
    // Uses findChildView, not getChild, so asking about a missing child neither creates a
    // placeholder nor logs a warning.
    bool hasChild(const std::string& name, bool recurse = true) const { return findChildView(name, recurse); }
    bool childHasKeyboardFocus(const std::string& childname) const;
    // Home of the placeholders made by getChild, which uses the result without testing it, so this
    // must not return null.
    QDView* getDefaultWidgetContainer();

    // Tool tip.
    void setToolTip(const std::string& msg) { mToolTipMsg = msg; }
    bool setToolTipArg(const std::string& key, const std::string& text);

    // The setting a control named in XUI binds to: a "group.name" of that
    // group, else the setting of the group the UI designates; null without a UI.
    static QDControlVariable* findControl(const std::string& name);

    // Diagnostics.
    QDSD getInfo();
    // The part of getInfo that derived classes can extend: getInfo is not virtual, while this adds
    // to a record passed by reference. An override that still wants the base entries has to call
    // the base version.
    virtual void addInfo(QDSD& info);

    // Geometry.
    const QDRectBase<int>& getRect() const { return mRect; }
    const QDRectBase<int>& getBoundingRect() const { return mBoundingRect; }
    QDRectBase<int> getLocalRect() const
    {
        // The arguments are left, top, right, bottom. With y pointing up the top equals the
        // height, so a view 100 wide and 20 high gives (0, 20, 100, 0) wherever it sits in its
        // parent.
        return QDRectBase<int>(0, getRect().getHeight(), getRect().getWidth(), 0);
    }
    std::int32_t getWidth() const { return mRect.getWidth(); }
    std::int32_t getHeight() const { return mRect.getHeight(); }
    void setShape(const QDRectBase<int>& new_rect, bool by_user = false);
    // getBoundingRect returns a stored rectangle and computes nothing, so the stored one has to be
    // refreshed through here when the geometry it depends on changes.
    void updateBoundingRect();
    void setUseBoundingRect(bool use);
    bool getUseBoundingRect() const { return mUseBoundingRect; }
    QDRectBase<int> calcBoundingRect();
    QDRectBase<int> calcScreenRect() const;
    QDRectBase<int> calcScreenBoundingRect() const;
    bool pointInView(std::int32_t x, std::int32_t y, e_hit_test_type type = HIT_TEST_USE_BOUNDING_RECT) const;
    // Takes the point in the parent's coordinates, where pointInView takes it in the view's own.
    // For a view at (10, 5), parent point (15, 10) is the same spot as local (5, 5).
    bool parentPointInView(std::int32_t x, std::int32_t y,
                           e_hit_test_type type = HIT_TEST_USE_BOUNDING_RECT) const;
    void screenRectToLocal(const QDRectBase<int>& screen, QDRectBase<int>* local) const;
    void localRectToScreen(const QDRectBase<int>& local, QDRectBase<int>* screen) const;
    bool localPointToOtherView(std::int32_t x, std::int32_t y, std::int32_t* other_x, std::int32_t* other_y,
                               const QDView* other_view) const;
    bool localRectToOtherView(const QDRectBase<int>& local, QDRectBase<int>* other_rect,
                              const QDView* other_view) const;
    bool translateIntoRect(const QDRectBase<int>& constraint, std::int32_t min_overlap_pixels);
    bool translateIntoRectWithExclusion(const QDRectBase<int>& inside, const QDRectBase<int>& exclude,
                                        std::int32_t min_overlap_pixels);
    void centerWithin(const QDRectBase<int>& bounds);

    QDRectBase<int> getLocalSnapRect() const;

    // XUI layout of a parameter block for the parent it will join.
    static void applyXUILayout(Params& p, QDView* parent, QDRectBase<int> layout_rect = QDRectBase<int>());
    // Rewrites a block into the "topleft" form before it is written out as XUI.
    static void setupParamsForExport(Params& p, QDView* parent);

    // Routing helpers.
    QDView* childrenHandleMouseDown(std::int32_t x, std::int32_t y, MASK mask);
    // These helpers return the view concerned instead of a bool, so the caller learns which one
    // took the event; null means that none did.
    QDView* childrenHandleMouseUp(std::int32_t x, std::int32_t y, MASK mask);
    QDView* childrenHandleRightMouseDown(std::int32_t x, std::int32_t y, MASK mask);
    QDView* childrenHandleRightMouseUp(std::int32_t x, std::int32_t y, MASK mask);
    QDView* childrenHandleDoubleClick(std::int32_t x, std::int32_t y, MASK mask);
    QDView* childrenHandleScrollWheel(std::int32_t x, std::int32_t y, std::int32_t clicks);
    QDView* childrenHandleHover(std::int32_t x, std::int32_t y, MASK mask);
    QDView* childrenHandleToolTip(std::int32_t x, std::int32_t y, MASK mask);
    QDView* childrenHandleDragAndDrop(std::int32_t x, std::int32_t y, MASK mask, bool drop,
                                      std::int32_t cargo_type, void* cargo_data, std::int32_t* accept,
                                      std::string& tooltip_msg);
    bool blockMouseEvent(std::int32_t x, std::int32_t y) const;
    void logMouseEvent();

    // Keyboard navigation over the standard queries.
    static const QDViewQuery& getTabOrderQuery();
    static const QDViewQuery& getFocusRootsQuery();
    // Works on the query result it is given, not on a view. The list is passed by non-const
    // reference, so don't count on its order afterwards.
    static bool focusNext(viewList_t& result);
    static bool focusPrev(viewList_t& result);
    bool focusNextRoot();
    bool focusPrevRoot();

    using tree_iterator_t = QDTreeDFSIter<QDView, child_list_t::const_iterator>;
    tree_iterator_t beginTreeDFS();
    // A default-constructed iterator marks the end, so it holds nothing of this view.
    tree_iterator_t endTreeDFS() { return tree_iterator_t(); }
    using tree_bfs_iterator_t = QDTreeBFSIter<QDView, child_list_t::const_iterator>;
    tree_bfs_iterator_t beginTreeBFS();
    tree_bfs_iterator_t endTreeBFS() { return tree_bfs_iterator_t(); }
    using root_to_view_iterator_t = QDTreeDownIter<QDView>;
    // Follows the single path from the root down to this view, not the subtree below it.
    root_to_view_iterator_t beginRootToView();
    root_to_view_iterator_t endRootToView() { return root_to_view_iterator_t(); }

    template <class T> T* getChild(const std::string& name, bool recurse = true) const;
    QDView* getChildView(const std::string& name, bool recurse = true) const;

    // Drawing of the children, back to front; widgets draw themselves first.
    void drawChildren();
    // Draws one child at an offset, unculled; for callers that pick the child.
    void drawChild(QDView* child, std::int32_t x_offset = 0, std::int32_t y_offset = 0,
                   bool force_draw = false);
    void drawDebugRect();

    // This and the statics after it are shared by the views and carry no lock, so they belong to
    // the one thread that runs the interface.
    static std::int32_t sDepth;
    static bool sDebugRects;
    static bool sDebugRectsShowNames;
    static bool sIsRectDirty;
    static QDRectBase<int> sDirtyRect;
    static bool sDebugKeys;
    static bool sDebugMouseHandling;
    static std::string sMouseHandlerMessage;
    static bool sForceReshape;
    static bool sIsDrawing;
    // Empty until something is assigned. Calling an empty std::function throws
    // std::bad_function_call, so test it first.
    static drilldown_func_t sDrilldown;

protected:
    void parseFollowsFlags(const Params& params);

private:
    // The extra argument is a template type because most mouse events carry a MASK and the scroll
    // wheel carries a click count; both can then share one routing loop. The body is not in this
    // header, so it can be instantiated only where it is defined.
    template <typename METHOD, typename XDATA>
    QDView* childrenHandleMouseEvent(const METHOD& method, std::int32_t x, std::int32_t y, XDATA extra,
                                     bool allow_mouse_block = true);
    template <typename METHOD, typename CHARTYPE>
    QDView* childrenHandleCharEvent(const std::string& desc, const METHOD& method, CHARTYPE c, MASK mask);
    // Gives handleUnicodeChar the three-argument shape of the key handlers, so that
    // childrenHandleCharEvent can call either kind through one METHOD. The mask is dropped.
    bool handleUnicodeCharWithDummyMask(std::uint32_t uni_char, MASK, bool from_parent)
    {
        return handleUnicodeChar(uni_char, from_parent);
    }
    QDView* findDummy(const std::string& name) const;
    // Takes the type as a type_info value because the factory is a std::function, which cannot be
    // a template. The result can be null.
    QDView* makeDummy(const std::string& name, const std::type_info& type) const;

    ECursorType mHoverCursor;
    // Null for a root, and for a view that has not been added to a parent yet.
    QDView* mParentView = nullptr;
    // Holds plain pointers, so destroying or clearing the list does not delete the views in it.
    child_list_t mChildList;
    // Has no initialiser, and neither do mHoverCursor, mDefaultTabGroup, mEnabled, mMouseOpaque,
    // mSoundFlags, mFromXUI, mIsFocusRoot and mUseBoundingRect. The constructor must set them, or
    // they hold indeterminate values.
    bool mVisible;
    bool mLastVisible = true;
    QDRectBase<int> mRect;
    QDRectBase<int> mBoundingRect;
    std::string mLayout;
    std::string mName;
    std::uint32_t mReshapeFlags = FOLLOWS_NONE;
    // Maps a child to its tab group. The map is sorted by pointer, so walking it gives address
    // order, not tab order. An entry must go when its child does, or the key dangles.
    child_tab_order_t mTabOrder;
    std::int32_t mDefaultTabGroup;
    std::int32_t mLastTabGroup = 0;
    bool mEnabled;
    bool mMouseOpaque;
    QDUIString mToolTipMsg;
    std::uint8_t mSoundFlags;
    bool mFromXUI;
    bool mIsFocusRoot;
    bool mUseBoundingRect;
    bool mInDraw = false;
    // Null until a placeholder is first needed. It is mutable because lookups are const and may
    // still have to create it.
    mutable QDView* mDefaultWidgets = nullptr;

public:
    // Builds a hidden stand-in of the asked type for a missing child; the
    // widget factory installs it. Null without a factory.
    static std::function<QDView*(const std::type_info&, const std::string&)> sMakeDefaultWidget;
};

// getChild passes on whatever makeDummy returned, null included, so this has to accept null.
void deleteView(QDView* view);

template <class T> T* QDView::getChild(const std::string& name, bool recurse) const
{
    // Searches by name alone, and the type is checked afterwards. A child of the right name but
    // the wrong type is logged and left in place, and the search goes on to the placeholders.
    QDView* child = findChildView(name, recurse);
    if (child)
    {
        if (T* typed = dynamic_cast<T*>(child))
        {
            return typed;
        }
        // The first typeid looks through the reference and names the child's real class; the
        // second names the pointer type T*, so the two texts differ in form.
        QD_LOG_WARN() << "Found child named \"" << name << "\" but of wrong type " << typeid(*child).name()
                      << ", expecting " << typeid(T*).name();
    }
    if (mDefaultWidgets)
    {
        // Looks for a placeholder from an earlier call, so that repeated lookups get the same
        // object and log only once. It searches at full depth whatever the caller passed as
        // recurse.
        if (T* dummy = dynamic_cast<T*>(mDefaultWidgets->findChildView(name, true)))
        {
            return dummy;
        }
    }
    QDView* made = makeDummy(name, typeid(T));
    // dynamic_cast of null gives null, so the single test below covers both a missing factory and
    // a widget of the wrong type.
    T* typed = dynamic_cast<T*>(made);
    if (!typed)
    {
        // A widget of the wrong type has no parent yet and would leak if it were not deleted here.
        // This is the one path that returns null, so callers still need to check.
        deleteView(made);
        QD_LOG_WARN() << "Failed to create dummy " << typeid(T).name();
        return nullptr;
    }
    QD_LOG_WARN() << "Making dummy " << typeid(T).name() << " named \"" << name << "\" in " << getName();
    // Storing the placeholder changes the view although the lookup is const, hence the cast. Once
    // added, it is found by the search above on the next call, and it belongs to the tree, so the
    // caller must not delete it.
    const_cast<QDView*>(this)->getDefaultWidgetContainer()->addChild(typed, 0);
    return typed;
}

#endif
