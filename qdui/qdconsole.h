#ifndef QD_QDCONSOLE_H
#define QD_QDCONSOLE_H

#include <cstdint>
#include <deque>
#include <list>

#include "qdcolor4.h"
#include "qdfixedbuffer.h"
#include "qdinstancetracker.h"
#include "qdstring.h"
#include "qduictrl.h"

class QDFontGL;

// The most recent lines of text over the world view, newest at the bottom,
// each paragraph on its own translucent box; old paragraphs fade and go.
class QDConsole : public QDFixedBuffer, public QDUICtrl, public QDInstanceTracker<QDConsole>
{
public:
    struct Params : public QDInitParam::Block<Params, QDUICtrl::Params>
    {
        Optional<std::uint32_t> max_lines{"max_lines", 0};
        Optional<float> persist_time{"persist_time", 0.0f};
        Optional<std::int32_t> font_size_index{"font_size_index", 0};
        Params();
    };

    struct LineColorSegment
    {
        QDWString mText;
        QDColor4 mColor;
        float mXPosition = 0.0f;
    };
    using Line = std::list<LineColorSegment>;

    struct ColorRun
    {
        std::int32_t mCount;
        QDColor4 mColor;
    };

    class Paragraph
    {
    public:
        Paragraph(QDWString text, const QDColor4& color, float add_time, const QDFontGL* font,
                  float screen_width);
        // Wraps the text to the width; unless forced, a layout that still fits is kept.
        void updateLines(float screen_width, const QDFontGL* font, bool force_resize = false);

        QDWString mParagraphText;
        std::list<ColorRun> mParagraphColorSegments;
        float mAddTime;
        float mMaxWidth = -1.0f;
        std::list<Line> mLines;
    };

    explicit QDConsole(const Params& p);
    ~QDConsole() override;

    void setFontSize(std::int32_t size_index);
    void setLinePersistTime(float seconds);
    float getLinePersistTime() const { return mLinePersistTime; }
    float getFadeTime() const { return mFadeTime; }

    void update();
    static void updateClass();

    void reshape(std::int32_t width, std::int32_t height, bool called_from_parent = true) override;
    void draw() override;

    // Drops expired paragraphs and those past the line limit, newest kept.
    void expireParagraphs(float now);
    // The opacity of a paragraph's text at a time on the buffer's clock.
    float paragraphAlpha(const Paragraph& paragraph, float now) const;
    float getNow() const { return mTimer.getElapsedTimeF32(); }

    const std::deque<Paragraph>& getParagraphs() const { return mParagraphs; }
    const QDFontGL* getFont() const { return mFont; }

    // Box geometry relative to the console's origin.
    static constexpr std::int32_t BOX_LEFT = -14;
    static constexpr std::int32_t TEXT_LEFT = -8;
    static constexpr float WRAP_MARGIN = 30.0f;

private:
    std::deque<Paragraph> mParagraphs;
    float mLinePersistTime;
    float mFadeTime;
    float mBackgroundOpacity = 0.7f;
    const QDFontGL* mFont;
    std::int32_t mConsoleWidth = 0;
    std::int32_t mConsoleHeight = 0;
};

#endif
