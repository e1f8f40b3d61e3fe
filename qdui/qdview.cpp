/*
 * Implements the tree of user interface views: a view keeps its children in a list ordered front
 * to back, and its rectangle in its parent's coordinates, with y growing upwards. Drawing walks
 * the list from the back and skips what lies outside the shared dirty rectangle, while input walks
 * it from the front until a view takes the event. Size changes run down the tree through the
 * follow flags, and bounding rectangles are worked out again on the way up. A parent deletes its
 * children. XUI layout turns written numbers into rectangles, partly relative to a sibling.
 */
#include "qdview.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "qdcontrol.h"
#include "qdfontfreetype.h"
#include "qdfontgl.h"
#include "qdformat.h"
#include "qdmenuholdergl.h"
#include "qdrender.h"
#include "qdrender2dutils.h"
#include "qdtooltip.h"
#include "qdui.h"
#include "qduictrl.h"
#include "qduictrlfactory.h"
#include "qduicursor.h"
#include "qdviewereventrecorder.h"

// How many drawChildren() and drawChild() calls are nested at the moment; drawDebugRect() picks
// its colour from it.
std::int32_t QDView::sDepth = 0;
bool QDView::sDebugRects = false;
bool QDView::sDebugRectsShowNames = true;
// While this is false, the next dirtyRect() call starts a new region instead of growing the old
// one.
bool QDView::sIsRectDirty = false;
QDRectBase<int> QDView::sDirtyRect;
bool QDView::sDebugKeys = false;
bool QDView::sDebugMouseHandling = false;
// Path of the views that took the last logged mouse event, put together from the innermost view
// outwards by logMouseEvent().
std::string QDView::sMouseHandlerMessage;
bool QDView::sForceReshape = false;
bool QDView::sIsDrawing = false;
// The hit test that mouse routing applies to each child, in the child's own coordinates. It can be
// replaced as a whole; this default accepts points in the bounding rectangle for views that use
// one.
QDView::drilldown_func_t QDView::sDrilldown = [](const QDView* view, std::int32_t x, std::int32_t y)
{ return view->pointInView(x, y, HIT_TEST_USE_BOUNDING_RECT); };
std::function<QDView*(const std::type_info&, const std::string&)> QDView::sMakeDefaultWidget;

namespace
{
QDChildRegistry<QDDefaultChildRegistry>::Register<QDView> sRegisterView("view");

// Open draw contexts, innermost last. They enter and leave by constructor and destructor, so they
// have to be destroyed in the reverse order of their creation, as locals in nested scopes are.
std::vector<QDViewDrawContext*> sDrawContextStack;

// The view that last took a typed character itself.
QDHandle<QDView> sCharHandler;

// Empty means no width or no height. A rectangle with swapped edges does not count as empty.
bool isEmptyRect(const QDRectBase<int>& r)
{
    return r.mLeft == r.mRight || r.mBottom == r.mTop;
}

// With y growing upwards the union takes the larger top and the smaller bottom: tops 30 and 50
// with bottoms 10 and 20 give top 50 and bottom 10.
QDRectBase<int> unionRect(const QDRectBase<int>& a, const QDRectBase<int>& b)
{
    return QDRectBase<int>(std::min(a.mLeft, b.mLeft), std::max(a.mTop, b.mTop), std::max(a.mRight, b.mRight),
                           std::min(a.mBottom, b.mBottom));
}

QDRectBase<int> translated(const QDRectBase<int>& r, std::int32_t dx, std::int32_t dy)
{
    return QDRectBase<int>(r.mLeft + dx, r.mTop + dy, r.mRight + dx, r.mBottom + dy);
}
} // namespace

QDViewDrawContext::QDViewDrawContext(float alpha) : mAlpha(alpha)
{
    if (!sDrawContextStack.empty())
    {
        // The value on the stack already includes its own outer contexts, so one multiplication is
        // enough: 0.5 inside 0.5 inside 1.0 gives 0.25.
        mAlpha *= sDrawContextStack.back()->mAlpha;
    }
    sDrawContextStack.push_back(this);
}

QDViewDrawContext::~QDViewDrawContext()
{
    sDrawContextStack.pop_back();
}

const QDViewDrawContext& QDViewDrawContext::getCurrentContext()
{
    if (!sDrawContextStack.empty())
    {
        return *sDrawContextStack.back();
    }
    // Built on an empty stack, so that no open context scales it, and taken
    // off the stack at once; never destroyed, so never popped again.
    static const QDViewDrawContext* sDefault = []
    {
        const auto* context = new QDViewDrawContext(1.0f);
        sDrawContextStack.pop_back();
        return context;
    }();
    return *sDefault;
}

QDView::Params::Params()
{
    addSynonym(rect, "");
}

QDView::QDView(const Params& p)
    : mHoverCursor(getCursorFromString(p.hover_cursor())), mVisible(p.visible()), mName(p.name()),
      mDefaultTabGroup(p.default_tab_group()), mEnabled(p.enabled()), mMouseOpaque(p.mouse_opaque()),
      mToolTipMsg(p.tool_tip()), mSoundFlags(static_cast<std::uint8_t>(p.sound_flags())),
      mFromXUI(p.from_xui()), mIsFocusRoot(p.focus_root()), mUseBoundingRect(p.use_bounding_rect())
{
    const QDRectBase<int> rect = p.rect();
    // Going through handleReshape() sets size and position and refreshes the bounding rectangle in
    // one go. There are no children yet, so no follow flags come into play.
    if (rect != mRect)
    {
        handleReshape(rect, false);
    }
    parseFollowsFlags(p);
}

QDView::~QDView()
{
    // Done first, while the parent links are whole: dirtyRect() climbs them to find the area to
    // redraw.
    dirtyRect();
    if (sIsDrawing)
    {
        QD_LOG_DEBUG() << "Deleting view " << mName << " during UI draw() phase";
    }
    if (hasMouseCapture())
    {
        // The focus manager would otherwise keep a pointer to a destroyed view. The variant
        // without callback is used because this view is already being torn down.
        gFocusMgr.removeMouseCaptureWithoutCallback(this);
    }
    deleteAllChildren();
    if (mParentView)
    {
        // Takes this view out of the parent's child list and tab order, so that the parent does
        // not delete it a second time. It is skipped when deleteAllChildren() of the parent is the
        // caller, since that clears the link first.
        mParentView->removeChild(this);
    }
    // The container was never added as a child, so deleteAllChildren() does not reach it.
    delete mDefaultWidgets;
    mDefaultWidgets = nullptr;
}

void deleteView(QDView* view)
{
    delete view;
}

void QDView::parseFollowsFlags(const Params& params)
{
    // Without a valid follows block the present flags stay as they are.
    if (!params.follows.isProvided() || !params.follows().validateBlock(false))
    {
        return;
    }
    const Follows& follows = params.follows();
    // The block holds either ready flags or a text such as "left|top"; the flags need no parsing.
    if (follows.flags.isChosen())
    {
        mReshapeFlags = follows.flags();
        return;
    }
    mReshapeFlags = FOLLOWS_NONE;
    const std::string& text = follows.string();
    std::size_t start = 0;
    // The text is cut at each bar. For "left|top" the first piece runs from 0 to 4, start becomes
    // 5, the second piece ends at the text's end, 8, and start becomes 9, which ends the loop. An
    // empty text gives one empty piece and leaves FOLLOWS_NONE. Pieces are compared exactly, so
    // one with spaces or an unknown word adds nothing.
    while (start <= text.size())
    {
        std::size_t bar = text.find('|', start);
        if (bar == std::string::npos)
        {
            bar = text.size();
        }
        const std::string piece = text.substr(start, bar - start);
        if (piece == "left")
        {
            mReshapeFlags |= FOLLOWS_LEFT;
        }
        else if (piece == "right")
        {
            mReshapeFlags |= FOLLOWS_RIGHT;
        }
        else if (piece == "top")
        {
            mReshapeFlags |= FOLLOWS_TOP;
        }
        else if (piece == "bottom")
        {
            mReshapeFlags |= FOLLOWS_BOTTOM;
        }
        else if (piece == "all")
        {
            mReshapeFlags |= FOLLOWS_ALL;
        }
        start = bar + 1;
    }
}

void QDView::initFromParams(const Params& params)
{
    QDRectBase<int> required = getRequiredRect();
    // Grows the view to the size it requires but never shrinks it: 80 wide with 100 required
    // becomes 100, while 120 stays 120. Passing true keeps the reshape from climbing to the
    // parent.
    reshape(std::max(getWidth(), required.getWidth()), std::max(getHeight(), required.getHeight()), true);
    setEnabled(getEnabled());
    setVisible(getVisible());
    // An empty name in the block leaves the present name alone.
    if (!params.name().empty())
    {
        setName(params.name());
    }
    mLayout = params.layout();
}

const std::string& QDView::getName() const
{
    // Static because a reference is returned. Lookups by name compare against this text too, as
    // they go through getName().
    static const std::string sNoName("(no name)");
    return mName.empty() ? sNoName : mName;
}

QDView* QDView::getRootView()
{
    QDView* view = this;
    while (view->mParentView)
    {
        view = view->mParentView;
    }
    return view;
}

// The search begins at the parent, so a view is not its own ancestor.
bool QDView::hasAncestor(const QDView* parentp) const
{
    if (!parentp)
    {
        return false;
    }
    for (const QDView* view = mParentView; view; view = view->mParentView)
    {
        if (view == parentp)
        {
            return true;
        }
    }
    return false;
}

bool QDView::addChild(QDView* child, std::int32_t tab_group)
{
    if (!child)
    {
        return false;
    }
    if (child == this)
    {
        QD_LOG_ERROR() << "Adding view " << child->getName() << " as child of itself";
        return false;
    }
    // A view has one parent at a time. Moving it also erases its old tab order entry, which
    // matters when it is added to the same parent again, because emplace() below would not replace
    // an existing entry.
    if (child->mParentView)
    {
        child->mParentView->removeChild(child);
    }
    // The front of the list is drawn last and asked first for input, so a new child lies on top of
    // its siblings.
    mChildList.push_front(child);
    // Group 0 is the default and is not stored; only other groups take an entry.
    if (tab_group != 0)
    {
        mTabOrder.emplace(child, tab_group);
    }
    child->mParentView = this;
    // Hidden children do not count for the bounding rectangle, so there is nothing to work out for
    // them.
    if (getVisible() && child->getVisible())
    {
        updateBoundingRect();
    }
    mLastTabGroup = tab_group;
    return true;
}

bool QDView::addChildInBack(QDView* child, std::int32_t tab_group)
{
    if (!addChild(child, tab_group))
    {
        return false;
    }
    // addChild() has put the child in front; this moves it behind its siblings without touching
    // its tab group.
    sendChildToBack(child);
    return true;
}

// Only detaches the child. It is not deleted, so whoever calls this has to keep or delete it.
void QDView::removeChild(QDView* child)
{
    if (child && child->mParentView == this)
    {
        mChildList.remove(child);
        child->mParentView = nullptr;
        mTabOrder.erase(child);
    }
    else
    {
        QD_LOG_WARN() << "\"" << (child ? child->getName() : std::string()) << "\" is not a child of "
                      << getName();
    }
    updateBoundingRect();
}

void QDView::sendChildToFront(QDView* child)
{
    // The parent test comes before front(): a child that passes it is in the list, so the list is
    // not empty when front() is read.
    if (child && child->getParent() == this && mChildList.front() != child)
    {
        mChildList.remove(child);
        mChildList.push_front(child);
    }
}

void QDView::sendChildToBack(QDView* child)
{
    if (child && child->getParent() == this && mChildList.back() != child)
    {
        mChildList.remove(child);
        mChildList.push_back(child);
    }
}

// The previous entry in the list is the sibling directly in front of the child. The frontmost
// child and a view that is not in the list both give null.
QDView* QDView::findPrevSibling(QDView* child)
{
    auto it = std::find(mChildList.begin(), mChildList.end(), child);
    if (it == mChildList.end() || it == mChildList.begin())
    {
        return nullptr;
    }
    return *std::prev(it);
}

// The next entry is the sibling directly behind; the rearmost child and a view that is not in the
// list give null.
QDView* QDView::findNextSibling(QDView* child)
{
    auto it = std::find(mChildList.begin(), mChildList.end(), child);
    if (it == mChildList.end() || std::next(it) == mChildList.end())
    {
        return nullptr;
    }
    return *std::next(it);
}

void QDView::deleteAllChildren()
{
    mTabOrder.clear();
    while (!mChildList.empty())
    {
        QDView* child = mChildList.front();
        // Cleared before the delete, or the child's destructor would call removeChild() on this
        // view, take the entry out itself, and leave pop_front() below to drop a sibling that was
        // never deleted.
        child->mParentView = nullptr;
        delete child;
        mChildList.pop_front();
    }
    updateBoundingRect();
}

void QDView::setAllChildrenEnabled(bool enabled)
{
    for (QDView* child : mChildList)
    {
        child->setEnabled(enabled);
    }
}

void QDView::setVisible(bool visible)
{
    if (mVisible == visible)
    {
        return;
    }
    mVisible = visible;
    // Under a hidden ancestor nothing changes on screen, so the flag is stored without a redraw or
    // a notification. When the ancestor is shown later, its own change is passed down to this view
    // if the flag is then set.
    if (!mParentView || mParentView->isInVisibleChain())
    {
        dirtyRect();
        onVisibilityChange(visible);
    }
    // Needed in either case: a parent that uses bounding rectangles counts only visible children.
    updateBoundingRect();
}

void QDView::onVisibilityChange(bool new_visibility)
{
    const bool logging = QDViewerEventRecorder::isEventLoggingOn();
    for (QDView* child : mChildList)
    {
        if (!child)
        {
            continue;
        }
        if (logging && child->getVisible() != new_visibility)
        {
            QDViewerEventRecorder::getInstance()->logVisibilityChange(child->getPathname(), child->getName(),
                                                                      new_visibility, "widget");
        }
        // A child whose own flag is off was not on screen before and is not afterwards, so neither
        // it nor its subtree is told.
        if (child->getVisible())
        {
            child->onVisibilityChange(new_visibility);
        }
    }
}

// Passes the request up unchanged. A view that does not act on it simply hands it on, and at the
// root it ends without effect.
void QDView::onUpdateScrollToChild(const QDView* child)
{
    if (mParentView)
    {
        mParentView->onUpdateScrollToChild(child);
    }
}

// A view can have its own flag set and still be off screen; this asks the view and each ancestor,
// so one hidden ancestor is enough for false.
bool QDView::isInVisibleChain() const
{
    for (const QDView* view = this; view; view = view->mParentView)
    {
        if (!view->mVisible)
        {
            return false;
        }
    }
    return true;
}

bool QDView::isInEnabledChain() const
{
    for (const QDView* view = this; view; view = view->mParentView)
    {
        if (!view->mEnabled)
        {
            return false;
        }
    }
    return true;
}

bool QDView::isAvailable() const
{
    return isInEnabledChain() && isInVisibleChain();
}

std::string QDView::getPathname() const
{
    // The root adds nothing to the path and returns an empty string, so each view below it starts
    // with one slash.
    if (!mParentView)
    {
        return std::string();
    }
    std::string escaped;
    for (char c : getName())
    {
        // A slash inside a name is escaped to keep it apart from the separators: a view "a/b"
        // inside "main" below the root becomes "/main/a%2Fb".
        if (c == '/')
        {
            escaped += "%2F";
        }
        else
        {
            escaped += c;
        }
    }
    return mParentView->getPathname() + "/" + escaped;
}

QDView* QDView::findChildView(const std::string& name, bool recurse) const
{
    // All direct children are compared before any subtree is entered, so a direct child wins over
    // a deeper view of the same name. Subtrees are then searched front to back, each to its full
    // depth.
    for (QDView* child : mChildList)
    {
        if (child->getName() == name)
        {
            return child;
        }
    }
    if (recurse)
    {
        for (QDView* child : mChildList)
        {
            if (QDView* found = child->findChildView(name, true))
            {
                return found;
            }
        }
    }
    return nullptr;
}

QDView* QDView::getChildView(const std::string& name, bool recurse) const
{
    return getChild<QDView>(name, recurse);
}

QDView* QDView::makeDummy(const std::string& name, const std::type_info& type) const
{
    // An installed maker decides alone; its answer is returned even when it is null.
    if (sMakeDefaultWidget)
    {
        return sMakeDefaultWidget(type, name);
    }
    if (type == typeid(QDView))
    {
        Params p;
        p.name = name;
        p.visible = false;
        return new QDView(p);
    }
    return nullptr;
}

QDView* QDView::getDefaultWidgetContainer()
{
    // Made on first use. The container is owned through mDefaultWidgets and is not in the child
    // list, so its contents are neither drawn nor offered any input from here.
    if (!mDefaultWidgets)
    {
        Params p;
        p.name = "default widget container";
        p.visible = false;
        mDefaultWidgets = new QDView(p);
    }
    return mDefaultWidgets;
}

bool QDView::childHasKeyboardFocus(const std::string& childname) const
{
    // The dynamic_cast gives null both when nothing has the focus and when its holder is not a
    // view; the loop then does not run and the result is false.
    for (QDView* view = dynamic_cast<QDView*>(gFocusMgr.getKeyboardFocus()); view; view = view->getParent())
    {
        if (view->getName() == childname)
        {
            return true;
        }
    }
    return false;
}

bool QDView::setToolTipArg(const std::string& key, const std::string& text)
{
    mToolTipMsg.setArg(key, text);
    return true;
}

QDSD QDView::getInfo()
{
    QDSD info;
    addInfo(info);
    return info;
}

void QDView::addInfo(QDSD& info)
{
    info["path"] = getPathname();
    // Applied to the object and not to the pointer, so it reports the run-time class. The form of
    // the text depends on the compiler.
    info["class"] = typeid(*this).name();
    info["visible"] = static_cast<std::int32_t>(getVisible());
    info["visible_chain"] = isInVisibleChain();
    info["enabled"] = static_cast<std::int32_t>(getEnabled());
    info["enabled_chain"] = isInEnabledChain();
    info["available"] = isAvailable();
    // The rectangle is reported in screen coordinates, found by adding up the offsets of this view
    // and its ancestors.
    QDRectBase<int> screen;
    localRectToScreen(getLocalRect(), &screen);
    QDSD rect;
    rect["left"] = screen.mLeft;
    rect["top"] = screen.mTop;
    rect["right"] = screen.mRight;
    rect["bottom"] = screen.mBottom;
    info["rect"] = rect;
}

// Hands the message upwards until some view answers it; 0 says that none did.
std::int32_t QDView::notifyParent(const QDSD& info)
{
    return mParentView ? mParentView->notifyParent(info) : 0;
}

std::int32_t QDView::notifyChildren(const QDSD& info)
{
    for (QDView* child : mChildList)
    {
        // The first non-zero answer ends the round, so children further back are not asked after
        // it.
        if (std::int32_t result = child->notifyChildren(info))
        {
            return result;
        }
    }
    return 0;
}

bool QDView::hasMouseCapture()
{
    return gFocusMgr.getMouseCapture() == this;
}

// Geometry.

void QDView::setRect(const QDRectBase<int>& rect)
{
    mRect = rect;
    updateBoundingRect();
}

void QDView::setShape(const QDRectBase<int>& new_rect, bool by_user)
{
    if (new_rect != mRect)
    {
        handleReshape(new_rect, by_user);
    }
}

void QDView::handleReshape(const QDRectBase<int>& new_rect, bool)
{
    // reshape() keeps the left and bottom edges where they are, so the move that follows only has
    // to make up the difference of those two edges. Going from left 10, width 40 to left 20, width
    // 60 gives 10 to 70 first, then 20 to 80.
    reshape(new_rect.getWidth(), new_rect.getHeight(), true);
    translate(new_rect.mLeft - getRect().mLeft, new_rect.mBottom - getRect().mBottom);
}

void QDView::reshape(std::int32_t width, std::int32_t height, bool called_from_parent)
{
    const std::int32_t delta_width = width - getWidth();
    const std::int32_t delta_height = height - getHeight();
    // The flag makes the whole subtree lay itself out again even though no size differs.
    if (delta_width || delta_height || sForceReshape)
    {
        // The lower left corner stays in place; growth goes to the right and upwards.
        mRect.mRight = mRect.mLeft + width;
        mRect.mTop = mRect.mBottom + height;
        for (QDView* child : mChildList)
        {
            if (!child)
            {
                continue;
            }
            const QDRectBase<int> rect = child->getRect();
            QDRectBase<int> moved = rect;
            const std::uint32_t follows = child->getFollows();
            // Following only the right edge moves the child, following both sides stretches it.
            // When the parent grows from 100 to 120, a child at 10 to 40 goes to 30 to 60 with
            // right alone, to 10 to 60 with left and right, and stays put with neither.
            if (follows & FOLLOWS_RIGHT)
            {
                moved.mRight += delta_width;
                if (!(follows & FOLLOWS_LEFT))
                {
                    moved.mLeft += delta_width;
                }
            }
            // The same rule vertically: top alone moves the child by the height change, top and
            // bottom together stretch it.
            if (follows & FOLLOWS_TOP)
            {
                moved.mTop += delta_height;
                if (!(follows & FOLLOWS_BOTTOM))
                {
                    moved.mBottom += delta_height;
                }
            }
            // The move comes first, because a reshape measures from the child's left and bottom
            // edges. The child still has its old size after it, so the test below compares the new
            // size with the old one.
            child->translate(moved.mLeft - rect.mLeft, moved.mBottom - rect.mBottom);
            if (moved.getWidth() != child->getWidth() || moved.getHeight() != child->getHeight() ||
                sForceReshape)
            {
                child->reshape(moved.getWidth(), moved.getHeight(), true);
            }
        }
    }
    // A change that began at this view lets its ancestors react. Each is given its own present
    // size, so the deltas there are zero and its children are not laid out again unless
    // sForceReshape is set. Children are called with true, which stops them from climbing back up.
    if (!called_from_parent && mParentView)
    {
        mParentView->reshape(mParentView->getWidth(), mParentView->getHeight(), false);
    }
    updateBoundingRect();
}

void QDView::translate(std::int32_t x, std::int32_t y)
{
    mRect = translated(mRect, x, y);
    updateBoundingRect();
}

QDRectBase<int> QDView::getLocalSnapRect() const
{
    const QDRectBase<int> snap = getSnapRect();
    // Moves the snap rectangle from the parent's coordinates into this view's own. One that equals
    // mRect becomes left 0, bottom 0, right width, top height.
    return QDRectBase<int>(snap.mLeft - mRect.mLeft, snap.mTop - mRect.mBottom, snap.mRight - mRect.mLeft,
                           snap.mBottom - mRect.mBottom);
}

// Looks for a place nearby where this view could snap while it is dragged. The sign of the mouse
// direction selects the edges to test, and the result is a moved copy of mRect that the caller may
// apply; the view itself stays where it is. Returns the view snapped to, or null.
QDView* QDView::findSnapRect(QDRectBase<int>& new_rect, const QDCoordGL& mouse_dir, ESnapType snap_type,
                             std::int32_t threshold, std::int32_t padding)
{
    new_rect = mRect;
    if (!mParentView)
    {
        return nullptr;
    }
    QDView* snap_view = nullptr;
    std::int32_t delta_x = 0;
    std::int32_t delta_y = 0;
    if (mouse_dir.mX >= 0)
    {
        std::int32_t new_right = mRect.mRight;
        snap_view = findSnapEdge(new_right, mouse_dir, SNAP_RIGHT, snap_type, threshold, padding);
        delta_x = new_right - mRect.mRight;
    }
    if (mouse_dir.mX <= 0)
    {
        std::int32_t new_left = mRect.mLeft;
        if (QDView* left_view = findSnapEdge(new_left, mouse_dir, SNAP_LEFT, snap_type, threshold, padding))
        {
            snap_view = left_view;
        }
        delta_x = new_left - mRect.mLeft;
    }
    if (mouse_dir.mY >= 0)
    {
        std::int32_t new_top = mRect.mTop;
        if (QDView* top_view = findSnapEdge(new_top, mouse_dir, SNAP_TOP, snap_type, threshold, padding))
        {
            snap_view = top_view;
        }
        delta_y = new_top - mRect.mTop;
    }
    if (mouse_dir.mY <= 0)
    {
        std::int32_t new_bottom = mRect.mBottom;
        if (QDView* bottom_view =
                findSnapEdge(new_bottom, mouse_dir, SNAP_BOTTOM, snap_type, threshold, padding))
        {
            snap_view = bottom_view;
        }
        delta_y = new_bottom - mRect.mBottom;
    }
    // Both edges of an axis get the same delta, so snapping moves the view and keeps its size.
    new_rect = QDRectBase<int>(mRect.mLeft + delta_x, mRect.mTop + delta_y, mRect.mRight + delta_x,
                               mRect.mBottom + delta_y);
    return snap_view;
}

// Finds the best position for one edge. Candidates are the parent's edge and edges of visible
// siblings; each accepted one narrows the threshold to its own distance, so that a later one must
// be at least as close to replace it.
QDView* QDView::findSnapEdge(std::int32_t& new_edge_val, const QDCoordGL& mouse_dir, ESnapEdge snap_edge,
                             ESnapType snap_type, std::int32_t threshold, std::int32_t padding)
{
    const QDRectBase<int> snap_rect = getSnapRect();
    std::int32_t snap_pos = 0;
    switch (snap_edge)
    {
    case SNAP_LEFT:
        snap_pos = snap_rect.mLeft;
        break;
    case SNAP_RIGHT:
        snap_pos = snap_rect.mRight;
        break;
    case SNAP_TOP:
        snap_pos = snap_rect.mTop;
        break;
    case SNAP_BOTTOM:
        snap_pos = snap_rect.mBottom;
        break;
    }
    // With no parent there is nothing to snap to, and the edge keeps its own position.
    if (!mParentView)
    {
        new_edge_val = snap_pos;
        return nullptr;
    }

    // The rectangle grown by the padding, which is the gap to leave. A large negative padding
    // could push left past right, which the minimum prevents: from 0 to 100 with padding -60, left
    // would be 60 and right is 40, so left becomes 40 as well.
    const std::int32_t left = std::min(snap_rect.mLeft - padding, snap_rect.mRight + padding);
    const std::int32_t right = snap_rect.mRight + padding;
    const std::int32_t top = snap_rect.mTop + padding;
    const std::int32_t bottom = std::min(snap_rect.mBottom - padding, snap_rect.mTop + padding);
    const std::int32_t dir_x = mouse_dir.mX;
    const std::int32_t dir_y = mouse_dir.mY;
    // In the parent's own coordinates, which are also those of this view's rectangle, so the edges
    // can be compared directly.
    const QDRectBase<int> parent_rect = mParentView->getLocalSnapRect();
    std::int32_t x_threshold = threshold;
    std::int32_t y_threshold = threshold;
    QDView* snap_view = nullptr;

    if (snap_type == SNAP_PARENT || snap_type == SNAP_PARENT_AND_SIBLINGS)
    {
        switch (snap_edge)
        {
        case SNAP_LEFT:
            // The padded edge's own position, not its distance, takes the direction's sign.
            if (std::abs(left - parent_rect.mLeft) <= threshold && left * dir_x <= 0)
            {
                // With the snap edge at 20, padding 2 and a parent edge at 10, the padded edge 18
                // is 8 away. A threshold of 10 accepts that, the edge goes to 12, and siblings
                // then have to be within 8.
                snap_pos = parent_rect.mLeft + padding;
                snap_view = mParentView;
                x_threshold = std::abs(left - parent_rect.mLeft);
            }
            break;
        case SNAP_RIGHT:
            if (std::abs(parent_rect.mRight - right) <= threshold &&
                (parent_rect.mRight - right) * dir_x >= 0)
            {
                snap_pos = parent_rect.mRight - padding;
                snap_view = mParentView;
                x_threshold = std::abs(parent_rect.mRight - right);
            }
            break;
        case SNAP_TOP:
            if (std::abs(parent_rect.mTop - top) <= threshold && (parent_rect.mTop - top) * dir_y >= 0)
            {
                snap_pos = parent_rect.mTop - padding;
                snap_view = mParentView;
                y_threshold = std::abs(parent_rect.mTop - top);
            }
            break;
        case SNAP_BOTTOM:
            if (std::abs(bottom - parent_rect.mBottom) <= threshold && bottom * dir_y <= 0)
            {
                snap_pos = parent_rect.mBottom + padding;
                snap_view = mParentView;
                y_threshold = std::abs(bottom - parent_rect.mBottom);
            }
            break;
        default:
            QD_LOG_ERROR() << "Invalid snap edge";
        }
    }

    // Siblings come after the parent and compete with the narrowed thresholds. At equal distance
    // the sibling wins, as the tests use <=.
    if (snap_type == SNAP_SIBLINGS || snap_type == SNAP_PARENT_AND_SIBLINGS)
    {
        for (QDView* sibling : mParentView->mChildList)
        {
            if (!canSnapTo(sibling))
            {
                continue;
            }
            const QDRectBase<int> sibling_rect = sibling->getSnapRect();
            // Whether this view sits above or below, or beside, the sibling.
            const bool stacked = std::abs(sibling_rect.mTop - (bottom - padding)) <= y_threshold ||
                                 std::abs(sibling_rect.mBottom - (top + padding)) <= y_threshold;
            const bool side_by_side = std::abs(sibling_rect.mRight - (left - padding)) <= x_threshold ||
                                      std::abs(sibling_rect.mLeft - (right + padding)) <= x_threshold;
            switch (snap_edge)
            {
            case SNAP_LEFT:
                // Two ways to meet a sibling: against its facing edge with the padding between, or
                // else level with its edge on the same side. The second is tried only when the two
                // views lie above one another. The product with dir_x accepts only edges that the
                // drag is heading for, or any when it is zero.
                if (std::abs(left - sibling_rect.mRight) <= x_threshold &&
                    (left - sibling_rect.mRight) * dir_x <= 0)
                {
                    snap_pos = sibling_rect.mRight + padding;
                    snap_view = sibling;
                    x_threshold = std::abs(left - sibling_rect.mRight);
                }
                else if (stacked && std::abs(left - sibling_rect.mLeft) <= x_threshold &&
                         (left - sibling_rect.mLeft) * dir_x <= 0)
                {
                    // Levelling edges leaves no gap, so no padding is added.
                    snap_pos = sibling_rect.mLeft;
                    snap_view = sibling;
                    x_threshold = std::abs(left - sibling_rect.mLeft);
                }
                break;
            case SNAP_RIGHT:
                if (std::abs(right - sibling_rect.mLeft) <= x_threshold &&
                    (right - sibling_rect.mLeft) * dir_x <= 0)
                {
                    // A right edge at 100 with padding 5 reaches 105. Against a sibling starting
                    // at 110 and a drag to the right, the difference -5 passes the sign test, and
                    // the edge goes to 105, five short of the sibling.
                    snap_pos = sibling_rect.mLeft - padding;
                    snap_view = sibling;
                    x_threshold = std::abs(right - sibling_rect.mLeft);
                }
                else if (stacked && std::abs(right - sibling_rect.mRight) <= x_threshold &&
                         (right - sibling_rect.mRight) * dir_x <= 0)
                {
                    snap_pos = sibling_rect.mRight;
                    snap_view = sibling;
                    x_threshold = std::abs(right - sibling_rect.mRight);
                }
                break;
            case SNAP_BOTTOM:
                // The vertical cases mirror the horizontal ones, with side_by_side in the place of
                // stacked and the y threshold in use.
                if (std::abs(bottom - sibling_rect.mTop) <= y_threshold &&
                    (bottom - sibling_rect.mTop) * dir_y <= 0)
                {
                    snap_pos = sibling_rect.mTop + padding;
                    snap_view = sibling;
                    y_threshold = std::abs(bottom - sibling_rect.mTop);
                }
                else if (side_by_side && std::abs(bottom - sibling_rect.mBottom) <= y_threshold &&
                         (bottom - sibling_rect.mBottom) * dir_y <= 0)
                {
                    snap_pos = sibling_rect.mBottom;
                    snap_view = sibling;
                    y_threshold = std::abs(bottom - sibling_rect.mBottom);
                }
                break;
            case SNAP_TOP:
                if (std::abs(top - sibling_rect.mBottom) <= y_threshold &&
                    (top - sibling_rect.mBottom) * dir_y <= 0)
                {
                    snap_pos = sibling_rect.mBottom - padding;
                    snap_view = sibling;
                    y_threshold = std::abs(top - sibling_rect.mBottom);
                }
                else if (side_by_side && std::abs(top - sibling_rect.mTop) <= y_threshold &&
                         (top - sibling_rect.mTop) * dir_y <= 0)
                {
                    snap_pos = sibling_rect.mTop;
                    snap_view = sibling;
                    y_threshold = std::abs(top - sibling_rect.mTop);
                }
                break;
            default:
                QD_LOG_ERROR() << "Invalid snap edge";
            }
        }
    }
    // If no candidate was accepted, this is still the view's own snap edge and the returned view
    // is null.
    new_edge_val = snap_pos;
    return snap_view;
}

bool QDView::canSnapTo(const QDView* other_view) const
{
    return other_view != this && other_view && other_view->getVisible();
}

// Joins the bounding rectangles of the visible children; mRect gives only the offset, not the
// extent. Children hold theirs in this view's coordinates, so the result is shifted at the end
// into the parent's: with left 100, a child from 0 to 20 gives 100 to 120.
QDRectBase<int> QDView::calcBoundingRect()
{
    QDRectBase<int> local;
    for (QDView* child : mChildList)
    {
        // The top control is left out, so opening one does not enlarge its parent's bounds.
        if (!child->getVisible() || static_cast<QDView*>(gFocusMgr.getTopCtrl()) == child)
        {
            continue;
        }
        const QDRectBase<int> child_rect = child->mBoundingRect;
        // The first real rectangle replaces the empty start value. Joining with it instead would
        // stretch the result to wherever the empty rectangle lies.
        if (isEmptyRect(local))
        {
            local = child_rect;
        }
        else if (!isEmptyRect(child_rect))
        {
            local = unionRect(local, child_rect);
        }
    }
    return translated(local, mRect.mLeft, mRect.mBottom);
}

void QDView::updateBoundingRect()
{
    // A view that is being destroyed takes no part any more, and its parent is not updated through
    // it.
    if (isDead())
    {
        return;
    }
    const QDRectBase<int> old = mBoundingRect;
    mBoundingRect = mUseBoundingRect ? calcBoundingRect() : mRect;
    // The climb goes on only through parents that derive their bounds from their children; for the
    // others a change here makes no difference.
    if (mParentView && mParentView->mUseBoundingRect)
    {
        mParentView->updateBoundingRect();
    }
    // Marks a redraw only when the bounds really differ, so repeated updates cost no drawing.
    if (mBoundingRect != old)
    {
        dirtyRect();
    }
}

void QDView::setUseBoundingRect(bool use)
{
    if (mUseBoundingRect != use)
    {
        mUseBoundingRect = use;
        updateBoundingRect();
    }
}

QDRectBase<int> QDView::calcScreenRect() const
{
    QDRectBase<int> screen;
    localRectToScreen(getLocalRect(), &screen);
    return screen;
}

QDRectBase<int> QDView::calcScreenBoundingRect() const
{
    const QDRectBase<int> rect = mUseBoundingRect ? mBoundingRect : mRect;
    QDRectBase<int> screen;
    // Both rectangles are kept in the parent's coordinates, while localRectToScreen() expects this
    // view's own, so the view's offset is taken off first.
    localRectToScreen(translated(rect, -mRect.mLeft, -mRect.mBottom), &screen);
    return screen;
}

bool QDView::pointInView(std::int32_t x, std::int32_t y, e_hit_test_type type) const
{
    if (type == HIT_TEST_USE_BOUNDING_RECT && mUseBoundingRect)
    {
        // The point is local but mBoundingRect is in the parent's coordinates, so the point is
        // shifted by this view's corner before the test.
        const std::int32_t px = x + mRect.mLeft;
        const std::int32_t py = y + mRect.mBottom;
        return mBoundingRect.mLeft <= px && px < mBoundingRect.mRight && mBoundingRect.mBottom <= py &&
               py < mBoundingRect.mTop;
    }
    // Left and bottom belong to the view, right and top do not: a width of 10 accepts x from 0 to
    // 9. Neighbours that share an edge therefore never both claim a point.
    return 0 <= x && x < getWidth() && 0 <= y && y < getHeight();
}

// Like pointInView(), except that the point is already in the parent's coordinates, so neither
// rectangle needs a shift.
bool QDView::parentPointInView(std::int32_t x, std::int32_t y, e_hit_test_type type) const
{
    const QDRectBase<int>& r =
        (type == HIT_TEST_USE_BOUNDING_RECT && mUseBoundingRect) ? mBoundingRect : mRect;
    return r.mLeft <= x && x < r.mRight && r.mBottom <= y && y < r.mTop;
}

void QDView::screenPointToLocal(std::int32_t screen_x, std::int32_t screen_y, std::int32_t* local_x,
                                std::int32_t* local_y) const
{
    *local_x = screen_x;
    *local_y = screen_y;
    // Each view's corner is relative to its parent, so the corners from here up to the root add up
    // to the screen offset. A view at (10, 5) inside a panel at (100, 50) below a root at (0, 0)
    // turns screen (115, 60) into (5, 5).
    for (const QDView* view = this; view; view = view->mParentView)
    {
        *local_x -= view->mRect.mLeft;
        *local_y -= view->mRect.mBottom;
    }
}

void QDView::localPointToScreen(std::int32_t local_x, std::int32_t local_y, std::int32_t* screen_x,
                                std::int32_t* screen_y) const
{
    *screen_x = local_x;
    *screen_y = local_y;
    // The reverse of screenPointToLocal(): the same corners are added instead of taken off.
    for (const QDView* view = this; view; view = view->mParentView)
    {
        *screen_x += view->mRect.mLeft;
        *screen_y += view->mRect.mBottom;
    }
}

void QDView::screenRectToLocal(const QDRectBase<int>& screen, QDRectBase<int>* local) const
{
    std::int32_t dx = 0;
    std::int32_t dy = 0;
    // Mapping the origin gives the offset between the two systems. It is the same for each point,
    // so one mapping serves all four edges.
    screenPointToLocal(0, 0, &dx, &dy);
    *local = translated(screen, dx, dy);
}

void QDView::localRectToScreen(const QDRectBase<int>& local, QDRectBase<int>* screen) const
{
    std::int32_t dx = 0;
    std::int32_t dy = 0;
    localPointToScreen(0, 0, &dx, &dy);
    *screen = translated(local, dx, dy);
}

// Climbs from this view and stops early when the other view is this one or an ancestor. Otherwise
// the point reaches screen coordinates at the root and is brought down into the other view. Each
// output is set on all paths.
bool QDView::localPointToOtherView(std::int32_t x, std::int32_t y, std::int32_t* other_x,
                                   std::int32_t* other_y, const QDView* other_view) const
{
    const QDView* view = this;
    while (view)
    {
        if (view == other_view)
        {
            *other_x = x;
            *other_y = y;
            return true;
        }
        x += view->mRect.mLeft;
        y += view->mRect.mBottom;
        view = view->mParentView;
    }
    *other_x = x;
    *other_y = y;
    // Without a target the point is left in screen coordinates, and false tells the caller so.
    if (!other_view)
    {
        return false;
    }
    other_view->screenPointToLocal(x, y, other_x, other_y);
    return true;
}

bool QDView::localRectToOtherView(const QDRectBase<int>& local, QDRectBase<int>* other_rect,
                                  const QDView* other_view) const
{
    std::int32_t x = 0;
    std::int32_t y = 0;
    const bool result = localPointToOtherView(0, 0, &x, &y, other_view);
    *other_rect = translated(local, x, y);
    return result;
}

namespace
{
// Works out the smallest move that makes rect overlap the constraint by at least min_overlap.
// Sideways it may hang out on either side. Vertically the top may not rise above the constraint's
// top, but the lower part may hang out below.
void computeIntoRect(const QDRectBase<int>& rect, const QDRectBase<int>& constraint, std::int32_t min_overlap,
                     std::int32_t& dx, std::int32_t& dy)
{
    // A view smaller than the wanted overlap only has to be inside completely, so a very large
    // min_overlap asks for full containment where there is room.
    const std::int32_t mw = std::min(rect.getWidth(), min_overlap);
    const std::int32_t mh = std::min(rect.getHeight(), min_overlap);
    dx = 0;
    dy = 0;
    if (rect.mRight - mw < constraint.mLeft)
    {
        // A view from 0 to 100, a constraint starting at 200 and an overlap of 30 give 200 - 70 =
        // 130; the view then runs from 130 to 230, with 30 inside.
        dx = constraint.mLeft - (rect.mRight - mw);
    }
    else if (rect.mLeft + mw > constraint.mRight)
    {
        dx = constraint.mRight - (rect.mLeft + mw);
    }
    // The top is checked first, so a view taller than the constraint keeps its upper edge in
    // reach.
    if (rect.mTop > constraint.mTop)
    {
        dy = constraint.mTop - rect.mTop;
    }
    else if (rect.mTop - mh < constraint.mBottom)
    {
        dy = constraint.mBottom - (rect.mTop - mh);
    }
}
} // namespace

bool QDView::translateIntoRect(const QDRectBase<int>& constraint, std::int32_t min_overlap_pixels)
{
    std::int32_t dx = 0;
    std::int32_t dy = 0;
    computeIntoRect(mRect, constraint, min_overlap_pixels, dx, dy);
    // The result tells the caller whether the view had to move.
    if (dx || dy)
    {
        translate(dx, dy);
        return true;
    }
    return false;
}

bool QDView::translateIntoRectWithExclusion(const QDRectBase<int>& inside, const QDRectBase<int>& exclude,
                                            std::int32_t min_overlap_pixels)
{
    std::int32_t dx = 0;
    std::int32_t dy = 0;
    computeIntoRect(mRect, inside, min_overlap_pixels, dx, dy);
    // The excluded area matters only when a move was needed; a view already in place is left there
    // even if it overlaps it.
    if (!dx && !dy)
    {
        return false;
    }
    translate(dx, dy);
    // The view is clear only with some space between the two; edges that merely touch count as
    // overlapping.
    if (exclude.mLeft > mRect.mRight || exclude.mRight < mRect.mLeft || exclude.mBottom > mRect.mTop ||
        exclude.mTop < mRect.mBottom)
    {
        return true;
    }
    // The view goes on in the direction it was already moving until it lies on the far side of the
    // excluded area. If it had moved right, its left edge ends at the area's right edge. This
    // second move takes precedence over the inside rectangle.
    if (dx > 0)
    {
        translate(exclude.mRight - mRect.mLeft, 0);
    }
    else if (dx < 0)
    {
        translate(exclude.mLeft - mRect.mRight, 0);
    }
    if (dy > 0)
    {
        translate(0, exclude.mTop - mRect.mBottom);
    }
    else if (dy < 0)
    {
        translate(0, exclude.mBottom - mRect.mTop);
    }
    return true;
}

void QDView::centerWithin(const QDRectBase<int>& bounds)
{
    // The bounds are in the parent's coordinates. Integer division leaves an odd pixel on the
    // right or at the top: a 50 wide view in 101 gets 25 on the left and 26 on the right.
    const std::int32_t left = bounds.mLeft + (bounds.getWidth() - getWidth()) / 2;
    const std::int32_t bottom = bounds.mBottom + (bounds.getHeight() - getHeight()) / 2;
    translate(left - mRect.mLeft, bottom - mRect.mBottom);
}

// Climbs to the view two levels below the root that contains this one and marks its whole screen
// rectangle, so a change deep inside redraws that entire branch. A view nearer to the root marks
// itself.
void QDView::dirtyRect()
{
    QDView* child = this;
    QDView* parent = getParent();
    while (parent && parent->getParent())
    {
        if (!parent->getParent()->getParent())
        {
            break;
        }
        child = parent;
        parent = parent->getParent();
    }
    const QDRectBase<int> screen = child->calcScreenRect();
    if (!sIsRectDirty)
    {
        sDirtyRect = screen;
        sIsRectDirty = true;
    }
    else
    {
        // Several changes join into one rectangle, which can also cover untouched space between
        // them.
        sDirtyRect = unionRect(sDirtyRect, screen);
    }
}

void QDView::draw()
{
    drawChildren();
}

void QDView::drawChildren()
{
    if (mChildList.empty())
    {
        return;
    }
    QDView* root = getRootView();
    ++sDepth;
    // From the back of the list to the front, so that front children are painted over those behind
    // them.
    for (auto it = mChildList.rbegin(); it != mChildList.rend(); ++it)
    {
        QDView* child = *it;
        if (!child || !child->getVisible())
        {
            continue;
        }
        const QDRectBase<int>& r = child->getRect();
        // Swapped edges mean there is nothing sensible to draw. A size of zero passes, so such a
        // child can still draw its own children.
        if (r.mLeft > r.mRight || r.mBottom > r.mTop)
        {
            continue;
        }
        const QDRectBase<int> screen = child->calcScreenRect();
        // Skips children that lie wholly outside the root's area. The skipped child's subtree is
        // not visited either.
        if (!(screen.mLeft <= root->getWidth() && screen.mRight >= 0 && screen.mTop >= 0 &&
              screen.mBottom <= root->getHeight()))
        {
            continue;
        }
        // Skips children that do not touch the region marked by dirtyRect(), so a view whose look
        // changes must mark itself or it keeps its old picture.
        if (!(screen.mRight >= sDirtyRect.mLeft && screen.mLeft <= sDirtyRect.mRight &&
              screen.mTop >= sDirtyRect.mBottom && screen.mBottom <= sDirtyRect.mTop))
        {
            continue;
        }
        // Children draw with their own lower left corner as the origin. The saved matrix is
        // restored before the next sibling, or the offsets would add up.
        QDRender2D::pushMatrix();
        QDRender2D::translate(static_cast<float>(r.mLeft), static_cast<float>(r.mBottom));
        // Set only for the time of the child's own draw() call.
        child->mInDraw = true;
        child->draw();
        child->mInDraw = false;
        if (sDebugRects)
        {
            child->drawDebugRect();
            if (mRect.mLeft > mRect.mRight || mRect.mBottom > mRect.mTop)
            {
                QD_LOG_WARN() << "Bogus rectangle for " << getName() << " with " << mRect;
            }
        }
        QDRender2D::popMatrix();
    }
    --sDepth;
}

// Draws one child out of turn, with an extra offset. Apart from the parent check, force_draw
// overrides the visibility and shape tests, and unlike drawChildren() nothing is left out for
// lying outside the dirty region.
void QDView::drawChild(QDView* child, std::int32_t x_offset, std::int32_t y_offset, bool force_draw)
{
    if (!child || child->getParent() != this)
    {
        return;
    }
    ++sDepth;
    const QDRectBase<int>& r = child->getRect();
    if (force_draw || (child->getVisible() && r.mLeft <= r.mRight && r.mBottom <= r.mTop))
    {
        QDRender2D::pushMatrix();
        QDRender2D::translate(static_cast<float>(x_offset + r.mLeft),
                              static_cast<float>(y_offset + r.mBottom));
        child->draw();
        QDRender2D::popMatrix();
    }
    --sDepth;
}

void QDView::drawDebugRect()
{
    QDRender2D::pushMatrix();
    // With a texture still bound, the lines would be drawn with its colours.
    gGL.getTexUnit(0)->unbind(QDTexUnit::TT_TEXTURE);
    QDRectBase<int> outline = mRect;
    if (mUseBoundingRect)
    {
        // drawChildren() has placed the origin at mRect's corner; the outline of the bounding
        // rectangle needs its own corner instead.
        QDRender2D::translate(static_cast<float>(mBoundingRect.mLeft - mRect.mLeft),
                              static_cast<float>(mBoundingRect.mBottom - mRect.mBottom));
        outline = mBoundingRect;
    }
    const std::int32_t w = outline.getWidth();
    const std::int32_t h = outline.getHeight();
    QDColor4 color(0.25f, 0.25f, 0.25f, 1.f);
    // One of three channels goes to full strength by nesting level, so parent and child outlines
    // differ: level 4 gives 4 % 3 = 1, the second channel.
    color.mV[sDepth % 3] = 1.f;
    gGL.color4fv(color.mV);
    gGL.begin(QDRender::LINES);
    // Four separate segments, two vertices each. The - 1 keeps the right and top lines inside the
    // view.
    gGL.vertex2i(0, h - 1);
    gGL.vertex2i(0, 0);
    gGL.vertex2i(0, 0);
    gGL.vertex2i(w - 1, 0);
    gGL.vertex2i(w - 1, 0);
    gGL.vertex2i(w - 1, h - 1);
    gGL.vertex2i(w - 1, h - 1);
    gGL.vertex2i(0, h - 1);
    gGL.end();
    if (!mChildList.empty() && sDebugRectsShowNames)
    {
        std::int32_t depth = 1;
        for (const QDView* view = mParentView; view; view = view->mParentView)
        {
            ++depth;
        }
        // Names of nested views are spread over rows of 15 pixels by depth, so that they do not
        // overprint each other. A height of 40 has 3 rows; depth 4 takes row 1 and is drawn at 40
        // - 15 - 15 = 10. The + 1 keeps the divisor above zero for heights from 0 to 14.
        const std::int32_t rows = h / 15 + 1;
        if (QDFontGL* font = QDFontGL::getFontSansSerifSmall())
        {
            font->renderUTF8(qdformat("%s (%d x %d)", getName().c_str(), w, h), 0, static_cast<float>(w / 2),
                             static_cast<float>(h - 15 - 15 * (depth % rows)), color, QDFontGL::HCENTER,
                             QDFontGL::BASELINE);
        }
    }
    QDRender2D::popMatrix();
}

// XUI layout.

namespace
{
// A y of the bottom-left form as the top-left form counts it.
std::int32_t invertVertical(std::int32_t y, const QDView* parent)
{
    // A negative value counts down from the parent's top, so its top-left form is just the
    // positive distance. In a parent 200 high, -30 becomes 30 and 150 becomes 50.
    if (y < 0)
    {
        return -y;
    }
    if (!parent)
    {
        QD_LOG_WARN("QDView") << "Attempting to convert layout to top-left with no parent";
        return y;
    }
    return parent->getRect().getHeight() - y;
}

// Expresses the block's position relative to the last XUI sibling when the
// block sits next to it, so the written XUI reads as "below" or "beside".
void convertToRelativeLayout(QDView::Params& p, QDView* parent)
{
    // Laid out on a copy to learn the final position while the block keeps its written values.
    QDView::Params laid_out(p);
    QDView::applyXUILayout(laid_out, parent);
    const QDRectBase<int> rect = laid_out.rect();
    const QDView* reference = nullptr;
    for (QDView* sibling : *parent->getChildList())
    {
        // Children are listed front first, so in the usual order this is the XUI child added last,
        // the same one that applyXUILayout() measures from.
        if (sibling->getFromXUI())
        {
            reference = sibling;
            break;
        }
    }
    // Close to the sibling's left or top edge, within 4 pixels, counts as being in the same column
    // or row. Other blocks get an absolute top.
    if (reference && (std::abs(rect.mLeft - reference->getRect().mLeft) <= 4 ||
                      std::abs(rect.mTop - reference->getRect().mTop) <= 4))
    {
        const QDRectBase<int>& ref = reference->getRect();
        if (rect.mTop - ref.mBottom < 0)
        {
            // The block lies below the sibling. Values are still counted upwards here: a top of 90
            // under a bottom of 100 gives -10, which the caller later turns into a pad of 10.
            p.top_pad = rect.mTop - ref.mBottom;
            p.top_delta.setProvided(false);
        }
        else
        {
            p.top_pad.setProvided(false);
            p.top_delta = rect.mTop - ref.mTop;
        }
        // The absolute edges are withdrawn, or the written XUI would carry two competing
        // positions.
        p.rect.top.setProvided(false);
        p.rect.bottom.setProvided(false);
        p.bottom_delta.setProvided(false);
        // A gap of at least one pixel to the right is written as a pad from the sibling's right
        // edge; otherwise the distance between the left edges is used.
        if (rect.mLeft - ref.mRight < 1)
        {
            p.left_pad.setProvided(false);
            p.left_delta = rect.mLeft - ref.mLeft;
        }
        else
        {
            p.left_pad = rect.mLeft - ref.mRight;
            p.left_delta.setProvided(false);
        }
        p.rect.left.setProvided(false);
        p.rect.right.setProvided(false);
    }
    else
    {
        p.rect.top = rect.mTop;
        p.rect.bottom.setProvided(false);
        p.bottom_delta.setProvided(false);
        p.top_pad.setProvided(false);
        p.top_delta.setProvided(false);
    }
}
} // namespace

void QDView::setupParamsForExport(Params& p, QDView* parent)
{
    // Already in the wanted form. Going on would flip the values a second time.
    if (p.layout() == "topleft")
    {
        return;
    }
    QDRectParamValue& rect = p.rect;
    if (parent && rect.height.isProvided() && rect.width.isProvided() &&
        ((rect.bottom.isProvided() && (rect.left.isProvided() || p.left_delta.isProvided())) ||
         p.bottom_delta.isProvided()))
    {
        // Must run before the values are flipped and the layout name is changed, since it lays the
        // block out by its original, upward-counting form.
        convertToRelativeLayout(p, parent);
    }
    if (rect.top.isProvided())
    {
        rect.top = invertVertical(rect.top(), parent);
    }
    if (rect.bottom.isProvided())
    {
        rect.bottom = invertVertical(rect.bottom(), parent);
    }
    if (p.top_pad.isProvided())
    {
        // Pads and deltas are distances, so switching the direction of y only changes their sign,
        // with no parent height involved.
        p.top_pad = -p.top_pad();
    }
    if (p.top_delta.isProvided())
    {
        p.top_delta = -p.top_delta();
    }
    if (p.bottom_delta.isProvided())
    {
        p.bottom_delta = -p.bottom_delta();
    }
    // Changed last, when the values agree with the new name; it also makes a second call return at
    // once.
    p.layout = "topleft";
}

namespace
{
// Layout numbers come from files: beyond this no real layout reaches, and the
// sums of the layout below stay far from overflow.
constexpr std::int32_t MAX_XUI_COORDINATE = 1 << 20;

template <typename Param>
void clampXUICoordinate(Param& value, const std::string& view)
{
    // A value that was not written is left alone, so clamping does not turn it into a provided
    // one.
    if (!value.isProvided())
    {
        return;
    }
    const std::int32_t clamped = std::clamp(value(), -MAX_XUI_COORDINATE, MAX_XUI_COORDINATE);
    if (clamped != value())
    {
        QD_LOG_WARN() << view << ": layout value " << value() << " is out of range; clamped to " << clamped;
        value.set(clamped);
    }
}
} // namespace

void QDView::applyXUILayout(Params& p, QDView* parent, QDRectBase<int> parent_rect)
{
    // Positions are relative to a parent, so without one the block stays as written.
    if (!parent)
    {
        return;
    }
    // Comes before any sum is formed; the additions below rely on the limited range.
    for (auto* value : {&p.rect.left, &p.rect.right, &p.rect.top, &p.rect.bottom, &p.rect.width, &p.rect.height})
    {
        clampXUICoordinate(*value, p.name());
    }
    for (auto* value : {&p.bottom_delta, &p.top_pad, &p.top_delta, &p.left_pad, &p.left_delta})
    {
        clampXUICoordinate(*value, p.name());
    }
    // A block without a layout of its own takes over its parent's.
    if (p.layout().empty())
    {
        p.layout = parent->getLayout();
    }
    if (isEmptyRect(parent_rect))
    {
        parent_rect = parent->getLocalRect();
    }
    const bool top_left = p.layout() == "topleft";

    QDRectParamValue& rect = p.rect;
    if (rect.left.isProvided())
    {
        // Negative numbers count from the far edge: in a parent from 0 to 200, a left of 50 stays
        // 50 and -50 becomes 150.
        rect.left.set(rect.left() + (rect.left() < 0 ? parent_rect.mRight : parent_rect.mLeft));
    }
    if (rect.right.isProvided())
    {
        rect.right.set(rect.right() + (rect.right() < 0 ? parent_rect.mRight : parent_rect.mLeft));
    }
    if (rect.bottom.isProvided())
    {
        std::int32_t bottom = rect.bottom() + (rect.bottom() < 0 ? parent_rect.mTop : parent_rect.mBottom);
        // Top-left numbers count downwards, so the value is mirrored within the parent. With edges
        // 0 and 200, 30 becomes 170, while -30 first becomes 170 and then 30, which is 30 above
        // the parent's bottom.
        if (top_left)
        {
            bottom = parent_rect.mTop + parent_rect.mBottom - bottom;
        }
        rect.bottom.set(bottom);
    }
    if (rect.top.isProvided())
    {
        std::int32_t top = rect.top() + (rect.top() < 0 ? parent_rect.mTop : parent_rect.mBottom);
        if (top_left)
        {
            top = parent_rect.mTop + parent_rect.mBottom - top;
        }
        rect.top.set(top);
    }
    // Gives a block with neither a top nor a height something to be placed by.
    if (!rect.height.isProvided() && !rect.top.isProvided() && rect.height() == 0)
    {
        rect.height.set(10);
    }

    // With no XUI sibling, the reference is an imagined one as large as the parent and sitting
    // right on top of it. Placing the first child below the reference then puts it at the top of
    // the parent.
    QDRectBase<int> ref(0, 2 * parent->getHeight(), parent->getWidth(), parent->getHeight());
    // The first XUI child in the list is the frontmost, normally the one added last, so blocks
    // follow each other in the order of the file.
    for (QDView* sibling : parent->mChildList)
    {
        if (sibling->getFromXUI())
        {
            ref = sibling->getRect();
            break;
        }
    }

    if (top_left)
    {
        // All vertical forms are reduced to bottom_delta, the upward distance from the reference's
        // bottom to this one's. The first form that was written wins, in the order tested here.
        if (p.bottom_delta.isProvided())
        {
            p.bottom_delta = -p.bottom_delta();
        }
        else if (p.top_pad.isProvided())
        {
            // The pad is the gap between the reference's bottom and this top: height 20 and pad 5
            // give -25, which puts the top 5 below the reference.
            p.bottom_delta = -(rect.height() + p.top_pad());
        }
        else if (p.top_delta.isProvided())
        {
            // Measured from top to top: a reference 30 high, a delta of 0 and a height of 20 give
            // 10, so the two tops are level.
            p.bottom_delta = (ref.mTop - ref.mBottom) - p.top_delta() - rect.height();
        }
        else if (p.left_delta.isProvided() || p.left_pad.isProvided())
        {
            // Only a sideways position was written, so the bottom stays level with the reference.
            // The false leaves the value marked as not provided, and an absolute bottom in the
            // block keeps precedence over it.
            p.bottom_delta.set(0, false);
        }
        else
        {
            // By default the block goes below the reference with a gap of 4. In a parent 200 high
            // a first block of height 20 gets its bottom at 200 - 24 = 176 and its top at 196.
            p.bottom_delta.set(-rect.height() - 4, false);
        }
        if (!p.left_delta.isProvided())
        {
            p.left_delta.set(0, false);
        }
        if (p.left_pad.isProvided())
        {
            // The pad starts at the reference's right edge: with left 10, width 50 and pad 5 the
            // new left is 10 + 55 = 65, five past the right edge at 60.
            p.left_delta.set(ref.getWidth() + p.left_pad(), p.left_delta.isProvided());
        }
    }
    else
    {
        if (!p.bottom_delta.isProvided())
        {
            p.bottom_delta.set(-rect.height() - 4, false);
        }
        if (!p.left_delta.isProvided())
        {
            p.left_delta.set(0, false);
        }
    }

    // A delta that was written beats an absolute edge. Marking the edge as not provided lets the
    // step below compute it from the reference; defaults set with false do not get this far.
    if (p.bottom_delta.isProvided())
    {
        rect.bottom.set(0, false);
    }
    if (p.left_delta.isProvided())
    {
        rect.left.set(0, false);
    }

    bool changed = false;
    // What is still open is taken from the reference, shifted by the deltas. These values are
    // stored as not provided, so they stay distinguishable from written ones.
    if (!rect.left.isProvided())
    {
        rect.left.set(ref.mLeft + p.left_delta(), false);
        changed = true;
    }
    if (!rect.bottom.isProvided())
    {
        rect.bottom.set(ref.mBottom + p.bottom_delta(), false);
        changed = true;
    }
    if (!rect.top.isProvided())
    {
        rect.top.set(ref.mTop + p.bottom_delta(), false);
        changed = true;
    }
    if (!rect.right.isProvided())
    {
        rect.right.set(ref.mRight + p.left_delta(), false);
        changed = true;
    }
    if (!rect.width.isProvided())
    {
        rect.width.set(ref.getWidth(), false);
        changed = true;
    }
    if (!rect.height.isProvided())
    {
        rect.height.set(ref.getHeight(), false);
        changed = true;
    }
    if (changed)
    {
        // The parts were filled in without being marked, so the rectangle as a whole is marked as
        // given.
        p.rect.setProvided(true);
    }
}

// Input routing.

template <typename METHOD, typename XDATA>
QDView* QDView::childrenHandleMouseEvent(const METHOD& method, std::int32_t x, std::int32_t y, XDATA extra,
                                         bool allow_mouse_block)
{
    // Front to back, and the first child that takes the event ends the search, so a view on top
    // hides the ones below it.
    for (QDView* child : mChildList)
    {
        const std::int32_t local_x = x - child->getRect().mLeft;
        const std::int32_t local_y = y - child->getRect().mBottom;
        if (!sDrilldown(child, local_x, local_y) || !child->getVisible() || !child->getEnabled())
        {
            continue;
        }
        // An opaque child stops the event even if it does nothing with it, unless the caller
        // switched blocking off. The handler runs first, so the child's own children get their
        // chance before that.
        if ((child->*method)(local_x, local_y, extra) ||
            (allow_mouse_block && child->blockMouseEvent(local_x, local_y)))
        {
            QD_LOG_DEBUG()
                << "QDView::childrenHandleMouseEvent calling updatemouseeventinfo - local_x|global x  "
                << local_x << " " << x << "local/global y " << local_y << " " << y;
            if (QDViewerEventRecorder* recorder = QDViewerEventRecorder::getInstance())
            {
                recorder->updateMouseEventInfo(x, y, -55, -55, getPathname());
            }
            // Inner views have returned and logged themselves by now, so the path grows from the
            // inside out.
            child->logMouseEvent();
            return child;
        }
    }
    return nullptr;
}

template <typename METHOD, typename CHARTYPE>
QDView* QDView::childrenHandleCharEvent(const std::string& desc, const METHOD& method, CHARTYPE c, MASK mask)
{
    // Covers the whole subtree: keys do not reach the children of a hidden or disabled view.
    if (!getVisible() || !getEnabled())
    {
        return nullptr;
    }
    for (QDView* child : mChildList)
    {
        // The true tells the child that the key is on its way down, so it asks its own children
        // and does not hand the key back up.
        if ((child->*method)(c, mask, true))
        {
            if (sDebugKeys)
            {
                QD_LOG_INFO() << desc << " handled by " << child->getName();
            }
            return child;
        }
    }
    return nullptr;
}

bool QDView::blockMouseEvent(std::int32_t x, std::int32_t y) const
{
    // Blocks with its own rectangle only. Children that stick out of it enlarge the bounding
    // rectangle but not the blocked area.
    return mMouseOpaque && pointInView(x, y, HIT_TEST_IGNORE_BOUNDING_RECT);
}

void QDView::logMouseEvent()
{
    if (sDebugMouseHandling)
    {
        // Put in front, as the inner views were added earlier: a press on "ok" in "panel" goes
        // from "/ok" to "/panel/ok".
        sMouseHandlerMessage = "/" + mName + sMouseHandlerMessage;
    }
}

QDView* QDView::childrenHandleMouseDown(std::int32_t x, std::int32_t y, MASK mask)
{
    return childrenHandleMouseEvent(&QDView::handleMouseDown, x, y, mask);
}

QDView* QDView::childrenHandleMouseUp(std::int32_t x, std::int32_t y, MASK mask)
{
    return childrenHandleMouseEvent(&QDView::handleMouseUp, x, y, mask);
}

QDView* QDView::childrenHandleRightMouseDown(std::int32_t x, std::int32_t y, MASK mask)
{
    return childrenHandleMouseEvent(&QDView::handleRightMouseDown, x, y, mask);
}

QDView* QDView::childrenHandleRightMouseUp(std::int32_t x, std::int32_t y, MASK mask)
{
    return childrenHandleMouseEvent(&QDView::handleRightMouseUp, x, y, mask);
}

QDView* QDView::childrenHandleDoubleClick(std::int32_t x, std::int32_t y, MASK mask)
{
    return childrenHandleMouseEvent(&QDView::handleDoubleClick, x, y, mask);
}

QDView* QDView::childrenHandleScrollWheel(std::int32_t x, std::int32_t y, std::int32_t clicks)
{
    // Blocking is off for the wheel, so a turn over an opaque view that has no use for it goes on
    // to the views behind and to its ancestors.
    return childrenHandleMouseEvent(&QDView::handleScrollWheel, x, y, clicks, false);
}

bool QDView::handleMouseDown(std::int32_t x, std::int32_t y, MASK mask)
{
    if (!mParentView)
    {
        // At the top of the tree, before any view in front of the menu
        // holder can take the press.
        QDMenuHolderGL::hideMenusOnPressOutside(this, x, y);
    }
    return childrenHandleMouseEvent(&QDView::handleMouseDown, x, y, mask) != nullptr;
}

bool QDView::handleMouseUp(std::int32_t x, std::int32_t y, MASK mask)
{
    return childrenHandleMouseEvent(&QDView::handleMouseUp, x, y, mask) != nullptr;
}

bool QDView::handleMiddleMouseDown(std::int32_t x, std::int32_t y, MASK mask)
{
    return childrenHandleMouseEvent(&QDView::handleMiddleMouseDown, x, y, mask) != nullptr;
}

bool QDView::handleMiddleMouseUp(std::int32_t x, std::int32_t y, MASK mask)
{
    return childrenHandleMouseEvent(&QDView::handleMiddleMouseUp, x, y, mask) != nullptr;
}

bool QDView::handleRightMouseDown(std::int32_t x, std::int32_t y, MASK mask)
{
    // As for the left button, only the root does this, once per press and before any child sees
    // it.
    if (!mParentView)
    {
        QDMenuHolderGL::hideMenusOnPressOutside(this, x, y);
    }
    return childrenHandleMouseEvent(&QDView::handleRightMouseDown, x, y, mask) != nullptr;
}

bool QDView::handleRightMouseUp(std::int32_t x, std::int32_t y, MASK mask)
{
    return childrenHandleMouseEvent(&QDView::handleRightMouseUp, x, y, mask) != nullptr;
}

bool QDView::handleDoubleClick(std::int32_t x, std::int32_t y, MASK mask)
{
    return childrenHandleMouseEvent(&QDView::handleDoubleClick, x, y, mask) != nullptr;
}

bool QDView::handleScrollWheel(std::int32_t x, std::int32_t y, std::int32_t clicks)
{
    return childrenHandleMouseEvent(&QDView::handleScrollWheel, x, y, clicks, false) != nullptr;
}

bool QDView::handleScrollHWheel(std::int32_t x, std::int32_t y, std::int32_t clicks)
{
    return childrenHandleMouseEvent(&QDView::handleScrollHWheel, x, y, clicks, false) != nullptr;
}

QDView* QDView::childrenHandleHover(std::int32_t x, std::int32_t y, MASK mask)
{
    for (QDView* child : mChildList)
    {
        const std::int32_t local_x = x - child->getRect().mLeft;
        const std::int32_t local_y = y - child->getRect().mBottom;
        if (!sDrilldown(child, local_x, local_y) || !child->getVisible() || !child->getEnabled())
        {
            continue;
        }
        // A child that sets no cursor of its own shows its hover cursor.
        qdSetUICursor(child->getHoverCursor());
        // Set before the child's handler runs, so that the child or a view inside it can still
        // choose another cursor.
        if (child->handleHover(local_x, local_y, mask) || child->blockMouseEvent(local_x, local_y))
        {
            child->logMouseEvent();
            return child;
        }
    }
    return nullptr;
}

bool QDView::handleHover(std::int32_t x, std::int32_t y, MASK mask)
{
    return childrenHandleHover(x, y, mask) != nullptr;
}

QDView* QDView::childrenHandleToolTip(std::int32_t x, std::int32_t y, MASK mask)
{
    for (QDView* child : mChildList)
    {
        const std::int32_t local_x = x - child->getRect().mLeft;
        const std::int32_t local_y = y - child->getRect().mBottom;
        // Unlike the other mouse events, being disabled does not matter here, so a disabled
        // control can still show its tip.
        if (!sDrilldown(child, local_x, local_y) || !child->getVisible())
        {
            continue;
        }
        if (child->handleToolTip(local_x, local_y, mask) || child->blockMouseEvent(local_x, local_y))
        {
            child->logMouseEvent();
            return child;
        }
    }
    return nullptr;
}

float QDView::getTooltipTimeout()
{
    // While one tip is already showing, the next appears after the shorter delay, so moving along
    // a row of controls shows their tips quickly. Asking instanceExists() first avoids creating
    // the manager just for this.
    const bool visible = QDToolTipMgr::instanceExists() && QDToolTipMgr::getInstance()->toolTipVisible();
    static QDUICachedControl<float> sDelay("ToolTipDelay", 0.7f);
    static QDUICachedControl<float> sFastDelay("ToolTipFastDelay", 0.1f);
    return visible ? sFastDelay() : sDelay();
}

bool QDView::handleToolTip(std::int32_t x, std::int32_t y, MASK mask)
{
    const std::string text = getToolTip();
    bool handled = false;
    if (!text.empty())
    {
        // A view with a text counts as having handled the request even when basic tool tips are
        // switched off.
        handled = true;
        if (QDUI::instanceExists())
        {
            static QDUICachedControl<bool> sBasicTooltips("BasicUITooltips", true);
            if (sBasicTooltips())
            {
                QDToolTip::Params params;
                params.message = text;
                params.sticky_rect = calcScreenRect();
                params.delay_time = getTooltipTimeout();
                QDToolTipMgr::getInstance()->show(params);
            }
        }
    }
    // A child's tool tip, asked for afterwards, replaces this view's.
    return childrenHandleToolTip(x, y, mask) != nullptr || handled;
}

QDView* QDView::childrenHandleDragAndDrop(std::int32_t x, std::int32_t y, MASK mask, bool drop,
                                          std::int32_t cargo_type, void* cargo_data, std::int32_t* accept,
                                          std::string& tooltip_msg)
{
    // Not accepted until a child says otherwise.
    *accept = 1;
    for (QDView* child : mChildList)
    {
        const std::int32_t local_x = x - child->getRect().mLeft;
        const std::int32_t local_y = y - child->getRect().mBottom;
        if (!sDrilldown(child, local_x, local_y) || !child->getVisible() || !child->getEnabled())
        {
            continue;
        }
        // An opaque child that does not handle the drag still ends the search, so cargo cannot be
        // dropped through it onto a view behind.
        if (child->handleDragAndDrop(local_x, local_y, mask, drop, cargo_type, cargo_data, accept,
                                     tooltip_msg) ||
            child->blockMouseEvent(local_x, local_y))
        {
            return child;
        }
    }
    return nullptr;
}

bool QDView::handleDragAndDrop(std::int32_t x, std::int32_t y, MASK mask, bool drop, std::int32_t cargo_type,
                               void* cargo_data, std::int32_t* accept, std::string& tooltip_msg)
{
    return childrenHandleDragAndDrop(x, y, mask, drop, cargo_type, cargo_data, accept, tooltip_msg) !=
           nullptr;
}

QDView* QDView::childFromPoint(std::int32_t x, std::int32_t y, bool recur)
{
    if (!getVisible())
    {
        return nullptr;
    }
    for (QDView* child : mChildList)
    {
        const std::int32_t local_x = x - child->getRect().mLeft;
        const std::int32_t local_y = y - child->getRect().mBottom;
        // Only visibility counts, so disabled views are found as well.
        if (!sDrilldown(child, local_x, local_y) || !child->getVisible())
        {
            continue;
        }
        if (recur)
        {
            // The search goes down as far as it can; when no grandchild lies under the point, the
            // child itself is the answer. A point over this view but over none of its children
            // gives null.
            QDView* deeper = child->childFromPoint(local_x, local_y, true);
            return deeper ? deeper : child;
        }
        return child;
    }
    return nullptr;
}

// Works in two directions. Called with true, the key comes from above: the children are asked
// first, then this view. Called with false, usually from the view that has the focus, this view is
// asked and then its ancestors one by one, without going back into their children.
bool QDView::handleKey(KEY key, MASK mask, bool called_from_parent)
{
    bool handled = false;
    if (getVisible() && getEnabled())
    {
        if (called_from_parent)
        {
            handled = childrenHandleCharEvent("Key", &QDView::handleKey, key, mask) != nullptr;
        }
        if (!handled)
        {
            handled = handleKeyHere(key, mask);
            if (handled)
            {
                QD_LOG_DEBUG() << "Key handled by " << getName();
            }
        }
    }
    // On the way down the caller goes on with the next sibling, so the parent must not be asked
    // from here.
    if (called_from_parent || handled)
    {
        return handled;
    }
    // A hidden or disabled view skips itself but still passes the key up.
    return mParentView ? mParentView->handleKey(key, mask, false) : false;
}

bool QDView::handleKeyUp(KEY key, MASK mask, bool called_from_parent)
{
    bool handled = false;
    if (getVisible() && getEnabled())
    {
        // Routing is the same as in handleKey(), with handleKeyUpHere() as the view's own handler.
        if (called_from_parent)
        {
            handled = childrenHandleCharEvent("Key Up", &QDView::handleKeyUp, key, mask) != nullptr;
        }
        if (!handled)
        {
            handled = handleKeyUpHere(key, mask);
            if (handled)
            {
                QD_LOG_DEBUG() << "Key handled by " << getName();
            }
        }
    }
    if (called_from_parent || handled)
    {
        return handled;
    }
    return mParentView ? mParentView->handleKeyUp(key, mask, false) : false;
}

bool QDView::handleUnicodeChar(std::uint32_t uni_char, bool called_from_parent)
{
    bool handled = false;
    if (getVisible() && getEnabled())
    {
        if (called_from_parent)
        {
            // Characters come without a modifier mask, but the shared routing passes one; this
            // variant of the handler takes and ignores it.
            handled = childrenHandleCharEvent("Unicode character", &QDView::handleUnicodeCharWithDummyMask,
                                              uni_char, MASK(0)) != nullptr;
        }
        if (!handled)
        {
            handled = handleUnicodeCharHere(uni_char);
            if (handled)
            {
                // Remembered for the recording step below, which may run in an ancestor that did
                // not take the character itself. A handle is used because the view may be deleted
                // in the meantime.
                sCharHandler = getHandle();
                if (sDebugKeys)
                {
                    QD_LOG_INFO() << "Unicode key handled by " << getName();
                }
            }
        }
    }
    if (!called_from_parent && !handled)
    {
        if (!mParentView)
        {
            return false;
        }
        handled = mParentView->handleUnicodeChar(uni_char, false);
    }
    if (handled && QDViewerEventRecorder::isEventLoggingOn())
    {
        const QDView* handler = sCharHandler.get();
        const QDView* focus = dynamic_cast<const QDView*>(gFocusMgr.getKeyboardFocus());
        // The character is recorded only if neither the view that took it nor the focused view is
        // a secret input. Both are checked because they can be different views, and a null one
        // does not hold recording back.
        if (!(handler && handler->isSecretTextInput()) && !(focus && focus->isSecretTextInput()))
        {
            QDViewerEventRecorder::getInstance()->logKeyUnicodeEvent(uni_char);
        }
    }
    return handled;
}

// Keyboard navigation.

const QDViewQuery& QDView::getTabOrderQuery()
{
    static QDViewQuery sQuery;
    // The query is shared and filled on the first call; an empty filter list is the sign that this
    // has not happened yet.
    if (sQuery.getPreFilters().empty())
    {
        sQuery.addPreFilter(QDVisibleFilter::getInstance());
        sQuery.addPreFilter(QDEnabledFilter::getInstance());
        sQuery.addPreFilter(QDTabStopFilter::getInstance());
        // The result holds only the innermost tab stops, so a container is left out in favour of
        // the controls inside it.
        sQuery.addPostFilter(QDLeavesFilter::getInstance());
        sQuery.setSorter(SortByTabOrder::getInstance());
    }
    return sQuery;
}

const QDViewQuery& QDView::getFocusRootsQuery()
{
    static QDViewQuery sQuery;
    if (sQuery.getPreFilters().empty())
    {
        sQuery.addPreFilter(QDVisibleFilter::getInstance());
        sQuery.addPreFilter(QDEnabledFilter::getInstance());
        sQuery.addPreFilter(QDFocusRootsFilter::getInstance());
        // Here the outermost matches are kept, the opposite of the tab order query, so a focus
        // root inside another one is not listed.
        sQuery.addPostFilter(QDRootsFilter::getInstance());
    }
    return sQuery;
}

namespace
{
// Walks the list in one direction with wrap-around, from past the focused
// entry to the first control; ends at the focused entry itself.
template <typename ITER> QDUICtrl* nextControl(ITER begin, ITER end)
{
    // The end value stands for "nothing has the focus"; an entry also counts as focused when the
    // focus lies somewhere inside it.
    ITER focused = end;
    for (ITER it = begin; it != end; ++it)
    {
        if (gFocusMgr.childHasKeyboardFocus(*it))
        {
            focused = it;
            break;
        }
    }
    if (begin == end)
    {
        return nullptr;
    }
    // Without a focused entry the walk starts at the first one and stops at the end. With the
    // focus on B in A, B, C, it tries C, wraps around and tries A.
    ITER next = focused == end ? begin : std::next(focused);
    while (next != focused)
    {
        if (next == end)
        {
            next = begin;
        }
        if ((*next)->isCtrl())
        {
            return static_cast<QDUICtrl*>(*next);
        }
        ++next;
    }
    return nullptr;
}
} // namespace

bool QDView::focusNext(viewList_t& result)
{
    // Next means walking the result backwards and previous means walking it forwards, hence the
    // reverse iterators here and the plain ones in focusPrev().
    QDUICtrl* control = nextControl(result.rbegin(), result.rend());
    if (!control)
    {
        return false;
    }
    control->setFocus(true);
    // Comes after setFocus(), so the control already has the focus when it learns that it was
    // reached by tabbing.
    control->onTabInto();
    gFocusMgr.triggerFocusFlash();
    return true;
}

bool QDView::focusPrev(viewList_t& result)
{
    QDUICtrl* control = nextControl(result.begin(), result.end());
    if (!control)
    {
        return false;
    }
    // When the walk comes back to the control that has the focus, nothing is set or flashed again,
    // but the call still counts as successful.
    if (!control->hasFocus())
    {
        control->setFocus(true);
        control->onTabInto();
        gFocusMgr.triggerFocusFlash();
    }
    return true;
}

bool QDView::focusNextRoot()
{
    // The same walk as for single controls, over the focus roots below this view.
    viewList_t result = getFocusRootsQuery().run(this);
    return focusNext(result);
}

bool QDView::focusPrevRoot()
{
    viewList_t result = getFocusRootsQuery().run(this);
    return focusPrev(result);
}

QDView::tree_bfs_iterator_t QDView::beginTreeBFS()
{
    // The iterator learns how to reach a view's children from the two functions, which give the
    // begin and end of its child list. This view is the starting point.
    return tree_bfs_iterator_t(
        this, [](QDView* view) { return view->beginChild(); }, [](QDView* view) { return view->endChild(); });
}

QDView::root_to_view_iterator_t QDView::beginRootToView()
{
    // Starts at this view and is given getParent() as the way to its next step.
    return root_to_view_iterator_t(this, [](QDView* view) { return view->getParent(); });
}

QDView::tree_iterator_t QDView::beginTreeDFS()
{
    return tree_iterator_t(
        this, [](QDView* view) { return view->beginChild(); }, [](QDView* view) { return view->endChild(); });
}

// Looks a setting up by name, first in the group that the name's prefix stands for, then in the
// one the QDUI object assigns to the name. The pointer belongs to the group, so the caller must
// not delete it.
QDControlVariable* QDView::findControl(const std::string& name)
{
    if (!QDUI::instanceExists())
    {
        return nullptr;
    }
    QDUI& ui = *QDUI::getInstance();
    // For "a.b" the group "a" is asked for the full name "a.b". If that group does not exist or
    // lacks the setting, the general lookup below still gets its turn.
    const std::size_t dot = name.find('.');
    if (dot != std::string::npos)
    {
        if (QDControlGroup* group = ui.getSettingsGroup(name.substr(0, dot)))
        {
            if (QDControlVariable* control = group->getControl(name).get())
            {
                return control;
            }
        }
    }
    return ui.getControlControlGroup(name).getControl(name).get();
}
