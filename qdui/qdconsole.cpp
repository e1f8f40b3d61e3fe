/*
 * Shows recently added text as a stack of wrapped paragraphs. Added text waits in mLines until
 * update, holding mLinesMutex, turns each entry into a Paragraph stamped with the current time and
 * wrapped to the view's width. draw doesn't fetch pending text: it drops expired paragraphs, then
 * paints the rest from the newest upwards. Wrapping depends on both font and width, so setFontSize
 * and reshape lay out every paragraph again.
 */
#include "qdconsole.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <utility>

#include "qdcontrol.h"
#include "qdfontfreetype.h"
#include "qdfontgl.h"
#include "qdrender2dutils.h"
#include "qduicolortable.h"
#include "qduiconfig.h"
#include "qduictrlfactory.h"

namespace
{

QDChildRegistry<QDDefaultChildRegistry>::Register<QDConsole> sRegisterConsole("console");

// Zero or a negative setting gives 0 instead of wrapping round to a huge unsigned count. The
// QDConsole constructor calls this again after the Params default, so an existing setting also
// overrides a max_lines given in the parameters.
std::uint32_t configuredMaxLines(std::uint32_t fallback)
{
    QDControlGroup* config = qdUIConfigGroup();
    if (config && config->controlExists("ConsoleMaxLines"))
    {
        const std::int32_t lines = config->getS32("ConsoleMaxLines");
        return lines > 0 ? static_cast<std::uint32_t>(lines) : 0;
    }
    return fallback;
}

} // namespace

QDConsole::Params::Params()
{
    max_lines.set(configuredMaxLines(100), false);
    mouse_opaque.set(false, false);
}

QDConsole::Paragraph::Paragraph(QDWString text, const QDColor4& color, float add_time, const QDFontGL* font,
                                float screen_width)
    : mParagraphText(std::move(text)), mAddTime(add_time)
{
    mParagraphColorSegments.push_back({static_cast<std::int32_t>(mParagraphText.size()), color});
    updateLines(screen_width, font, false);
}

void QDConsole::Paragraph::updateLines(float screen_width, const QDFontGL* font, bool force_resize)
{
    // mMaxWidth is the widest laid-out line, so any larger width still holds the present lines.
    // Text that could now fit on fewer lines is not joined up again unless the caller forces it.
    if (!force_resize && mMaxWidth >= 0.0f && screen_width > mMaxWidth)
    {
        return;
    }
    if (mParagraphText.empty() || !font || mParagraphColorSegments.empty())
    {
        return;
    }
    const float wrap_width = screen_width - WRAP_MARGIN;
    mLines.clear();
    mMaxWidth = 0.0f;

    // run and run_left carry over between lines, since a color run may end in mid-line or span
    // several lines. With runs of 3 and 4 characters and a first line of 5, that line gets
    // segments of 3 and 2, and run_left is 2 for the next one.
    auto run = mParagraphColorSegments.begin();
    std::int32_t run_left = run->mCount;
    const std::size_t length = mParagraphText.size();
    std::size_t pos = 0;
    while (pos < length && mParagraphText[pos] != 0)
    {
        std::size_t end = mParagraphText.find(L'\n', pos);
        if (end == QDWString::npos)
        {
            end = length;
        }
        std::int32_t drawable =
            font->maxDrawableChars(mParagraphText.c_str() + pos, wrap_width,
                                   static_cast<std::int32_t>(end - pos), QDFontGL::WRAP_WORD_IF_POSSIBLE);
        // Too narrow for even one character: place one anyway, so that
        // wrapping always ends.
        if (drawable <= 0 && end > pos)
        {
            drawable = 1;
        }
        if (drawable > 0)
        {
            mMaxWidth = std::max(mMaxWidth, font->getWidthF32(mParagraphText.c_str(),
                                                              static_cast<std::int32_t>(pos), drawable));
            Line line;
            float x = 0.0f;
            std::int32_t to_place = drawable;
            std::size_t seg_start = pos;
            while (run != mParagraphColorSegments.end() && to_place >= run_left)
            {
                LineColorSegment segment{mParagraphText.substr(seg_start, run_left), run->mColor, x};
                x += font->getWidthF32(segment.mText.c_str(), 0, run_left);
                line.push_back(std::move(segment));
                seg_start += run_left;
                to_place -= run_left;
                ++run;
                if (run != mParagraphColorSegments.end())
                {
                    run_left = run->mCount;
                }
            }
            if (to_place > 0 && run != mParagraphColorSegments.end())
            {
                line.push_back({mParagraphText.substr(seg_start, to_place), run->mColor, x});
                run_left -= to_place;
            }
            mLines.push_back(std::move(line));
        }
        pos += static_cast<std::size_t>(drawable);
        if (pos == end && end < length && mParagraphText[end] == L'\n')
        {
            ++pos;
        }
    }
}

QDConsole::QDConsole(const Params& p)
    : QDFixedBuffer(p.max_lines()), QDUICtrl(p), mLinePersistTime(p.persist_time()),
      mFont(QDFontGL::getFontSansSerif())
{
    if (p.font_size_index.isProvided())
    {
        setFontSize(p.font_size_index());
    }
    // Fading takes the last 2 seconds. The default persist time of 0 makes this -2, but
    // paragraphAlpha tests mLinePersistTime first, so such text never fades.
    mFadeTime = mLinePersistTime - 2.0f;
    setMaxLines(static_cast<std::int32_t>(configuredMaxLines(mMaxLines)));
    QDControlGroup* config = qdUIConfigGroup();
    if (config && config->controlExists("ConsoleBackgroundOpacity"))
    {
        mBackgroundOpacity = config->getF32("ConsoleBackgroundOpacity");
    }
    mBackgroundOpacity = std::clamp(mBackgroundOpacity, 0.0f, 1.0f);
}

QDConsole::~QDConsole() = default;

void QDConsole::setFontSize(std::int32_t size_index)
{
    const QDFontGL* font = nullptr;
    switch (size_index)
    {
    case -1:
        font = QDFontGL::getFontMonospace();
        break;
    case 0:
        font = QDFontGL::getFontSansSerif();
        break;
    case 1:
        font = QDFontGL::getFontSansSerifBig();
        break;
    default:
        font = QDFontGL::getFontSansSerifHuge();
        break;
    }
    mFont = font ? font : QDFontGL::getFontDefault();
    // The width is unchanged here, so without force updateLines could keep lines measured with the
    // old font.
    for (Paragraph& paragraph : mParagraphs)
    {
        paragraph.updateLines(static_cast<float>(getRect().getWidth()), mFont, true);
    }
}

void QDConsole::setLinePersistTime(float seconds)
{
    mLinePersistTime = seconds;
    mFadeTime = seconds - 2.0f;
}

void QDConsole::update()
{
    {
        std::lock_guard<QDMutex> lock(mLinesMutex);
        while (!mLines.empty())
        {
            // The paragraph's age counts from this call, not from the value in mAddTimes. The
            // three queues are popped together so that their entries stay matched.
            mParagraphs.emplace_back(mLines.front(), QDColor4::white, mTimer.getElapsedTimeF32(), mFont,
                                     static_cast<float>(getRect().getWidth()));
            mLines.pop_front();
            mAddTimes.pop_front();
            mLineLengths.pop_front();
        }
    }
    // This caps the number of paragraphs; expireParagraphs applies the same limit to wrapped
    // lines, which is stricter when a paragraph takes several.
    const std::size_t limit =
        static_cast<std::size_t>(std::max<std::int32_t>(0, static_cast<std::int32_t>(mMaxLines)));
    while (mParagraphs.size() > limit)
    {
        mParagraphs.pop_front();
    }
}

void QDConsole::updateClass()
{
    for (QDConsole& console : instance_snapshot())
    {
        console.update();
    }
}

void QDConsole::reshape(std::int32_t width, std::int32_t height, bool called_from_parent)
{
    const std::int32_t line_height = mFont ? mFont->getLineHeight() : 0;
    // A request can't widen the console past its present rectangle, and 50 is the floor: at a
    // present width of 400, asking for 600 gives 400 and asking for 30 gives 50. Height works
    // alike, with one text line plus 15 as its floor.
    const std::int32_t new_width = std::max(50, std::min(width, getRect().getWidth()));
    const std::int32_t new_height = std::max(line_height + 15, std::min(height, getRect().getHeight()));
    if (new_width == mConsoleWidth && new_height == mConsoleHeight)
    {
        return;
    }
    mConsoleWidth = new_width;
    mConsoleHeight = new_height;
    QDUICtrl::reshape(new_width, new_height, called_from_parent);
    for (Paragraph& paragraph : mParagraphs)
    {
        paragraph.updateLines(static_cast<float>(getRect().getWidth()), mFont, true);
    }
}

void QDConsole::expireParagraphs(float now)
{
    std::uint32_t total_lines = 0;
    // Lines are summed from the newest paragraph back, and a paragraph goes whole. With a limit of
    // 10 and paragraphs of 4, 5 and 3 lines, newest first, the sums are 4, 9 and 12, so the third
    // goes. base() points one past the tested paragraph in forward order, so the erased range
    // includes it.
    for (auto it = mParagraphs.rbegin(); it != mParagraphs.rend(); ++it)
    {
        total_lines += static_cast<std::uint32_t>(it->mLines.size());
        const bool too_many = total_lines > mMaxLines;
        const bool too_old = mLinePersistTime > 0.0f && it->mAddTime <= now - mLinePersistTime;
        if (too_many || too_old)
        {
            // This one and every older one go.
            mParagraphs.erase(mParagraphs.begin(), it.base());
            return;
        }
    }
}

float QDConsole::paragraphAlpha(const Paragraph& paragraph, float now) const
{
    // With a persist time of 10 the fade time is 8. A paragraph added at 100 is opaque until 108,
    // has (100 - 99) / 2 = 0.5 at 109 and would reach 0 at 110, when expireParagraphs drops it.
    if (mLinePersistTime > 0.0f && now - mFadeTime > paragraph.mAddTime)
    {
        return (paragraph.mAddTime - (now - mLinePersistTime)) / (mLinePersistTime - mFadeTime);
    }
    return 1.0f;
}

void QDConsole::draw()
{
    const float now = getNow();
    if (mParagraphs.empty())
    {
        return;
    }
    expireParagraphs(now);
    if (mParagraphs.empty())
    {
        return;
    }

    QDColor4 background = QDUIColorTable::getInstance()->getColor("ConsoleBackground").get();
    // Only the text fades; the box keeps this opacity until its paragraph is dropped.
    background.mV[3] *= mBackgroundOpacity;

    const float line_height = mFont ? static_cast<float>(mFont->getLineHeight()) : 0.0f;
    float y = 0.0f;
    // y becomes the baseline of a paragraph's topmost line. With a line height of 10, a newest
    // paragraph of 2 lines gives y 20 and a box from 7 to 30; y then moves to 23, and a 1-line
    // paragraph above gets y 33 and a box from 30 to 43, so the boxes meet.
    for (auto it = mParagraphs.rbegin(); it != mParagraphs.rend(); ++it)
    {
        const float lines = static_cast<float>(it->mLines.size());
        y += lines * line_height;
        const std::int32_t box_height = static_cast<std::int32_t>(std::floor(lines * line_height + 3.0f));
        const std::int32_t box_width = static_cast<std::int32_t>(std::floor(it->mMaxWidth + 10.0f));
        const std::int32_t box_bottom =
            static_cast<std::int32_t>(y + line_height - static_cast<float>(box_height));
        gl_rect_2d(BOX_LEFT, box_bottom + box_height, BOX_LEFT + box_width, box_bottom, background, true);

        const float alpha = paragraphAlpha(*it, now);
        if (alpha > 0.0f && mFont)
        {
            float baseline = y;
            for (const Line& line : it->mLines)
            {
                for (const LineColorSegment& segment : line)
                {
                    QDColor4 color = segment.mColor;
                    color.mV[3] *= alpha;
                    mFont->render(std::wstring(segment.mText), 0, segment.mXPosition + TEXT_LEFT, baseline,
                                  color, QDFontGL::LEFT, QDFontGL::BASELINE, QDFontGL::NORMAL,
                                  QDFontGL::SHADOW_HARD, INT_MAX, box_width, nullptr, false);
                }
                baseline -= line_height;
            }
        }
        y += 3.0f;
    }
}
