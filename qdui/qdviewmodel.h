#ifndef QD_QDVIEWMODEL_H
#define QD_QDVIEWMODEL_H

#include <map>

#include "qdrefcount.h"
#include "qdsd.h"
#include "qdstring.h"

class QDView;

// The value behind a control, with a flag set by every change.
class QDViewModel : public QDRefCount
{
public:
    QDViewModel() = default;
    explicit QDViewModel(const QDSD& value) { QDViewModel::setValue(value); }

    virtual void setValue(const QDSD& value);
    virtual QDSD getValue() const { return mValue; }

    bool isDirty() const { return mDirty; }
    void resetDirty() { mDirty = false; }

protected:
    ~QDViewModel() override = default;

    QDSD mValue;
    bool mDirty = false;
};

// The value of a text widget with the text as shown, converted lazily.
class QDTextViewModel : public QDViewModel
{
public:
    QDTextViewModel() : QDViewModel(QDSD(false)) {}

    void setValue(const QDSD& value) override;
    QDSD getValue() const override;

    void setDisplay(const QDWString& text);
    const QDWString& getDisplay() const { return mDisplay; }
    // The shown text for editing in place; the value follows it when read.
    QDWString& getEditableDisplay();

protected:
    ~QDTextViewModel() override = default;

private:
    mutable QDWString mDisplay;
    mutable bool mUpdateFromDisplay = false;
};

namespace qdview
{
// A drill-down test that sends events down the path to one view only.
class TargetEvent
{
public:
    explicit TargetEvent(QDView* view);
    bool operator()(const QDView* view, std::int32_t x, std::int32_t y) const;

private:
    std::map<const QDView*, QDView*> mChildMap;
};
} // namespace qdview

#endif
