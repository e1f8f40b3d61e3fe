/*
 * Checks how a float control stores and converts its numbers, and that a dying edit menu handler
 * clears the global pointer when it is the current one.
 */
#include <gtest/gtest.h>

#include <memory>

#include "qdf32uictrl.h"

TEST(QDF32UICtrlTest, RangeStepAndFloatPrecision)
{
    QDF32UICtrl::Params p;
    p.name = "slider";
    QDF32UICtrl without(p);
    EXPECT_EQ(without.getInitialValue(), 0.f);
    EXPECT_TRUE(without.QDUICtrl::getValue().isUndefined());
    EXPECT_EQ(without.getValueF32(), 0.f);
    EXPECT_EQ(without.getMaxValue(), 1.f);
    EXPECT_FLOAT_EQ(without.getIncrement(), 0.1f);

    p.initial_value = QDSD(0.3);
    QDF32UICtrl with(p);
    EXPECT_EQ(with.getValueF32(), 0.3f);
    // The double 0.3 is narrowed to float on the way in, so the value read back is the widened
    // 0.3f and differs from 0.3.
    EXPECT_EQ(with.getValue().asReal(), static_cast<double>(0.3f));
    EXPECT_NE(with.getValue().asReal(), 0.3);

    with.setValue(QDSD(7.5));
    // 7.5 lies above the maximum of 1 and is stored unclamped.
    EXPECT_EQ(with.getValueF32(), 7.5f);
    with.setMinValue(QDSD("5"));
    EXPECT_EQ(with.getMinValue(), 5.f);
}

TEST(QDF32UICtrlTest, EditMenuHandlerClearsTheGlobalWhenItGoes)
{
    auto current = std::make_unique<QDEditMenuHandler>();
    auto other = std::make_unique<QDEditMenuHandler>();
    QDEditMenuHandler::gEditMenuHandler = current.get();
    EXPECT_FALSE(current->canUndo());
    EXPECT_FALSE(current->canPaste());
    other.reset();
    EXPECT_EQ(QDEditMenuHandler::gEditMenuHandler, current.get());
    current.reset();
    EXPECT_EQ(QDEditMenuHandler::gEditMenuHandler, nullptr);
}
