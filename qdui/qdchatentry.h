#ifndef QD_QDCHATENTRY_H
#define QD_QDCHATENTRY_H

#include <list>
#include <memory>
#include <string>

#include "qdtexteditor.h"

// The input field of the chat windows: grows upward with its text up to a
// number of lines, can collapse to one line, recalls the lines sent with
// Control+Up and Control+Down, and leaves Enter to its owner.
class QDChatEntry : public QDTextEditor
{
public:
    struct Params : public QDInitParam::Block<Params, QDTextEditor::Params>
    {
        Optional<bool> has_history{"has_history", true};
        Optional<bool> is_expandable{"is_expandable", false};
        Optional<std::int32_t> expand_lines_count{"expand_lines_count", 1};

        Params();
    };

    using text_expanded_signal_t = boost::signals2::signal<void(QDUICtrl*, const QDSD&)>;

    explicit QDChatEntry(const Params& p);
    ~QDChatEntry() override;

    void draw() override;
    void onCommit() override;
    void onFocusReceived() override;
    void onFocusLost() override;
    void beforeValueChange() override;
    void onValueChange(std::int32_t start, std::int32_t end) override;
    bool useLabel() const override;
    bool handleSpecialKey(KEY key, MASK mask) override;

    void expandText();
    void updateHistory();
    void enableSingleLineMode(bool single_line_mode);
    boost::signals2::connection setTextExpandedCallback(const text_expanded_signal_t::slot_type& cb);

    const std::list<std::string>& getHistory() const { return mLineHistory; }

private:
    std::unique_ptr<text_expanded_signal_t> mTextExpandedSignal;
    std::list<std::string> mLineHistory;
    std::list<std::string>::iterator mCurrentHistoryLine;
    bool mHasHistory;
    bool mIsExpandable;
    bool mSingleLineMode = false;
    std::int32_t mExpandLinesCount;
    std::int32_t mPrevLinesCount = 0;
    std::int32_t mPrevExpandedLineCount = 2147483647;
};

#endif
