/*
 * Implements the segments a text document is divided into, each covering the positions from mStart
 * up to but not including mEnd. For layout, getNumChars tells how many characters fit in the
 * remaining width and getDimensionsF32 how large they are, a true result marking a forced line
 * break. For display, draw returns the x position where the next segment begins. Character offsets
 * passed in count from the start of the segment, while selection bounds are positions in the whole
 * text. The base class gives neutral answers that the text, view, line break and image segments
 * override.
 */
#include "qdtextsegment.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "qderror.h"
#include "qdkeywords.h"
#include "qdtextbase.h"
#include "qduicursor.h"
#include "qdurlaction.h"
#include "qdview.h"

namespace
{
// The casts drop the fraction, so a left edge of 10.7 becomes 10.
QDRect toIntRect(const QDRectf& rect)
{
    return QDRect(std::int32_t(rect.mLeft), std::int32_t(rect.mTop), std::int32_t(rect.mRight),
                  std::int32_t(rect.mBottom));
}
} // namespace

// A plain segment takes no space and does not end the line.
bool QDTextSegment::getDimensionsF32(std::int32_t, std::int32_t, float& width, std::int32_t& height) const
{
    width = 0.f;
    height = 0;
    return false;
}

bool QDTextSegment::getDimensions(std::int32_t first_char, std::int32_t num_chars, std::int32_t& width,
                                  std::int32_t& height) const
{
    float width_f = 0.f;
    const bool forced = getDimensionsF32(first_char, num_chars, width_f, height);
    // Rounds to the nearest pixel: 10.4 becomes 10 and 10.5 becomes 11.
    width = std::int32_t(std::floor(width_f + 0.5f));
    return forced;
}

std::int32_t QDTextSegment::getOffset(std::int32_t, std::int32_t, std::int32_t, bool) const
{
    return 0;
}

std::int32_t QDTextSegment::getNumChars(std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                                        std::int32_t) const
{
    return 0;
}

void QDTextSegment::updateLayout(const QDTextBase&)
{
}

// Returning the left edge unchanged means the segment took no width.
float QDTextSegment::draw(std::int32_t, std::int32_t, std::int32_t, std::int32_t, QDRectf& draw_rect)
{
    return draw_rect.mLeft;
}

QDStyleConstSP QDTextSegment::getStyle() const
{
    return QDStyleConstSP(QDStyle::getDefault());
}

const std::string& QDTextSegment::getName() const
{
    // The function returns a reference, so the empty string has to outlive the call.
    static const std::string sEmpty;
    return sEmpty;
}

QDNormalTextSegment::QDNormalTextSegment(QDStyleConstSP style, std::int32_t start, std::int32_t end,
                                         QDTextBase& editor)
    : QDTextSegment(start, end), mEditor(editor), mStyle(style)
{
    // Cached once from the style given here; a segment without a font has height 0 and measures as
    // empty.
    mFontHeight = mStyle->getFont() ? mStyle->getFont()->getLineHeight() : 0;
    QDPointer<QDUIImage> image = mStyle->getImage();
    if (image.notNull())
    {
        // The callback captures the editor and the start position by value and not the segment, so
        // it does not touch this object when it runs.
        const std::int32_t reflow_from = start;
        QDTextBase* editorp = &editor;
        // The size of an image may be known only after it has loaded, so the text from this
        // segment onward has to be laid out again then.
        mImageLoadedConnection =
            image->addLoadedCallback([editorp, reflow_from]() { editorp->needsReflow(reflow_from); });
    }
}

// Builds a private style from just a colour and a visibility flag. No image is set, so there is no
// load callback to connect.
QDNormalTextSegment::QDNormalTextSegment(const QDColor4& color, std::int32_t start, std::int32_t end,
                                         QDTextBase& editor, bool is_visible)
    : QDTextSegment(start, end), mEditor(editor)
{
    QDStyle::Params p;
    p.visible = is_visible;
    p.color = QDUIColor(color);
    mStyle = new QDStyle(p);
    mFontHeight = mStyle->getFont() ? mStyle->getFont()->getLineHeight() : 0;
}

QDNormalTextSegment::~QDNormalTextSegment()
{
    // Without this the image could still call back after the segment is gone, using the raw editor
    // pointer held in the lambda.
    mImageLoadedConnection.disconnect();
}

// Measuring, wrapping and drawing all fetch their text through this virtual method, so a subclass
// can switch them to another string by overriding it alone.
const QDWString& QDNormalTextSegment::getWText() const
{
    return mEditor.getWText();
}

// This is the length of the entire text behind the segment, not of the segment, which is mEnd -
// mStart.
std::size_t QDNormalTextSegment::getLength() const
{
    return getWText().length();
}

bool QDNormalTextSegment::getDimensionsF32(std::int32_t first_char, std::int32_t num_chars, float& width,
                                           std::int32_t& height) const
{
    width = 0.f;
    height = 0;
    // Without characters or a font both width and height stay 0, so an empty stretch does not make
    // the line taller.
    if (num_chars > 0 && mStyle->getFont())
    {
        height = mFontHeight;
        const QDWString& text = getWText();
        width = mStyle->getFont()->getWidthF32(text.c_str(), mStart + first_char, num_chars);
    }
    return false;
}

std::int32_t QDNormalTextSegment::getOffset(std::int32_t segment_local_x_coord, std::int32_t start_offset,
                                            std::int32_t num_chars, bool round) const
{
    if (!mStyle->getFont())
    {
        return 0;
    }
    const QDWString& text = getWText();
    // FLT_MAX puts no practical limit on the width, which leaves num_chars as the bound of the
    // search.
    return mStyle->getFont()->charFromPixelOffset(text.c_str(), mStart + start_offset,
                                                  float(segment_local_x_coord), FLT_MAX, num_chars, round);
}

std::int32_t QDNormalTextSegment::getNumChars(std::int32_t num_pixels, std::int32_t segment_offset,
                                              std::int32_t line_offset, std::int32_t max_chars,
                                              std::int32_t) const
{
    QDPointer<QDUIImage> image = mStyle->getImage();
    if (image.notNull())
    {
        // The image shares the line with the text: of 100 pixels, a 24-pixel image leaves 76 for
        // characters. A wider image leaves 0 rather than a negative width.
        num_pixels = std::max(0, num_pixels - image->getWidth());
    }
    // Stops at the end of the segment: for positions 10 to 30 and an offset of 5, at most 15
    // characters remain.
    max_chars = std::min(max_chars, mEnd - (mStart + segment_offset));
    // At the start of a line a word that cannot fit may be broken, since a new line would offer no
    // more room. Further along only whole words are taken, so a long word moves to the next line.
    const QDFontGL::e_word_wrap_style wrap =
        line_offset == 0 ? QDFontGL::WRAP_WORD_IF_POSSIBLE : QDFontGL::WRAP_WORDS_ONLY;

    const QDWString& text = getWText();
    const std::int32_t length = std::int32_t(text.length());
    // Only logged; the clamp below turns the negative remainder into 0.
    if (length < segment_offset + mStart)
    {
        QD_LOG_INFO() << "getLength() < segment_offset + mStart\t getLength()\t" << length
                      << "\tsegment_offset:\t" << segment_offset << "\tmStart:\t" << mStart << "\tsegments\t"
                      << mEditor.getSegments().size() << "\tmax_chars\t" << max_chars;
    }
    const std::int32_t remaining = std::max(0, length - (segment_offset + mStart));
    // One extra position is allowed because a segment may include the end-of-text position, which
    // has no character behind it.
    if (remaining + 1 < max_chars)
    {
        QD_LOG_INFO() << "offsetString.length() + 1 < max_chars\t max_chars:\t" << max_chars
                      << "\toffsetString.length():\t" << remaining << " getLength() : " << length
                      << "\tsegment_offset:\t" << segment_offset << "\tmStart:\t" << mStart << "\tsegments\t"
                      << mEditor.getSegments().size();
    }

    std::int32_t num_chars = 0;
    // The remaining count also guards the pointer arithmetic, which would otherwise go past the
    // end of the string.
    if (mStyle->getFont() && remaining > 0)
    {
        num_chars = mStyle->getFont()->maxDrawableChars(
            text.c_str() + segment_offset + mStart, float(num_pixels), std::min(max_chars, remaining), wrap);
    }
    // Takes one character at the start of a line even when none fits, since layout could not move
    // forward in a very narrow area otherwise.
    if (num_chars == 0 && line_offset == 0 && max_chars >= 1)
    {
        num_chars = 1;
    }
    // Counts the end-of-text position once the last real character is taken. With a text of length
    // 5 and a segment from 0 to 6, five characters become 6, which completes the segment.
    if (mStart + segment_offset + num_chars < mEnd && mStart + segment_offset + num_chars >= length)
    {
        ++num_chars;
    }
    return num_chars;
}

float QDNormalTextSegment::draw(std::int32_t start, std::int32_t end, std::int32_t selection_start,
                                std::int32_t selection_end, QDRectf& draw_rect)
{
    if (start >= 0 && end > start)
    {
        // Converts the range to document positions, the units the selection bounds already use.
        return drawClippedSegment(mStart + start, mStart + end, selection_start, selection_end, draw_rect);
    }
    return draw_rect.mLeft;
}

// Draws up to three runs: before, inside and after the selection. The rectangle is taken by value
// because its left edge moves along with each run.
float QDNormalTextSegment::drawClippedSegment(std::int32_t seg_start, std::int32_t seg_end,
                                              std::int32_t selection_start, std::int32_t selection_end,
                                              QDRectf rect)
{
    const QDFontGL* font = mStyle->getFont();
    // Nothing is drawn and the left edge is returned, so an invisible segment does not push the
    // following text along.
    if (!mStyle->isVisible() || !font)
    {
        return rect.mLeft;
    }
    const QDWString& text = getWText();
    const std::int32_t text_length = std::int32_t(text.length());
    // The end-of-text position has no character to draw.
    seg_end = std::min(seg_end, text_length);
    // Clamping to the text length can leave an empty range, for example when only the end-of-text
    // position was asked for.
    if (seg_start >= seg_end)
    {
        return rect.mLeft;
    }
    const float alpha = QDViewDrawContext::getCurrentContext().mAlpha;
    QDColor4 color = mEditor.getReadOnly() ? mStyle->getReadOnlyColor().get() : mStyle->getColor().get();
    // Scales the style's own alpha by that of the drawing context, so the text fades together with
    // its view. The selected run below uses its colour as it is.
    color.mV[3] *= alpha;
    const QDFontGL::ShadowType shadow = mStyle->getShadowType();
    const QDFontGL::VAlign valign = mEditor.getVAlign();
    const bool ellipses = mEditor.getUseEllipses();

    float right_x = rect.mLeft;
    auto run =
        [&](std::int32_t from, std::int32_t to, const QDColor4& run_color, QDFontGL::ShadowType run_shadow)
    {
        // render reports where it stopped in right_x, and the next run starts from there, so the
        // runs have to be drawn from left to right.
        font->render(text, from, toIntRect(rect), run_color, QDFontGL::LEFT, valign, QDFontGL::NORMAL,
                     run_shadow, to - from, &right_x, ellipses);
        rect.mLeft = right_x;
    };

    // For characters 10 to 20 and a selection from 13 to 16 the runs are 10 to 13, 13 to 16 and 16
    // to 20. The min keeps this run inside the segment when the selection starts beyond it.
    if (seg_start < selection_start)
    {
        run(seg_start, std::min(selection_start, seg_end), color, shadow);
    }
    // True when the selection overlaps the segment; the max and min then cut it to the part that
    // lies inside. Selected text is drawn without a shadow.
    if (seg_start < selection_end && selection_start < seg_end)
    {
        run(std::max(selection_start, seg_start), std::min(seg_end, selection_end),
            mStyle->getSelectedColor().get(), QDFontGL::SHADOW_NONE);
    }
    // The max covers a selection that ends before the segment begins, in which case the whole
    // segment is drawn here in its normal colour.
    if (selection_end < seg_end)
    {
        run(std::max(seg_start, selection_end), seg_end, color, shadow);
    }
    return right_x;
}

void QDNormalTextSegment::setToolTip(const std::string& tooltip)
{
    // A keyword token supplies its own tooltip, so the text given here is dropped with a warning.
    if (mToken)
    {
        QD_LOG_WARN() << "QDTextSegment::setToolTip: cannot replace keyword tooltip.";
        return;
    }
    mTooltip = tooltip;
}

void QDNormalTextSegment::dump() const
{
    QD_LOG_INFO() << "Segment [" << mStart << ", " << mEnd << "]";
}

// Only links claim the hover; for other text, false lets the caller carry on with its own
// handling.
bool QDNormalTextSegment::handleHover(std::int32_t, std::int32_t, MASK)
{
    if (mStyle.notNull() && mStyle->isLink())
    {
        qdSetUICursor(UI_CURSOR_HAND);
        return true;
    }
    return false;
}

bool QDNormalTextSegment::handleMouseDown(std::int32_t, std::int32_t, MASK)
{
    // A press on a link does not start a selection.
    return mStyle.notNull() && mStyle->isLink();
}

// A link acts on release, not on press; text that is not a link returns false and leaves the click
// to the caller.
bool QDNormalTextSegment::handleMouseUp(std::int32_t, std::int32_t, MASK)
{
    if (mStyle.isNull() || !mStyle->isLink())
    {
        return false;
    }
    const std::string url = mStyle->getLinkHREF();
    const bool trusted = mEditor.getTrustedContent();
    if (mEditor.getForceUrlsExternal())
    {
        // Even when links are forced to the external browser, the URL is first offered to
        // executeVNURL, and only one it does not take is opened outside.
        if (!QDUrlAction::executeVNURL(url, trusted))
        {
            QDUrlAction::openURLExternal(url);
        }
    }
    else
    {
        QDUrlAction::clickAction(url, trusted);
    }
    return true;
}

bool QDNormalTextSegment::handleRightMouseDown(std::int32_t x, std::int32_t y, MASK)
{
    if (mStyle.isNull() || !mStyle->isLink())
    {
        return false;
    }
    // The menu is made by the editor; the segment only contributes the address and the clicked
    // point.
    mEditor.createUrlContextMenu(x, y, mStyle->getLinkHREF());
    return true;
}

bool QDNormalTextSegment::handleToolTip(std::int32_t, std::int32_t, MASK)
{
    // A token with an empty tooltip falls through to the segment's own text. The result only tells
    // whether a tooltip exists; nothing is shown from here.
    if (mToken && !mToken->getToolTip().empty())
    {
        return true;
    }
    return !mTooltip.empty();
}

QDLabelTextSegment::QDLabelTextSegment(QDStyleConstSP style, std::int32_t start, std::int32_t end,
                                       QDTextBase& editor)
    : QDNormalTextSegment(style, start, end, editor)
{
}

// Swaps the document text for the editor's label, so the inherited measuring and drawing work on
// the label, and mStart and mEnd count characters in it.
const QDWString& QDLabelTextSegment::getWText() const
{
    return mEditor.getLabel().getWString();
}

std::size_t QDLabelTextSegment::getLength() const
{
    return getWText().length();
}

// The base receives the normal style, so the segment starts out not hovered, and its font height
// and image callback come from that style.
QDOnHoverChangeableTextSegment::QDOnHoverChangeableTextSegment(QDStyleConstSP style,
                                                               QDStyleConstSP normal_style,
                                                               std::int32_t start, std::int32_t end,
                                                               QDTextBase& editor)
    : QDNormalTextSegment(normal_style, start, end, editor), mHoveredStyle(style), mNormalStyle(normal_style)
{
}

float QDOnHoverChangeableTextSegment::draw(std::int32_t start, std::int32_t end, std::int32_t selection_start,
                                           std::int32_t selection_end, QDRectf& draw_rect)
{
    const float result = QDNormalTextSegment::draw(start, end, selection_start, selection_end, draw_rect);
    // Resets the style only after the last character is drawn. A segment of 40 characters split
    // into 0 to 25 and 25 to 40 keeps the hover style for both lines, then falls back unless
    // another hover sets it again.
    if (end == mEnd - mStart)
    {
        mStyle = mNormalStyle;
    }
    return result;
}

bool QDOnHoverChangeableTextSegment::handleHover(std::int32_t x, std::int32_t y, MASK mask)
{
    // Takes effect at the next draw. With link underlining skipped, the normal style is kept even
    // under the mouse.
    mStyle = mEditor.getSkipLinkUnderline() ? mNormalStyle : mHoveredStyle;
    return QDNormalTextSegment::handleHover(x, y, mask);
}

QDInlineViewSegment::QDInlineViewSegment(const Params& p, std::int32_t start, std::int32_t end)
    : QDTextSegment(start, end), mLeftPad(p.left_pad), mRightPad(p.right_pad), mTopPad(p.top_pad),
      mBottomPad(p.bottom_pad), mView(p.view), mForceNewLine(p.force_newline)
{
}

QDInlineViewSegment::~QDInlineViewSegment()
{
    if (mView)
    {
        // The segment disposes of its view when it is destroyed, so nothing else may delete that
        // view or go on using it afterwards.
        mView->die();
    }
}

bool QDInlineViewSegment::getDimensionsF32(std::int32_t first_char, std::int32_t num_chars, float& width,
                                           std::int32_t& height) const
{
    // A request for no characters at the start asks whether the view must begin on a line of its
    // own. If so, the answer is true with the height of one default text line; otherwise it takes
    // no space.
    if (first_char == 0 && num_chars == 0)
    {
        width = 0.f;
        if (mForceNewLine)
        {
            const QDFontGL* font = QDStyle::getDefault()->getFont();
            height = font ? font->getLineHeight() : 0;
            return true;
        }
        height = 0;
        return false;
    }
    // The view counts as one block, so its full size plus padding is returned whatever number of
    // characters is asked for.
    width = float(mLeftPad + mRightPad + (mView ? mView->getRect().getWidth() : 0));
    height = mBottomPad + mTopPad + (mView ? mView->getRect().getHeight() : 0);
    return false;
}

std::int32_t QDInlineViewSegment::getNumChars(std::int32_t num_pixels, std::int32_t, std::int32_t line_offset,
                                              std::int32_t, std::int32_t line_ind) const
{
    // Taking nothing on line index 0 pushes the view to a new line; at a later index it is
    // accepted below.
    if (line_ind == 0 && mForceNewLine)
    {
        return 0;
    }
    // A view wider than the space left moves to the next line. At the start of a line it is placed
    // even if too wide, because another line would not help.
    if (line_offset != 0 && mView && num_pixels < mView->getRect().getWidth())
    {
        return 0;
    }
    return mEnd - mStart;
}

void QDInlineViewSegment::updateLayout(const QDTextBase& editor)
{
    if (!mView)
    {
        return;
    }
    // Depends on the document rectangle of mStart, so the line positions must be settled before
    // this runs.
    const QDRect start_rect = editor.getDocRectFromDocIndex(mStart);
    const QDRect& rect = mView->getRect();
    const std::int32_t left = start_rect.mLeft + mLeftPad;
    const std::int32_t bottom = start_rect.mBottom + mBottomPad;
    // Shifts the view by its left and bottom padding without resizing it. A start at left 10 and
    // bottom 100, with pads of 2 and 3 and a view of 50 by 20, gives left 12, top 123, right 62
    // and bottom 103.
    mView->setShape(QDRect(left, bottom + rect.getHeight(), left + rect.getWidth(), bottom));
}

// Only advances past the view and its side padding. The view itself is a child of the document
// view and is not drawn from here.
float QDInlineViewSegment::draw(std::int32_t, std::int32_t, std::int32_t, std::int32_t, QDRectf& draw_rect)
{
    return draw_rect.mLeft + mLeftPad + (mView ? mView->getRect().getWidth() : 0) + mRightPad;
}

// mView stays set, so linkToDocument can add the same view again later.
void QDInlineViewSegment::unlinkFromDocument(QDTextBase* editor)
{
    if (mView && editor && editor->getDocumentView())
    {
        editor->getDocumentView()->removeChild(mView);
    }
}

void QDInlineViewSegment::linkToDocument(QDTextBase* editor)
{
    if (mView && editor && editor->getDocumentView())
    {
        editor->getDocumentView()->addChild(mView);
    }
}

// Covers exactly one position, the line break character itself.
QDLineBreakTextSegment::QDLineBreakTextSegment(std::int32_t pos) : QDTextSegment(pos, pos + 1)
{
    const QDFontGL* font = QDStyle::getDefault()->getFont();
    mFontHeight = font ? font->getLineHeight() : 0;
}

QDLineBreakTextSegment::QDLineBreakTextSegment(QDStyleConstSP style, std::int32_t pos)
    : QDTextSegment(pos, pos + 1)
{
    mFontHeight = style->getFont() ? style->getFont()->getLineHeight() : 0;
}

// Adds no width but gives the line its height, so an empty line is as tall as one with text.
// Returning true ends the line.
bool QDLineBreakTextSegment::getDimensionsF32(std::int32_t, std::int32_t, float& width,
                                              std::int32_t& height) const
{
    width = 0.f;
    height = mFontHeight;
    return true;
}

std::int32_t QDLineBreakTextSegment::getNumChars(std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                                                 std::int32_t) const
{
    // The break is taken even when no pixels are left, so it stays on the line it ends.
    return 1;
}

float QDLineBreakTextSegment::draw(std::int32_t, std::int32_t, std::int32_t, std::int32_t, QDRectf& draw_rect)
{
    return draw_rect.mLeft;
}

// A single character position stands for the whole image.
QDImageTextSegment::QDImageTextSegment(QDStyleConstSP style, std::int32_t pos, QDTextBase& editor)
    : QDTextSegment(pos, pos + 1), mEditor(editor), mStyle(style)
{
}

bool QDImageTextSegment::getDimensionsF32(std::int32_t, std::int32_t num_chars, float& width,
                                          std::int32_t& height) const
{
    width = 0.f;
    // The line height of the font is the minimum, so a small or absent image does not make the
    // line lower than its text.
    height = mStyle->getFont() ? mStyle->getFont()->getLineHeight() : 0;
    QDPointer<QDUIImage> image = mStyle->getImage();
    if (num_chars > 0 && image.notNull())
    {
        width = float(image->getWidth() + IMAGE_HPAD);
        height = std::max(height, image->getHeight() + IMAGE_HPAD);
    }
    return false;
}

std::int32_t QDImageTextSegment::getNumChars(std::int32_t num_pixels, std::int32_t, std::int32_t line_offset,
                                             std::int32_t, std::int32_t) const
{
    QDPointer<QDUIImage> image = mStyle->getImage();
    // Without an image there is nothing to fit, and taking the position lets layout move past it.
    if (image.isNull())
    {
        return 1;
    }
    // An image too wide for what is left of the line goes to the next one.
    return (line_offset == 0 || image->getWidth() + IMAGE_HPAD < num_pixels) ? 1 : 0;
}

float QDImageTextSegment::draw(std::int32_t start, std::int32_t end, std::int32_t, std::int32_t,
                               QDRectf& draw_rect)
{
    QDPointer<QDUIImage> image = mStyle->getImage();
    if (start >= 0 && end <= mEnd - mStart && image.notNull())
    {
        const std::int32_t style_image_height = image->getHeight();
        const std::int32_t style_image_width = image->getWidth();
        const std::int32_t x = std::int32_t(draw_rect.mLeft);
        // Centres the image on the middle of the line: with top 120, bottom 100 and an image 16
        // high, the middle is 110 and the image starts at 102.
        const std::int32_t y =
            std::int32_t(draw_rect.mTop - (draw_rect.mTop - draw_rect.mBottom) / 2) - style_image_height / 2;
        const float alpha = QDViewDrawContext::getCurrentContext().mAlpha;
        // White leaves the image's own colours unchanged, and the context alpha fades it together
        // with its view.
        image->draw(x, y, style_image_width, style_image_height, QDColor4(1.f, 1.f, 1.f, alpha));
        // Advances by the same width that getDimensionsF32 reports, so the next segment starts
        // where layout placed it.
        return draw_rect.mLeft + style_image_width + IMAGE_HPAD;
    }
    return draw_rect.mLeft;
}

bool QDImageTextSegment::handleToolTip(std::int32_t, std::int32_t, MASK)
{
    return !mTooltip.empty();
}
