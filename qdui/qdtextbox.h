/*
 * Declares the widget for text that can be read and clicked but not typed into, adding placeholder
 * arguments, a click callback and a hover cursor to the text base it inherits from.
 */
#ifndef QD_QDTEXTBOX_H
#define QD_QDTEXTBOX_H

#include <functional>
#include <string>

#include "qdtextbase.h"

// Read-only text: labels, captions and clickable text. The text keeps its
// [ARG] placeholders so that arguments can be filled in later.
class QDTextBox : public QDTextBase
{
public:
    struct Params : public QDInitParam::Block<Params, QDTextBase::Params>
    {
    };

    explicit QDTextBox(const Params& p);
    ~QDTextBox() override;

    bool handleMouseDown(std::int32_t x, std::int32_t y, MASK mask) override;
    bool handleMouseUp(std::int32_t x, std::int32_t y, MASK mask) override;
    bool handleHover(std::int32_t x, std::int32_t y, MASK mask) override;
    void setEnabled(bool enabled) override;
    QDSD getValue() const override;
    bool setTextArg(const std::string& key, const std::string& text);
    void setText(const std::string& text, const QDStyle::Params& input_params = QDStyle::Params()) override;

    // A void pointer carries no ownership, so the caller must keep what userdata points to alive
    // for as long as a click can still reach cb.
    void setClickedCallback(void (*cb)(void*), void* userdata = nullptr);
    void setShowCursorHand(bool show) { mShowCursorHand = show; }
    std::int32_t getTextPixelWidth();
    std::int32_t getTextPixelHeight();
    void reshapeToFitText(bool called_from_parent = false);

private:
    QDUIString mText;
    std::function<void()> mClickedCallback;
    bool mShowCursorHand = true;
};

#endif
