#ifndef QD_QDCLIPBOARDWINDOW_H
#define QD_QDCLIPBOARDWINDOW_H

#include "qdwindowheadless.h"

namespace qdtest
{

// A headless window whose system clipboard and primary selection hold text;
// copies to the system clipboard fail while mAccept is false.
class ClipboardWindow : public QDWindowHeadless
{
public:
    ClipboardWindow()
        : QDWindowHeadless(nullptr, "t", "t", 0, 0, 100, 100, 0, false, false, false, false, false)
    {
    }
    bool isClipboardTextAvailable() override { return !mText.empty(); }
    bool pasteTextFromClipboard(QDWString& dst) override
    {
        dst = mText;
        return !mText.empty();
    }
    bool copyTextToClipboard(const QDWString& src) override
    {
        mText = src;
        return mAccept;
    }
    bool isPrimaryTextAvailable() override { return !mPrimary.empty(); }
    bool pasteTextFromPrimary(QDWString& dst) override
    {
        dst = mPrimary;
        return !mPrimary.empty();
    }
    bool copyTextToPrimary(const QDWString& src) override
    {
        mPrimary = src;
        return true;
    }

    QDWString mText;
    QDWString mPrimary;
    bool mAccept = true;
};

} // namespace qdtest

#endif
