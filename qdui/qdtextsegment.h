/*
 * Defines the pieces a text widget's document is cut into: plain text, a label, hover-sensitive
 * text, an inline view, a line break, an image, and an empty probe for searches. The base class
 * answers for a piece with nothing special about it: it declines mouse events, drops style, token
 * and tooltip, and cannot be edited. Derived types override the measuring, fitting and drawing
 * calls they need, so code that walks a document can treat the pieces alike. Segments are
 * reference counted and held through QDTextSegmentPtr.
 */
#ifndef QD_QDTEXTSEGMENT_H
#define QD_QDTEXTSEGMENT_H

#include <cstdint>
#include <string>

#include <boost/signals2.hpp>

#include "qderror.h"
#include "qdmousehandler.h"
#include "qdpointer.h"
#include "qdrefcount.h"
#include "qdstring.h"
#include "qdstyle.h"

class QDTextBase;
class QDView;
class QDKeywordToken;

// A half-open range [start, end) of a text widget's document that decides how
// the range is measured, drawn and how it answers the mouse.
class QDTextSegment : public QDRefCount, public QDMouseHandler
{
    QD_LOG_CLASS(QDTextSegment);

public:
    // For example [5, 8) covers characters 5, 6 and 7, and its neighbour starts at 8. Nothing here
    // checks the order, so the caller passes start no greater than end.
    QDTextSegment(std::int32_t start, std::int32_t end) : mStart(start), mEnd(end) {}

    // Width and height of count characters from first_char; true when the
    // segment forces a line break after itself.
    virtual bool getDimensionsF32(std::int32_t first_char, std::int32_t num_chars, float& width,
                                  std::int32_t& height) const;
    // Not virtual, unlike the float version above: a segment type that measures differently
    // overrides getDimensionsF32.
    bool getDimensions(std::int32_t first_char, std::int32_t num_chars, std::int32_t& width,
                       std::int32_t& height) const;
    virtual std::int32_t getOffset(std::int32_t segment_local_x_coord, std::int32_t start_offset,
                                   std::int32_t num_chars, bool round) const;
    virtual std::int32_t getNumChars(std::int32_t num_pixels, std::int32_t segment_offset,
                                     std::int32_t line_offset, std::int32_t max_chars,
                                     std::int32_t line_ind) const;
    virtual void updateLayout(const QDTextBase& editor);
    // draw_rect is a non-const reference, so an override can change the caller's rectangle; a
    // caller that needs the old value must copy it first.
    virtual float draw(std::int32_t start, std::int32_t end, std::int32_t selection_start,
                       std::int32_t selection_end, QDRectf& draw_rect);
    virtual bool canEdit() const { return false; }
    virtual void unlinkFromDocument(QDTextBase*) {}
    virtual void linkToDocument(QDTextBase*) {}
    virtual QDColor4 getColor() const { return QDColor4(1.f, 1.f, 1.f, 1.f); }
    virtual QDStyleConstSP getStyle() const;
    // Dropped here. The image and line break segments do not override this, so calling it on them
    // has no effect.
    virtual void setStyle(QDStyleConstSP) {}
    virtual void setToken(QDKeywordToken*) {}
    // Null unless the type stores a token, so callers test the result; plain text and the types
    // derived from it do store one.
    virtual QDKeywordToken* getToken() const { return nullptr; }
    virtual void setToolTip(const std::string&) {}
    virtual void dump() const {}

    // False tells the caller that the segment did not take the event. A type that reacts to the
    // mouse overrides just the handlers it needs and keeps these answers for the rest.
    bool handleMouseDown(std::int32_t, std::int32_t, MASK) override { return false; }
    bool handleMouseUp(std::int32_t, std::int32_t, MASK) override { return false; }
    bool handleMiddleMouseDown(std::int32_t, std::int32_t, MASK) override { return false; }
    bool handleMiddleMouseUp(std::int32_t, std::int32_t, MASK) override { return false; }
    bool handleRightMouseDown(std::int32_t, std::int32_t, MASK) override { return false; }
    bool handleRightMouseUp(std::int32_t, std::int32_t, MASK) override { return false; }
    bool handleDoubleClick(std::int32_t, std::int32_t, MASK) override { return false; }
    bool handleHover(std::int32_t, std::int32_t, MASK) override { return false; }
    bool handleScrollWheel(std::int32_t, std::int32_t, std::int32_t) override { return false; }
    bool handleScrollHWheel(std::int32_t, std::int32_t, std::int32_t) override { return false; }
    bool handleToolTip(std::int32_t, std::int32_t, MASK) override { return false; }
    const std::string& getName() const override;
    void onMouseCaptureLost() override {}
    // Neither conversion writes through its output pointers, so a caller must give those variables
    // values beforehand and must not expect converted coordinates from a plain segment.
    void screenPointToLocal(std::int32_t, std::int32_t, std::int32_t*, std::int32_t*) const override {}
    void localPointToScreen(std::int32_t, std::int32_t, std::int32_t*, std::int32_t*) const override {}
    bool hasMouseCapture() override { return false; }

    std::int32_t getStart() const { return mStart; }
    // The setters check nothing: the caller keeps start at or below end, and if the segment sits
    // in a container ordered by its range, must keep that order valid too.
    void setStart(std::int32_t start) { mStart = start; }
    std::int32_t getEnd() const { return mEnd; }
    void setEnd(std::int32_t end) { mEnd = end; }

protected:
    // Protected so that a segment cannot be deleted directly or put on the stack; it goes when its
    // last reference is released.
    ~QDTextSegment() override = default;

    std::int32_t mStart;
    std::int32_t mEnd;
};

using QDTextSegmentPtr = QDPointer<QDTextSegment>;

// Plain text of one style.
class QDNormalTextSegment : public QDTextSegment
{
public:
    QDNormalTextSegment(QDStyleConstSP style, std::int32_t start, std::int32_t end, QDTextBase& editor);
    QDNormalTextSegment(const QDColor4& color, std::int32_t start, std::int32_t end, QDTextBase& editor,
                        bool is_visible = true);

    bool getDimensionsF32(std::int32_t first_char, std::int32_t num_chars, float& width,
                          std::int32_t& height) const override;
    std::int32_t getOffset(std::int32_t segment_local_x_coord, std::int32_t start_offset, std::int32_t num_chars,
                           bool round) const override;
    std::int32_t getNumChars(std::int32_t num_pixels, std::int32_t segment_offset, std::int32_t line_offset,
                             std::int32_t max_chars, std::int32_t line_ind) const override;
    float draw(std::int32_t start, std::int32_t end, std::int32_t selection_start, std::int32_t selection_end,
               QDRectf& draw_rect) override;
    bool canEdit() const override { return true; }
    // Reads through mStyle without a test, so a plain text segment needs a non-null style from
    // construction on, and setStyle must not be given null.
    QDColor4 getColor() const override { return mStyle->getColor().get(); }
    QDStyleConstSP getStyle() const override { return mStyle; }
    void setStyle(QDStyleConstSP style) override { mStyle = style; }
    // Stored as a plain pointer with no share in its lifetime: the token must stay alive for as
    // long as getToken may hand it out.
    void setToken(QDKeywordToken* token) override { mToken = token; }
    QDKeywordToken* getToken() const override { return mToken; }
    void setToolTip(const std::string& tooltip) override;
    void dump() const override;

    bool handleHover(std::int32_t x, std::int32_t y, MASK mask) override;
    bool handleMouseDown(std::int32_t x, std::int32_t y, MASK mask) override;
    bool handleMouseUp(std::int32_t x, std::int32_t y, MASK mask) override;
    bool handleRightMouseDown(std::int32_t x, std::int32_t y, MASK mask) override;
    bool handleToolTip(std::int32_t x, std::int32_t y, MASK mask) override;

    // The text and its length are virtual as a pair. A type that supplies other text overrides
    // both, so that offsets checked against the length fit the text they index.
    virtual const QDWString& getWText() const;
    virtual std::size_t getLength() const;

    const std::string& getToolTip() const { return mTooltip; }

protected:
    ~QDNormalTextSegment() override;

    float drawClippedSegment(std::int32_t seg_start, std::int32_t seg_end, std::int32_t selection_start,
                             std::int32_t selection_end, QDRectf rect);

    // A reference cannot be null or reseated: the editor has to outlive the segment's use of it,
    // even when another holder keeps the segment's count above zero.
    QDTextBase& mEditor;
    QDStyleConstSP mStyle;
    std::int32_t mFontHeight;
    QDKeywordToken* mToken = nullptr;
    std::string mTooltip;
    // Destroying a plain boost connection leaves its slot connected, so a slot that reaches this
    // segment has to be disconnected explicitly before the segment goes.
    boost::signals2::connection mImageLoadedConnection;
};

// The placeholder label shown in an empty widget: draws the label's text.
class QDLabelTextSegment : public QDNormalTextSegment
{
public:
    QDLabelTextSegment(QDStyleConstSP style, std::int32_t start, std::int32_t end, QDTextBase& editor);

    // Supplying other text and its length is the whole difference from plain text; measuring,
    // drawing and mouse handling are inherited.
    const QDWString& getWText() const override;
    std::size_t getLength() const override;

protected:
    ~QDLabelTextSegment() override = default;
};

// Text that takes another style while the mouse is over it (a link that
// underlines on hover).
class QDOnHoverChangeableTextSegment : public QDNormalTextSegment
{
public:
    QDOnHoverChangeableTextSegment(QDStyleConstSP style, QDStyleConstSP normal_style, std::int32_t start,
                                   std::int32_t end, QDTextBase& editor);

    float draw(std::int32_t start, std::int32_t end, std::int32_t selection_start, std::int32_t selection_end,
               QDRectf& draw_rect) override;
    bool handleHover(std::int32_t x, std::int32_t y, MASK mask) override;

protected:
    ~QDOnHoverChangeableTextSegment() override = default;

private:
    // Both styles are kept beside the inherited mStyle. setStyle is inherited too and replaces
    // mStyle alone, leaving these two as they were.
    QDStyleConstSP mHoveredStyle;
    QDStyleConstSP mNormalStyle;
};

// A child view laid out inline with the text.
class QDInlineViewSegment : public QDTextSegment
{
public:
    struct Params
    {
        QDView* view = nullptr;
        bool force_newline = false;
        std::int32_t left_pad = 0;
        std::int32_t right_pad = 0;
        // Bottom comes before top here, but after it among the class's members. Fill the fields by
        // name: a positional list { view, false, 1, 2, 3, 4 } would give bottom 3 and top 4.
        std::int32_t bottom_pad = 0;
        std::int32_t top_pad = 0;
    };

    QDInlineViewSegment(const Params& p, std::int32_t start, std::int32_t end);

    bool getDimensionsF32(std::int32_t first_char, std::int32_t num_chars, float& width,
                          std::int32_t& height) const override;
    std::int32_t getNumChars(std::int32_t num_pixels, std::int32_t segment_offset, std::int32_t line_offset,
                             std::int32_t max_chars, std::int32_t line_ind) const override;
    void updateLayout(const QDTextBase& editor) override;
    float draw(std::int32_t start, std::int32_t end, std::int32_t selection_start, std::int32_t selection_end,
               QDRectf& draw_rect) override;
    bool canEdit() const override { return false; }
    void unlinkFromDocument(QDTextBase* editor) override;
    void linkToDocument(QDTextBase* editor) override;

    QDView* getView() const { return mView; }

protected:
    ~QDInlineViewSegment() override;

private:
    std::int32_t mLeftPad;
    std::int32_t mRightPad;
    std::int32_t mTopPad;
    std::int32_t mBottomPad;
    // A plain pointer: holding the result of getView does not keep the view alive.
    QDView* mView;
    bool mForceNewLine;
};

// One line feed: ends the line.
class QDLineBreakTextSegment : public QDTextSegment
{
public:
    explicit QDLineBreakTextSegment(std::int32_t pos);
    QDLineBreakTextSegment(QDStyleConstSP style, std::int32_t pos);

    bool getDimensionsF32(std::int32_t first_char, std::int32_t num_chars, float& width,
                          std::int32_t& height) const override;
    std::int32_t getNumChars(std::int32_t num_pixels, std::int32_t segment_offset, std::int32_t line_offset,
                             std::int32_t max_chars, std::int32_t line_ind) const override;
    float draw(std::int32_t start, std::int32_t end, std::int32_t selection_start, std::int32_t selection_end,
               QDRectf& draw_rect) override;

protected:
    ~QDLineBreakTextSegment() override = default;

private:
    std::int32_t mFontHeight;
};

// An inline image standing on one character of the document.
class QDImageTextSegment : public QDTextSegment
{
public:
    QDImageTextSegment(QDStyleConstSP style, std::int32_t pos, QDTextBase& editor);

    bool getDimensionsF32(std::int32_t first_char, std::int32_t num_chars, float& width,
                          std::int32_t& height) const override;
    std::int32_t getNumChars(std::int32_t num_pixels, std::int32_t segment_offset, std::int32_t line_offset,
                             std::int32_t max_chars, std::int32_t line_ind) const override;
    float draw(std::int32_t start, std::int32_t end, std::int32_t selection_start, std::int32_t selection_end,
               QDRectf& draw_rect) override;
    void setToolTip(const std::string& tooltip) override { mTooltip = tooltip; }
    bool handleToolTip(std::int32_t x, std::int32_t y, MASK mask) override;

protected:
    ~QDImageTextSegment() override = default;

private:
    static constexpr std::int32_t IMAGE_HPAD = 3;

    QDTextBase& mEditor;
    QDStyleConstSP mStyle;
    std::string mTooltip;
};

// A probe used to search the ordered segment set.
class QDIndexSegment : public QDTextSegment
{
public:
    // Starts as the empty range [0, 0); a search moves it with setStart and setEnd to the position
    // wanted. Its destructor is protected as well, so it lives on the heap like the other
    // segments.
    QDIndexSegment() : QDTextSegment(0, 0) {}

protected:
    ~QDIndexSegment() override = default;
};

#endif
