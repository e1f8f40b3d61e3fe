/*
 * Checks that QDAlignedArray keeps its contents, its 64-byte alignment and its block while it
 * grows and is resized, and that an index outside its size is fatal. The index cases run
 * readOutOfBounds() in a child process and match the message it leaves on standard error.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>

#include "qdalignedarray.h"
#include "qderror.h"
#include "qdlogcapture.h"

namespace
{

// A 16-byte value with per-lane access, the kind of element the array holds.
struct alignas(16) Vec4
{
    Vec4() = default;
    explicit Vec4(float v) : mV{v, v, v, v} {}
    Vec4(float x, float y, float z, float w) : mV{x, y, z, w} {}
    float operator[](int i) const { return mV[i]; }
    float mV[4] = {};
};

bool isAligned64(const void* p)
{
    // A multiple of 64 has its low six bits clear: 128 & 63 is 0, but 144 & 63 is 16, although 144
    // would satisfy the 16-byte alignment of Vec4.
    return (reinterpret_cast<std::uintptr_t>(p) & 63) == 0;
}

TEST(QDAlignedArrayTest, PushBackGrowsGeometricallyAndStaysAligned)
{
    QDAlignedArray<Vec4, 64> array;
    // A full block of n grows to 2n + 2, giving 2, 6 and 14, so the first, third and seventh
    // pushes reallocate.
    const std::uint32_t expected_capacity[] = {2, 2, 6, 6, 6, 6, 14};
    for (int i = 0; i < 7; ++i)
    {
        array.push_back(Vec4(float(i), 0.f, 0.f, 0.f));
        EXPECT_EQ(expected_capacity[i], array.capacity()) << i;
        EXPECT_TRUE(isAligned64(array.data()));
    }
    for (int i = 0; i < 7; ++i)
    {
        EXPECT_EQ(float(i), array[i][0]);
    }
}

TEST(QDAlignedArrayTest, PushBackOfOwnElementSurvivesReallocation)
{
    QDAlignedArray<Vec4, 64> array;
    array.push_back(Vec4(7.f, 8.f, 9.f, 1.f));
    array.push_back(Vec4(1.f, 2.f, 3.f, 4.f));
    // The block must be full, so that the next push reallocates while its argument still refers to
    // the old block.
    ASSERT_EQ(array.size(), array.capacity());
    array.push_back(array[0]);
    EXPECT_EQ(3u, array.size());
    EXPECT_EQ(7.f, array[2][0]);
    EXPECT_EQ(9.f, array[2][2]);
}

TEST(QDAlignedArrayTest, ResizeKeepsContentsAndNeverShrinksTheBlock)
{
    QDAlignedArray<Vec4, 64> array;
    array.push_back(Vec4(5.f));
    array.resize(10);
    EXPECT_EQ(10u, array.size());
    // The same series, 2, 6, 14, taken to the first capacity that holds 10.
    EXPECT_EQ(14u, array.capacity());
    EXPECT_EQ(5.f, array[0][3]);
    EXPECT_TRUE(isAligned64(array.data()));

    const Vec4* block = array.data();
    array.resize(0);
    EXPECT_EQ(0u, array.size());
    EXPECT_EQ(14u, array.capacity());
    // Exactly the capacity, so the block must not move.
    array.resize(14);
    EXPECT_EQ(block, array.data());
}

using Vec4Array = QDAlignedArray<Vec4, 64>;

void readOutOfBounds(int size, int index)
{
    qdtest::reportFatalOnStderr();
    Vec4Array array;
    for (int i = 0; i < size; ++i)
    {
        array.push_back(Vec4(1.f));
    }
    (void)array[index];
}

TEST(QDAlignedArrayDeathTest, OutOfBoundsIndexIsFatal)
{
    // This style runs the test binary afresh for each death test instead of continuing in a plain
    // fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // An index equal to the size is the first one past the end.
    EXPECT_DEATH(readOutOfBounds(1, 1), "fatal: Out of bounds QDAlignedArray, requested: 1 size: 1");
    EXPECT_DEATH(readOutOfBounds(0, -1), "fatal: Out of bounds QDAlignedArray, requested: -1 size: 0");
}

} // namespace
