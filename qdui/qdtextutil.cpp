/*
 * Fills text boxes so that one matching part stands out in another colour, and adds an icon ahead
 * of a link. Both colouring functions find the part, then share setWithMarkedPart, which appends
 * three runs: before, matched and after. Without a match the whole text is set in the normal
 * style. Icons come from the application's callback first, then from the match itself.
 */
#include "qdtextutil.h"

#include <cctype>

#include "qdfontgl.h"
#include "qdtextbase.h"
#include "qdtextbox.h"
#include "qduicolortable.h"
#include "qdurlmatch.h"

std::function<bool(QDUrlMatch*, QDTextBase*)> QDTextUtil::TextHelpers::iconCallbackCreationFunction;

namespace
{
void setWithMarkedPart(QDTextBox* txtbox, const QDStyle::Params& normal_style, const std::string& text,
                       std::size_t pos, std::size_t len, const QDUIColor& color)
{
    QDStyle::Params marked_style(normal_style);
    marked_style.color = color;
    // Clears the box first, since the pieces below are appended to what it holds. For "old map"
    // with pos 4 and len 3 they are "old ", "map" and an empty rest.
    txtbox->setText(std::string(), QDStyle::Params());
    txtbox->appendText(text.substr(0, pos), false, normal_style);
    txtbox->appendText(text.substr(pos, len), false, marked_style);
    txtbox->appendText(text.substr(pos + len), false, normal_style);
}
} // namespace

void QDTextUtil::textboxSetHighlightedVal(QDTextBox* txtbox, const QDStyle::Params& normal_style,
                                          const std::string& text, const std::string& filter)
{
    static const QDUIColor filter_color =
        QDUIColorTable::getInstance()->getColor("FilterTextColor", QDColor4::green);
    std::string upper(text);
    // Upper-casing byte for byte keeps the length, so a position found in upper also fits text.
    // The filter is not converted: a lower-case "map" finds nothing.
    for (char& c : upper)
    {
        c = char(std::toupper(static_cast<unsigned char>(c)));
    }
    const std::size_t pos = filter.empty() ? std::string::npos : upper.find(filter);
    if (pos == std::string::npos)
    {
        txtbox->setText(text, normal_style);
        return;
    }
    setWithMarkedPart(txtbox, normal_style, text, pos, filter.size(), filter_color);
}

void QDTextUtil::textboxSetGreyedVal(QDTextBox* txtbox, const QDStyle::Params& normal_style,
                                     const std::string& text, const std::string& greyed)
{
    static const QDUIColor grey_color = QDUIColorTable::getInstance()->getColor("Gray", QDColor4::grey);
    const std::size_t pos = greyed.empty() ? std::string::npos : text.find(greyed);
    if (pos == std::string::npos)
    {
        txtbox->setText(text, normal_style);
        return;
    }
    setWithMarkedPart(txtbox, normal_style, text, pos, greyed.size(), grey_color);
}

bool QDTextUtil::processUrlMatch(QDUrlMatch* match, QDTextBase* text_base, bool is_content_trusted)
{
    if (!match || !text_base)
    {
        return false;
    }
    // The callback is asked ahead of the trust test below, which guards just the match's own icon.
    if (match->getID().notNull() && TextHelpers::iconCallbackCreationFunction &&
        TextHelpers::iconCallbackCreationFunction(match, text_base))
    {
        return true;
    }
    if (!is_content_trusted)
    {
        return false;
    }
    if (!match->getIcon().empty())
    {
        QDPointer<QDUIImage> image = QDRender2D::getUIImage(match->getIcon(), 0);
        if (image.notNull())
        {
            QDStyle::Params icon_style;
            icon_style.image = image;
            text_base->appendImageSegment(icon_style);
            return true;
        }
    }
    return false;
}
