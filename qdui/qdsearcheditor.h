#ifndef QD_QDSEARCHEDITOR_H
#define QD_QDSEARCHEDITOR_H

#include <functional>
#include <string>

#include "qdbutton.h"
#include "qdlineeditor.h"
#include "qduictrl.h"
#include "qduiimage.h"

// A search field: a line editor filling the control, with an optional search
// button at its left end and a clear button at its right end. Its value is
// the text; it commits when the line editor commits or a button is clicked.
class QDSearchEditor : public QDUICtrl
{
public:
    using keystroke_callback_t = std::function<void(QDUICtrl*, const QDSD&)>;

    struct Params : public QDInitParam::Block<Params, QDLineEditor::Params>
    {
        Optional<QDButton::Params> search_button{"search_button"};
        Optional<QDButton::Params> clear_button{"clear_button"};
        Optional<bool> search_button_visible{"search_button_visible", false};
        Optional<bool> clear_button_visible{"clear_button_visible", false};
        Optional<bool> highlight_text_field{"highlight_text_field", false};
        Optional<QDUIImage*> background_image_highlight{"background_image_highlight"};
    };

    explicit QDSearchEditor(const Params& p);
    ~QDSearchEditor() override;

    void setValue(const QDSD& value) override;
    QDSD getValue() const override;
    bool setTextArg(const std::string& key, const std::string& text) override;
    bool setLabelArg(const std::string& key, const std::string& text) override;
    virtual void setLabel(const std::string& label);
    void clear() override;
    void setFocus(bool focus) override;
    void draw() override;

    void setKeystrokeCallback(const keystroke_callback_t& cb) { mKeystrokeCallback = cb; }
    void setTextEntryCallback(const keystroke_callback_t& cb) { mTextEntryCallback = cb; }
    virtual void handleKeystroke();
    void onClearButtonClick(const QDSD& value);

    QDLineEditor* getLineEditor() const { return mSearchEditor; }
    QDButton* getSearchButton() const { return mSearchButton; }
    QDButton* getClearButton() const { return mClearButton; }

private:
    keystroke_callback_t mKeystrokeCallback;
    keystroke_callback_t mTextEntryCallback;
    QDLineEditor* mSearchEditor = nullptr;
    QDButton* mSearchButton = nullptr;
    QDButton* mClearButton = nullptr;
    QDPointer<QDUIImage> mEditorImage;
    QDPointer<QDUIImage> mEditorImageFocused;
    QDPointer<QDUIImage> mEditorSearchImage;
    bool mHighlightTextField;
};

// A search field that commits its text at every keystroke, and not when the
// focus leaves it, so that a list can be filtered as the user types.
class QDFilterEditor : public QDSearchEditor
{
public:
    struct Params : public QDInitParam::Block<Params, QDSearchEditor::Params>
    {
    };

    explicit QDFilterEditor(const Params& p);

    void handleKeystroke() override;
};

#endif
