/*
 * Holds the base for single-number controls and the interface through which edit commands reach a
 * view. The numeric control leaves the value itself to QDUICtrl and keeps only initial value,
 * limits and step as floats. The edit handler refuses every command by default, so a derived class
 * overrides each action together with its can... query.
 */
#ifndef QD_QDF32UICTRL_H
#define QD_QDF32UICTRL_H

#include "qduictrl.h"

// Base of controls whose value is one number in a range with a step.
class QDF32UICtrl : public QDUICtrl
{
public:
    struct Params : public QDInitParam::Block<Params, QDUICtrl::Params>
    {
        Optional<float> min_value{"min_val", 0.f};
        Optional<float> max_value{"max_val", 1.f};
        Optional<float> increment{"increment", 0.1f};
    };

    explicit QDF32UICtrl(const Params& p);

    void setValue(const QDSD& value) override { QDUICtrl::setValue(value); }
    // Goes through getValueF32(), so overriding that method changes both getters. The result has
    // float precision: a stored 0.1 comes back as about 0.100000001.
    QDSD getValue() const override { return QDSD(static_cast<double>(getValueF32())); }

    virtual float getValueF32() const { return static_cast<float>(QDUICtrl::getValue().asReal()); }
    // Forwards to the virtual float overload, so a derived class that overrides that one covers
    // both forms.
    virtual void setMinValue(const QDSD& value) { setMinValue(static_cast<float>(value.asReal())); }
    virtual void setMaxValue(const QDSD& value) { setMaxValue(static_cast<float>(value.asReal())); }
    virtual float getInitialValue() const { return mInitialValue; }
    virtual float getMinValue() const { return mMinValue; }
    virtual float getMaxValue() const { return mMaxValue; }
    virtual float getIncrement() const { return mIncrement; }
    virtual void setMinValue(float min_value) { mMinValue = min_value; }
    virtual void setMaxValue(float max_value) { mMaxValue = max_value; }
    virtual void setIncrement(float increment) { mIncrement = increment; }

private:
    float mInitialValue;
    float mMinValue;
    float mMaxValue;
    float mIncrement;
};

// What edit commands act on; one handler is current at a time.
class QDEditMenuHandler
{
public:
    QDEditMenuHandler() = default;
    virtual ~QDEditMenuHandler();

    virtual void undo() {}
    virtual bool canUndo() const { return false; }
    virtual void redo() {}
    virtual bool canRedo() const { return false; }
    virtual void cut() {}
    virtual bool canCut() const { return false; }
    virtual void copy() {}
    virtual bool canCopy() const { return false; }
    virtual void paste() {}
    virtual bool canPaste() const { return false; }
    virtual void doDelete() {}
    virtual bool canDoDelete() const { return false; }
    virtual void selectAll() {}
    virtual bool canSelectAll() const { return false; }
    virtual void deselect() {}
    virtual bool canDeselect() const { return false; }

    // Not an owner: the pointer is null or names a living handler, whose destructor resets it.
    static QDEditMenuHandler* gEditMenuHandler;
};

#endif
