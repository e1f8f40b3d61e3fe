#ifndef QD_QDTEXTUTIL_H
#define QD_QDTEXTUTIL_H

#include <functional>
#include <string>

#include "qdstyle.h"

class QDTextBase;
class QDTextBox;
class QDUrlMatch;

namespace QDTextUtil
{
// Sets the box's text with the first occurrence of an upper-case filter
// drawn in the filter colour; the text is compared upper-cased byte by byte.
void textboxSetHighlightedVal(QDTextBox* txtbox, const QDStyle::Params& normal_style, const std::string& text,
                              const std::string& filter);
// The same with an exact-case part drawn greyed.
void textboxSetGreyedVal(QDTextBox* txtbox, const QDStyle::Params& normal_style, const std::string& text,
                         const std::string& greyed);

// Puts an icon in front of a link the text base is about to append; true
// when one was appended.
bool processUrlMatch(QDUrlMatch* match, QDTextBase* text_base, bool is_content_trusted);

class TextHelpers
{
public:
    // Set by the application: puts an inline icon of the resident or group a
    // link names into the text; true when it appended one.
    static std::function<bool(QDUrlMatch*, QDTextBase*)> iconCallbackCreationFunction;
};
} // namespace QDTextUtil

#endif
