/*
 * Keeps a control's value and its wide display text in step, converting edited text back to UTF-8
 * only when getValue() is next called, and builds a filter that accepts just the views on the path
 * to one target.
 */
#include "qdviewmodel.h"

#include "qdview.h"

void QDViewModel::setValue(const QDSD& value)
{
    mValue = value;
    mDirty = true;
}

void QDTextViewModel::setValue(const QDSD& value)
{
    QDViewModel::setValue(value);
    mDisplay = utf8str_to_wstring(value.asString());
    mUpdateFromDisplay = false;
}

QDSD QDTextViewModel::getValue() const
{
    if (mUpdateFromDisplay)
    {
        mUpdateFromDisplay = false;
        const_cast<QDTextViewModel*>(this)->mValue = QDSD(wstring_to_utf8str(mDisplay));
    }
    return mValue;
}

void QDTextViewModel::setDisplay(const QDWString& text)
{
    mDisplay = text;
    mDirty = true;
    mUpdateFromDisplay = true;
}

QDWString& QDTextViewModel::getEditableDisplay()
{
    // Both flags are set before the caller edits. Since getValue() clears the second, fetch the
    // reference again for edits made after a read.
    mDirty = true;
    mUpdateFromDisplay = true;
    return mDisplay;
}

// Each ancestor is mapped to its child on the path, and the root is filed under a null parent, so
// operator() needs a single lookup.
qdview::TargetEvent::TargetEvent(QDView* view)
{
    for (QDView* v = view; v; v = v->getParent())
    {
        mChildMap[v->getParent()] = v;
    }
}

bool qdview::TargetEvent::operator()(const QDView* view, std::int32_t, std::int32_t) const
{
    auto found = mChildMap.find(view->getParent());
    return found != mChildMap.end() && found->second == view;
}
