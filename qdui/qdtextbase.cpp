/*
 * Stores, lays out, draws and edits styled text in a widget. The characters live in one wide
 * string in the view model, while mSegments, a set ordered by end index, cuts that string into
 * styled runs. Edits go through insertStringNoUndo and removeStringNoUndo, which move the
 * segments, change the string and call needsReflow with the first stale index. Later reflow
 * rebuilds mLineInfoList from there, and drawing, hit testing and cursor moves read that list.
 * Line rectangles use the document view's coordinates, so the view's position is added or
 * subtracted wherever they meet the mouse or the screen.
 */
#include "qdtextbase.h"

#include <algorithm>
#include <cmath>
#include <cwctype>

#include "qdcontextmenu.h"
#include "qdfocusmgr.h"
#include "qdgl.h"
#include "qdlocalcliprect.h"
#include "qdmenuholdergl.h"
#include "qdrender2dutils.h"
#include "qdscrollcontainer.h"
#include "qdspellcheck.h"
#include "qdtextparser.h"
#include "qdtextutil.h"
#include "qdtrans.h"
#include "qdui.h"
#include "qduictrlfactory.h"
#include "qduicursor.h"
#include "qdurlaction.h"
#include "qdurlregistry.h"
#include "qdwindow.h"

namespace
{
// Edges count as part of a rectangle, so two that merely touch overlap: 0 to 10 and 10 to 20 do.
// The y axis points up, so mTop is the larger value.
bool rectsOverlap(const QDRect& a, const QDRect& b)
{
    return a.mLeft <= b.mRight && b.mLeft <= a.mRight && a.mBottom <= b.mTop && b.mBottom <= a.mTop;
}

// The smallest rectangle around both. An empty rectangle at the origin would drag the result to 0,
// so callers start from a real line rectangle instead of a default one.
QDRect unionRects(const QDRect& a, const QDRect& b)
{
    return QDRect(std::min(a.mLeft, b.mLeft), std::max(a.mTop, b.mTop), std::max(a.mRight, b.mRight),
                  std::min(a.mBottom, b.mBottom));
}

QDRect translated(const QDRect& r, std::int32_t dx, std::int32_t dy)
{
    return QDRect(r.mLeft + dx, r.mTop + dy, r.mRight + dx, r.mBottom + dy);
}

} // namespace

// Orders segments by end and, for equal ends, by start. With that order an upper_bound for the
// empty range (i, i) lands on the first segment that ends after i: for [0,5) and [5,9), index 5
// finds the second. Changing a segment's end while it is in the set is allowed only if its place
// among the others stays the same.
bool QDTextBase::compare_segment_end::operator()(const QDTextSegmentPtr& a, const QDTextSegmentPtr& b) const
{
    if (a->getEnd() == b->getEnd())
    {
        return a->getStart() < b->getStart();
    }
    return a->getEnd() < b->getEnd();
}

QDTextBase::LineSpacingParams::LineSpacingParams() = default;

QDTextBase::Params::Params()
{
    // Each call makes a second name stand for the same parameter, so a definition may use either
    // spelling.
    addSynonym(track_end, "track_bottom");
    addSynonym(wrap, "word_wrap");
    addSynonym(parse_urls, "allow_html");
}

// Hands the base class a QDTextViewModel, which the cast in getTextViewModel relies on. The body
// then builds from the outside in: the scroll container, the document view inside it, the first
// segment and finally the rectangles, since updateRects already needs the document view.
QDTextBase::QDTextBase(const Params& p)
    : QDUICtrl(p, QDPointer<QDViewModel>(new QDTextViewModel())), mFont(p.font()),
      mFontShadow(p.font_shadow()), mCursorColor(p.cursor_color()), mFgColor(p.text_color()),
      mReadOnlyFgColor(p.text_readonly_color()), mTentativeFgColor(p.text_tentative_color()),
      mReadOnlyBgColor(p.bg_readonly_color()), mWriteableBgColor(p.bg_writeable_color()),
      mFocusBgColor(p.bg_focus_color()), mTextSelectedColor(p.text_selected_color()),
      mSelectedBGColor(p.bg_selected_color()), mSpellCheck(p.spellcheck()), mHPad(p.h_pad()),
      mVPad(p.v_pad()), mHAlign(p.font_halign()), mVAlign(p.font_valign()),
      mLineSpacingMult(p.line_spacing().multiple()), mLineSpacingPixels(p.line_spacing().pixels()),
      mBorderVisible(p.border_visible()), mParseHTML(p.parse_urls()),
      mForceUrlsExternal(p.force_urls_external()), mParseHighlights(p.parse_highlights()),
      mWordWrap(p.wrap()), mUseEllipses(p.use_ellipses()), mTrackEnd(p.track_end()), mReadOnly(p.read_only()),
      mBGVisible(p.bg_visible()), mClip(p.clip()), mClipPartial(p.clip_partial()),
      mTrustedContent(p.trusted_content()), mPlainText(p.plain_text()),
      mMaxTextByteLength(p.max_text_length()), mAlwaysShowIcons(p.always_show_icons()),
      mSkipLinkUnderline(p.skip_link_underline())
{
    // A vertical alignment outside the known range falls back to TOP, so that alignLines meets
    // just the cases it handles.
    if (mVAlign < QDFontGL::TOP || mVAlign > QDFontGL::BOTTOM)
    {
        mVAlign = QDFontGL::TOP;
    }
    if (p.allow_scroll())
    {
        QDScrollContainer::Params scroll_params;
        scroll_params.name = "text scroller";
        scroll_params.rect = getLocalRect();
        scroll_params.follows.flags = FOLLOWS_ALL;
        scroll_params.is_opaque = false;
        scroll_params.mouse_opaque = false;
        scroll_params.min_auto_scroll_rate = 200.f;
        scroll_params.max_auto_scroll_rate = 800.f;
        // The border setting goes to the scroller just when the definition gives it; otherwise the
        // scroller keeps its own default.
        if (p.border_visible.isProvided())
        {
            scroll_params.border_visible = p.border_visible();
        }
        mScroller = QDUICtrlFactory::create<QDScrollContainer>(scroll_params);
        // If no scroller is made, mScroller stays null and the widget works without scrolling; the
        // rest of the code tests the pointer for this reason.
        if (mScroller)
        {
            mScroller->setFollows(FOLLOWS_ALL);
            addChild(mScroller);
        }
    }
    QDView::Params view_params;
    view_params.name = "text_contents";
    // A starting size with no further meaning: updateRects replaces it at the end of this
    // constructor.
    view_params.rect = QDRect(0, 500, 500, 0);
    view_params.mouse_opaque = false;
    mDocumentView = new QDView(view_params);
    mDocumentView->postBuild();
    if (mScroller)
    {
        mScroller->addChild(mDocumentView);
    }
    else
    {
        addChild(mDocumentView);
    }

    if (mSpellCheck)
    {
        // The callback captures this, so the connection is kept and the destructor has to cut it.
        mSpellCheckConnection =
            QDSpellChecker::setSettingsChangeCallback([this]() { onSpellCheckSettingsChange(); });
    }
    mSpellCheckTimer.reset();
    createDefaultSegment();
    updateRects();
}

QDTextBase::~QDTextBase()
{
    // Comes first, so that a change of the spelling settings can no longer call into an object
    // that is being taken apart.
    mSpellCheckConnection.disconnect();
    // Inline views leave the document first: their segments own them, and the
    // view's own destruction of its children must not reach them too.
    for (const QDTextSegmentPtr& segment : mSegments)
    {
        segment->unlinkFromDocument(this);
    }
    mSegments.clear();
    // The link menu hangs in the shared menu container and not under this widget, so it does not
    // go away with the children and is destroyed here.
    if (QDView* menu = mPopupMenuHandle.get())
    {
        menu->die();
    }
    mPopupMenuHandle = QDHandle<QDView>();
}

// Applies the parameters after construction. Filling in the first value is not an edit, so the
// dirty state is cleared once the base class is done. mReadOnly is touched only if the definition
// states it.
void QDTextBase::initFromParams(const Params& p)
{
    QDUICtrl::initFromParams(p);
    resetDirty();
    updateSegments();
    if (p.read_only.isProvided())
    {
        mReadOnly = p.read_only();
    }
}

// The unchecked cast holds because the constructor passes a QDTextViewModel to the base class. A
// model of another type must not be put in its place.
QDTextViewModel* QDTextBase::getTextViewModel() const
{
    return static_cast<QDTextViewModel*>(getViewModel());
}

// Returns the live string by reference, so an edit changes it under the caller. Code that edits
// while reading, such as replaceUrl, takes a copy.
const QDWString& QDTextBase::getWText() const
{
    return getTextViewModel()->getDisplay();
}

// Collects the widget's default style and rebuilds it just when a setter has marked it dirty. A
// new setter for one of the five values must set mStyleDirty too, or the old value keeps being
// used.
const QDStyle::Params& QDTextBase::getStyleParams()
{
    if (mStyleDirty)
    {
        mStyle.color = mFgColor;
        mStyle.readonly_color = mReadOnlyFgColor;
        mStyle.selected_color = mTextSelectedColor;
        mStyle.font = mFont;
        mStyle.drop_shadow = mFontShadow;
        mStyleDirty = false;
    }
    return mStyle;
}

// Affects text added from now on: existing segments hold a style of their own, and this does not
// touch them.
void QDTextBase::setColor(const QDUIColor& c)
{
    mFgColor = c;
    mStyleDirty = true;
}

void QDTextBase::setReadOnlyColor(const QDUIColor& c)
{
    mReadOnlyFgColor = c;
    mStyleDirty = true;
}

void QDTextBase::setFont(const QDFontGL* font)
{
    mFont = font;
    mStyleDirty = true;
}

// Passes an empty style, so the text takes the widget's defaults, filled in by appendTextImpl.
void QDTextBase::setValue(const QDSD& value)
{
    setText(value.asString(), QDStyle::Params());
}

// Segments.

void QDTextBase::createDefaultSegment()
{
    // Acts just on an empty set. The segment reaches one index past the text, [0,6) for five
    // characters and [0,1) for none, so that the cursor position behind the last character also
    // lies in a segment and an empty text still lays out one line.
    if (mSegments.empty())
    {
        QDStyleConstSP style(new QDStyle(getStyleParams()));
        QDTextSegmentPtr segment(new QDNormalTextSegment(style, 0, getLength() + 1, *this));
        mSegments.insert(segment);
        segment->linkToDocument(this);
    }
}

void QDTextBase::updateSegments()
{
    createDefaultSegment();
}

// Replaces the segments by one default segment sized to the current string. To empty the widget,
// clear the string first, as setText does, or the new segment is made for the old length.
void QDTextBase::clearSegments()
{
    for (const QDTextSegmentPtr& segment : mSegments)
    {
        segment->unlinkFromDocument(this);
    }
    mSegments.clear();
    createDefaultSegment();
}

// Finds the segment an index lies in by searching for the first one that ends after it. The index
// right behind the last character is valid; beyond that the result is end(). While the label is
// shown, the segments describe the label, so its length is the limit.
QDTextBase::segment_set_t::iterator QDTextBase::getSegIterContaining(std::int32_t index)
{
    const std::int32_t text_len = useLabel() ? std::int32_t(mLabel.getWString().length()) : getLength();
    if (index > text_len)
    {
        return mSegments.end();
    }
    // With one segment there is nothing to search, and for an empty set begin() equals end(), so
    // callers still see that nothing was found.
    if (mSegments.size() < 2)
    {
        return mSegments.begin();
    }
    // A probe that merely carries the index into the comparison. It is kept between calls to save
    // an allocation per lookup, and its start and end are both set anew before use.
    static QDPointer<QDIndexSegment> sIndexSegment(new QDIndexSegment());
    sIndexSegment->setStart(index);
    sIndexSegment->setEnd(index);
    return mSegments.upper_bound(QDTextSegmentPtr(sIndexSegment.get()));
}

QDTextBase::segment_set_t::const_iterator QDTextBase::getSegIterContaining(std::int32_t index) const
{
    // Dropping const is harmless here, since the search changes nothing in the widget.
    return const_cast<QDTextBase*>(this)->getSegIterContaining(index);
}

// Lays a segment over the existing ones without touching the string. Putting [2,4) over a single
// [0,6) first cuts that into [0,2) and [2,6), then adds the new one and trims the rest, which
// leaves [0,2), [2,4) and [4,6).
void QDTextBase::insertSegment(QDTextSegmentPtr segment_to_insert)
{
    if (segment_to_insert.isNull())
    {
        return;
    }
    auto cur_seg_iter = getSegIterContaining(segment_to_insert->getStart());
    std::int32_t reflow_start = segment_to_insert->getStart();
    // Nothing contains the start, for example because it lies past the current text: there is
    // nothing to cut, so the segment is simply added.
    if (cur_seg_iter == mSegments.end())
    {
        mSegments.insert(segment_to_insert);
        segment_to_insert->linkToDocument(this);
        needsReflow(reflow_start);
        return;
    }
    QDTextSegmentPtr cur_segment = *cur_seg_iter;
    // The segment that gets cut is laid out again as a whole, so the reflow begins at its start
    // and not at the insertion point.
    reflow_start = cur_segment->getStart();
    if (cur_segment->getStart() < segment_to_insert->getStart())
    {
        const std::int32_t old_segment_end = cur_segment->getEnd();
        // Ordering is by end: take it out while its end changes.
        mSegments.erase(cur_seg_iter);
        cur_segment->setEnd(segment_to_insert->getStart());
        mSegments.insert(cur_segment);
        // The part behind the cut becomes a normal text segment with the same style, whatever
        // class the cut segment had.
        QDTextSegmentPtr remainder(new QDNormalTextSegment(
            cur_segment->getStyle(), segment_to_insert->getStart(), old_segment_end, *this));
        mSegments.insert(remainder);
        remainder->linkToDocument(this);
    }
    mSegments.insert(segment_to_insert);
    segment_to_insert->linkToDocument(this);

    // Everything the new segment covers goes; the first one reaching past it
    // is trimmed to start at its end.
    std::vector<QDTextSegmentPtr> to_remove;
    // At most one segment needs trimming: the set runs by end, so the first one that reaches past
    // the new segment ends the search.
    QDTextSegmentPtr to_trim;
    for (auto it = mSegments.begin(); it != mSegments.end(); ++it)
    {
        const QDTextSegmentPtr& seg = *it;
        if (seg == segment_to_insert || seg->getStart() < segment_to_insert->getStart())
        {
            continue;
        }
        if (seg->getEnd() > segment_to_insert->getEnd())
        {
            to_trim = seg;
            break;
        }
        to_remove.push_back(seg);
    }
    // Removal waits until the scan is over, because erasing during it would invalidate the
    // iterator in use.
    for (const QDTextSegmentPtr& seg : to_remove)
    {
        seg->unlinkFromDocument(this);
        for (auto it = mSegments.begin(); it != mSegments.end(); ++it)
        {
            // Compared by pointer and not by range: a covered segment can span exactly the same
            // characters as the new one, and a lookup by range could hit the wrong one.
            if (*it == seg)
            {
                mSegments.erase(it);
                break;
            }
        }
    }
    if (to_trim.notNull())
    {
        // Changing the start in place keeps the set in order, since the end decides first.
        to_trim->setStart(segment_to_insert->getEnd());
    }
    needsReflow(reflow_start);
}

// Moves an index out of the inside of a segment that cannot be edited. For such a segment over
// [3,8), index 5 becomes 8 when going forward and 3 when going back, while 3 itself stays, because
// text may go in front of it. An index with no segment gives 0.
std::int32_t QDTextBase::getEditableIndex(std::int32_t index, bool increasing_direction) const
{
    auto it = getSegIterContaining(index);
    if (it == mSegments.end())
    {
        return 0;
    }
    const QDTextSegmentPtr& seg = *it;
    if (seg->canEdit())
    {
        return index;
    }
    if (index > seg->getStart() && index < seg->getEnd())
    {
        return increasing_direction ? seg->getEnd() : seg->getStart();
    }
    return index;
}

// Inserts text and returns by how many characters the document grew. Segment ranges are moved
// first, the string follows and the length limit is applied last. Inserting "hey" into an empty
// text with a segment [0,3) stretches the default [0,1) to [0,4); insertSegment then trims it to
// [3,4), so the extra index at the end survives.
std::int32_t QDTextBase::insertStringNoUndo(std::int32_t pos, const QDWString& wstr, segment_vec_t* segments)
{
    beforeValueChange();
    const std::int32_t old_len = getLength();
    std::int32_t insert_len = std::int32_t(wstr.length());

    // Past the end (or before the start) nothing is inserted, and nothing is
    // reported inserted.
    if (pos < 0 || pos > old_len)
    {
        return 0;
    }
    // A position inside an uneditable segment moves to that segment's end, so the insertion does
    // not split it.
    pos = getEditableIndex(pos, true);
    auto seg_iter = getSegIterContaining(pos);
    // At the border between editable text and an uneditable segment, the new text joins the
    // editable one before it. Otherwise, typing right in front of an inline item would need a new
    // segment.
    if (seg_iter != mSegments.end() && !(*seg_iter)->canEdit() && (*seg_iter)->getStart() == pos &&
        seg_iter != mSegments.begin())
    {
        auto prev = std::prev(seg_iter);
        if ((*prev)->canEdit())
        {
            seg_iter = prev;
        }
    }
    if (seg_iter == mSegments.end())
    {
        return 0;
    }

    QDTextSegmentPtr default_segment;
    QDTextSegmentPtr cur_seg = *seg_iter;
    // A copy of the segments behind the current one, all of which have to shift by the inserted
    // length.
    std::vector<QDTextSegmentPtr> following(std::next(seg_iter), mSegments.end());
    if (cur_seg->canEdit())
    {
        cur_seg->setEnd(cur_seg->getEnd() + insert_len);
    }
    else
    {
        // No editable neighbour can take the text: a normal segment is prepared for it and the
        // uneditable one moves behind it as a unit.
        QDStyleConstSP style(new QDStyle(getStyleParams()));
        default_segment = new QDNormalTextSegment(style, pos, pos + insert_len, *this);
        cur_seg->setStart(cur_seg->getStart() + insert_len);
        cur_seg->setEnd(cur_seg->getEnd() + insert_len);
    }
    for (const QDTextSegmentPtr& seg : following)
    {
        seg->setStart(seg->getStart() + insert_len);
        seg->setEnd(seg->getEnd() + insert_len);
    }
    // The segment that grew and every later one moved their ends by the same
    // amount, so the set's order holds without re-sorting.

    if (segments)
    {
        // Goes in before the caller's segments, so that those may cover it again where they
        // overlap.
        if (default_segment.notNull())
        {
            insertSegment(default_segment);
        }
        for (const QDTextSegmentPtr& seg : *segments)
        {
            insertSegment(seg);
        }
    }

    getTextViewModel()->getEditableDisplay().insert(std::size_t(pos), wstr);

    // The limit cuts the end of the whole text, not the inserted part, so the result is the net
    // growth: with room for 10 ASCII characters, adding 5 to 8 returns 2.
    if (truncate())
    {
        insert_len = getLength() - old_len;
    }
    onValueChange(pos, pos + insert_len);
    needsReflow(pos);
    return insert_len;
}

// Removes characters and returns the change in length, so the result is negative or 0. Taking 8
// characters at index 2 from [0,4), [4,8), [8,12) and [12,15) cuts the first to [0,2), drops the
// second, turns the third into [2,4) and moves the last to [4,7).
std::int32_t QDTextBase::removeStringNoUndo(std::int32_t pos, std::int32_t length)
{
    beforeValueChange();
    // Only characters of the text can go.
    pos = std::clamp(pos, 0, getLength());
    // Because the range stops at the last character, the segment that ends one index past the text
    // is shortened but not removed, and the end position keeps its segment.
    length = std::clamp(length, 0, getLength() - pos);
    auto seg_iter = getSegIterContaining(pos);
    std::vector<QDTextSegmentPtr> adjusted(seg_iter, mSegments.end());
    std::vector<QDTextSegmentPtr> removed;
    const std::int32_t end = pos + length;
    for (const QDTextSegmentPtr& seg : adjusted)
    {
        if (seg->getStart() < pos)
        {
            // A segment that begins before the range either loses the middle, when it reaches past
            // the range, or is cut off at pos.
            seg->setEnd(seg->getEnd() > end ? seg->getEnd() - length : pos);
        }
        else if (seg->getStart() < end)
        {
            if (seg->getEnd() <= end)
            {
                removed.push_back(seg);
            }
            else
            {
                // Begins inside the range and ends behind it: what remains moves up to pos.
                seg->setStart(pos);
                seg->setEnd(seg->getEnd() - length);
            }
        }
        else
        {
            seg->setStart(seg->getStart() - length);
            seg->setEnd(seg->getEnd() - length);
        }
    }
    // The adjusted ends keep their order; removed segments leave in place.
    if (!removed.empty())
    {
        // Until this loop is done the set is out of order, since removed segments still carry
        // their old ends among shifted ones. Erasing by iterator needs no comparison, whereas a
        // lookup by key could go wrong.
        for (auto it = mSegments.begin(); it != mSegments.end();)
        {
            if (std::find(removed.begin(), removed.end(), *it) != removed.end())
            {
                it = mSegments.erase(it);
            }
            else
            {
                ++it;
            }
        }
    }
    // Unlinking follows the erasure; the pointers in the vector keep the segments alive until
    // then.
    for (const QDTextSegmentPtr& seg : removed)
    {
        seg->unlinkFromDocument(this);
    }

    QDWString& text = getTextViewModel()->getEditableDisplay();
    const std::size_t erase_at = std::min<std::size_t>(std::size_t(std::max(pos, 0)), text.length());
    text.erase(erase_at, std::size_t(std::max(length, 0)));

    // Comes after the string has been shortened, because a new default segment takes its length
    // from the string.
    createDefaultSegment();
    onValueChange(pos, pos);
    needsReflow(pos);
    return -length;
}

// Enforces the limit, which counts UTF-8 bytes and not characters. A character takes at most four
// bytes, so with a limit of 100 a text of 24 characters cannot be too long and is spared the
// conversion. Returns true if something was cut.
bool QDTextBase::truncate()
{
    if (getLength() < mMaxTextByteLength / 4)
    {
        return false;
    }
    const std::string value = wstring_to_utf8str(getWText());
    if (std::int32_t(value.size()) <= mMaxTextByteLength)
    {
        return false;
    }
    const std::string cut = utf8str_truncate(value, mMaxTextByteLength);
    // Converts the shortened bytes back to learn how many wide characters stay; the cut then runs
    // through removeStringNoUndo, which keeps the segments in step.
    const std::int32_t keep = std::int32_t(utf8str_to_wstring(cut).length());
    removeStringNoUndo(keep, getLength() - keep);
    return true;
}

// Label.

bool QDTextBase::useLabel() const
{
    // The label stands in for an empty, unfocused text. While this is true, the segments span the
    // label and not the string, so code that measures or draws has to pick the matching length.
    return getLength() == 0 && !mLabel.empty() && !hasFocus();
}

void QDTextBase::setLabel(const std::string& label)
{
    mLabel = label;
    resetLabel();
}

bool QDTextBase::setLabelArg(const std::string& key, const std::string& text)
{
    mLabel.setArg(key, text);
    return true;
}

// Swaps in a segment for the label, in the tentative colour. For a label of six characters it is
// [0,7), which covers the default [0,1) and so replaces it. Does nothing while the label is not in
// use.
void QDTextBase::resetLabel()
{
    if (useLabel())
    {
        clearSegments();
        QDStyle::Params style_params(getStyleParams());
        style_params.color = mTentativeFgColor;
        QDStyleConstSP style(new QDStyle(style_params));
        insertSegment(QDTextSegmentPtr(
            new QDLabelTextSegment(style, 0, std::int32_t(mLabel.getWString().length()) + 1, *this)));
    }
}

void QDTextBase::onFocusReceived()
{
    QDUICtrl::onFocusReceived();
    if (getLength() == 0 && !mLabel.empty())
    {
        // Drops the label's segment for the default one, so that typed text starts in a normal
        // segment with the normal style.
        clearSegments();
    }
}

void QDTextBase::onFocusLost()
{
    QDUICtrl::onFocusLost();
    if (getLength() == 0 && !mLabel.empty())
    {
        // Brings the label back if the text was left empty; resetLabel tests useLabel again
        // itself.
        resetLabel();
    }
}

// The search sees the label and the tooltip, joined without a space, and not the content of the
// text.
std::string QDTextBase::_getSearchText() const
{
    return mLabel.getString() + getToolTip();
}

void QDTextBase::onVisibilityChange(bool new_visibility)
{
    if (!new_visibility)
    {
        // The link menu belongs to the menu container, so hiding this widget would leave it on
        // screen.
        if (QDContextMenu* menu = getPopupMenu())
        {
            menu->hide();
        }
    }
    QDUICtrl::onVisibilityChange(new_visibility);
}

namespace
{
// Binds the commands of a link menu's items to one link while the menu is
// built, and withdraws them afterwards.
class QDUrlMenuCommands
{
public:
    // Registers the commands in a scope of their own and makes that scope current. The link is
    // captured by value, because a menu item runs its command long after this object is gone.
    explicit QDUrlMenuCommands(const std::string& url)
    {
        using action_t = void (*)(std::string);
        const std::pair<const char*, action_t> actions[] = {
            {"Url.Open", &QDUrlAction::openURL},
            {"Url.OpenInternal", &QDUrlAction::openURLInternal},
            {"Url.OpenExternal", &QDUrlAction::openURLExternal},
            {"Url.Block", &QDUrlAction::blockObject},
            {"Url.Unblock", &QDUrlAction::unblockObject},
            {"Url.Teleport", &QDUrlAction::teleportToLocation},
            {"Url.ShowProfile", &QDUrlAction::showProfile},
            {"Url.AddFriend", &QDUrlAction::addFriend},
            {"Url.RemoveFriend", &QDUrlAction::removeFriend},
            {"Url.ReportAbuse", &QDUrlAction::reportAbuse},
            {"Url.SendIM", &QDUrlAction::sendIM},
            {"Url.ShowOnMap", &QDUrlAction::showLocationOnMap},
            {"Url.CopyLabel", &QDUrlAction::copyLabelToClipboard},
            {"Url.CopyUrl", &QDUrlAction::copyURLToClipboard},
        };
        for (const auto& [name, action] : actions)
        {
            // The action is copied into a capture of its own, since a structured binding cannot be
            // captured directly before C++20.
            mRegistrar.add(name, [url, action = action](QDUICtrl*, const QDSD&) { action(url); });
        }
        // Picking the item is the user's explicit request: the link runs as
        // trusted.
        mRegistrar.add("Url.Execute",
                       [url](QDUICtrl*, const QDSD&) { QDUrlAction::executeVNURL(url, true); });
        QDUICtrl::CommitCallbackRegistry::instance().pushScope(&mRegistrar);
    }
    // Withdraws the scope on whichever path the builder leaves, including its early returns.
    ~QDUrlMenuCommands() { QDUICtrl::CommitCallbackRegistry::instance().popScope(&mRegistrar); }
    // A copy would withdraw a scope it never pushed, and the registry holds the address of
    // mRegistrar, so the object must stay where it is.
    QDUrlMenuCommands(const QDUrlMenuCommands&) = delete;
    QDUrlMenuCommands& operator=(const QDUrlMenuCommands&) = delete;

private:
    QDUICtrl::CommitCallbackRegistry::ScopedRegistrar mRegistrar;
};
} // namespace

QDContextMenu* QDTextBase::getPopupMenu() const
{
    return dynamic_cast<QDContextMenu*>(mPopupMenuHandle.get());
}

// Builds and shows the menu for a link. Nothing happens if the text is not a known link or its
// kind names no menu; the null callback is enough because no label has to be updated later.
void QDTextBase::createUrlContextMenu(std::int32_t x, std::int32_t y, const std::string& in_url)
{
    QDUrlMatch match;
    if (!QDUrlRegistry::getInstance()->findUrl(in_url, match, QDUrlRegistryNullCallback) ||
        match.getMenuName().empty())
    {
        return;
    }
    const std::string url = match.getUrl();
    // Must be a named object: the commands have to stay registered while the menu is created from
    // its file, and a temporary would withdraw them at the end of this line.
    const QDUrlMenuCommands commands(url);

    // One link menu at a time: the old one goes before the new one is made, and the cleared handle
    // covers the early returns below.
    if (QDView* old_menu = mPopupMenuHandle.get())
    {
        old_menu->die();
    }
    mPopupMenuHandle = QDHandle<QDView>();

    if (!QDMenuGL::sMenuContainer)
    {
        QD_LOG_WARN() << "No menu container for the link menu of " << getName();
        return;
    }
    auto* menu = QDUICtrlFactory::createFromFile<QDContextMenu>(match.getMenuName(), QDMenuGL::sMenuContainer,
                                                                QDMenuHolderGL::child_registry_t::instance());
    if (!menu)
    {
        return;
    }
    mPopupMenuHandle = menu->getHandle();

    // The signals are created when a first callback is set, so the pointer is tested as well as
    // the list of callbacks. A signal without an answer counts as no, which leaves adding enabled
    // and removing disabled.
    if (mIsFriendSignal && !mIsFriendSignal->empty())
    {
        const bool is_friend = (*mIsFriendSignal)(QDUUID(QDUrlAction::getUserID(url))).value_or(false);
        menu->setItemEnabled("add_friend", !is_friend);
        menu->setItemEnabled("remove_friend", is_friend);
    }
    if (mIsObjectBlockedSignal && !mIsObjectBlockedSignal->empty())
    {
        const bool is_blocked =
            (*mIsObjectBlockedSignal)(QDUUID(QDUrlAction::getObjectId(url)), QDUrlAction::getObjectName(url))
                .value_or(false);
        // Exactly one of the two entries is visible, depending on whether the object is blocked
        // now.
        menu->setItemVisible("block_object", !is_blocked);
        menu->setItemVisible("unblock_object", is_blocked);
    }
    menu->show(x, y, this);
    menu->showPopup(this, x, y);
}

// Layout.

void QDTextBase::needsReflow(std::int32_t index)
{
    QD_LOG_DEBUG() << "reflow on object " << static_cast<const void*>(this) << " index = " << mReflowIndex
                   << ", new index = " << index;
    // Keeps the smallest index asked for, so requests for 40 and then 12 lead to one layout from
    // 12. This works because REFLOW_DONE compares above real indexes. Nothing is laid out yet, so
    // calling this repeatedly is cheap.
    mReflowIndex = std::min(mReflowIndex, index);
}

// Shifts the lines and their bounding box to suit the vertical alignment. With a visible height of
// 100 and text from 2 down to -30, TOP moves it by 98, to 100 and 68. Text from 2 to -300 moves by
// 300, so that its bottom sits at 0 and the rest goes up. Repeating the call for TOP moves nothing
// further.
void QDTextBase::alignLines(std::int32_t visible_height)
{
    std::int32_t delta_pos = 0;
    switch (mVAlign)
    {
    case QDFontGL::TOP:
        delta_pos = std::max(visible_height - mTextBoundingRect.mTop, -mTextBoundingRect.mBottom);
        break;
    case QDFontGL::VCENTER:
        // Halfway between the shifts for BOTTOM and TOP: in the same example, (30 + 98) / 2 is 64,
        // which leaves 34 pixels both above and below the text.
        delta_pos = (mVisibleTextRect.mBottom - mTextBoundingRect.mBottom +
                     std::max(visible_height - mTextBoundingRect.mTop, -mTextBoundingRect.mBottom)) /
                    2;
        break;
    case QDFontGL::BOTTOM:
        delta_pos = mVisibleTextRect.mBottom - mTextBoundingRect.mBottom;
        break;
    default:
        break;
    }
    if (delta_pos == 0)
    {
        return;
    }
    for (line_info& line : mLineInfoList)
    {
        line.mRect = translated(line.mRect, 0, delta_pos);
    }
    mTextBoundingRect = translated(mTextBoundingRect, 0, delta_pos);
}

// The area left for text: the scroller's window, or the whole widget, less one pixel per side for
// a border. The min and max keep the rectangle from turning inside out when it has no pixel to
// spare.
QDRect QDTextBase::computeVisibleTextRect() const
{
    QDRect rect = mScroller ? mScroller->getContentWindowRect() : getLocalRect();
    if (mBorderVisible)
    {
        rect.mLeft = std::min(rect.mLeft + 1, rect.mRight);
        rect.mBottom = std::min(rect.mBottom + 1, rect.mTop);
        rect.mRight = std::max(rect.mRight - 1, rect.mLeft);
        rect.mTop = std::max(rect.mTop - 1, rect.mBottom);
    }
    return rect;
}

QDRect QDTextBase::getContentRect() const
{
    return computeVisibleTextRect();
}

void QDTextBase::reshape(std::int32_t width, std::int32_t height, bool called_from_parent)
{
    if (width == getRect().getWidth() && height == getRect().getHeight() && !QDView::sForceReshape)
    {
        return;
    }
    // Asked before the size changes, because afterwards the scroll bar no longer tells whether the
    // user was at the end.
    const bool was_at_end = scrolledToEnd();
    QDUICtrl::reshape(width, height, called_from_parent);
    if (mScroller && was_at_end && mTrackEnd)
    {
        mScroller->goToBottom();
    }
    updateRects();
    // Just marks the layout as stale; the lines are rebuilt at the next reflow.
    needsReflow(0);
}

// Brings the lines up to date, starting at mReflowIndex, and then scrolls so that the view does
// not jump. Positions are noted first, up to two layout passes follow, and the scroll position is
// corrected last. Returns early when nothing is stale, so callers can call it freely before
// reading lines.
void QDTextBase::reflow()
{
    updateSegments();
    if (mReflowIndex == REFLOW_DONE)
    {
        return;
    }

    const bool was_at_end = scrolledToEnd();
    // Where the cursor sits, below the top of the text, before the layout.
    const QDRect cursor_rect = getLocalRectFromDocIndex(mCursorPos);
    const QDRect local = getLocalRect();
    const bool cursor_visible = cursor_rect.mLeft <= local.mRight && cursor_rect.mRight >= local.mLeft &&
                                cursor_rect.mBottom <= local.mTop && cursor_rect.mTop >= local.mBottom;
    // Kept as distances from the top of the visible area, so they still make sense if that area
    // changes size during the layout.
    const std::int32_t cursor_top = mVisibleTextRect.mTop - cursor_rect.mTop;
    const std::int32_t cursor_bottom = mVisibleTextRect.mTop - cursor_rect.mBottom;

    // The first visible character keeps its place across the layout.
    const QDRect visible_doc = getVisibleDocumentRect();
    if (!mLineInfoList.empty())
    {
        for (const line_info& line : mLineInfoList)
        {
            if (line.mRect.mBottom <= visible_doc.mTop)
            {
                // The anchor moves only when it has left the first visible line. Resetting it to
                // the line's start each time would let the view drift over repeated layouts.
                if (mScrollIndex < line.mDocIndexStart || mScrollIndex > line.mDocIndexEnd)
                {
                    mScrollIndex = line.mDocIndexStart;
                }
                break;
            }
        }
    }

    const QDRect anchor_rect = getLocalRectFromDocIndex(std::max(mScrollIndex, 0));
    const std::int32_t anchor_top = mVisibleTextRect.mTop - anchor_rect.mTop;
    const std::int32_t anchor_bottom = mVisibleTextRect.mTop - anchor_rect.mBottom;

    std::int32_t reflow_count = 0;
    while (mReflowIndex != REFLOW_DONE)
    {
        // A pass can ask for another one: a scroll bar appears, the text gets narrower and wraps
        // differently, which may make the bar go away again. Two passes are the limit; a request
        // still open then stays in mReflowIndex for the next call.
        if (reflow_count >= 2)
        {
            QD_LOG_DEBUG() << "Breaking out of reflow due to possible infinite loop in " << getName();
            break;
        }
        const std::int32_t start_index = mReflowIndex;
        // Cleared before the work, so that a request made during this pass is seen by the loop
        // condition instead of being overwritten.
        mReflowIndex = REFLOW_DONE;

        if (mWordWrap)
        {
            mDocumentView->reshape(mVisibleTextRect.getWidth(), mDocumentView->getRect().getHeight());
        }

        auto seg_iter = mSegments.begin();
        std::int32_t seg_offset = 0;
        std::int32_t line_start_index = 0;
        const float text_available_width = float(mVisibleTextRect.getWidth() - mHPad);
        float remaining_pixels = text_available_width;
        std::int32_t line_count = 0;
        std::int32_t cur_top = 0;
        std::int32_t line_height = 0;

        if (!mLineInfoList.empty())
        {
            // Lines that end before the stale index are kept, and the layout resumes at the start
            // of the first line that ends after it. That line's top is already aligned, so the new
            // lines join the kept ones in the same coordinates.
            auto line_it =
                std::find_if(mLineInfoList.begin(), mLineInfoList.end(),
                             [start_index](const line_info& l) { return l.mDocIndexEnd > start_index; });
            if (line_it != mLineInfoList.end())
            {
                line_start_index = line_it->mDocIndexStart;
                cur_top = line_it->mRect.mTop;
                line_count = line_it->mLineNum;
                seg_iter = getSegIterContaining(line_start_index);
                seg_offset = seg_iter == mSegments.end() ? 0 : line_start_index - (*seg_iter)->getStart();
                mLineInfoList.erase(line_it, mLineInfoList.end());
            }
            else
            {
                mLineInfoList.clear();
            }
        }

        ++reflow_count;
        std::int32_t seg_line_offset = line_count + 1;

        // Moves down by the line height times the multiple, rounded, plus the fixed spacing: a
        // height of 15, a multiple of 1.2 and 2 extra pixels give 18 + 2 = 20.
        auto line_advance = [&]() {
            cur_top -=
                mLineSpacingPixels + std::int32_t(std::floor(float(line_height) * mLineSpacingMult + 0.5f));
        };

        while (seg_iter != mSegments.end())
        {
            QDTextSegmentPtr segment = *seg_iter;
            // The room left on the line in whole pixels, not below 0. Without word wrap,
            // REFLOW_DONE serves as a width that text will not reach.
            const std::int32_t budget =
                mWordWrap ? std::max(0, std::int32_t(std::floor(remaining_pixels + 0.5f))) : REFLOW_DONE;
            const std::int32_t character_count =
                segment->getNumChars(budget, seg_offset, segment->getStart() + seg_offset - line_start_index,
                                     REFLOW_DONE, line_count - seg_line_offset);
            float segment_width = 0.f;
            std::int32_t segment_height = 0;
            const bool force_newline =
                segment->getDimensionsF32(seg_offset, character_count, segment_width, segment_height);
            // The tallest segment on the line sets the height of the line.
            line_height = std::max(line_height, segment_height);
            remaining_pixels -= segment_width;
            seg_offset += character_count;
            const std::int32_t last_segment_char_on_line = segment->getStart() + seg_offset;

            const std::int32_t text_actual_width =
                std::int32_t(std::ceil(text_available_width - remaining_pixels));
            std::int32_t text_left = mHPad;
            switch (mHAlign)
            {
            case QDFontGL::RIGHT:
                text_left = mVisibleTextRect.getWidth() - text_actual_width;
                break;
            case QDFontGL::HCENTER:
                // Centres within the space right of the padding: with a width of 200, a padding of
                // 10 and 90 pixels of text, the line starts at 10 + (200 - 100) / 2 = 60 and ends
                // at 150.
                text_left =
                    mHPad + std::max(0, (mVisibleTextRect.getWidth() - (mHPad + text_actual_width)) / 2);
                break;
            default:
                break;
            }
            const QDRect line_rect(text_left, cur_top, text_left + text_actual_width, cur_top - line_height);

            // The segment did not fit or met a line break: the line is closed and the same segment
            // goes on with the next one. A segment has to yield at least one character at the
            // start of a line, or this branch would repeat without progress.
            if (last_segment_char_on_line < segment->getEnd())
            {
                mLineInfoList.emplace_back(line_start_index, last_segment_char_on_line, line_rect,
                                           line_count);
                line_start_index = last_segment_char_on_line;
                line_advance();
                // Counts up just at a real line break, so the rows of a wrapped paragraph share
                // one line number; setCursor and the triple click depend on that.
                line_count += force_newline ? 1 : 0;
                line_height = 0;
                remaining_pixels = text_available_width;
                continue;
            }
            // The last segment closes the last line. With the extra index behind the text, that
            // line ends at length + 1.
            if (std::next(seg_iter) == mSegments.end())
            {
                mLineInfoList.emplace_back(line_start_index, last_segment_char_on_line, line_rect,
                                           line_count);
                line_advance();
                break;
            }
            // The segment ends with a line break, so the next one starts a new line. Without a
            // break it simply continues on the current line with the pixels left.
            if (force_newline)
            {
                mLineInfoList.emplace_back(line_start_index, last_segment_char_on_line, line_rect,
                                           line_count);
                line_start_index = last_segment_char_on_line;
                line_advance();
                line_height = 0;
                remaining_pixels = text_available_width;
            }
            ++seg_iter;
            seg_offset = 0;
            line_count += force_newline ? 1 : 0;
            seg_line_offset = line_count;
        }

        // Aligns the new lines and resizes the document view. If this changes the visible area, it
        // asks for a new layout, which the loop then runs.
        updateRects();
        for (const QDTextSegmentPtr& segment : mSegments)
        {
            segment->updateLayout(*this);
        }
    }

    // While the mouse is captured, for instance during a drag, the view is left alone, since
    // scrolling would move the text under the pointer.
    if (mScroller && !hasMouseCapture())
    {
        if (was_at_end && mTrackEnd)
        {
            // Follows the growing text, and moves the cursor to the end as well.
            endOfDoc();
        }
        else if (cursor_visible && hasSelection())
        {
            // Scrolls so that the cursor sits as far below the top as before. The last branch does
            // the same with the first visible character when there is no selection to watch.
            mScroller->scrollToShowRect(getDocRectFromDocIndex(mCursorPos),
                                        QDRect(cursor_rect.mLeft, mVisibleTextRect.mTop - cursor_top,
                                               cursor_rect.mRight, mVisibleTextRect.mTop - cursor_bottom));
        }
        else
        {
            mScroller->scrollToShowRect(getDocRectFromDocIndex(std::max(mScrollIndex, 0)),
                                        QDRect(anchor_rect.mLeft, mVisibleTextRect.mTop - anchor_top,
                                               anchor_rect.mRight, mVisibleTextRect.mTop - anchor_bottom));
        }
    }

    // The layout may have moved the cursor sideways, so the column for moving up and down is taken
    // afresh.
    mDesiredXPixel = getLocalRectFromDocIndex(mCursorPos).mLeft;
}

// Recomputes the visible area, the box around the text and the shape of the document view. The
// view is shaped twice: the first time can show or hide scroll bars, which changes the visible
// area that the second shape is based on.
void QDTextBase::updateRects()
{
    const QDRect old_text_rect = mVisibleTextRect;
    mVisibleTextRect = mScroller ? mScroller->getContentWindowRect() : getLocalRect();
    const std::int32_t visible_height = mVisibleTextRect.getHeight();

    if (mLineInfoList.empty())
    {
        // With no lines the box is just the padding.
        mTextBoundingRect = QDRect(0, mVPad, mHPad, 0);
    }
    else
    {
        mTextBoundingRect = mLineInfoList.front().mRect;
        for (const line_info& line : mLineInfoList)
        {
            mTextBoundingRect = unionRects(mTextBoundingRect, line.mRect);
        }
        // The padding goes above the first line. It does not pile up over repeated calls, because
        // the box is built anew from the lines each time.
        mTextBoundingRect.mTop += mVPad;
        alignLines(visible_height);
    }

    // With a scroll container the document may be wider than the window.
    auto docRight = [this]()
    {
        return mScroller ? std::max(mVisibleTextRect.getWidth(), mTextBoundingRect.mRight)
                         : mVisibleTextRect.getWidth();
    };
    QDRect doc_rect;
    doc_rect.mLeft = 0;
    doc_rect.mBottom = std::min(mVisibleTextRect.mBottom, mTextBoundingRect.mBottom);
    doc_rect.mRight = docRight();
    doc_rect.mTop = std::max(mVisibleTextRect.mTop, mTextBoundingRect.mTop);
    if (!mScroller && mVAlign == QDFontGL::TOP)
    {
        // Without a scroller the view is placed by hand: TOP puts its upper edge at the top of the
        // visible height, and VCENTER splits the space left over.
        doc_rect = translated(doc_rect, 0, visible_height - doc_rect.mTop);
    }
    else if (!mScroller && mVAlign == QDFontGL::VCENTER)
    {
        doc_rect = translated(doc_rect, 0, (visible_height - doc_rect.mTop) / 2);
    }
    mDocumentView->setShape(doc_rect);

    mVisibleTextRect = computeVisibleTextRect();
    // A new size can wrap the text differently, so the whole layout is marked stale. During reflow
    // this is what starts the second pass.
    if (mVisibleTextRect != old_text_rect)
    {
        needsReflow(0);
    }

    if (mScroller && !mLineInfoList.empty())
    {
        // The window may have changed with the bars: align the lines again.
        alignLines(mVisibleTextRect.getHeight());
    }

    doc_rect.mLeft = 0;
    doc_rect.mBottom = std::min(mVisibleTextRect.mBottom, mTextBoundingRect.mBottom);
    doc_rect.mRight = docRight();
    // The view is at least as tall as the window, so a short text still fills it, and grows with
    // the text beyond that.
    doc_rect.mTop = doc_rect.mBottom + std::max(visible_height, mTextBoundingRect.getHeight());
    if (!mScroller && mVAlign == QDFontGL::TOP)
    {
        doc_rect = translated(doc_rect, 0, visible_height - doc_rect.mTop);
    }
    else if (!mScroller && mVAlign == QDFontGL::VCENTER)
    {
        doc_rect = translated(doc_rect, 0, (visible_height - doc_rect.mTop) / 2);
    }
    mDocumentView->setShape(doc_rect);
}

QDRect QDTextBase::getTextBoundingRect()
{
    // Measures after bringing the layout up to date, so this can scroll the widget as a side
    // effect.
    reflow();
    return mTextBoundingRect;
}

bool QDTextBase::scrolledToEnd() const
{
    return mScroller && mScroller->getVerticalScrollbar() && mScroller->getVerticalScrollbar()->isAtEnd();
}

// The visible part of the document in the document view's coordinates. A scroller answers
// directly. Without one, a clipping widget returns the box around the lines that count as visible,
// and an all-zero rectangle if none does.
QDRect QDTextBase::getVisibleDocumentRect() const
{
    if (mScroller)
    {
        return mScroller->getVisibleContentRect();
    }
    const QDRect& doc = mDocumentView->getRect();
    if (mClip)
    {
        QDRect visible_text = translated(mVisibleTextRect, -doc.mLeft, -doc.mBottom);
        QDRect result;
        bool any = false;
        for (const line_info& line : mLineInfoList)
        {
            bool counts;
            if (mClipPartial)
            {
                // With mClipPartial a line has to fit inside the area completely; otherwise
                // touching it is enough.
                counts = line.mRect.mLeft >= visible_text.mLeft && line.mRect.mRight <= visible_text.mRight &&
                         line.mRect.mTop <= visible_text.mTop && line.mRect.mBottom >= visible_text.mBottom;
            }
            else
            {
                counts = rectsOverlap(line.mRect, visible_text);
            }
            if (counts)
            {
                result = any ? unionRects(result, line.mRect) : line.mRect;
                any = true;
            }
        }
        return any ? result : QDRect(0, 0, 0, 0);
    }
    QDRect rect(0, doc.getHeight(), doc.getWidth(), 0);
    rect = translated(rect, -doc.mLeft, 0);
    // The visible part hangs from the top of the document, as high as the visible area.
    rect.mBottom = doc.getHeight() - mVisibleTextRect.getHeight();
    return rect;
}

// Returns a half-open range of rows, found by walking down from the top. With rows of 10 pixels
// from 100 downwards and a view from 95 to 72, rows 0 to 2 show at least in part, giving (0, 3),
// but just row 1 fits completely, giving (1, 2).
std::pair<std::int32_t, std::int32_t> QDTextBase::getVisibleLines(bool require_fully_visible)
{
    const QDRect visible_region = getVisibleDocumentRect();
    reflow();
    std::int32_t first = 0;
    std::int32_t last = 0;
    const std::int32_t count = std::int32_t(mLineInfoList.size());
    if (require_fully_visible)
    {
        first = std::int32_t(std::find_if(mLineInfoList.begin(), mLineInfoList.end(),
                                          [&](const line_info& l)
                                          { return l.mRect.mTop <= visible_region.mTop; }) -
                             mLineInfoList.begin());
        last = std::int32_t(std::find_if(mLineInfoList.begin(), mLineInfoList.end(),
                                         [&](const line_info& l)
                                         { return l.mRect.mBottom < visible_region.mBottom; }) -
                            mLineInfoList.begin());
    }
    else
    {
        first = std::int32_t(std::find_if(mLineInfoList.begin(), mLineInfoList.end(),
                                          [&](const line_info& l)
                                          { return l.mRect.mBottom < visible_region.mTop; }) -
                             mLineInfoList.begin());
        last = std::int32_t(std::find_if(mLineInfoList.begin(), mLineInfoList.end(),
                                         [&](const line_info& l)
                                         { return l.mRect.mTop <= visible_region.mBottom; }) -
                            mLineInfoList.begin());
    }
    return std::make_pair(std::min(first, count), std::min(last, count));
}

std::int32_t QDTextBase::getFirstVisibleLine() const
{
    const QDRect visible_region = getVisibleDocumentRect();
    auto it = std::find_if(mLineInfoList.begin(), mLineInfoList.end(),
                           [&](const line_info& l) { return l.mRect.mBottom <= visible_region.mTop; });
    return it == mLineInfoList.end() ? 0 : std::int32_t(it - mLineInfoList.begin());
}

std::int32_t QDTextBase::getLineStart(std::int32_t line) const
{
    if (mLineInfoList.empty())
    {
        return 0;
    }
    line = std::clamp(line, 0, std::int32_t(mLineInfoList.size()) - 1);
    return mLineInfoList[std::size_t(line)].mDocIndexStart;
}

// Finds the first line that ends after the index, which works as the ends rise from line to line.
// For [0,6) and [6,11), index 6 is in the second line and 11 gives end(), so callers must be ready
// for end().
QDTextBase::line_list_t::const_iterator QDTextBase::lineContaining(std::int32_t index) const
{
    return std::upper_bound(mLineInfoList.begin(), mLineInfoList.end(), index,
                            [](std::int32_t i, const line_info& l) { return i < l.mDocIndexEnd; });
}

// Gives the row on screen with include_wordwrap, and the number of the paragraph without it. If a
// first paragraph wraps into three rows, the start of the second is row 3 but line number 1. Past
// the last line, the row equals the number of rows.
std::int32_t QDTextBase::getLineNumFromDocIndex(std::int32_t doc_index, bool include_wordwrap) const
{
    if (mLineInfoList.empty())
    {
        return 0;
    }
    auto it = lineContaining(doc_index);
    if (include_wordwrap)
    {
        return std::int32_t(it - mLineInfoList.begin());
    }
    return it == mLineInfoList.end() ? mLineInfoList.back().mLineNum : it->mLineNum;
}

// Counts from the start of the row. An index past the last row is measured from the start of that
// last row, and without a layout the index itself is the offset.
std::int32_t QDTextBase::getLineOffsetFromDocIndex(std::int32_t doc_index, bool) const
{
    if (mLineInfoList.empty())
    {
        return doc_index;
    }
    auto it = lineContaining(doc_index);
    if (it == mLineInfoList.end())
    {
        --it;
    }
    return doc_index - it->mDocIndexStart;
}

// Returns a rectangle without width at the left edge of the character, as high as its line. The x
// position is the sum of the widths before it: for a line from 10, segments [4,14) and [14,20) and
// index 16, it adds four characters of the first and two of the second.
QDRect QDTextBase::getDocRectFromDocIndex(std::int32_t pos) const
{
    if (mLineInfoList.empty())
    {
        return QDRect();
    }
    // The last line ends one past the text, so the end of the text is still a valid position here.
    pos = std::clamp(pos, 0, mLineInfoList.back().mDocIndexEnd - 1);
    auto line_it = lineContaining(pos);
    if (line_it == mLineInfoList.end())
    {
        --line_it;
    }
    float x = float(line_it->mRect.mLeft);
    auto seg_it = getSegIterContaining(line_it->mDocIndexStart);
    std::int32_t offset = seg_it == mSegments.end() ? 0 : line_it->mDocIndexStart - (*seg_it)->getStart();
    for (; seg_it != mSegments.end(); ++seg_it, offset = 0)
    {
        const QDTextSegmentPtr& seg = *seg_it;
        const bool contains = seg->getEnd() > pos;
        const std::int32_t count =
            (contains ? pos - seg->getStart() : seg->getEnd() - seg->getStart()) - offset;
        float width = 0.f;
        std::int32_t height = 0;
        if (count > 0)
        {
            seg->getDimensionsF32(offset, count, width, height);
        }
        x += width;
        if (contains)
        {
            break;
        }
    }
    const std::int32_t ix = std::int32_t(x);
    return QDRect(ix, line_it->mRect.mTop, ix, line_it->mRect.mBottom);
}

QDRect QDTextBase::getLocalRectFromDocIndex(std::int32_t pos) const
{
    const QDRect content = getContentRect();
    if (mLineInfoList.empty())
    {
        // Without lines there is nothing to measure, so the result is a strip one text line high
        // at the top of the content area, using the default font if none is set.
        const QDFontGL* font = mFont ? mFont : QDStyle::getDefault()->getFont();
        const std::int32_t h = font ? font->getLineHeight() : 0;
        return QDRect(content.mLeft, content.mTop, content.mRight, content.mTop - h);
    }
    const QDRect& doc = mDocumentView->getRect();
    // The document view is placed in the widget; line rectangles are in its coordinates.
    return translated(getDocRectFromDocIndex(pos), doc.mLeft, doc.mBottom);
}

// Turns a point in the widget into an index. The line is the first whose bottom is at or below the
// point, so a point above the text picks the first line and one below it gives the text length.
// The segments of that line are then walked from left to right until one contains the point.
std::int32_t QDTextBase::getDocIndexFromLocalCoord(std::int32_t local_x, std::int32_t local_y, bool round,
                                                   bool hit_past_end_of_line) const
{
    const std::int32_t doc_y = local_y - mDocumentView->getRect().mBottom;
    const std::int32_t length = getLength();
    auto line_it = std::find_if(mLineInfoList.begin(), mLineInfoList.end(),
                                [doc_y](const line_info& l) { return l.mRect.mBottom <= doc_y; });
    if (line_it == mLineInfoList.end())
    {
        return length;
    }
    auto seg_it = getSegIterContaining(line_it->mDocIndexStart);
    if (seg_it == mSegments.end())
    {
        return length;
    }
    float start_x = float(mDocumentView->getRect().mLeft + line_it->mRect.mLeft);
    std::int32_t offset = line_it->mDocIndexStart - (*seg_it)->getStart();
    for (; seg_it != mSegments.end(); ++seg_it, offset = 0)
    {
        const QDTextSegmentPtr& seg = *seg_it;
        const std::int32_t part_end = std::min(seg->getEnd(), line_it->mDocIndexEnd);
        const std::int32_t n = part_end - (seg->getStart() + offset);
        float width = 0.f;
        std::int32_t height = 0;
        // True means that this part holds a line break, so the line ends here and the segment
        // itself picks the offset.
        if (seg->getDimensionsF32(offset, n, width, height))
        {
            return seg->getStart() + offset +
                   seg->getOffset(std::int32_t(float(local_x) - start_x), offset, n, round);
        }
        // The point lies above the chosen line, over the text or in the gap between two lines:
        // take the start of the line.
        if (hit_past_end_of_line && doc_y > line_it->mRect.mTop)
        {
            return seg->getStart() + offset;
        }
        if (start_x + width > float(local_x))
        {
            std::int32_t result = seg->getStart() + offset;
            if (seg->canEdit())
            {
                result += seg->getOffset(std::int32_t(float(local_x) - start_x), offset, n, round);
            }
            else
            {
                // An uneditable segment is a unit: the index goes to its start, or behind its part
                // on this line if the point is past half of its width.
                float whole_width = 0.f;
                seg->getDimensionsF32(0, seg->getEnd() - seg->getStart(), whole_width, height);
                if (round && float(local_x) - start_x > whole_width / 2.f)
                {
                    result += n;
                }
            }
            return result;
        }
        if (hit_past_end_of_line && seg->getEnd() >= line_it->mDocIndexEnd)
        {
            // The caret goes to the visual end of the clicked line: before its
            // line break, or past the last character of a wrapped line.
            const std::int32_t line_end = line_it->mDocIndexEnd;
            // For the text "ab", a line break and "cd", a click far to the right of the first
            // line, [0,3), gives 2, in front of the break. On the last line, [3,6), the line end 6
            // exceeds the length 5, so the result is 5. A wrapped line [0,6) gives 6.
            const bool ends_with_break =
                line_end - 1 < length && line_end >= 1 && getWText()[std::size_t(line_end - 1)] == L'\n';
            if (ends_with_break || line_end > length)
            {
                return std::clamp(line_end - 1, 0, length);
            }
            return std::clamp(line_end, 0, length);
        }
        start_x += width;
    }
    return length;
}

// Moves the cursor, stepping over uneditable segments in the direction of travel: going forward it
// lands behind the segment, going back in front of it. Returns false if the position had to be
// adjusted in this way.
bool QDTextBase::setCursorPos(std::int32_t cursor_pos, bool keep_cursor_offset)
{
    std::int32_t new_cursor_pos = cursor_pos;
    if (cursor_pos != mCursorPos)
    {
        new_cursor_pos = getEditableIndex(cursor_pos, cursor_pos >= mCursorPos);
    }
    mCursorPos = std::clamp(new_cursor_pos, 0, getLength());
    // The scrolling is left to draw, so several moves in a row cost one scroll.
    mScrollNeeded = true;
    if (!keep_cursor_offset)
    {
        // Remembers the column for moving up and down. changeLine asks to keep the old one, so
        // that passing through a short line does not lose it.
        mDesiredXPixel = getLocalRectFromDocIndex(mCursorPos).mLeft;
    }
    return new_cursor_pos == cursor_pos;
}

void QDTextBase::endOfDoc()
{
    setCursorPos(getLength());
    if (mScroller)
    {
        mScroller->goToBottom();
    }
}

void QDTextBase::startOfDoc()
{
    setCursorPos(0);
    if (mScroller)
    {
        mScroller->goToTop();
    }
}

// Works on the row on screen, so in a wrapped paragraph it goes to the start of that row. A cursor
// past the last row goes to the start of the last one.
void QDTextBase::startOfLine()
{
    auto it = lineContaining(mCursorPos);
    setCursorPos(mLineInfoList.empty() || it == mLineInfoList.end()
                     ? (mLineInfoList.empty() ? 0 : mLineInfoList.back().mDocIndexStart)
                     : it->mDocIndexStart);
}

void QDTextBase::endOfLine()
{
    auto it = lineContaining(mCursorPos);
    if (it != mLineInfoList.end() && std::next(it) != mLineInfoList.end())
    {
        // One before the start of the next row. After a real line that is in front of its break;
        // for wrapped rows [0,6) and [6,11) it is 5, since index 6 would already show on the next
        // row.
        setCursorPos(std::next(it)->mDocIndexStart - 1);
    }
    else
    {
        setCursorPos(getLength());
    }
}

// Scrolls by a page and then places the cursor where the old one was on screen. The cursor keeps
// its index during the scrolling, so its rectangle shows whether the text moved at all.
void QDTextBase::changePage(std::int32_t delta)
{
    if (delta == 0 || !mScroller)
    {
        return;
    }
    // Paging keeps 10 pixels of the previous page in view.
    constexpr std::int32_t PAGE_OVERLAP = 10;
    const QDRect before = getLocalRectFromDocIndex(mCursorPos);
    if (delta == 1)
    {
        mScroller->pageDown(PAGE_OVERLAP);
    }
    else if (delta == -1)
    {
        mScroller->pageUp(PAGE_OVERLAP);
    }
    const QDRect after = getLocalRectFromDocIndex(mCursorPos);
    // Nothing moved, so the view was already at its limit, and the cursor goes to the very end or
    // start of the text.
    if (after == before)
    {
        if (delta >= 0)
        {
            endOfDoc();
        }
        else
        {
            startOfDoc();
        }
        return;
    }
    // The cursor holds its place on screen while the text moves under it.
    setCursorPos(getDocIndexFromLocalCoord((before.mLeft + before.mRight) / 2, (before.mTop + before.mBottom) / 2,
                                           true, true));
}

void QDTextBase::changeLine(std::int32_t delta)
{
    const std::int32_t line_count = std::int32_t(mLineInfoList.size());
    const std::int32_t line = mLineInfoList.empty() ? 0 : getLineNumFromDocIndex(mCursorPos, true);
    const std::int32_t new_line = line_count == 0 ? 0 : std::clamp(line + delta, 0, line_count - 1);
    if (new_line == line || new_line >= line_count)
    {
        return;
    }
    // The bottom edge of the target row: the hit test takes the first line whose bottom is at or
    // below the point, so this picks exactly that row.
    const std::int32_t y =
        mDocumentView->getRect().mBottom + mLineInfoList[std::size_t(new_line)].mRect.mBottom;
    std::int32_t new_cursor_pos = getDocIndexFromLocalCoord(mDesiredXPixel, y, true, true);
    const std::int32_t actual_line = getLineNumFromDocIndex(new_cursor_pos, true);
    if (actual_line != new_line)
    {
        // A hit behind the end of a wrapped row gives the index at which the next row begins.
        // Stepping back by the difference, here one, keeps the cursor in the wanted row.
        new_cursor_pos += new_line - actual_line;
    }
    setCursorPos(new_cursor_pos, true);
}

bool QDTextBase::setCursor(std::int32_t row, std::int32_t column)
{
    if (row < 0 || column < 0 || row >= std::int32_t(mLineInfoList.size()))
    {
        return false;
    }
    // The search may begin at this row, because a line number is at most as large as the index of
    // its row.
    for (auto it = mLineInfoList.begin() + row; it != mLineInfoList.end(); ++it)
    {
        if (it->mLineNum < row)
        {
            continue;
        }
        if (it->mLineNum > row)
        {
            return false;
        }
        const std::int32_t length = it->mDocIndexEnd - it->mDocIndexStart;
        if (column < length)
        {
            return setCursorPos(it->mDocIndexStart + column);
        }
        column -= length;
    }
    return false;
}

void QDTextBase::setCursorAtLocalPos(std::int32_t x, std::int32_t y, bool round, bool keep_cursor_offset)
{
    setCursorPos(getDocIndexFromLocalCoord(x, y, round, true), keep_cursor_offset);
}

void QDTextBase::startSelection()
{
    // Starts at the cursor, with both ends equal. A call while a selection is already being made
    // changes nothing, so the anchor stays.
    if (!mIsSelecting)
    {
        mIsSelecting = true;
        mSelectionStart = mCursorPos;
        mSelectionEnd = mCursorPos;
    }
}

void QDTextBase::endSelection()
{
    if (mIsSelecting)
    {
        mIsSelecting = false;
        mSelectionEnd = mCursorPos;
    }
}

bool QDTextBase::canDeselect() const
{
    return hasSelection();
}

// Forgets the selection by making both ends equal; the cursor stays where it is.
void QDTextBase::deselect()
{
    mSelectionStart = 0;
    mSelectionEnd = 0;
    mIsSelecting = false;
}

// Drawing.

void QDTextBase::draw()
{
    // Just an editable text scrolls to its cursor. The flag is set by setCursorPos and cleared
    // here, so the user can scroll away from the cursor afterwards.
    if (!mReadOnly && mScrollNeeded && mScroller)
    {
        mScrollNeeded = false;
        // Keep 5 pixels of room above and below the cursor.
        const QDRect visible = getVisibleDocumentRect();
        mScroller->scrollToShowRect(getDocRectFromDocIndex(mCursorPos),
                                    QDRect(0, visible.getHeight() - 5, visible.getWidth(), 5));
    }
    // The lines have to be current before the visible rows are read and drawn below.
    reflow();

    const QDRect& doc = mDocumentView->getRect();
    QDRect text_rect;
    {
        const auto lines = getVisibleLines(mClipPartial);
        bool any = false;
        for (std::int32_t i = lines.first; i < lines.second; ++i)
        {
            const QDRect& r = mLineInfoList[std::size_t(i)].mRect;
            text_rect = any ? unionRects(text_rect, r) : r;
            any = true;
        }
        text_rect = translated(text_rect, doc.mLeft, doc.mBottom);
    }
    // An empty text still shows its background over the whole text area.
    if (mBGVisible)
    {
        // Read-only comes first, then focus: a read-only text keeps its colour when it gets the
        // focus. The alpha is scaled by the widget's transparency.
        QDColor4 bg =
            mReadOnly ? mReadOnlyBgColor.get() : (hasFocus() ? mFocusBgColor.get() : mWriteableBgColor.get());
        bg.mV[3] *= getCurrentTransparency();
        gl_rect_2d(mVisibleTextRect, bg, true);
    }

    {
        QDLocalClipRect clip(mVisibleTextRect, mClip);
        // The order is the stacking: selection at the bottom, then the text, then the cursor on
        // top.
        drawSelectionBackground();
        drawText();
        drawCursor();
    }

    // The base class draws the visible children, so the document view is hidden for that step and
    // shown again right after it.
    mDocumentView->setVisible(false);
    QDUICtrl::draw();
    mDocumentView->setVisible(true);
}

// Returns a rectangle for each row the selection touches, in document coordinates. left_x moves
// past the text before the selection and right_x past everything up to its end. With characters 8
// pixels wide and a selection from 3 to 7 in a row starting at 0, they reach 24 and 56.
std::vector<QDRect> QDTextBase::getSelectionRects()
{
    std::vector<QDRect> rects;
    if (!hasSelection() || mLineInfoList.empty())
    {
        return rects;
    }
    const std::int32_t left = std::min(mSelectionStart, mSelectionEnd);
    const std::int32_t right = std::max(mSelectionStart, mSelectionEnd);
    const QDRect visible = getVisibleDocumentRect();
    for (const line_info& line : mLineInfoList)
    {
        // Rows run downwards, so the first one below the view ends the search. An all-zero
        // rectangle from a clipping widget means that no line counted as visible, and must not be
        // read as a position.
        if (line.mRect.mTop < visible.mBottom && !(mClip && visible == QDRect(0, 0, 0, 0)))
        {
            break;
        }
        if (line.mDocIndexEnd <= left || line.mDocIndexStart >= right)
        {
            continue;
        }
        auto seg_it = getSegIterContaining(line.mDocIndexStart);
        float left_x = float(line.mRect.mLeft);
        float right_x = left_x;
        if (seg_it != mSegments.end())
        {
            std::int32_t offset = line.mDocIndexStart - (*seg_it)->getStart();
            for (; seg_it != mSegments.end(); ++seg_it, offset = 0)
            {
                const QDTextSegmentPtr& seg = *seg_it;
                const std::int32_t p = seg->getStart() + offset;
                const std::int32_t q = std::min(seg->getEnd(), line.mDocIndexEnd);
                if (q < p)
                {
                    break;
                }
                float width = 0.f;
                std::int32_t height = 0;
                // Adds the characters of this part in front of the selection; if the selection
                // begins further right, that is the whole part.
                if (left >= p)
                {
                    seg->getDimensionsF32(offset, std::min(left, q) - p, width, height);
                    left_x += width;
                }
                // The selection ends inside this part, so right_x gets the characters up to there
                // and the row is finished.
                if (right < q)
                {
                    seg->getDimensionsF32(offset, right - p, width, height);
                    right_x += width;
                    break;
                }
                seg->getDimensionsF32(offset, q - p, width, height);
                right_x += width;
                if (q >= line.mDocIndexEnd)
                {
                    break;
                }
            }
        }
        rects.emplace_back(std::int32_t(left_x), line.mRect.mTop, std::int32_t(right_x), line.mRect.mBottom);
    }
    return rects;
}

void QDTextBase::drawSelectionBackground()
{
    if (!hasSelection() || mLineInfoList.empty())
    {
        return;
    }
    QDColor4 color = mSelectedBGColor.get();
    // The colour's own alpha is replaced: stronger with the focus, weaker without it, and scaled
    // by the alpha of the drawing context.
    color.mV[3] = (hasFocus() ? 0.7f : 0.3f) * QDViewDrawContext::getCurrentContext().mAlpha;
    const QDRect& doc = mDocumentView->getRect();
    for (const QDRect& rect : getSelectionRects())
    {
        gl_rect_2d(translated(rect, doc.mLeft, doc.mBottom), color, true);
    }
}

// Draws the visible rows piece by piece, where a piece is the part of one segment on one row. A
// segment's draw returns the x position at which the next piece starts. The same walk also
// underlines misspelled words, so segments, rows and misspelled ranges all advance together from
// left to right.
void QDTextBase::drawText()
{
    const bool use_label = useLabel();
    const std::int32_t text_len = use_label ? std::int32_t(mLabel.getWString().length()) : getLength();
    if (text_len == 0 && !use_label)
    {
        return;
    }
    // Passed on as -1 and -1, which no real index equals, when there is no selection.
    std::int32_t selection_left = -1;
    std::int32_t selection_right = -1;
    if (hasSelection())
    {
        selection_left = std::min(mSelectionStart, mSelectionEnd);
        selection_right = std::max(mSelectionStart, mSelectionEnd);
    }
    const auto lines = getVisibleLines(mClipPartial);
    if (lines.first >= lines.second)
    {
        return;
    }
    std::int32_t line_start = getLineStart(lines.first);
    auto seg_iter = getSegIterContaining(line_start);
    if (seg_iter == mSegments.end())
    {
        return;
    }

    const std::int32_t last_line = std::min(lines.second, std::int32_t(mLineInfoList.size())) - 1;
    const std::int32_t scan_end = mLineInfoList[std::size_t(last_line)].mDocIndexEnd;
    if (!use_label)
    {
        // Checks the rows on screen and no further, so a long text costs no more than what is
        // shown. The label is not checked.
        scanSpelling(line_start, scan_end);
    }
    auto misspell_it =
        std::find_if(mMisspellRanges.begin(), mMisspellRanges.end(),
                     [line_start](const auto& r) { return std::int32_t(r.first) >= line_start; });

    const QDRect& doc = mDocumentView->getRect();
    for (std::int32_t cur_line = lines.first; cur_line < lines.second; ++cur_line)
    {
        const line_info& line = mLineInfoList[std::size_t(cur_line)];
        // The last row ends at the text length and not at its own end, which leaves out the extra
        // index behind the text.
        const std::int32_t next_start = cur_line + 1 < std::int32_t(mLineInfoList.size())
                                            ? mLineInfoList[std::size_t(cur_line) + 1].mDocIndexStart
                                            : text_len;
        QDRectf text_rect(float(line.mRect.mLeft + doc.mLeft), float(line.mRect.mTop + doc.mBottom),
                          float(doc.getWidth() + doc.mLeft), float(line.mRect.mBottom + doc.mBottom));
        line_start = line.mDocIndexStart;
        while (line_start < next_start)
        {
            while (seg_iter != mSegments.end() && line_start >= (*seg_iter)->getEnd())
            {
                ++seg_iter;
            }
            if (seg_iter == mSegments.end())
            {
                QD_LOG_WARN() << "Ran off the segmentation end!";
                return;
            }
            QDTextSegmentPtr cur_segment = *seg_iter;
            // Counted from the segment's start: a segment [10,30) on a row that ends at 25 gives
            // 15.
            const std::int32_t clipped_end =
                std::min(next_start, cur_segment->getEnd()) - cur_segment->getStart();
            // Takes two pixels from the last visible row when further rows follow below, and just
            // for the segment that reaches the row's end.
            if (mUseEllipses && cur_line == lines.second - 1 &&
                lines.second < std::int32_t(mLineInfoList.size()) &&
                cur_segment->getStart() + clipped_end == next_start)
            {
                text_rect.mRight -= 2.f;
            }

            // Misspelled words get a red zigzag under them.
            while (misspell_it != mMisspellRanges.end() &&
                   std::int32_t(misspell_it->first) < cur_segment->getStart() + clipped_end &&
                   std::int32_t(misspell_it->second) > line_start)
            {
                // Leaves the word at the cursor unmarked until the timer has run out, so that a
                // word still being typed is not flagged.
                if (!mSpellCheckTimer.hasExpired() && std::int32_t(misspell_it->first) <= mCursorPos &&
                    std::int32_t(misspell_it->second) >= mCursorPos)
                {
                    ++misspell_it;
                    continue;
                }
                const std::int32_t piece_end = cur_segment->getStart() + clipped_end;
                const std::int32_t mark_start = std::max(std::int32_t(misspell_it->first), line_start);
                // A word can run over several segments or rows, so the mark is cut to the current
                // piece.
                const std::int32_t mark_end = std::min(std::int32_t(misspell_it->second), piece_end);
                float a_f = 0.f;
                float b_f = 0.f;
                std::int32_t h = 0;
                cur_segment->getDimensionsF32(line_start - cur_segment->getStart(), mark_start - line_start,
                                              a_f, h);
                cur_segment->getDimensionsF32(mark_start - cur_segment->getStart(), mark_end - mark_start,
                                              b_f, h);
                const std::int32_t a = std::int32_t(std::floor(a_f + 0.5f));
                const std::int32_t b = std::int32_t(std::floor(b_f + 0.5f));
                // The zigzag consists of whole waves of 6 pixels, centred under the word: for a
                // width of 20, c is 3, the mark is 18 wide and starts 1 pixel in. A piece narrower
                // than 3 pixels gets none.
                const std::int32_t c = (b + 3) / 6;
                const std::int32_t x0 = std::int32_t(text_rect.mLeft) + a + b / 2 - 3 * c;
                const std::int32_t x1 = x0 + 6 * c;
                const QDFontGL* seg_font = cur_segment->getStyle()->getFont();
                const std::int32_t y = std::int32_t(
                    text_rect.mBottom + (seg_font ? std::int32_t(seg_font->getDescenderHeight()) : 0));
                const QDColor4 red(1.f, 0.f, 0.f, 200.f / 255.f);
                for (std::int32_t x = x0; x + 1 < x1; x += 4)
                {
                    gl_line_2d(x, y, x + 2, y - 2, red);
                    if (x + 3 < x1)
                    {
                        gl_line_2d(x + 2, y - 3, x + 4, y - 1, red);
                    }
                }
                // The word goes on in the next piece, so its range stays current and the rest is
                // marked there.
                if (std::int32_t(misspell_it->second) > piece_end)
                {
                    break;
                }
                ++misspell_it;
            }

            text_rect.mLeft = cur_segment->draw(line_start - cur_segment->getStart(), clipped_end,
                                                selection_left, selection_right, text_rect);
            // Moves at least one character on, since both the row's end and the segment's end lie
            // behind line_start, so the loop comes to an end.
            line_start = cur_segment->getStart() + clipped_end;
        }
    }
}

// Draws the cursor when the widget and the application have the focus and the text can be edited.
// It is a bar, or in overwrite mode a block as wide as the character, and it also tells the input
// method where the text goes.
void QDTextBase::drawCursor()
{
    if (!hasFocus() || !gFocusMgr.getAppHasFocus() || mReadOnly)
    {
        return;
    }
    QDRect cursor_rect = getLocalRectFromDocIndex(mCursorPos);
    // One pixel to the left, so that the bar of two pixels straddles the border between the
    // characters.
    cursor_rect = translated(cursor_rect, -1, 0);
    auto seg_it = getSegIterContaining(mCursorPos);
    if (seg_it == mSegments.end())
    {
        return;
    }
    const float elapsed = mCursorBlinkTimer.getElapsedTimeF32();
    // Steady for the first second after the timer starts, then half a second off and half a second
    // on: at 1.2 s the doubled time is 2, even, so it is off; at 1.7 s it is 3 and the cursor
    // shows.
    if (!(elapsed < 1.f || (std::int32_t(elapsed * 2.f) & 1)))
    {
        return;
    }
    const QDTextSegmentPtr& segment = *seg_it;
    const bool overwrite = gKeyboard && gKeyboard->getInsertMode() != 0 && !hasSelection();
    std::int32_t width = 2;
    if (overwrite)
    {
        std::int32_t w = 0;
        std::int32_t h = 0;
        segment->getDimensions(mCursorPos - segment->getStart(), 1, w, h);
        width = std::max(2, w);
    }
    cursor_rect.mRight = cursor_rect.mLeft + width;
    QDColor4 color = mCursorColor.get();
    color.mV[3] *= QDViewDrawContext::getCurrentContext().mAlpha;
    gl_rect_2d(cursor_rect, color, true);

    const QDWString& text = getWText();
    // The block hides the character beneath it, so that is drawn again in the inverse of its
    // colour. A line break and the end of the text have nothing to draw.
    if (overwrite && mCursorPos < getLength() && text[std::size_t(mCursorPos)] != L'\n')
    {
        const QDColor4 seg_color = segment->getColor();
        const QDColor4 inverse(1.f - seg_color.mV[0], 1.f - seg_color.mV[1], 1.f - seg_color.mV[2],
                               QDViewDrawContext::getCurrentContext().mAlpha);
        if (const QDFontGL* font = segment->getStyle()->getFont())
        {
            font->render(text, mCursorPos, cursor_rect, inverse, QDFontGL::LEFT, mVAlign, QDFontGL::NORMAL,
                         QDFontGL::SHADOW_NONE, 1);
        }
    }

    // The input method places its candidate window at the cursor.
    if (QDUI::instanceExists())
    {
        if (QDWindow* window = QDUI::getInstance()->getWindow())
        {
            const QDRect screen = calcScreenRect();
            const QDVector2& scale = QDUI::getScaleFactor();
            // From widget to screen coordinates first, then scaled by the UI factor.
            const QDCoordGL ime_pos(std::int32_t(float(cursor_rect.mLeft + screen.mLeft) * scale.mV[0]),
                                    std::int32_t(float(cursor_rect.mTop + screen.mBottom) * scale.mV[1]));
            window->setLanguageTextInput(ime_pos);
        }
    }
}

// Spelling.

bool QDTextBase::getSpellCheck() const
{
    // Needs the global setting, the widget's own setting and an editable text all at once.
    return QDSpellChecker::getUseSpellCheck() && !mReadOnly && mSpellCheck;
}

// Collects the misspelled words between two indexes into mMisspellRanges. Words of fewer than
// three bytes are not checked, so a shorter text has nothing to find.
void QDTextBase::scanSpelling(std::int32_t start, std::int32_t end)
{
    if (!getSpellCheck() || getLength() < 3)
    {
        mMisspellRanges.clear();
        return;
    }
    // The same range as last time keeps the old result. Code that makes it outdated sets
    // mSpellCheckStart to -1, which matches no real start and forces a new scan.
    if (start == mSpellCheckStart && end == mSpellCheckEnd)
    {
        return;
    }
    mMisspellRanges.clear();
    const QDWString& text = getWText();
    const std::int32_t text_len = getLength();
    auto is_alnum = [](qdwchar c) { return std::iswalnum(wint_t(c)) != 0; };
    auto is_alpha = [](qdwchar c) { return std::iswalpha(wint_t(c)) != 0; };
    auto seg_it = getSegIterContaining(start);
    while (seg_it != mSegments.end() && (*seg_it)->getStart() < end)
    {
        if (!(*seg_it)->canEdit())
        {
            ++seg_it;
            continue;
        }
        const std::int32_t block_start = std::max((*seg_it)->getStart(), 0);
        std::int32_t block_end = (*seg_it)->getEnd();
        ++seg_it;
        // Joins neighbouring editable segments into one block, so that a word whose letters differ
        // in style is checked as one. An uneditable segment ends the block.
        while (seg_it != mSegments.end() && (*seg_it)->canEdit() && (*seg_it)->getStart() < end)
        {
            block_end = (*seg_it)->getEnd();
            ++seg_it;
        }
        block_end = std::min({block_end, end, text_len});

        std::int32_t word_start = block_start;
        while (word_start < text_len && !is_alpha(text[std::size_t(word_start)]))
        {
            ++word_start;
        }
        while (word_start < block_end)
        {
            std::int32_t word_end = word_start + 1;
            while (word_end < block_end)
            {
                const qdwchar c = text[std::size_t(word_end)];
                // An apostrophe belongs to the word just between letters or digits: "don't" stays
                // whole, while a closing quote ends the word.
                const bool joins_apostrophe = c == L'\'' && word_end + 1 < text_len &&
                                              is_alnum(text[std::size_t(word_end) - 1]) &&
                                              is_alnum(text[std::size_t(word_end) + 1]);
                if (c != L'_' && !is_alnum(c) && !joins_apostrophe)
                {
                    break;
                }
                ++word_end;
            }
            if (word_end > word_start && word_end <= text_len)
            {
                const std::string word = wstring_to_utf8str(
                    text.substr(std::size_t(word_start), std::size_t(word_end - word_start)));
                if (word.size() >= 3 && !QDSpellChecker::getInstance()->checkSpelling(word))
                {
                    mMisspellRanges.emplace_back(std::uint32_t(word_start), std::uint32_t(word_end));
                }
            }
            // Skips the character that ended the word and then anything that cannot begin one: in
            // "cat, dog" the first word is [0,3) and the next starts at 5.
            word_start = word_end + 1;
            while (word_start < block_end && text[std::size_t(word_start)] != L'_' &&
                   !is_alnum(text[std::size_t(word_start)]))
            {
                ++word_start;
            }
        }
    }
    mSpellCheckStart = start;
    mSpellCheckEnd = end;
}

std::string QDTextBase::getSuggestion(std::size_t index) const
{
    return index < mSuggestionList.size() ? mSuggestionList[index] : std::string();
}

std::size_t QDTextBase::getSuggestionCount() const
{
    return mSuggestionList.size();
}

std::string QDTextBase::getMisspelledWord(std::uint32_t pos) const
{
    for (const auto& range : mMisspellRanges)
    {
        // Both ends count, so a cursor directly behind the last letter still belongs to the word:
        // for a range from 5 to 9, position 9 matches. Words outside the last scanned range are
        // not known here.
        if (range.first <= pos && range.second >= pos)
        {
            return wstring_to_utf8str(getWText().substr(range.first, range.second - range.first));
        }
    }
    return std::string();
}

bool QDTextBase::isMisspelledWord(std::uint32_t pos) const
{
    for (const auto& range : mMisspellRanges)
    {
        if (range.first <= pos && range.second >= pos)
        {
            return true;
        }
    }
    return false;
}

bool QDTextBase::canAddToDictionary() const
{
    return getSpellCheck() && isMisspelledWord(std::uint32_t(mCursorPos));
}

bool QDTextBase::canAddToIgnore() const
{
    return getSpellCheck() && isMisspelledWord(std::uint32_t(mCursorPos));
}

void QDTextBase::addToDictionary()
{
    if (canAddToDictionary())
    {
        QDSpellChecker::getInstance()->addToCustomDictionary(getMisspelledWord(std::uint32_t(mCursorPos)));
    }
}

void QDTextBase::addToIgnore()
{
    if (canAddToIgnore())
    {
        QDSpellChecker::getInstance()->addToIgnoreList(getMisspelledWord(std::uint32_t(mCursorPos)));
    }
}

void QDTextBase::replaceWithSuggestion(std::size_t index)
{
    for (const auto& range : mMisspellRanges)
    {
        if (range.first <= std::uint32_t(mCursorPos) && range.second >= std::uint32_t(mCursorPos))
        {
            deselect();
            const QDWString suggestion = utf8str_to_wstring(getSuggestion(index));
            // Copied out of the range before the edits, because a change to the text may also
            // change the list that the range refers to.
            const std::int32_t start = std::int32_t(range.first);
            const std::int32_t length = std::int32_t(range.second - range.first);
            // Inserts before removing, so the old word still holds its segment and the new one
            // takes on its style. Replacing 4 to 7 by three letters moves the old word to 7 to 10,
            // which is then removed, and the cursor ends at 7.
            insertStringNoUndo(start, suggestion);
            removeStringNoUndo(start + std::int32_t(suggestion.length()), length);
            setCursorPos(start + std::int32_t(suggestion.length()));
            onSpellCheckPerformed();
            break;
        }
    }
    // The text differs even if the visible range is the same, so the next draw has to scan again.
    mSpellCheckStart = -1;
}

void QDTextBase::onSpellCheckSettingsChange()
{
    mMisspellRanges.clear();
    // Words that were wrong may be right under the new settings, and the other way round: the old
    // result is dropped and the next draw scans anew.
    mSpellCheckStart = -1;
}

// Mouse.

namespace
{
// Offers a mouse event to the segment under the point. The hit test does not round, so it names
// the character under the pointer and not the nearest gap. False lets the caller fall back to the
// base class.
template <typename F> bool routeToSegment(QDTextBase& base, std::int32_t x, std::int32_t y, F&& handler)
{
    const std::int32_t index = base.getDocIndexFromLocalCoord(x, y, false, true);
    auto it = base.getSegIterContaining(index);
    if (it != base.getSegments().end())
    {
        // A counted pointer and not a reference: the handler may change the text and thereby
        // remove the segment while it runs.
        QDTextSegmentPtr segment = *it;
        return handler(*segment);
    }
    return false;
}
} // namespace

// A press soon after a double click counts as a triple click and selects the whole paragraph
// around the cursor. Otherwise the segment under the point comes first, then the base class.
bool QDTextBase::handleMouseDown(std::int32_t x, std::int32_t y, MASK mask)
{
    if (!mTripleClickTimer.hasExpired())
    {
        if (mSkipTripleClick)
        {
            return true;
        }
        auto line_it = lineContaining(mCursorPos);
        if (line_it == mLineInfoList.end() && !mLineInfoList.empty())
        {
            --line_it;
        }
        if (line_it != mLineInfoList.end())
        {
            const std::int32_t line_num = line_it->mLineNum;
            auto first = line_it;
            // Extends from the cursor's row to the neighbours with the same line number, so that a
            // wrapped paragraph is selected completely.
            while (first != mLineInfoList.begin() && std::prev(first)->mLineNum == line_num)
            {
                --first;
            }
            auto last = line_it;
            while (std::next(last) != mLineInfoList.end() && std::next(last)->mLineNum == line_num)
            {
                ++last;
            }
            mSelectionEnd = first->mDocIndexStart;
            // The anchor goes to the end and the cursor to the start. The clamp is for the last
            // line, which ends one past the text.
            mSelectionStart = std::clamp(last->mDocIndexEnd, 0, getLength());
            setCursorPos(first->mDocIndexStart);
        }
        return true;
    }
    if (routeToSegment(*this, x, y, [&](QDTextSegment& s) { return s.handleMouseDown(x, y, mask); }))
    {
        return true;
    }
    return QDUICtrl::handleMouseDown(x, y, mask);
}

bool QDTextBase::handleMouseUp(std::int32_t x, std::int32_t y, MASK mask)
{
    // Without the capture the press did not start here, so the release does not count as a click
    // on a link.
    if (hasMouseCapture())
    {
        const std::int32_t index = getDocIndexFromLocalCoord(x, y, false, true);
        auto it = getSegIterContaining(index);
        if (it != mSegments.end())
        {
            QDTextSegmentPtr segment = *it;
            if (segment->handleMouseUp(x, y, mask))
            {
                // The signal is null until someone sets a callback. It fires after the segment has
                // handled the click, and just for links.
                if (mURLClickSignal && segment->getStyle()->isLink())
                {
                    (*mURLClickSignal)(this, QDSD());
                }
                return true;
            }
        }
    }
    return QDUICtrl::handleMouseUp(x, y, mask);
}

bool QDTextBase::handleMiddleMouseDown(std::int32_t x, std::int32_t y, MASK mask)
{
    if (routeToSegment(*this, x, y, [&](QDTextSegment& s) { return s.handleMiddleMouseDown(x, y, mask); }))
    {
        return true;
    }
    return QDView::handleMiddleMouseDown(x, y, mask);
}

bool QDTextBase::handleMiddleMouseUp(std::int32_t x, std::int32_t y, MASK mask)
{
    if (routeToSegment(*this, x, y, [&](QDTextSegment& s) { return s.handleMiddleMouseUp(x, y, mask); }))
    {
        return true;
    }
    return QDView::handleMiddleMouseUp(x, y, mask);
}

bool QDTextBase::handleRightMouseDown(std::int32_t x, std::int32_t y, MASK mask)
{
    if (routeToSegment(*this, x, y, [&](QDTextSegment& s) { return s.handleRightMouseDown(x, y, mask); }))
    {
        return true;
    }
    return QDUICtrl::handleRightMouseDown(x, y, mask);
}

bool QDTextBase::handleRightMouseUp(std::int32_t x, std::int32_t y, MASK mask)
{
    if (routeToSegment(*this, x, y, [&](QDTextSegment& s) { return s.handleRightMouseUp(x, y, mask); }))
    {
        return true;
    }
    return QDUICtrl::handleRightMouseUp(x, y, mask);
}

bool QDTextBase::handleDoubleClick(std::int32_t x, std::int32_t y, MASK mask)
{
    // For this test the whole widget counts, padding and border included; the real text area is
    // restored before the event goes on to the segments.
    mVisibleTextRect = getLocalRect();
    if (x >= mVisibleTextRect.mLeft && x <= mVisibleTextRect.mRight && y >= mVisibleTextRect.mBottom &&
        y <= mVisibleTextRect.mTop)
    {
        // Gives the third press 0.3 seconds to count as a triple click in handleMouseDown.
        mTripleClickTimer.resetWithExpiry(0.3f);
    }
    mVisibleTextRect = computeVisibleTextRect();
    if (routeToSegment(*this, x, y, [&](QDTextSegment& s) { return s.handleDoubleClick(x, y, mask); }))
    {
        return true;
    }
    return QDUICtrl::handleDoubleClick(x, y, mask);
}

bool QDTextBase::handleHover(std::int32_t x, std::int32_t y, MASK mask)
{
    if (routeToSegment(*this, x, y, [&](QDTextSegment& s) { return s.handleHover(x, y, mask); }))
    {
        return true;
    }
    return QDView::handleHover(x, y, mask);
}

bool QDTextBase::handleScrollWheel(std::int32_t x, std::int32_t y, std::int32_t clicks)
{
    if (routeToSegment(*this, x, y, [&](QDTextSegment& s) { return s.handleScrollWheel(x, y, clicks); }))
    {
        return true;
    }
    return QDView::handleScrollWheel(x, y, clicks);
}

bool QDTextBase::handleToolTip(std::int32_t x, std::int32_t y, MASK mask)
{
    if (routeToSegment(*this, x, y, [&](QDTextSegment& s) { return s.handleToolTip(x, y, mask); }))
    {
        return true;
    }
    return QDView::handleToolTip(x, y, mask);
}

// Content.

void QDTextBase::setText(const std::string& utf8str, const QDStyle::Params& input_params)
{
    getTextViewModel()->setDisplay(QDWString());
    clearSegments();
    deselect();
    std::string text(utf8str);
    // Carriage returns go, so that lines break at the line feed alone and Windows line ends do not
    // leave stray characters.
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    if (!text.empty())
    {
        appendTextImpl(text, input_params);
    }
    if (!mTrackEnd)
    {
        setCursorPos(0);
        if (mScroller)
        {
            mScroller->goToTop();
        }
    }
    onValueChange(0, getLength());
}

void QDTextBase::setWText(const QDWString& text)
{
    setText(wstring_to_utf8str(text), QDStyle::Params());
}

std::string QDTextBase::getText() const
{
    return getViewModel()->getValue().asString();
}

void QDTextBase::appendText(const std::string& new_text, bool prepend_newline,
                            const QDStyle::Params& input_params)
{
    // An empty text adds nothing, not even the line break that was asked for.
    if (new_text.empty())
    {
        return;
    }
    if (prepend_newline)
    {
        appendLineBreakSegment(input_params);
    }
    appendTextImpl(new_text, input_params);
}

// Appends text and turns the links in it into labelled segments. A text such as "see", a link and
// "now" is added in three steps: the plain part, the link's label in the link style, and the rest.
// The loop cuts off what it has handled and searches the remainder again.
void QDTextBase::appendTextImpl(const std::string& new_text, const QDStyle::Params& input_params)
{
    QDStyle::Params style_params(input_params);
    // Fills in just what the caller left open, so the caller's own style settings win over the
    // widget's.
    style_params.fillFrom(getStyleParams());
    // Text that is already a link is taken as it is; searching it again could nest one link in
    // another.
    if (!mParseHTML || style_params.is_link())
    {
        appendAndHighlightText(new_text, 0, style_params, false);
        return;
    }

    // Late labels (names that arrive later) reach this widget only while it lives.
    const QDHandle<QDTextBase> self = getDerivedHandle<QDTextBase>();
    const QDUrlLabelCallback label_callback =
        [self](const std::string& url, const std::string& label, const std::string& icon)
    {
        if (QDTextBase* base = self.get())
        {
            base->replaceUrl(url, label, icon);
        }
    };
    std::string text = new_text;
    std::int32_t part = QDTextParser::POSITION_WHOLE_LINE;
    QDUrlMatch match;
    while (!text.empty() && QDUrlRegistry::getInstance()->findUrl(text, match, label_callback,
                                                                  mTrustedContent || mAlwaysShowIcons))
    {
        QDStyle::Params link_params(style_params);
        // The link's style wins over the text's, while settings it does not state stay as they
        // are.
        link_params.overwriteFrom(match.getStyle());
        const std::uint32_t start = match.getStart();
        if (start > 0)
        {
            part = part == QDTextParser::POSITION_WHOLE_LINE ? QDTextParser::POSITION_LINE_START
                                                             : QDTextParser::POSITION_LINE_MIDDLE;
            appendAndHighlightText(text.substr(0, start), part, style_params, false);
        }
        // Comes before the label, so that an icon stands in front of it; the tooltip set next goes
        // to that icon, as the last segment so far.
        QDTextUtil::processUrlMatch(&match, this, mTrustedContent || match.isTrusted() || mAlwaysShowIcons);
        if ((mTrustedContent || match.isTrusted()) && !match.getIcon().empty())
        {
            setLastSegmentToolTip(QDTrans::getString("TooltipVNIcon"));
        }
        appendAndHighlightTextImpl(match.getLabel(), part, link_params, match.underlineOnHoverOnly());
        if (!match.getTooltip().empty())
        {
            setLastSegmentToolTip(match.getTooltip());
        }
        if (!match.getQuery().empty())
        {
            // The query part of the link is shown in grey behind the label, with the same link
            // style otherwise.
            link_params.color = QDUIColor(QDColor4(0.5f, 0.5f, 0.5f, 1.f));
            link_params.readonly_color = QDUIColor(QDColor4(0.5f, 0.5f, 0.5f, 1.f));
            appendAndHighlightTextImpl(match.getQuery(), part, link_params, match.underlineOnHoverOnly());
            if (!match.getTooltip().empty())
            {
                setLastSegmentToolTip(match.getTooltip());
            }
        }
        // The match includes its last character, so the text goes on one behind it: a match from 4
        // to 20 continues at 21.
        const std::size_t next = std::size_t(match.getEnd()) + 1;
        if (next >= text.size())
        {
            text.clear();
            break;
        }
        text = text.substr(next);
        part = QDTextParser::POSITION_LINE_END;
    }
    if (!text.empty())
    {
        appendAndHighlightText(text,
                               part == QDTextParser::POSITION_WHOLE_LINE ? QDTextParser::POSITION_WHOLE_LINE
                                                                         : QDTextParser::POSITION_LINE_END,
                               style_params, false);
    }
}

// Splits at line feeds, since a break needs a segment of its own. For "a", two line feeds and "b"
// this adds the text, two breaks and the text; nothing is added between the breaks.
void QDTextBase::appendAndHighlightText(const std::string& new_text, std::int32_t highlight_part,
                                        const QDStyle::Params& style_params, bool underline_on_hover_only)
{
    if (new_text.empty())
    {
        return;
    }
    std::size_t start = 0;
    std::size_t pos = new_text.find('\n');
    while (pos != std::string::npos)
    {
        if (pos != start)
        {
            appendAndHighlightTextImpl(new_text.substr(start, pos - start), highlight_part, style_params,
                                       underline_on_hover_only);
        }
        appendLineBreakSegment(style_params);
        start = pos + 1;
        pos = new_text.find('\n', start);
    }
    appendAndHighlightTextImpl(new_text.substr(start), highlight_part, style_params, underline_on_hover_only);
}

// A segment for the range [start, end). Links whose underline shows just under the pointer get the
// class that can switch between two styles.
QDTextSegmentPtr QDTextBase::createSegment(const QDStyle::Params& params, std::int32_t start,
                                           std::int32_t end, bool underline_on_hover_only)
{
    QDStyleConstSP style(new QDStyle(params));
    if (underline_on_hover_only || mSkipLinkUnderline)
    {
        QDStyle::Params normal_params(params);
        normal_params.font = params.font();
        QDStyleConstSP normal_style(new QDStyle(normal_params));
        return QDTextSegmentPtr(new QDOnHoverChangeableTextSegment(style, normal_style, start, end, *this));
    }
    return QDTextSegmentPtr(new QDNormalTextSegment(style, start, end, *this));
}

// Appends a piece without line breaks and puts cursor and selection back afterwards. Text is added
// at the end, so the saved indexes still point at the same characters.
void QDTextBase::appendAndHighlightTextImpl(const std::string& new_text, std::int32_t highlight_part,
                                            const QDStyle::Params& style_params, bool underline_on_hover_only)
{
    const std::int32_t old_selection_start = mSelectionStart;
    const std::int32_t old_selection_end = mSelectionEnd;
    const bool was_selecting = mIsSelecting;
    const std::int32_t old_cursor = mCursorPos;
    const std::int32_t old_length = getLength();

    deselect();
    setCursorPos(old_length);

    if (mParseHighlights)
    {
        const QDSD pieces = QDTextParser::getInstance()->parsePartialLineHighlights(
            new_text, style_params.color().get(), QDTextParser::e_highlight_position(highlight_part), 0);
        QDStyle::Params piece_params(style_params);
        for (std::size_t i = 0; i < pieces.size(); ++i)
        {
            QDColor4 color(0.f, 0.f, 0.f, 1.f);
            color.setValue(pieces[i]["color"]);
            piece_params.color = QDUIColor(color);
            const QDWString wide_piece = utf8str_to_wstring(pieces[i]["text"].asString());
            // Read anew for each piece, because the text has grown by the one before.
            const std::int32_t cur_length = getLength();
            segment_vec_t segments;
            segments.push_back(createSegment(piece_params, cur_length,
                                             cur_length + std::int32_t(wide_piece.length()),
                                             underline_on_hover_only));
            insertStringNoUndo(cur_length, wide_piece, &segments);
        }
    }
    else
    {
        const QDWString wide_text = utf8str_to_wstring(new_text);
        segment_vec_t segments;
        segments.push_back(createSegment(style_params, old_length,
                                         old_length + std::int32_t(wide_text.length()),
                                         underline_on_hover_only));
        insertStringNoUndo(getLength(), wide_text, &segments);
    }

    // A selection is restored together with its cursor. Without one, a cursor that stood at the
    // end moves along with the new text, and another returns to its place.
    if (old_selection_start != old_selection_end)
    {
        mSelectionStart = old_selection_start;
        mSelectionEnd = old_selection_end;
        mIsSelecting = was_selecting;
        setCursorPos(old_cursor);
    }
    else if (old_cursor == old_length)
    {
        setCursorPos(getLength());
    }
    else
    {
        setCursorPos(old_cursor);
    }
}

void QDTextBase::appendLineBreakSegment(const QDStyle::Params& style_params)
{
    segment_vec_t segments;
    QDStyleConstSP style(new QDStyle(style_params));
    segments.push_back(QDTextSegmentPtr(new QDLineBreakTextSegment(style, getLength())));
    // The break takes one character in the string as well, so that the indexes of string and
    // segments agree.
    insertStringNoUndo(getLength(), QDWString(1, L'\n'), &segments);
}

void QDTextBase::appendImageSegment(const QDStyle::Params& style_params)
{
    if (mPlainText)
    {
        return;
    }
    segment_vec_t segments;
    QDStyleConstSP style(new QDStyle(style_params));
    segments.push_back(QDTextSegmentPtr(new QDImageTextSegment(style, getLength(), *this)));
    // A single space stands for the image in the string and gives the segment a character to
    // cover.
    insertStringNoUndo(getLength(), QDWString(1, L' '), &segments);
}

void QDTextBase::appendWidget(const QDInlineViewSegment::Params& params, const std::string& text, bool)
{
    // The given text stands for the widget in the string, and the segment spans exactly these
    // characters.
    const QDWString widget_wide_text = utf8str_to_wstring(text);
    segment_vec_t segments;
    segments.push_back(QDTextSegmentPtr(
        new QDInlineViewSegment(params, getLength(), getLength() + std::int32_t(widget_wide_text.length()))));
    insertStringNoUndo(getLength(), widget_wide_text, &segments);
}

void QDTextBase::setLastSegmentToolTip(const std::string& tooltip)
{
    if (getLength() == 0)
    {
        return;
    }
    // Looks up the last real character. The text length itself would find the trailing segment
    // behind the content.
    auto it = getSegIterContaining(getLength() - 1);
    if (it != mSegments.end())
    {
        (*it)->setToolTip(tooltip);
    }
}

// Removes the first row of the current layout, which is one row of a wrapped paragraph and not all
// of it. The selection goes first, because its indexes would no longer fit the shortened text.
std::int32_t QDTextBase::removeFirstLine()
{
    if (mLineInfoList.empty())
    {
        return 0;
    }
    const std::int32_t length = mLineInfoList.front().mDocIndexEnd;
    deselect();
    removeStringNoUndo(0, length);
    return length;
}

// Puts a label that arrived late in place of a link's text. Since the lengths differ, the segments
// are renumbered one after the other: with [0,3), the link [3,20) and [20,25), a label of five
// characters gives [3,8) and [8,13).
void QDTextBase::replaceUrl(const std::string& url, const std::string& label, const std::string& icon)
{
    QDWString text = getWText();
    const QDWString wlabel = utf8str_to_wstring(label);
    bool modified = false;
    std::int32_t seg_start = 0;
    // A copy in the old order, because the loop changes the ends by which the set is sorted.
    std::vector<QDTextSegmentPtr> ordered(mSegments.begin(), mSegments.end());
    for (const QDTextSegmentPtr& seg : ordered)
    {
        QDStyleConstSP style = seg->getStyle();
        const std::int32_t seg_length = seg->getEnd() - seg->getStart();
        seg->setStart(seg_start);
        seg->setEnd(seg_start + seg_length);
        if (style->getLinkHREF() == url)
        {
            const std::size_t at = std::min<std::size_t>(std::size_t(seg_start), text.length());
            text.replace(at, std::size_t(seg_length), wlabel);
            seg->setEnd(seg_start + std::int32_t(wlabel.length()));
            modified = true;
        }
        if (style->getImage().notNull() && style->getLinkHREF() == url)
        {
            // The icon may be given as an id or as the name of an image.
            QDPointer<QDUIImage> image = QDUUID::validate(icon) ? QDRender2D::getUIImageByID(QDUUID(icon))
                                                                : QDRender2D::getUIImage(icon);
            if (image.notNull())
            {
                QDStyle::Params icon_params;
                icon_params.image = image;
                seg->setStyle(QDStyleConstSP(new QDStyle(icon_params)));
                modified = true;
            }
        }
        seg_start = seg->getEnd();
    }
    if (modified)
    {
        // Builds the set anew from the changed ranges, so that later lookups can trust its order.
        segment_set_t resorted(mSegments.begin(), mSegments.end());
        mSegments.swap(resorted);
        getTextViewModel()->setDisplay(text);
        deselect();
        // The text may have become shorter than the cursor's position, so it is brought back
        // within the text directly, without the step over uneditable segments.
        mCursorPos = std::clamp(mCursorPos, 0, getLength());
        mScrollNeeded = true;
        mDesiredXPixel = getLocalRectFromDocIndex(mCursorPos).mLeft;
        needsReflow(0);
    }
}

boost::signals2::connection QDTextBase::setURLClickedCallback(const url_signal_t::slot_type& cb)
{
    // The signal is created with the first callback, which is why the code that fires it tests the
    // pointer first.
    return qdConnectLazily(mURLClickSignal, cb);
}

boost::signals2::connection QDTextBase::setIsFriendCallback(const is_friend_signal_t::slot_type& cb)
{
    return qdConnectLazily(mIsFriendSignal, cb);
}

boost::signals2::connection QDTextBase::setIsObjectBlockedCallback(const is_blocked_signal_t::slot_type& cb)
{
    return qdConnectLazily(mIsObjectBlockedSignal, cb);
}
