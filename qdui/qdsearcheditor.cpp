/*
 * Builds a text field from a line editor and two optional buttons. The text lives in the line
 * editor alone, so value, label and focus calls are passed on to it. Typing arrives at
 * handleKeystroke through a callback set in the constructor, while line editor commits and search
 * button clicks end in onCommit. The filter variant reuses all of this and adds a commit after
 * each keystroke.
 */
#include "qdsearcheditor.h"

#include "qdkeyboard.h"
#include "qduictrlfactory.h"

namespace
{
QDChildRegistry<QDDefaultChildRegistry>::Register<QDSearchEditor> sRegisterSearchEditor("search_editor");
QDChildRegistry<QDDefaultChildRegistry>::Register<QDFilterEditor> sRegisterFilterEditor("filter_editor");
} // namespace

QDSearchEditor::QDSearchEditor(const Params& p)
    : QDUICtrl(p, new QDViewModel()), mEditorImage(p.background_image()),
      mEditorImageFocused(p.background_image_focused()), mEditorSearchImage(p.background_image_highlight()),
      mHighlightTextField(p.highlight_text_field())
{
    const std::int32_t width = getRect().getWidth();
    const QDButton::Params& search_p = p.search_button();
    const QDButton::Params& clear_p = p.clear_button();
    // The arguments are left, top, right, bottom with y growing upwards, so the top is the bottom
    // plus the height.
    const QDRectBase<int> search_rect(search_p.left_pad(), search_p.top_pad() + search_p.rect().getHeight(),
                                      search_p.left_pad() + search_p.rect().getWidth(), search_p.top_pad());
    // Measured from the right edge: in a control 200 wide, a button 16 wide with pad_right 4 spans
    // 180 to 196.
    const std::int32_t clear_right = width - clear_p.pad_right();
    const std::int32_t clear_left = clear_right - clear_p.rect().getWidth();
    const QDRectBase<int> clear_rect(clear_left, clear_p.rect().mBottom + clear_p.rect().getHeight(), clear_right,
                                     clear_p.rect().mBottom);

    std::int32_t text_pad_left = p.text_pad_left();
    if (p.search_button_visible())
    {
        text_pad_left += search_p.rect().getWidth();
    }
    // Keeps text from running under the clear button: with the button starting at 180 of 200 and
    // pad_left 2, the padding is 22.
    const std::int32_t text_pad_right =
        p.clear_button_visible() ? width - clear_left + clear_p.pad_left() : p.text_pad_right();

    // The search editor's Params derive from those of the line editor, so this copy carries over
    // the settings that are not replaced below.
    QDLineEditor::Params line_editor_p(p);
    line_editor_p.name = "filter edit box";
    line_editor_p.background_image = p.background_image();
    line_editor_p.background_image_focused = p.background_image_focused();
    line_editor_p.rect = getLocalRect();
    line_editor_p.follows.flags = FOLLOWS_ALL;
    line_editor_p.text_pad_left = text_pad_left;
    line_editor_p.text_pad_right = text_pad_right;
    line_editor_p.revert_on_esc = false;
    // The call is virtual, so typing in a QDFilterEditor reaches its own override.
    line_editor_p.keystroke_callback = [this](QDLineEditor*) { handleKeystroke(); };
    mSearchEditor = QDUICtrlFactory::create<QDLineEditor>(line_editor_p);
    mSearchEditor->setCommitCallback([this](QDUICtrl*, const QDSD&) { onCommit(); });
    mSearchEditor->setDeletePassedOn(true);
    addChild(mSearchEditor);

    if (p.search_button_visible())
    {
        QDButton::Params button_p(search_p);
        button_p.name = "search button";
        button_p.rect = search_rect;
        button_p.follows.flags = FOLLOWS_LEFT | FOLLOWS_TOP;
        button_p.tab_stop = false;
        mSearchButton = QDUICtrlFactory::create<QDButton>(button_p);
        mSearchButton->setCommitCallback([this](QDUICtrl*, const QDSD&) { onCommit(); });
        // The buttons are children of the line editor, so their rectangles are in its coordinates.
        // These match the control's because the line editor fills it.
        mSearchEditor->addChild(mSearchButton);
    }
    if (p.clear_button_visible())
    {
        QDButton::Params button_p(clear_p);
        button_p.name = "clear button";
        button_p.rect = clear_rect;
        button_p.follows.flags = FOLLOWS_RIGHT | FOLLOWS_TOP;
        button_p.tab_stop = false;
        mClearButton = QDUICtrlFactory::create<QDButton>(button_p);
        mClearButton->setCommitCallback([this](QDUICtrl*, const QDSD& value) { onClearButtonClick(value); });
        mSearchEditor->addChild(mClearButton);
    }
}

QDSearchEditor::~QDSearchEditor() = default;

void QDSearchEditor::setValue(const QDSD& value)
{
    mSearchEditor->setValue(value);
}

QDSD QDSearchEditor::getValue() const
{
    return mSearchEditor->getValue();
}

bool QDSearchEditor::setTextArg(const std::string& key, const std::string& text)
{
    return mSearchEditor->setTextArg(key, text);
}

bool QDSearchEditor::setLabelArg(const std::string& key, const std::string& text)
{
    return mSearchEditor->setLabelArg(key, text);
}

void QDSearchEditor::setLabel(const std::string& label)
{
    mSearchEditor->setLabel(label);
}

void QDSearchEditor::clear()
{
    if (mSearchEditor)
    {
        mSearchEditor->clear();
    }
}

void QDSearchEditor::setFocus(bool focus)
{
    if (mSearchEditor)
    {
        mSearchEditor->setFocus(focus);
    }
}

void QDSearchEditor::draw()
{
    const bool has_text = !mSearchEditor->getText().empty();
    if (mClearButton)
    {
        // There is nothing to clear in an empty field, so the button shows only while there is
        // text.
        mClearButton->setVisible(has_text);
    }
    if (mHighlightTextField)
    {
        // With text present, the focused and unfocused states share the highlight image. The
        // setters below run only on a change, not at every draw.
        QDUIImage* background = has_text ? mEditorSearchImage.get() : mEditorImage.get();
        QDUIImage* focused = has_text ? mEditorSearchImage.get() : mEditorImageFocused.get();
        if (mSearchEditor->getBgImage() != background)
        {
            mSearchEditor->setBgImage(background);
        }
        if (mSearchEditor->getBgImageFocused() != focused)
        {
            mSearchEditor->setBgImageFocused(focused);
        }
    }
    QDUICtrl::draw();
}

void QDSearchEditor::handleKeystroke()
{
    if (mKeystrokeCallback)
    {
        mKeystrokeCallback(this, getValue());
    }
    // Left and right move the caret without entering text, so they skip the text entry callback.
    // The test is on the key, not on the text, so other keys call it even if the text stayed the
    // same. With no keyboard object, KEY_NONE counts as text entry.
    const KEY key = gKeyboard ? gKeyboard->currentKey() : KEY_NONE;
    if (key != KEY_LEFT && key != KEY_RIGHT && mTextEntryCallback)
    {
        mTextEntryCallback(this, getValue());
    }
}

void QDSearchEditor::onClearButtonClick(const QDSD&)
{
    // The text is emptied before the commit, so whoever handles the commit reads the empty value.
    mSearchEditor->setText("");
    mSearchEditor->onCommit();
}

QDFilterEditor::QDFilterEditor(const Params& p) : QDSearchEditor(p)
{
    if (QDLineEditor* editor = getLineEditor())
    {
        // Each keystroke has already committed the text, so a commit on losing focus would only
        // repeat it.
        editor->setCommitOnFocusLost(false);
    }
}

void QDFilterEditor::handleKeystroke()
{
    // The keystroke and text entry callbacks run before the commit. The commit follows every key
    // that gets here, the left and right arrows included.
    QDSearchEditor::handleKeystroke();
    onCommit();
}
