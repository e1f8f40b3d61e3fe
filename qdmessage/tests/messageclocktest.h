#ifndef QD_MESSAGECLOCKTEST_H
#define QD_MESSAGECLOCKTEST_H

#include "qdmessagesystem.h"
#include "qdrunframe.h"

#include <gtest/gtest.h>

namespace qdtest
{

// A light message system made current for one test, its message clock read
// from a test clock.
class MessageClockTest : public ::testing::Test
{
protected:
    MessageClockTest() : mSystem(0)
    {
        mPrevious = gMessageSystem;
        gMessageSystem = &mSystem;
        QDMessageSystem::getMessageTimeSeconds(true);
    }
    ~MessageClockTest() override { gMessageSystem = mPrevious; }

    void advance(double seconds)
    {
        mClock.advance(seconds);
        QDMessageSystem::getMessageTimeSeconds(true);
    }

    TestClock mClock;
    QDMessageSystem mSystem;
    QDMessageSystem* mPrevious = nullptr;
};

} // namespace qdtest

#endif
