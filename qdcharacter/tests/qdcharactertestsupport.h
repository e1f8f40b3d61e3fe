#ifndef QD_QDCHARACTERTESTSUPPORT_H
#define QD_QDCHARACTERTESTSUPPORT_H

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "qdcharacter.h"
#include "qderrorcontrol.h"
#include "qdframetimer.h"
#include "qdrunframe.h"
#include "qdsmoothinterpolation.h"
#include "qdtestcharacter.h"
#include "qdlogcapture.h"

// Fatal messages are printed, so that death tests can match them.
class QDCharacterDeathTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        qdtest::reportFatalOnStderr();
    }
};

// A test character whose frames run on a test clock.
class QDCharacterFrameTest : public ::testing::Test
{
protected:
    // Moves the clock and starts a frame.
    void frame(double seconds)
    {
        mClock.advance(seconds);
        QDFrameTimer::updateFrameTime();
        QDSmoothInterpolation::updateInterpolants();
    }

    // Moves the clock and updates the character's motions once.
    void update(double seconds, QDCharacter::e_update_t type = QDCharacter::NORMAL_UPDATE)
    {
        frame(seconds);
        mCharacter.updateMotions(type);
    }

    qdtest::TestClock mClock;
    // The frame clock reads the test clock before the character's own timer
    // starts.
    bool mFrameSet = (frame(0.0), true);
    QDTestCharacter mCharacter;
};

#endif
