/*
 * Runs the motion controller through a small test character and checks when motions are created,
 * activated, updated, eased, replaced and dropped. A test sets gConfigure, starts motions by id,
 * moves time on with update() and then reads weights, timestamps and recorded calls from the
 * instances. The hook runs once for a new instance, so it has to be set before startMotion or
 * createMotion and leaves existing instances alone. A pointer from motion() is the instance
 * current at that moment; a later start of the same id may put another in its place.
 */
#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "qdanimationlibrary.h"
#include "qdcharactertestsupport.h"
#include "qdframetimer.h"
#include "qdkeyframemotion.h"
#include "qdlogcapture.h"
#include "qdmotioncontroller.h"
#include "qdrunframe.h"
#include "qdsmoothinterpolation.h"
#include "qdtestcharacter.h"

namespace
{
// The factory of the test motions asks this hook to configure each new one.
std::function<void(QDTestMotion&)> gConfigure;

// The hook runs before the character receives the instance, so even the first onInitialize already
// uses the test's settings. Without a hook the defaults of QDTestMotion stand. The bare pointer
// passes to the caller; the tests do not delete it.
QDMotion* createTestMotion(const QDUUID& id)
{
    auto* motion = new QDTestMotion(id);
    if (gConfigure)
    {
        gConfigure(*motion);
    }
    return motion;
}

QDUUID testId(int n)
{
    // The prefix has 24 characters and the number is padded to 12, which makes the 36 of the text
    // form and fits the buffer with its terminator. The decimal digits are read as hexadecimal, so
    // 10 ends in the byte 0x10, but different numbers still give different ids.
    char text[40];
    std::snprintf(text, sizeof(text), "c0ffee00-0000-0000-0000-%012d", n);
    return QDUUID(text);
}

class QDMotionControllerTest : public QDCharacterFrameTest
{
protected:
    // Cleared on both sides of a test, because some hooks capture a joint of that test's
    // character, and the pointer must not be used after the character is gone.
    void SetUp() override { gConfigure = nullptr; }
    void TearDown() override { gConfigure = nullptr; }

    // A registered test motion id, unique to this process.
    QDUUID registered()
    {
        // Static, so the count runs on across tests. The registry outlives a single character, and
        // a number used twice would be refused and fail the expectation below.
        static int sNext = 1;
        QDUUID id = testId(sNext++);
        EXPECT_TRUE(mCharacter.registerMotion(id, &createTestMotion));
        return id;
    }

    // The cast is unchecked, so this is only for ids whose instance came from createTestMotion. An
    // id that has fallen back to a keyframe motion needs a dynamic_cast instead.
    QDTestMotion* motion(const QDUUID& id) { return static_cast<QDTestMotion*>(mCharacter.findMotion(id)); }
    QDMotionController& controller() { return mCharacter.getMotionController(); }
};
} // namespace

TEST_F(QDMotionControllerTest, RegistryKeepsTheFirstConstructor)
{
    QDUUID id = registered();
    EXPECT_FALSE(mCharacter.registerMotion(id, &createTestMotion));
    // A second character is refused too, which shows that the registry is shared between
    // characters.
    QDTestCharacter other;
    EXPECT_FALSE(other.registerMotion(id, &createTestMotion));
}

TEST_F(QDMotionControllerTest, MotionsAreNamedAfterTheirStateAndEaseIn)
{
    ASSERT_TRUE(mCharacter.registerMotion(ANIM_AGENT_BOW, &createTestMotion));
    gConfigure = [](QDTestMotion& m) { m.mEaseIn = 1.f; };
    ASSERT_TRUE(mCharacter.startMotion(ANIM_AGENT_BOW, 0.f));
    QDTestMotion* bow = motion(ANIM_AGENT_BOW);
    ASSERT_NE(bow, nullptr);
    EXPECT_EQ(bow->getName(), "bow");
    EXPECT_TRUE(mCharacter.isMotionActive(ANIM_AGENT_BOW));

    update(0.5);
    EXPECT_NEAR(bow->getPose()->getWeight(), 0.5f, 1e-5f);
    update(0.25);
    // The ease is the curve 3x^2 - 2x^3: x = 0.75 gives 1.6875 - 0.84375 = 0.84375. At x = 0.5 a
    // straight line would give the same 0.5, so only this step tells the two apart.
    EXPECT_NEAR(bow->getPose()->getWeight(), 0.84375f, 1e-5f);
    update(0.5);
    EXPECT_FLOAT_EQ(bow->getPose()->getWeight(), 1.f);
    // onUpdate receives the time since activation: 0.5 + 0.25 + 0.5 = 1.25.
    EXPECT_NEAR(bow->mUpdateTimes.back(), 1.25f, 1e-5f);
}

TEST_F(QDMotionControllerTest, StartingAgainWhileEasingInDeprecates)
{
    QDUUID id = registered();
    gConfigure = [](QDTestMotion& m)
    {
        m.mEaseIn = 1.f;
        m.mEaseOut = 1.f;
    };
    mCharacter.startMotion(id, 0.f);
    update(0.5);
    QDTestMotion* first = motion(id);
    // The first instance is only half eased in, so this start makes a new one, while the old one
    // is stopped and eases out beside it.
    ASSERT_TRUE(mCharacter.startMotion(id, 0.f));
    QDTestMotion* second = motion(id);
    EXPECT_NE(first, second);
    EXPECT_TRUE(controller().isDeprecated(first));
    EXPECT_TRUE(first->isStopped());
    EXPECT_EQ(controller().getActiveMotions().size(), 2u);

    update(0.5);
    EXPECT_EQ(controller().getActiveMotions().size(), 2u);
    EXPECT_GT(first->getPose()->getWeight(), 0.f);
    // Now 1.1 after the stop, past the ease-out of 1, so the deprecated instance has left the
    // active list.
    update(0.6);
    EXPECT_EQ(controller().getActiveMotions().size(), 1u);
    EXPECT_EQ(controller().getDeprecatedMotionCount(), 0u);
}

TEST_F(QDMotionControllerTest, StartingAPlayingMotionAgain)
{
    QDUUID id = registered();
    mCharacter.startMotion(id, 0.f);
    update(0.1);
    QDTestMotion* playing = motion(id);
    ASSERT_FLOAT_EQ(playing->getPose()->getWeight(), 1.f);
    // At full weight the playing instance already satisfies the start: the call succeeds without a
    // new instance or a second activation.
    EXPECT_TRUE(mCharacter.startMotion(id, 0.f));
    EXPECT_EQ(motion(id), playing);
    EXPECT_EQ(playing->mActivations, 1);

    QDUUID keep = registered();
    // A motion that refuses deprecation is activated again in place, which moves its timestamp to
    // the present.
    gConfigure = [](QDTestMotion& m) { m.mCanDeprecate = false; };
    mCharacter.startMotion(keep, 0.f);
    update(0.2);
    QDTestMotion* same = motion(keep);
    mCharacter.startMotion(keep, 0.f);
    EXPECT_EQ(motion(keep), same);
    EXPECT_EQ(same->mActivations, 2);
    EXPECT_FLOAT_EQ(same->getActivationTimestamp(), controller().getAnimTime());
}

TEST_F(QDMotionControllerTest, PausedControllerNeverDeprecatesAndStopsAtOnce)
{
    QDUUID id = registered();
    gConfigure = [](QDTestMotion& m) { m.mEaseIn = 1.f; };
    mCharacter.startMotion(id, 0.f);
    update(0.2);
    QDTestMotion* instance = motion(id);
    {
        QDPointer<QDPauseRequestHandle> pause = mCharacter.requestPause();
        QDPointer<QDPauseRequestHandle> second = mCharacter.requestPause();
        EXPECT_TRUE(controller().isPaused());
        // The weight is about 3 * 0.04 - 2 * 0.008 = 0.104, so the motion is still easing in. A
        // running controller would deprecate it here, as the test above shows; a paused one keeps
        // it.
        EXPECT_TRUE(mCharacter.startMotion(id, 0.f));
        EXPECT_EQ(motion(id), instance);
        float before = controller().getAnimTime();
        std::size_t updates = instance->mUpdateTimes.size();
        update(0.5);
        EXPECT_FLOAT_EQ(controller().getAnimTime(), before);
        EXPECT_EQ(instance->mUpdateTimes.size(), updates);
        // A forced update reaches the motions once more but leaves the animation clock where it
        // was.
        update(0.5, QDCharacter::FORCE_UPDATE);
        EXPECT_EQ(instance->mUpdateTimes.size(), updates + 1);
        EXPECT_FLOAT_EQ(controller().getAnimTime(), before);
        // The second handle still asks for the pause, so dropping this one does not end it.
        pause = nullptr;
        update(0.1);
        EXPECT_TRUE(controller().isPaused());
        EXPECT_TRUE(mCharacter.stopMotion(id, false));
        EXPECT_FALSE(instance->isActive());
    }
    // Both handles are gone by now, yet a hidden update does not lift the pause; the next ordinary
    // one does.
    update(0.1, QDCharacter::HIDDEN_UPDATE);
    EXPECT_TRUE(controller().isPaused());
    update(0.1);
    EXPECT_FALSE(controller().isPaused());
}

TEST_F(QDMotionControllerTest, LoadingMotionsActivateWhenReady)
{
    QDUUID id = registered();
    // startMotion takes the first answer and the two updates take the others, so the motion
    // becomes ready at the second update.
    gConfigure = [](QDTestMotion& m)
    { m.mInitAnswers = {QDMotion::STATUS_HOLD, QDMotion::STATUS_HOLD, QDMotion::STATUS_SUCCESS}; };
    ASSERT_TRUE(mCharacter.startMotion(id, 5.f));
    QDTestMotion* loading = motion(id);
    EXPECT_TRUE(controller().isMotionLoading(loading));
    EXPECT_FALSE(loading->isActive());
    update(0.3);
    EXPECT_FALSE(loading->isActive());
    update(0.3);
    EXPECT_TRUE(loading->isActive());
    // The offset of 5 given to startMotion is not applied after a wait: activation counts from the
    // moment the motion is ready.
    EXPECT_FLOAT_EQ(loading->getActivationTimestamp(), controller().getAnimTime());

    QDUUID stopped = registered();
    mCharacter.startMotion(stopped, 0.f);
    // Stopping a motion that is still loading cancels the pending start, so it becomes ready
    // without being activated.
    EXPECT_TRUE(mCharacter.stopMotion(stopped, false));
    update(0.3);
    update(0.3);
    EXPECT_FALSE(motion(stopped)->isActive());
    EXPECT_EQ(motion(stopped)->mActivations, 0);
}

TEST_F(QDMotionControllerTest, SendStopTimes)
{
    QDUUID id = registered();
    gConfigure = [](QDTestMotion& m)
    {
        m.mDuration = 2.f;
        m.mEaseOut = 0.5f;
    };
    // The stop is due at 2 - 0.5 = 1.5 after activation. An offset of 3 puts that 1.5 in the past,
    // so the motion is stopped as soon as it starts, with its stop time set to the due time and
    // not to the present.
    mCharacter.startMotion(id, 3.f);
    QDTestMotion* late = motion(id);
    EXPECT_TRUE(late->isStopped());
    EXPECT_FLOAT_EQ(late->getStopTime(), late->getSendStopTimestamp());
    EXPECT_FLOAT_EQ(late->getResidualWeight(), 1.f);

    QDUUID timed = registered();
    mCharacter.startMotion(timed, 0.f);
    // 1.4 lies just before the due time of 1.5, and the next update reaches 1.6, just after it.
    update(1.4);
    EXPECT_TRUE(mCharacter.mStopRequests.empty());
    update(0.2);
    ASSERT_EQ(mCharacter.mStopRequests.size(), 1u);
    EXPECT_EQ(mCharacter.mStopRequests[0], timed);
    EXPECT_TRUE(motion(timed)->isStopped());

    QDUUID looping = registered();
    gConfigure = [](QDTestMotion& m)
    {
        m.mDuration = 2.f;
        m.mLoop = true;
    };
    mCharacter.startMotion(looping, 0.f);
    EXPECT_EQ(motion(looping)->getSendStopTimestamp(), std::numeric_limits<float>::max());
}

TEST_F(QDMotionControllerTest, FinishedMotionsAskForAStopAndEaseOut)
{
    QDUUID id = registered();
    QDJoint* head = mCharacter.joint("mHead");
    gConfigure = [head](QDTestMotion& m)
    {
        m.mEaseOut = 1.f;
        // False means that the motion has finished. The controller then asks for a stop once, and
        // the ease-out of 1 runs from that update.
        m.mUpdateResult = false;
        // A motion that drives nothing would be hidden at full weight.
        m.drive(head, QDJointState::ROT);
    };
    mCharacter.startMotion(id, 0.f);
    update(0.1);
    QDTestMotion* done = motion(id);
    ASSERT_EQ(mCharacter.mStopRequests.size(), 1u);
    EXPECT_TRUE(done->isStopped());
    EXPECT_FLOAT_EQ(done->getStopTime(), controller().getAnimTime());
    update(0.5);
    EXPECT_EQ(mCharacter.mStopRequests.size(), 1u);
    EXPECT_NEAR(done->getPose()->getWeight(), 0.5f, 1e-5f);
    update(0.6);
    EXPECT_FALSE(done->isActive());
}

TEST_F(QDMotionControllerTest, HiddenMotionsAreIdledAndSmallCharactersFadeOut)
{
    QDJoint* head = mCharacter.joint("mHead");
    QDUUID below = registered();
    QDUUID above = registered();
    gConfigure = [head](QDTestMotion& m) { m.drive(head, QDJointState::ROT); };
    mCharacter.startMotion(below, 0.f);
    mCharacter.startMotion(above, 0.f);
    update(0.1);
    update(0.1);
    // The later start is processed first and hides the other completely.
    EXPECT_EQ(motion(above)->mUpdateTimes.size(), 3u);
    // The start itself runs one onUpdate, so two frames make three for the motion in front. The
    // hidden one misses one of those frames.
    EXPECT_EQ(motion(below)->mUpdateTimes.size(), 2u);

    QDUUID detail = registered();
    gConfigure = [](QDTestMotion& m) { m.mMinPixelArea = 500.f; };
    mCharacter.startMotion(detail, 0.f);
    // 100 is below the minimum of 500, so the motion fades. The 40 steps of 0.05 give it 2 in time
    // to reach exactly 0, after which it is no longer updated.
    mCharacter.mPixelArea = 100.f;
    for (int i = 0; i < 40; ++i)
    {
        update(0.05);
    }
    EXPECT_EQ(motion(detail)->getFadeWeight(), 0.f);
    std::size_t updates = motion(detail)->mUpdateTimes.size();
    update(0.05);
    EXPECT_EQ(motion(detail)->mUpdateTimes.size(), updates);
}

TEST_F(QDMotionControllerTest, FailedInitialisationMarksTheIdBad)
{
    qdtest::LogCapture log;
    QDUUID id = registered();
    gConfigure = [](QDTestMotion& m) { m.mInitStatus = QDMotion::STATUS_FAILURE; };
    EXPECT_FALSE(mCharacter.startMotion(id, 0.f));
    EXPECT_TRUE(log.contains(QDError::LEVEL_INFO, "Motion " + id.asString() + " init failed."));
    EXPECT_EQ(mCharacter.findMotion(id), nullptr);

    // The bad id now falls back to a keyframe motion, which waits for data.
    gConfigure = nullptr;
    // With the hook cleared a new test motion would initialise well, so getting another class
    // shows that the registered factory is passed over for this id.
    QDMotion* fallback = mCharacter.createMotion(id);
    ASSERT_NE(fallback, nullptr);
    EXPECT_NE(dynamic_cast<QDKeyframeMotion*>(fallback), nullptr);
}

TEST_F(QDMotionControllerTest, PurgeDropsEveryInactiveMotionAndWarnsOnce)
{
    qdtest::LogCapture log;
    std::vector<QDUUID> ids;
    for (int i = 0; i < 33; ++i)
    {
        ids.push_back(registered());
        mCharacter.createMotion(ids.back());
    }
    for (int i = 0; i < 3; ++i)
    {
        mCharacter.startMotion(ids[std::size_t(i)], 0.f);
    }
    // Starting an instance that never played (weight 0) replaces it.
    EXPECT_EQ(controller().getLoadedMotionCount(), 36u);
    // 33 created and 3 replacements make 36, of which the 3 replaced ones are deprecated.
    EXPECT_EQ(controller().getDeprecatedMotionCount(), 3u);
    update(0.1);
    // The update drops those 3 and the 30 that were not started, leaving the 3 active ones.
    EXPECT_EQ(controller().getDeprecatedMotionCount(), 0u);
    EXPECT_EQ(controller().getLoadedMotionCount(), 3u);

    // 3 + 67 = 70 active motions, which the purge cannot reduce. Two updates follow, to show that
    // the warning is not repeated.
    for (int i = 0; i < 67; ++i)
    {
        QDUUID id = registered();
        mCharacter.startMotion(id, 0.f);
    }
    EXPECT_EQ(controller().getLoadedMotionCount(), 70u);
    update(0.1);
    update(0.1);
    EXPECT_EQ(log.count("70 Loaded Motions. Amount of motions is over limit."), 1u);
}

TEST_F(QDMotionControllerTest, FlushRestartsAtTheFormerPlaybackTimes)
{
    QDUUID first = registered();
    QDUUID second = registered();
    mCharacter.startMotion(first, 0.f);
    update(1.0);
    mCharacter.startMotion(second, 0.f);
    update(0.5);
    int hand_pose = 3;
    mCharacter.setAnimationData("Hand Pose", &hand_pose);

    mCharacter.flushAllMotions();
    EXPECT_EQ(mCharacter.getAnimationData("Hand Pose"), nullptr);
    ASSERT_NE(motion(first), nullptr);
    // A single recorded update shows that this is a new instance; the old one had been through
    // both frames.
    EXPECT_EQ(motion(first)->mUpdateTimes.size(), 1u);
    float now = controller().getAnimTime();
    // The first had played for 1.0 + 0.5 and the second for 0.5, and the restart moves their
    // activation times back by as much.
    EXPECT_NEAR(now - motion(first)->getActivationTimestamp(), 1.5f, 1e-5f);
    EXPECT_NEAR(now - motion(second)->getActivationTimestamp(), 0.5f, 1e-5f);
    // Restarted in their former order, so the more recent one is in front.
    EXPECT_EQ(controller().getActiveMotions().front(), motion(first));

    mCharacter.deactivateAllMotions();
    EXPECT_TRUE(controller().getActiveMotions().empty());
    mCharacter.removeMotion(first);
    EXPECT_EQ(mCharacter.findMotion(first), nullptr);
}

TEST_F(QDMotionControllerTest, FixedTimeStepsInterpolateBetweenBlends)
{
    QDJoint* head = mCharacter.joint("mHead");
    QDUUID id = registered();
    gConfigure = [head](QDTestMotion& m)
    {
        auto state = m.drive(head, QDJointState::POS);
        state->setPosition(QDVector3(1.f, 0.f, 0.f));
    };
    controller().setTimeStep(0.1f);
    mCharacter.startMotion(id, 0.f);
    // The head is built at z = 0.1, so it is moved to zero to make the comparison below show
    // whether the blend has touched it.
    head->setPosition(QDVector3());
    update(0.1);
    // After 0.1 of real time the clock reads 0.2: with a time step set, it runs one step ahead to
    // the pose being blended towards.
    EXPECT_FLOAT_EQ(controller().getAnimTime(), 0.2f);
    // The blend goes to the cache; the joint moves at the next step.
    EXPECT_EQ(head->getPosition(), QDVector3());
    update(0.05);
    EXPECT_NEAR(head->getPosition().mV[0], 1.f, 1e-5f);
}

using QDMotionControllerDeathTest = QDCharacterDeathTest;

TEST_F(QDMotionControllerDeathTest, UnknownInitialisationStatusIsFatal)
{
    // This fixture does not offer registered() or mCharacter, so the test brings its own character
    // and an id far above those the counter hands out.
    QDTestCharacter character;
    QDUUID id = testId(999999);
    character.registerMotion(id, &createTestMotion);
    gConfigure = [](QDTestMotion& m) { m.mInitStatus = QDMotion::QDMotionInitStatus(7); };
    EXPECT_DEATH(character.createMotion(id), "Invalid initialization status");
    // EXPECT_DEATH runs its statement in a child process, so the parent still holds the hook and
    // has to clear it here.
    gConfigure = nullptr;
}
