/*
 * Stores a rectangle as four public edges over a chosen number type and derives its size from them
 * on request. Nothing checks or reorders the edges, so keeping them valid is up to the caller.
 */
#ifndef QD_QDRECT_H
#define QD_QDRECT_H

#include <ostream>

#include "qdsd.h"

// An axis-aligned rectangle in a coordinate system whose y grows upwards: a
// valid rectangle has top at least bottom.
template <class Type> class QDRectBase
{
public:
    QDRectBase() = default;
    QDRectBase(Type left, Type top, Type right, Type bottom)
        : mLeft(left), mTop(top), mRight(right), mBottom(bottom)
    {
    }

    Type getWidth() const { return mRight - mLeft; }
    // Top minus bottom because y grows upwards: top 10 and bottom 4 give 6. Swapped edges give a
    // negative height.
    Type getHeight() const { return mTop - mBottom; }

    // [left, top, right, bottom]
    QDSD getValue() const
    {
        QDSD value;
        value.append(QDSD(static_cast<QDSD::Integer>(mLeft)));
        value.append(QDSD(static_cast<QDSD::Integer>(mTop)));
        value.append(QDSD(static_cast<QDSD::Integer>(mRight)));
        value.append(QDSD(static_cast<QDSD::Integer>(mBottom)));
        return value;
    }

    // Edges compare exactly, without a tolerance for floats.
    bool operator==(const QDRectBase& other) const
    {
        return mLeft == other.mLeft && mTop == other.mTop && mRight == other.mRight && mBottom == other.mBottom;
    }
    bool operator!=(const QDRectBase& other) const { return !(*this == other); }

    static const QDRectBase null;

    Type mLeft = 0;
    Type mTop = 0;
    Type mRight = 0;
    Type mBottom = 0;
};

// Equal to a default-constructed rectangle.
template <class Type> const QDRectBase<Type> QDRectBase<Type>::null(0, 0, 0, 0);

// Prints the lower left corner and size instead of the four edges.
template <class Type> std::ostream& operator<<(std::ostream& s, const QDRectBase<Type>& rect)
{
    s << "{ L " << rect.mLeft << " B " << rect.mBottom << " W " << rect.getWidth() << " H " << rect.getHeight()
      << " }";
    return s;
}

typedef QDRectBase<int> QDRect;
typedef QDRectBase<float> QDRectf;

#endif
