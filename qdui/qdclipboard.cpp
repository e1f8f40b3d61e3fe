/*
 * Keeps a list of item ids and the latest text, and passes the text on to the window. Ids pile up
 * until a reset, while each new text replaces the last. The change count rises on a reset, an
 * added id or a cut flag change, so callers can compare counts; adding text alone leaves it as it
 * was.
 */
#include "qdclipboard.h"

#include <algorithm>

#include "qdwindow.h"

void QDClipboard::reset()
{
    ++mChangeCount;
    mObjects.clear();
    mCutFlag = false;
    // Swapping with a temporary also gives up the string's storage, which clear() may keep.
    QDWString().swap(mString);
}

bool QDClipboard::copyToClipboard(const QDUUID& src, QDAssetType::EType type)
{
    reset();
    return addToClipboard(src, type);
}

bool QDClipboard::addToClipboard(const QDUUID& src, QDAssetType::EType type)
{
    if (src.isNull())
    {
        return false;
    }
    if (QDAssetType::lookupIsAssetIDKnowable(type))
    {
        const QDWString text = utf8str_to_wstring(src.asString());
        // If the text cannot be placed, for instance with no window set, the id is not stored
        // either.
        if (!addToClipboard(text, 0, static_cast<std::int32_t>(text.size())))
        {
            return false;
        }
    }
    mObjects.push_back(src);
    ++mChangeCount;
    return true;
}

bool QDClipboard::copyToClipboard(const QDWString& src, std::int32_t pos, std::int32_t len, bool use_primary)
{
    return addToClipboard(src, pos, len, use_primary);
}

bool QDClipboard::addToClipboard(const QDWString& src, std::int32_t pos, std::int32_t len, bool use_primary)
{
    // A start equal to the length is allowed and gives an empty text; beyond it substr would
    // throw.
    if (pos < 0 || static_cast<std::size_t>(pos) > src.size())
    {
        QD_LOG_WARN() << "Can't add the substring to clipboard: start " << pos
                      << " is beyond the text of length " << src.size();
        return false;
    }
    // A negative length means up to the end, and one that is too long is cut: "hello" from 1 with
    // length 3 gives "ell".
    mString = len < 0 ? src.substr(static_cast<std::size_t>(pos))
                      : src.substr(static_cast<std::size_t>(pos), static_cast<std::size_t>(len));
    if (!mWindow)
    {
        return false;
    }
    return use_primary ? mWindow->copyTextToPrimary(mString) : mWindow->copyTextToClipboard(mString);
}

bool QDClipboard::pasteFromClipboard(std::vector<QDUUID>& inventory_objects) const
{
    if (mObjects.empty())
    {
        return false;
    }
    inventory_objects = mObjects;
    return true;
}

bool QDClipboard::pasteFromClipboard(QDWString& dst, bool use_primary)
{
    if (!mWindow)
    {
        return false;
    }
    const bool pasted =
        use_primary ? mWindow->pasteTextFromPrimary(dst) : mWindow->pasteTextFromClipboard(dst);
    if (pasted)
    {
        // Only a successful paste replaces the stored text.
        mString = dst;
    }
    return pasted;
}

bool QDClipboard::isOnClipboard(const QDUUID& object) const
{
    return std::find(mObjects.begin(), mObjects.end(), object) != mObjects.end();
}

bool QDClipboard::isTextAvailable(bool use_primary) const
{
    if (!mWindow)
    {
        return false;
    }
    return use_primary ? mWindow->isPrimaryTextAvailable() : mWindow->isClipboardTextAvailable();
}

void QDClipboard::setCutFlag(bool cut)
{
    mCutFlag = cut;
    ++mChangeCount;
}
