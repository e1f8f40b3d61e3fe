/*
 * Checks that a quantity keeps its meaning when it moves between units of one dimension, and what
 * happens when a plain number or another dimension is involved. Conversions happen on
 * construction, by explicit request, or through a helper that yields a bare number.
 */
#include "qdunits.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

TEST(QDUnit, ConvertsWithinADimensionByScale)
{
    QDUnit<double, QDUnits::Milliseconds> ms = QDUnit<double, QDUnits::Seconds>(2.5);
    EXPECT_DOUBLE_EQ(ms.value(), 2500.0);
    // Byte units step by 1024, so 3072 bytes give 3.0; the integer source is converted to the
    // double target.
    QDUnit<double, QDUnits::Kilobytes> kb = QDUnit<std::uint64_t, QDUnits::Bytes>(3072);
    EXPECT_DOUBLE_EQ(kb.value(), 3.0);
    QDUnit<double, QDUnits::Megabytes> mb = QDUnit<double, QDUnits::Kilobytes>(512.0);
    EXPECT_DOUBLE_EQ(mb.value(), 0.5);
    QDUnit<double, QDUnits::Ratio> ratio = QDUnit<double, QDUnits::Percent>(25.0);
    EXPECT_DOUBLE_EQ(ratio.value(), 0.25);
    EXPECT_DOUBLE_EQ((QDUnit<double, QDUnits::Microseconds>(1500.0).valueInUnits<QDUnits::Milliseconds>()),
                     1.5);

    // The implicit variant turns into a plain number without a call, and that number is in its own
    // unit: 250 ms reads as 0.25.
    QDUnitImplicit<double, QDUnits::Seconds> implicit = QDUnit<double, QDUnits::Milliseconds>(250.0);
    double plain = implicit;
    EXPECT_DOUBLE_EQ(plain, 0.25);
}

TEST(QDUnit, LabelsAndStatisticValues)
{
    // The expected side is a std::string so that the comparison is by text and not by pointer.
    const std::pair<const char*, std::string> labels[] = {
        {QDUnit<double, QDUnits::Seconds>::getUnitLabel(), "s"},
        {QDUnit<double, QDUnits::Milliseconds>::getUnitLabel(), "ms"},
        {QDUnit<double, QDUnits::Bytes>::getUnitLabel(), "B"},
        {QDUnit<double, QDUnits::Kilobytes>::getUnitLabel(), "KB"},
        {QDUnit<double, QDUnits::Megabytes>::getUnitLabel(), "MB"},
        {QDUnit<double, QDUnits::Percent>::getUnitLabel(), "%"},
        {QDUnit<double, QDUnits::Meters>::getUnitLabel(), "m"},
        {QDUnit<double, QDUnits::Kilotriangles>::getUnitLabel(), "ktris"},
        {QDUnits::label_of<float>(), ""},
        {QDUnits::label_of<bool>(), ""},
    };
    for (const auto& [label, expected] : labels)
        EXPECT_EQ(label, expected);

    using Ms = QDUnit<double, QDUnits::Milliseconds>;
    EXPECT_DOUBLE_EQ(QDUnits::to_value_in<Ms>(QDUnit<double, QDUnits::Seconds>(2.0)), 2000.0);
    EXPECT_DOUBLE_EQ(QDUnits::to_value_in<Ms>(7), 7.0);
    EXPECT_DOUBLE_EQ(QDUnits::to_value_in<double>(true), 1.0);
    // A target without a unit takes the stored number unscaled: 4 KB gives 4.0, not 4096.
    EXPECT_DOUBLE_EQ(QDUnits::to_value_in<double>(QDUnit<double, QDUnits::Kilobytes>(4.0)), 4.0);
    // Another dimension is taken as a plain number.
    EXPECT_DOUBLE_EQ(QDUnits::to_value_in<Ms>(QDUnit<double, QDUnits::Bytes>(9.0)), 9.0);
}

} // namespace
