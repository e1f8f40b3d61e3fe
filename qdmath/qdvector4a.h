#ifndef QD_QDVECTOR4A_H
#define QD_QDVECTOR4A_H

#include <cstddef>
#include <emmintrin.h>
#include <ostream>

#include "qdmath.h"

// Four floats in one 16-byte aligned SSE register (lanes x, y, z, w). Most
// geometry code uses only x, y and z; the "3" operations ignore w or leave it
// unspecified. Default construction leaves the lanes unset.
class alignas(16) QDVector4a
{
public:
    QDVector4a() = default;
    QDVector4a(float x, float y, float z, float w = 0.f) : mQ(_mm_set_ps(w, z, y, x)) {}
    explicit QDVector4a(float all) : mQ(_mm_set1_ps(all)) {}
    QDVector4a(__m128 q) : mQ(q) {}

    operator __m128() const { return mQ; }
    __m128 getQuad() const { return mQ; }

    // Loads three floats, w set to 0.
    void load3(const float* src) { mQ = _mm_set_ps(0.f, src[2], src[1], src[0]); }
    // Loads four floats from an address of any alignment.
    void loadua(const float* src) { mQ = _mm_loadu_ps(src); }
    // Loads four floats from a 16-byte aligned address.
    void load4a(const float* src) { mQ = _mm_load_ps(src); }
    void store4a(float* dst) const { _mm_store_ps(dst, mQ); }
    void storeua(float* dst) const { _mm_storeu_ps(dst, mQ); }

    void set(float x, float y, float z, float w = 0.f) { mQ = _mm_set_ps(w, z, y, x); }
    void splat(float v) { mQ = _mm_set1_ps(v); }
    void clear() { mQ = _mm_setzero_ps(); }

    float* getF32ptr() { return reinterpret_cast<float*>(&mQ); }
    const float* getF32ptr() const { return reinterpret_cast<const float*>(&mQ); }
    float operator[](int i) const { return getF32ptr()[i]; }
    float getScalarAt(int i) const { return getF32ptr()[i]; }
    void setScalarAt(int i, float v) { getF32ptr()[i] = v; }

    void setAdd(const QDVector4a& a, const QDVector4a& b) { mQ = _mm_add_ps(a.mQ, b.mQ); }
    void setSub(const QDVector4a& a, const QDVector4a& b) { mQ = _mm_sub_ps(a.mQ, b.mQ); }
    void setMul(const QDVector4a& a, const QDVector4a& b) { mQ = _mm_mul_ps(a.mQ, b.mQ); }
    void setMul(const QDVector4a& a, float k) { mQ = _mm_mul_ps(a.mQ, _mm_set1_ps(k)); }
    void setDiv(const QDVector4a& a, const QDVector4a& b) { mQ = _mm_div_ps(a.mQ, b.mQ); }
    void setMin(const QDVector4a& a, const QDVector4a& b) { mQ = _mm_min_ps(a.mQ, b.mQ); }
    void setMax(const QDVector4a& a, const QDVector4a& b) { mQ = _mm_max_ps(a.mQ, b.mQ); }
    void setAbs(const QDVector4a& a) { mQ = _mm_and_ps(a.mQ, _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF))); }
    void setNeg(const QDVector4a& a) { mQ = _mm_xor_ps(a.mQ, _mm_set1_ps(-0.f)); }

    void add(const QDVector4a& b) { mQ = _mm_add_ps(mQ, b.mQ); }
    void sub(const QDVector4a& b) { mQ = _mm_sub_ps(mQ, b.mQ); }
    void mul(const QDVector4a& b) { mQ = _mm_mul_ps(mQ, b.mQ); }
    void mul(float k) { mQ = _mm_mul_ps(mQ, _mm_set1_ps(k)); }
    void div(const QDVector4a& b) { mQ = _mm_div_ps(mQ, b.mQ); }
    void negate() { setNeg(*this); }

    // a × b over x, y, z; w becomes 0.
    void setCross3(const QDVector4a& a, const QDVector4a& b)
    {
        __m128 a_yzx = _mm_shuffle_ps(a.mQ, a.mQ, _MM_SHUFFLE(3, 0, 2, 1));
        __m128 b_yzx = _mm_shuffle_ps(b.mQ, b.mQ, _MM_SHUFFLE(3, 0, 2, 1));
        __m128 c = _mm_sub_ps(_mm_mul_ps(a.mQ, b_yzx), _mm_mul_ps(a_yzx, b.mQ));
        mQ = _mm_shuffle_ps(c, c, _MM_SHUFFLE(3, 0, 2, 1));
        setScalarAt(3, 0.f);
    }

    // x·b.x + y·b.y + z·b.z, summed in that order.
    float dot3(const QDVector4a& b) const
    {
        const float* a = getF32ptr();
        const float* c = b.getF32ptr();
        return a[0] * c[0] + a[1] * c[1] + a[2] * c[2];
    }
    float dot4(const QDVector4a& b) const
    {
        const float* a = getF32ptr();
        const float* c = b.getF32ptr();
        return a[0] * c[0] + a[1] * c[1] + a[2] * c[2] + a[3] * c[3];
    }
    float getLengthSquared3() const { return dot3(*this); }
    float getLength3() const;

    // Multiplies all lanes by the approximate reciprocal square root of the
    // three-component squared length, without a refinement step.
    void normalize3fast()
    {
        float len2 = getLengthSquared3();
        __m128 rsq = _mm_rsqrt_ss(_mm_set_ss(len2));
        mQ = _mm_mul_ps(mQ, _mm_shuffle_ps(rsq, rsq, 0));
    }
    // Exact normalisation of x, y, z; a length at or below the zero threshold
    // gives the zero vector. Returns the old length.
    float normalize3();

    // Copies bytes bytes between two non-overlapping 16-byte aligned blocks
    // in aligned 16-byte moves; bytes must be a multiple of 16. Large copies
    // prefetch ahead with the non-temporal hint and move whole 64-byte lines.
    static void memcpyNonAliased16(float* __restrict dst, const float* __restrict src, std::size_t bytes);

    bool isFinite3() const
    {
        return qd_is_finite(getScalarAt(0)) && qd_is_finite(getScalarAt(1)) && qd_is_finite(getScalarAt(2));
    }
    bool isFinite4() const { return isFinite3() && qd_is_finite(getScalarAt(3)); }

    // Per-lane comparison of x, y, z within the tolerance.
    bool equals3(const QDVector4a& b, float tolerance = QD_APPROXIMATELY_ZERO) const;
    bool equals4(const QDVector4a& b, float tolerance = QD_APPROXIMATELY_ZERO) const;

    // Bit mask of the lanes (bit i for lane i) where this is less than /
    // greater than b.
    int lessThanMask(const QDVector4a& b) const { return _mm_movemask_ps(_mm_cmplt_ps(mQ, b.mQ)); }
    int greaterThanMask(const QDVector4a& b) const { return _mm_movemask_ps(_mm_cmpgt_ps(mQ, b.mQ)); }

private:
    __m128 mQ;
};

static_assert(sizeof(QDVector4a) == 16 && alignof(QDVector4a) == 16);

// (0, 0, 0, 0).
extern QDVector4a QD_V4A_ZERO;
// 1e-5 in all four lanes.
extern QDVector4a QD_V4A_EPSILON;

inline float QDVector4a::getLength3() const
{
    return _mm_cvtss_f32(_mm_sqrt_ss(_mm_set_ss(getLengthSquared3())));
}

inline float QDVector4a::normalize3()
{
    float len = getLength3();
    if (len <= QD_FP_MAG_THRESHOLD)
    {
        clear();
        return len;
    }
    float inv = 1.f / len;
    set(getScalarAt(0) * inv, getScalarAt(1) * inv, getScalarAt(2) * inv, getScalarAt(3));
    return len;
}

inline bool QDVector4a::equals3(const QDVector4a& b, float tolerance) const
{
    for (int i = 0; i < 3; ++i)
    {
        if (!(std::fabs(getScalarAt(i) - b.getScalarAt(i)) <= tolerance))
        {
            return false;
        }
    }
    return true;
}

inline bool QDVector4a::equals4(const QDVector4a& b, float tolerance) const
{
    return equals3(b, tolerance) && std::fabs(getScalarAt(3) - b.getScalarAt(3)) <= tolerance;
}

inline std::ostream& operator<<(std::ostream& s, const QDVector4a& v)
{
    return s << "{ " << v[0] << ", " << v[1] << ", " << v[2] << ", " << v[3] << " }";
}

#endif
