#ifndef QD_QDCLIPBOARD_H
#define QD_QDCLIPBOARD_H

#include <cstdint>
#include <vector>

#include "qdassettype.h"
#include "qderror.h"
#include "qdsingleton.h"
#include "qdstring.h"
#include "qduuid.h"

class QDWindow;

// The program's clipboard: inventory item ids kept inside the program, and
// text shared with the system clipboard through the window.
class QDClipboard : public QDSingleton<QDClipboard>
{
    QDSINGLETON_EMPTY_CTOR(QDClipboard);
    QD_LOG_CLASS(QDClipboard);

public:
    void reset();

    bool copyToClipboard(const QDUUID& src, QDAssetType::EType type = QDAssetType::AT_NONE);
    bool addToClipboard(const QDUUID& src, QDAssetType::EType type = QDAssetType::AT_NONE);
    bool copyToClipboard(const QDWString& src, std::int32_t pos, std::int32_t len, bool use_primary = false);
    bool addToClipboard(const QDWString& src, std::int32_t pos, std::int32_t len, bool use_primary = false);

    bool pasteFromClipboard(std::vector<QDUUID>& inventory_objects) const;
    bool pasteFromClipboard(QDWString& dst, bool use_primary = false);

    bool hasContents() const { return !mObjects.empty(); }
    bool isOnClipboard(const QDUUID& object) const;
    bool isTextAvailable(bool use_primary = false) const;

    void setCutFlag(bool cut);
    bool getCutFlag() const { return mCutFlag; }
    std::int32_t getChangeCount() const { return mChangeCount; }

    // The window whose system clipboard text goes through; the UI root sets it.
    void setWindow(QDWindow* window) { mWindow = window; }

private:
    std::vector<QDUUID> mObjects;
    QDWString mString;
    bool mCutFlag = false;
    std::int32_t mChangeCount = 1;
    QDWindow* mWindow = nullptr;
};

#endif
