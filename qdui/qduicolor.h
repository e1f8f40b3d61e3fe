#ifndef QD_QDUICOLOR_H
#define QD_QDUICOLOR_H

#include "qdcolor4.h"

// A colour that is either fixed or follows another colour (normally an entry
// of the colour table), so that a change of the entry shows at the next draw.
class QDUIColor
{
public:
    QDUIColor() = default;
    QDUIColor(const QDColor4& color) : mValue(color) {}
    explicit QDUIColor(const QDUIColor* target) : mTarget(target) {}

    void set(const QDColor4& color)
    {
        mTarget = nullptr;
        mValue = color;
    }

    const QDColor4& get() const
    {
        const QDUIColor* color = this;
        while (color->mTarget)
        {
            color = color->mTarget;
        }
        return color->mValue;
    }

    operator const QDColor4&() const { return get(); }
    const QDColor4& operator()() const { return get(); }

    bool isReference() const { return mTarget != nullptr; }

    bool operator==(const QDUIColor& other) const
    {
        if (mTarget || other.mTarget)
        {
            return mTarget == other.mTarget;
        }
        for (int i = 0; i < 4; ++i)
        {
            if (!(mValue.mV[i] == other.mValue.mV[i]))
            {
                return false;
            }
        }
        return true;
    }

private:
    const QDUIColor* mTarget = nullptr;
    QDColor4 mValue;
};

#endif
