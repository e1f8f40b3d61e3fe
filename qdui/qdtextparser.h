#ifndef QD_QDTEXTPARSER_H
#define QD_QDTEXTPARSER_H

#include <cstdint>
#include <string>

#include "qdcolor4.h"
#include "qdsd.h"
#include "qdsingleton.h"

// The resident's highlight rules: words or phrases drawn in a colour of the
// rule's own wherever they occur in text appended with highlighting.
class QDTextParser : public QDSingleton<QDTextParser>
{
    QDSINGLETON_EMPTY_CTOR(QDTextParser);

public:
    enum e_highlight_position
    {
        POSITION_WHOLE_LINE = 0,
        POSITION_LINE_START = 1,
        POSITION_LINE_MIDDLE = 2,
        POSITION_LINE_END = 3
    };

    // The highlights file of the logged-in resident; empty before login.
    std::string getFileName() const;
    void loadKeywords();
    // Byte position at which the rule matches the text, or -1.
    static std::int32_t findPattern(const std::string& text, const QDSD& rule);
    // Pieces ("text", "color") that spell the text again, coloured by the rules.
    QDSD parsePartialLineHighlights(const std::string& text, const QDColor4& color, e_highlight_position part,
                                    std::int32_t index = 0);

    // For callers that already hold the rules.
    void setHighlights(const QDSD& highlights);

private:
    QDSD mHighlights;
    bool mLoaded = false;
};

#endif
