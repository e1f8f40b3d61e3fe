#ifndef QD_QDPREEDITOR_H
#define QD_QDPREEDITOR_H

#include "qdcoord.h"
#include "qdstring.h"

#include <cstdint>
#include <vector>

// A rectangle in GL space of a widget: left, top, right, bottom.
struct QDPreeditRect
{
    std::int32_t mLeft = 0;
    std::int32_t mTop = 0;
    std::int32_t mRight = 0;
    std::int32_t mBottom = 0;
};

// Implemented by the text widget that owns the keyboard focus, so that the
// input method's uncommitted (marked) text is shown inside it.
class QDPreeditor
{
public:
    using segment_lengths_t = std::vector<std::int32_t>;
    using standouts_t = std::vector<std::int32_t>;

    virtual ~QDPreeditor() = default;

    virtual void resetPreedit() = 0;
    // Segment lengths are in characters of the text; a standout of 1 marks
    // the segment being converted.
    virtual void updatePreedit(const QDWString& preedit_string,
                               const segment_lengths_t& preedit_segment_lengths,
                               const standouts_t& preedit_standouts, std::int32_t caret) = 0;
    virtual void markAsPreedit(std::int32_t position, std::int32_t length) = 0;
    virtual void getPreeditRange(std::int32_t* position, std::int32_t* length) const = 0;
    virtual void getSelectionRange(std::int32_t* position, std::int32_t* length) const = 0;
    // Where the candidate window goes for the given query position.
    virtual bool getPreeditLocation(std::int32_t query_position, QDCoordGL* coord, QDPreeditRect* bounds,
                                    QDPreeditRect* control) const = 0;
    virtual float getPreeditFontSize() const = 0;
    virtual const QDWString& getPreeditString() const = 0;
    virtual bool handleUnicodeCharHere(qdwchar uni_char) = 0;
};

#endif
