/*
 * Holds the state and interface that text widgets share: segments, laid-out lines, cursor and
 * selection kept as document indices, and display options. Text changes alter the segments,
 * needsReflow marks where the layout went stale, reflow brings the line list up to date, and
 * drawing and hit testing work from those lines. Many inline setters store a field and nothing
 * else, so a caller that needs new segments or a new layout must ask for them separately. Derived
 * widgets reach the protected fields directly and have to keep the text, segments and lines in
 * step themselves.
 */
#ifndef QD_QDTEXTBASE_H
#define QD_QDTEXTBASE_H

#include <cstdint>
#include <limits>
#include <list>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <boost/signals2.hpp>

#include "qdf32uictrl.h"
#include "qdframetimer.h"
#include "qdspellcheckmenuhandler.h"
#include "qdstyle.h"
#include "qdtextsegment.h"
#include "qdtimer.h"
#include "qduictrl.h"
#include "qduistring.h"
#include "qduuid.h"
#include "qdviewmodel.h"

// Forward declarations are enough here because both classes appear only as pointers, which keeps
// their headers out of every user of this one.
class QDContextMenu;
class QDScrollContainer;

// The common core of the text widgets: a document of wide text covered by an
// ordered, gap-free set of segments, laid out lazily into lines inside a
// document view, drawn with selection, cursor and links.
class QDTextBase : public QDUICtrl, public QDEditMenuHandler, public QDSpellCheckMenuHandler
{
    QD_LOG_CLASS(QDTextBase);

public:
    // Compares through the pointers, so the sort key lives in objects the set cannot watch.
    // Changing a segment while it is stored, in a way that alters its order relative to its
    // neighbours, breaks later lookups without any error.
    struct compare_segment_end
    {
        bool operator()(const QDTextSegmentPtr& a, const QDTextSegmentPtr& b) const;
    };
    using segment_set_t = std::multiset<QDTextSegmentPtr, compare_segment_end>;
    using segment_vec_t = std::vector<QDTextSegmentPtr>;

    // The two alternatives end up in separate fields of the widget, mLineSpacingMult and
    // mLineSpacingPixels. The defaults are neutral: a factor of 1 and an offset of 0 pixels.
    struct LineSpacingParams : public QDInitParam::ChoiceBlock<LineSpacingParams>
    {
        Alternative<float> multiple{"multiple", 1.f};
        Alternative<std::int32_t> pixels{"pixels", 0};
        LineSpacingParams();
    };

    // The colours and line_spacing are declared without a value, while the flags, sizes and shadow
    // type carry their default here. Changing such a default affects each widget whose parameters
    // leave the option out.
    struct Params : public QDInitParam::Block<Params, QDUICtrl::Params>
    {
        Optional<QDUIColor> cursor_color{"cursor_color"};
        Optional<QDUIColor> text_color{"text_color"};
        Optional<QDUIColor> text_readonly_color{"text_readonly_color"};
        Optional<QDUIColor> text_tentative_color{"text_tentative_color"};
        Optional<QDUIColor> bg_readonly_color{"bg_readonly_color"};
        Optional<QDUIColor> bg_writeable_color{"bg_writeable_color"};
        Optional<QDUIColor> bg_focus_color{"bg_focus_color"};
        Optional<QDUIColor> text_selected_color{"text_selected_color"};
        Optional<QDUIColor> bg_selected_color{"bg_selected_color"};
        Optional<bool> bg_visible{"bg_visible", false};
        Optional<bool> border_visible{"border_visible", false};
        Optional<bool> track_end{"track_end", false};
        Optional<bool> read_only{"read_only", false};
        Optional<bool> skip_link_underline{"skip_link_underline", false};
        Optional<bool> spellcheck{"spellcheck", false};
        Optional<bool> allow_scroll{"allow_scroll", true};
        Optional<bool> plain_text{"plain_text", false};
        Optional<bool> wrap{"wrap", false};
        Optional<bool> use_ellipses{"use_ellipses", false};
        Optional<bool> parse_urls{"parse_urls", false};
        Optional<bool> force_urls_external{"force_urls_external", false};
        Optional<bool> parse_highlights{"parse_highlights", false};
        Optional<bool> clip{"clip", true};
        Optional<bool> clip_partial{"clip_partial", true};
        Optional<bool> trusted_content{"trusted_content", true};
        Optional<bool> always_show_icons{"always_show_icons", false};
        Optional<std::int32_t> v_pad{"v_pad", 0};
        Optional<std::int32_t> h_pad{"h_pad", 0};
        Optional<LineSpacingParams> line_spacing{"line_spacing"};
        // The key in the parameter data is "max_length", which differs from the member's name; the
        // other options use the same word for both.
        Optional<std::int32_t> max_text_length{"max_length", 255};
        Optional<QDFontGL::ShadowType> font_shadow{"font_shadow", QDFontGL::SHADOW_NONE};

        Params();
    };

    // One laid-out line: [start, end) of the document, its box in document
    // view coordinates, and its logical (paragraph) number.
    struct line_info
    {
        // Ranges are half-open: with lines [0, 10) and [10, 15), index 10 belongs to the second,
        // and end minus start gives the length, here 10 and 5.
        line_info(std::int32_t start, std::int32_t end, const QDRect& rect, std::int32_t line_num)
            : mDocIndexStart(start), mDocIndexEnd(end), mRect(rect), mLineNum(line_num)
        {
        }
        std::int32_t mDocIndexStart;
        std::int32_t mDocIndexEnd;
        QDRect mRect;
        // Not an index into the line list once wrapping is on: three lines wrapped from paragraph
        // 0 all carry 0, and the next paragraph's first line carries 1.
        std::int32_t mLineNum;
    };
    using line_list_t = std::vector<line_info>;

    using url_signal_t = QDUICtrl::commit_signal_t;
    using is_friend_signal_t = boost::signals2::signal<bool(const QDUUID&)>;
    using is_blocked_signal_t = boost::signals2::signal<bool(const QDUUID&, const std::string&)>;

    // The largest 32-bit value compares above any real document index, so pending positions can be
    // merged by taking the smaller one: min(REFLOW_DONE, 40) is 40, and min(40, 12) is then 12.
    static constexpr std::int32_t REFLOW_DONE = std::numeric_limits<std::int32_t>::max();

    explicit QDTextBase(const Params& p);
    ~QDTextBase() override;

    // Separate from the constructor, during which a virtual call such as setText would still
    // resolve to this class and not to a derived override.
    void initFromParams(const Params& p);

    // View and control.
    bool handleMouseDown(std::int32_t x, std::int32_t y, MASK mask) override;
    bool handleMouseUp(std::int32_t x, std::int32_t y, MASK mask) override;
    bool handleMiddleMouseDown(std::int32_t x, std::int32_t y, MASK mask) override;
    bool handleMiddleMouseUp(std::int32_t x, std::int32_t y, MASK mask) override;
    bool handleRightMouseDown(std::int32_t x, std::int32_t y, MASK mask) override;
    bool handleRightMouseUp(std::int32_t x, std::int32_t y, MASK mask) override;
    bool handleDoubleClick(std::int32_t x, std::int32_t y, MASK mask) override;
    bool handleHover(std::int32_t x, std::int32_t y, MASK mask) override;
    bool handleScrollWheel(std::int32_t x, std::int32_t y, std::int32_t clicks) override;
    bool handleToolTip(std::int32_t x, std::int32_t y, MASK mask) override;
    bool setLabelArg(const std::string& key, const std::string& text) override;
    void onVisibilityChange(bool new_visibility) override;
    void reshape(std::int32_t width, std::int32_t height, bool called_from_parent = true) override;
    void draw() override;
    void setValue(const QDSD& value) override;
    // Reads the flag at each call, so a change through setReadOnly or QDTextBox::setEnabled takes
    // effect at once.
    bool acceptsTextInput() const override { return !mReadOnly; }
    QDTextViewModel* getTextViewModel() const;

    virtual void setColor(const QDUIColor& c);
    virtual void setReadOnlyColor(const QDUIColor& c);
    bool canDeselect() const override;
    void deselect() override;
    void onFocusReceived() override;
    void onFocusLost() override;

    // Spelling.
    bool getSpellCheck() const override;
    std::string getSuggestion(std::size_t index) const override;
    std::size_t getSuggestionCount() const override;
    void replaceWithSuggestion(std::size_t index) override;
    void addToDictionary() override;
    bool canAddToDictionary() const override;
    void addToIgnore() override;
    bool canAddToIgnore() const override;
    // Empty hook for derived classes; an override loses nothing by not calling the base version.
    virtual void onSpellCheckPerformed() {}
    std::string getMisspelledWord(std::uint32_t pos) const;
    // Hands out the member itself for writing, so a caller can refill the list in place. An index
    // or element reference taken before a refill may no longer fit afterwards.
    std::vector<std::string>& getSuggestionList() { return mSuggestionList; }
    bool isMisspelledWord(std::uint32_t pos) const;
    void onSpellCheckSettingsChange();

    // Content.
    virtual void setText(const std::string& utf8str, const QDStyle::Params& input_params = QDStyle::Params());
    // For setText above, the default style is picked by the static type of the caller's pointer,
    // as with any virtual function. An override that declares another default would behave
    // differently depending on how it is called.
    virtual std::string getText() const;
    virtual void appendLineBreakSegment(const QDStyle::Params& style_params);
    virtual void appendImageSegment(const QDStyle::Params& style_params);
    virtual void appendWidget(const QDInlineViewSegment::Params& params, const std::string& text,
                              bool allow_undo);
    // This hook and onValueChange do nothing here, so derived widgets can override either one
    // alone.
    virtual void beforeValueChange() {}
    virtual void onValueChange(std::int32_t, std::int32_t) {}
    virtual bool useLabel() const;
    virtual void drawSelectionBackground();
    virtual void updateSegments();
    virtual std::string _getSearchText() const;

    void setWText(const QDWString& text);
    const QDWString& getWText() const;
    // Counts elements of the wide string, not UTF-8 bytes: "é" as a single code point counts 1
    // here but takes 2 bytes in the string getText deals in. Do not mix the two when computing
    // positions.
    std::int32_t getLength() const { return static_cast<std::int32_t>(getWText().length()); }
    void appendText(const std::string& new_text, bool prepend_newline,
                    const QDStyle::Params& input_params = QDStyle::Params());
    void setLastSegmentToolTip(const std::string& tooltip);
    std::int32_t removeFirstLine();
    void replaceUrl(const std::string& url, const std::string& label, const std::string& icon);
    // Pops up the menu of the link found in the text, at a local point, with
    // its commands bound to that link.
    void createUrlContextMenu(std::int32_t x, std::int32_t y, const std::string& in_url);
    // The link menu shown last; null once it has gone.
    QDContextMenu* getPopupMenu() const;

    void setLabel(const std::string& label);
    const QDUIString& getLabel() const { return mLabel; }
    void resetLabel();
    void setFont(const QDFontGL* font);
    const QDFontGL* getFont() const { return mFont; }
    // Stores the flag only. Lines already laid out keep their old breaks until a reflow is
    // requested and run.
    void setWordWrap(bool wrap) { mWordWrap = wrap; }
    bool getWordWrap() const { return mWordWrap; }
    bool getReadOnly() const { return mReadOnly; }
    // Stores the flag without touching the segments, whereas QDTextBox::setEnabled follows the
    // same change with updateSegments.
    void setReadOnly(bool read_only) { mReadOnly = read_only; }
    void setSkipTripleClick(bool skip) { mSkipTripleClick = skip; }
    void setSkipLinkUnderline(bool skip) { mSkipLinkUnderline = skip; }
    bool getSkipLinkUnderline() const { return mSkipLinkUnderline; }
    bool getForceUrlsExternal() const { return mForceUrlsExternal; }
    bool getTrustedContent() const { return mTrustedContent; }
    bool getUseEllipses() const { return mUseEllipses; }
    QDFontGL::VAlign getVAlign() const { return mVAlign; }
    std::int32_t getHPad() const { return mHPad; }
    std::int32_t getVPad() const { return mVPad; }
    std::int32_t getMaxTextLength() const { return mMaxTextByteLength; }
    // Text already held is not shortened by this call; the new limit is merely recorded.
    void setMaxTextLength(std::int32_t length) { mMaxTextByteLength = length; }
    const QDStyle::Params& getStyleParams();
    const QDUIColor& getCursorColor() const { return mCursorColor; }
    const QDUIColor& getWriteableBgColor() const { return mWriteableBgColor; }
    const QDUIColor& getReadOnlyBgColor() const { return mReadOnlyBgColor; }
    const QDUIColor& getFocusBgColor() const { return mFocusBgColor; }

    // Segments.
    segment_set_t::iterator getSegIterContaining(std::int32_t index);
    segment_set_t::const_iterator getSegIterContaining(std::int32_t index) const;
    // Refers to the live set. Iterators into it survive the insertion of other segments but not
    // the removal of their own element, so look a segment up again after an edit or clearSegments.
    const segment_set_t& getSegments() const { return mSegments; }
    // Use this instead of adding to mSegments directly: placing [4, 6) beside an existing [0, 10)
    // would cover indices 4 and 5 twice.
    void insertSegment(QDTextSegmentPtr segment_to_insert);
    void clearSegments();
    void createDefaultSegment();
    QDView* getDocumentView() const { return mDocumentView; }
    // The container around the document; null without "allow_scroll".
    QDScrollContainer* getScrollContainer() const { return mScroller; }

    // Edits without undo.
    std::int32_t insertStringNoUndo(std::int32_t pos, const QDWString& wstr,
                                    segment_vec_t* segments = nullptr);
    std::int32_t removeStringNoUndo(std::int32_t pos, std::int32_t length);
    bool truncate();
    std::int32_t getEditableIndex(std::int32_t index, bool increasing_direction) const;

    // Layout.
    void needsReflow(std::int32_t index = 0);
    // Run this before relying on measured sizes, as QDTextBox::reshapeToFitText does before it
    // reads the text's width and height.
    void reflow();
    void updateRects();
    QDRect getTextBoundingRect();
    QDRect getVisibleDocumentRect() const;
    // Returns the rectangle as last stored and does not bring the layout up to date first.
    const QDRect& getVisibleTextRect() const { return mVisibleTextRect; }
    std::pair<std::int32_t, std::int32_t> getVisibleLines(bool require_fully_visible = false);
    std::int32_t getFirstVisibleLine() const;
    std::int32_t getLineStart(std::int32_t line) const;
    std::int32_t getLineNumFromDocIndex(std::int32_t doc_index, bool include_wordwrap = true) const;
    std::int32_t getLineOffsetFromDocIndex(std::int32_t doc_index, bool include_wordwrap = true) const;
    QDRect getDocRectFromDocIndex(std::int32_t pos) const;
    QDRect getLocalRectFromDocIndex(std::int32_t pos) const;
    std::int32_t getDocIndexFromLocalCoord(std::int32_t local_x, std::int32_t local_y, bool round,
                                           bool hit_past_end_of_line = true) const;
    // The list may lag behind the text while a reflow is pending; getReflowIndex tells whether one
    // is.
    const line_list_t& getLines() const { return mLineInfoList; }
    // REFLOW_DONE means nothing is pending; a smaller value is the document index from which the
    // layout is stale.
    std::int32_t getReflowIndex() const { return mReflowIndex; }

    // Cursor and selection.
    std::int32_t getCursorPos() const { return mCursorPos; }
    bool setCursorPos(std::int32_t cursor_pos, bool keep_cursor_offset = false);
    void endOfDoc();
    void startOfDoc();
    void startOfLine();
    void endOfLine();
    void changePage(std::int32_t delta);
    void changeLine(std::int32_t delta);
    bool setCursor(std::int32_t row, std::int32_t column);
    void setCursorAtLocalPos(std::int32_t x, std::int32_t y, bool round, bool keep_cursor_offset = false);
    void startSelection();
    void endSelection();
    // Tests for difference, not order, so a selection made backwards from 9 to 4 counts too, while
    // 5 to 5 is empty. Code that needs the lower bound should take the smaller of the two ends.
    bool hasSelection() const { return mSelectionStart != mSelectionEnd; }
    std::int32_t getSelectionStart() const { return mSelectionStart; }
    std::int32_t getSelectionEnd() const { return mSelectionEnd; }
    // Independent of hasSelection: a selection in progress can still be empty while both ends
    // coincide.
    bool isSelecting() const { return mIsSelecting; }
    void resetCursorBlink() { mCursorBlinkTimer.reset(); }
    bool scrolledToEnd() const;

    // Selection rectangles in document coordinates.
    std::vector<QDRect> getSelectionRects();

    // Dropping the returned connection does not disconnect the slot. A listener that may die
    // before the widget has to disconnect itself or hold a scoped_connection.
    boost::signals2::connection setURLClickedCallback(const url_signal_t::slot_type& cb);
    boost::signals2::connection setIsFriendCallback(const is_friend_signal_t::slot_type& cb);
    boost::signals2::connection setIsObjectBlockedCallback(const is_blocked_signal_t::slot_type& cb);

    // The misspelled (start, end) ranges found by the last draw.
    const std::list<std::pair<std::uint32_t, std::uint32_t>>& getMisspelledRanges() const
    {
        return mMisspellRanges;
    }

protected:
    // Only declared here, so these comparators are incomplete types for any source that does not
    // see their definitions.
    struct line_end_compare;
    struct line_start_compare;
    struct compare_bottom;
    struct compare_top;

    void appendTextImpl(const std::string& new_text, const QDStyle::Params& input_params);
    void appendAndHighlightText(const std::string& new_text, std::int32_t highlight_part,
                                const QDStyle::Params& style_params, bool underline_on_hover_only);
    void appendAndHighlightTextImpl(const std::string& new_text, std::int32_t highlight_part,
                                    const QDStyle::Params& style_params, bool underline_on_hover_only);
    QDTextSegmentPtr createSegment(const QDStyle::Params& params, std::int32_t start, std::int32_t end,
                                   bool underline_on_hover_only);
    void drawText();
    void drawCursor();
    void scanSpelling(std::int32_t start, std::int32_t end);
    QDRect getContentRect() const;
    QDRect computeVisibleTextRect() const;
    // Moves the laid-out lines and their bounding box to the vertical
    // alignment within a window of the given height.
    void alignLines(std::int32_t visible_height);
    // The result points into a vector, so rebuilding the line list invalidates it; do not keep it
    // across a reflow.
    line_list_t::const_iterator lineContaining(std::int32_t index) const;

    // Fields shared with the editors.
    segment_set_t mSegments;
    line_list_t mLineInfoList;
    QDRect mVisibleTextRect;
    QDRect mTextBoundingRect;
    QDStyle::Params mStyle;
    // Starts true so that mStyle counts as stale until it is first built.
    bool mStyleDirty = true;
    const QDFontGL* mFont;
    QDFontGL::ShadowType mFontShadow;
    QDUIColor mCursorColor;
    QDUIColor mFgColor;
    QDUIColor mReadOnlyFgColor;
    QDUIColor mTentativeFgColor;
    QDUIColor mReadOnlyBgColor;
    QDUIColor mWriteableBgColor;
    QDUIColor mFocusBgColor;
    QDUIColor mTextSelectedColor;
    QDUIColor mSelectedBGColor;
    std::int32_t mCursorPos = 0;
    // The initial -1 lies outside the widget's pixel range and stands for no remembered position.
    std::int32_t mDesiredXPixel = -1;
    QDFrameTimer mCursorBlinkTimer;
    std::int32_t mSelectionStart = 0;
    std::int32_t mSelectionEnd = 0;
    QDFrameTimer mTripleClickTimer;
    bool mIsSelecting = false;
    bool mSpellCheck;
    // As -1 is no document index, the start and end pair matches no real range until a scan has
    // set it.
    std::int32_t mSpellCheckStart = -1;
    std::int32_t mSpellCheckEnd = -1;
    QDFrameTimer mSpellCheckTimer;
    // The bounds are unsigned while cursor and selection are signed. Convert with care when
    // comparing: -1 turned into this type becomes 4294967295.
    std::list<std::pair<std::uint32_t, std::uint32_t>> mMisspellRanges;
    std::vector<std::string> mSuggestionList;
    // Members without an initialiser, such as the pads and most flags, have no defined value until
    // the constructor sets them, so a new field of this kind needs an entry there.
    std::int32_t mHPad;
    std::int32_t mVPad;
    QDFontGL::HAlign mHAlign;
    QDFontGL::VAlign mVAlign;
    float mLineSpacingMult;
    std::int32_t mLineSpacingPixels;
    bool mBorderVisible;
    bool mParseHTML;
    bool mForceUrlsExternal;
    bool mParseHighlights;
    bool mWordWrap;
    bool mUseEllipses;
    bool mTrackEnd;
    bool mReadOnly;
    bool mBGVisible;
    bool mClip;
    bool mClipPartial;
    bool mTrustedContent;
    bool mPlainText;
    std::int32_t mMaxTextByteLength;
    bool mSkipTripleClick = false;
    bool mAlwaysShowIcons;
    bool mSkipLinkUnderline;
    // Stays null for widgets without scrolling, so test it before use.
    QDScrollContainer* mScroller = nullptr;
    QDView* mDocumentView = nullptr;
    // A new widget starts with no layout pending; the first needsReflow changes that.
    std::int32_t mReflowIndex = REFLOW_DONE;
    bool mScrollNeeded = false;
    std::int32_t mScrollIndex = -1;
    // The three signals are held by pointer and start out null, which keeps a widget without
    // listeners small. Code that fires one must test the pointer first.
    std::unique_ptr<url_signal_t> mURLClickSignal;
    std::unique_ptr<is_friend_signal_t> mIsFriendSignal;
    std::unique_ptr<is_blocked_signal_t> mIsObjectBlockedSignal;
    // A handle, not a raw pointer, because the menu can be destroyed elsewhere while this widget
    // lives on.
    QDHandle<QDView> mPopupMenuHandle;
    QDUIString mLabel;
    // A plain connection does not disconnect when it is destroyed, so ending it takes an explicit
    // call.
    boost::signals2::connection mSpellCheckConnection;
};

#endif
