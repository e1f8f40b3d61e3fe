/*
 * Follows visual parameters from their XML definition through weights, animation and chaining,
 * then through a character that finds them by name or id, and also covers the character's joints,
 * animation data, dump and instance list. ParamInfos turns <param> text into definition records,
 * and TestParam points at such a record and notes what apply receives. Parameters keep only a raw
 * pointer to their record, so ParamInfos is declared before the parameters or the character that
 * use it. Parameters made with new are handed to a chain or a character and are not deleted by the
 * tests.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "qdcharactertestsupport.h"
#include "qdlogcapture.h"
#include "qdtemphome.h"
#include "qdtestcharacter.h"
#include "qdvisualparam.h"
#include "qdxmltree.h"

namespace
{
// A parameter that records what it applies.
class TestParam : public QDVisualParam
{
public:
    // The id comes from the definition, so a parameter built with a null info keeps the id -1. The
    // counter is optional, is not owned and must outlive the parameter.
    TestParam(QDVisualParamInfo* info, int* deletions = nullptr) : mDeletions(deletions)
    {
        setInfo(info);
        if (info)
        {
            setID(info->getID());
        }
    }
    ~TestParam() override
    {
        if (mDeletions)
        {
            ++*mDeletions;
        }
    }
    void apply(ESex sex) override
    {
        ++mApplied;
        mLastSex = sex;
        // Storing the weight as the last applied one lets a later update see that nothing changed;
        // the update test below expects no second apply for an unchanged weight.
        mLastWeight = getCurrentWeight();
    }

    int mApplied = 0;
    ESex mLastSex = SEX_BOTH;
    int* mDeletions;
};

// Definition records built from <param> text.
class ParamInfos
{
public:
    // Returns a record even when parsing fails, so tests of bad input must pass ok. The record
    // belongs to this object, and its address stays valid as more are parsed because the vector
    // holds pointers, not the records themselves.
    QDVisualParamInfo* parse(const std::string& element, bool* ok = nullptr)
    {
        std::string file = mHome.path("param.xml");
        // The temporary stream is closed at the end of this statement, so the text is on disk
        // before parseFile opens it. Each call overwrites the same file.
        std::ofstream(file) << element;
        QDXmlTree tree;
        EXPECT_TRUE(tree.parseFile(file, false));
        mInfos.push_back(std::make_unique<QDVisualParamInfo>());
        bool parsed = mInfos.back()->parseXml(tree.getRoot());
        if (ok)
        {
            *ok = parsed;
        }
        return mInfos.back().get();
    }

private:
    qdtest::TempHome mHome;
    std::vector<std::unique_ptr<QDVisualParamInfo>> mInfos;
};
} // namespace

TEST(QDVisualParamInfo, ParsesParamElements)
{
    ParamInfos infos;
    qdtest::LogCapture log;
    bool ok = false;
    QDVisualParamInfo* info = infos.parse(R"(<param id="33" group="2" name="Height" value_min="-2" )"
                                          R"(value_max="2" value_default="0.5" sex="male"/>)",
                                          &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(info->getID(), 33);
    // The name is stored in lower case while the display name keeps the spelling of the attribute.
    // Absent minimum and maximum names become "Less" and "More".
    EXPECT_EQ(info->getName(), "height");
    EXPECT_EQ(info->getDisplayName(), "Height");
    EXPECT_EQ(info->getMinName(), "Less");
    EXPECT_EQ(info->getMaxName(), "More");
    EXPECT_EQ(info->getGroup(), VISUAL_PARAM_GROUP_TWEAKABLE_NO_TRANSMIT);
    EXPECT_EQ(info->getSex(), SEX_MALE);
    std::ostringstream out;
    info->toStream(out);
    // The order is id, four names, group, minimum, maximum, default and sex, so the final 2 is
    // SEX_MALE and the 2 after "More" is the group.
    EXPECT_EQ(out.str(), "33\theight\tHeight\tLess\tMore\t2\t-2\t2\t0.5\t2\t");

    // Out-of-range values do not fail the parse: the default 1.5 is pulled down to the maximum 1
    // with one warning, and the unknown group 7 becomes group 0.
    info = infos.parse(R"(<param id="1" name="a" value_max="1" value_default="1.5" group="7"/>)", &ok);
    EXPECT_TRUE(ok);
    EXPECT_FLOAT_EQ(info->getDefaultWeight(), 1.f);
    EXPECT_EQ(info->getGroup(), VISUAL_PARAM_GROUP_TWEAKABLE);
    EXPECT_EQ(log.count("value_default attribute is out of range in node a 1.5"), 1u);

    // Without a value_default the initial 0 stays, even though it lies below the minimum 0.2, so
    // code must not assume that a default is inside the range.
    info = infos.parse(R"(<param id="2" name="b" value_min="0.2"/>)", &ok);
    EXPECT_FLOAT_EQ(info->getDefaultWeight(), 0.f);
    EXPECT_EQ(info->getSex(), SEX_BOTH);

    // The sex attribute is matched with its case, so "Male" is refused where "male" is accepted.
    infos.parse(R"(<param id="3" name="c" sex="Male"/>)", &ok);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(log.contains("Avatar file: <param> has invalid sex attribute: Male"));
    infos.parse(R"(<param id="4"/>)", &ok);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(log.contains("Avatar file: <param> is missing name attribute"));
}

TEST(QDVisualParam, WeightsClampByRangeUnlessAnimating)
{
    ParamInfos infos;
    QDVisualParamInfo* unit = infos.parse(R"(<param id="1" name="a"/>)");
    QDVisualParamInfo* wide = infos.parse(R"(<param id="1" name="b" value_max="5"/>)");
    QDVisualParamInfo* animated = infos.parse(R"(<param id="2" name="c" group="1"/>)");

    TestParam param(unit);
    auto* shared = new TestParam(wide);
    // The head now owns shared, which is why it is made with new and not deleted here.
    param.setNextParam(shared);
    // Each parameter clamps the requested value to its own range: the head stops at 1, while the
    // chain receives the original 2, not the clamped 1, and its range up to 5 keeps it.
    param.setWeight(2.f);
    EXPECT_FLOAT_EQ(param.getWeight(), 1.f);
    EXPECT_FLOAT_EQ(shared->getWeight(), 2.f);

    param.setAnimationTarget(3.f);
    EXPECT_TRUE(param.isAnimating());
    EXPECT_FLOAT_EQ(param.getWeight(), 1.f);
    EXPECT_FLOAT_EQ(shared->getWeight(), 3.f);
    // While animating, a set weight is not clamped, so the current weight becomes 2 although the
    // maximum is 1.
    param.setWeight(2.f);
    EXPECT_FLOAT_EQ(param.getCurrentWeight(), 2.f);
    // The step covers the given fraction of the remaining distance: from 2 towards the target 1,
    // half of -1 gives 1.5.
    param.animate(0.5f);
    EXPECT_FLOAT_EQ(param.getCurrentWeight(), 1.5f);
    // Stopping does not freeze the weight at 1.5 but moves it to the target 1.
    param.stopAnimating();
    EXPECT_FALSE(param.isAnimating());
    EXPECT_FLOAT_EQ(param.getWeight(), 1.f);

    // Animatable parameters of group 1 switch to animating without taking 0.75 as their target, so
    // getWeight returns the target still at 0. Stopping has no effect on them either.
    TestParam group1(animated);
    group1.setWeight(0.25f);
    group1.setAnimationTarget(0.75f);
    EXPECT_TRUE(group1.isAnimating());
    EXPECT_FLOAT_EQ(group1.getWeight(), 0.f);
    group1.stopAnimating();
    EXPECT_TRUE(group1.isAnimating());

    // A dummy refuses to animate, so a target is applied at once as its weight.
    TestParam dummy(unit);
    dummy.setIsDummy(true);
    dummy.setAnimating(true);
    EXPECT_FALSE(dummy.isAnimating());
    dummy.setAnimationTarget(0.5f);
    EXPECT_FALSE(dummy.isAnimating());
    EXPECT_FLOAT_EQ(dummy.getWeight(), 0.5f);
}

TEST(QDVisualParam, LocationIsSetOnce)
{
    qdtest::LogCapture log;
    // The message checked below is logged at debug level, so the level is lowered for this test
    // and put back afterwards.
    QDError::setDefaultLevel(QDError::LEVEL_DEBUG);
    TestParam param(nullptr);
    param.setParamLocation(LOC_AV_SELF);
    EXPECT_EQ(param.getParamLocation(), LOC_AV_SELF);
    // One known location cannot replace another; setting LOC_UNKNOWN first clears it and allows a
    // new choice.
    param.setParamLocation(LOC_AV_OTHER);
    EXPECT_EQ(param.getParamLocation(), LOC_AV_SELF);
    param.setParamLocation(LOC_UNKNOWN);
    EXPECT_EQ(param.getParamLocation(), LOC_UNKNOWN);
    param.setParamLocation(LOC_WEARABLE);
    EXPECT_EQ(param.getParamLocation(), LOC_WEARABLE);
    QDError::setDefaultLevel(QDError::LEVEL_INFO);
    EXPECT_TRUE(log.contains("param location is already 1, not slamming to 2"));
}

TEST(QDVisualParam, DeletingDeletesTheChainOnce)
{
    int deletions = 0;
    {
        TestParam head(nullptr, &deletions);
        head.setNextParam(new TestParam(nullptr, &deletions));
        head.getNextParam()->setNextParam(new TestParam(nullptr, &deletions));
        TestParam copy(head);
        EXPECT_EQ(copy.getNextParam(), head.getNextParam());
    }
    // The copy goes first and counts one, then the head and its two chained parameters count
    // three. A copy that also deleted the chain would free it twice.
    EXPECT_EQ(deletions, 4);
}

TEST(QDCharacter, VisualParametersByNameAndId)
{
    ParamInfos infos;
    qdtest::LogCapture log;
    QDTestCharacter character;
    QDVisualParamInfo* height_info = infos.parse(R"(<param id="33" name="Height" value_max="2"/>)");
    auto* height = new TestParam(height_info);
    character.addVisualParam(height);
    EXPECT_EQ(character.getVisualParam("Height"), height);
    EXPECT_EQ(character.getVisualParam("height"), height);
    EXPECT_EQ(character.getVisualParam(33), height);
    EXPECT_EQ(character.getVisualParam("Wingspan"), nullptr);
    EXPECT_TRUE(log.contains("QDCharacter::getVisualParam() Invalid visual parameter: Wingspan"));

    EXPECT_TRUE(character.setVisualParamWeight("HEIGHT", 1.5f));
    EXPECT_FLOAT_EQ(character.getVisualParamWeight(33), 1.5f);
    EXPECT_FALSE(character.setVisualParamWeight(34, 1.f));
    EXPECT_TRUE(log.contains("QDCharacter::setVisualParamWeight() Invalid visual parameter index: 34"));
    // An unknown name reads as 0, which is also a valid weight, so only the warning tells them
    // apart.
    EXPECT_FLOAT_EQ(character.getVisualParamWeight("Nope"), 0.f);
    EXPECT_TRUE(log.contains("QDCharacter::getVisualParamWeight() Invalid visual parameter: Nope"));

    // This parameter was never added to the character. Passing it selects the character's own
    // parameter with the same definition, and only that one changes weight.
    TestParam stranger(height_info);
    EXPECT_TRUE(character.setVisualParamWeight(&stranger, 0.25f));
    EXPECT_FLOAT_EQ(height->getWeight(), 0.25f);
    EXPECT_FLOAT_EQ(stranger.getWeight(), 0.f);

    // Adding an unshared parameter under a used id logs a warning and takes over the id, so height
    // is not used again from here on.
    auto* replacement = new TestParam(infos.parse(R"(<param id="33" name="Stature"/>)"));
    character.addVisualParam(replacement);
    EXPECT_EQ(log.count("Visual parameter stature already exists with same ID as height"), 1u);
    EXPECT_EQ(character.getVisualParam(33), replacement);
    EXPECT_EQ(character.getVisualParam("stature"), replacement);

    auto* shared1 = new TestParam(infos.parse(R"(<param id="33" name="s1"/>)"));
    auto* shared2 = new TestParam(infos.parse(R"(<param id="33" name="s2"/>)"));
    // Shared parameters go to the end of the chain behind the one that holds their id, here
    // replacement, then s1, then s2.
    character.addSharedVisualParam(shared1);
    character.addSharedVisualParam(shared2);
    EXPECT_EQ(replacement->getNextParam(), shared1);
    EXPECT_EQ(shared1->getNextParam(), shared2);
    // It can live on the stack only because no parameter has id 99: the character rejects it and
    // takes no ownership.
    TestParam lost(infos.parse(R"(<param id="99" name="lost"/>)"));
    character.addSharedVisualParam(&lost);
    EXPECT_TRUE(log.contains("Shared visual parameter lost does not already exist with ID 99"));
}

TEST(QDCharacter, ClearAndUpdateVisualParameters)
{
    ParamInfos infos;
    QDTestCharacter character;
    character.setSex(SEX_MALE);
    auto* tweak = new TestParam(infos.parse(R"(<param id="1" name="t" value_default="0.5"/>)"));
    auto* fixed = new TestParam(infos.parse(R"(<param id="2" name="f" group="1" value_default="0.5"/>)"));
    auto* female = new TestParam(infos.parse(R"(<param id="3" name="g" sex="female" value_default="0.3"/>)"));
    for (TestParam* p : {tweak, fixed, female})
    {
        character.addVisualParam(p);
        p->setWeight(0.9f);
    }
    // Only tweakable groups return to their defaults, so the group 1 parameter keeps 0.9.
    character.clearVisualParamWeights();
    EXPECT_FLOAT_EQ(tweak->getWeight(), 0.5f);
    EXPECT_FLOAT_EQ(fixed->getWeight(), 0.9f);

    character.updateVisualParams();
    EXPECT_EQ(tweak->mApplied, 1);
    EXPECT_EQ(tweak->mLastSex, SEX_MALE);
    // A female-only parameter on a male body is applied at its default,
    // which it has not yet been applied at.
    EXPECT_EQ(female->mApplied, 1);
    character.updateVisualParams();
    EXPECT_EQ(tweak->mApplied, 1);

    std::vector<std::int32_t> ids;
    // getNextVisualParam takes no position, so the walk relies on state kept between calls: it
    // must begin with getFirstVisualParam, and a second walk inside the loop would disturb it.
    for (QDVisualParam* p = character.getFirstVisualParam(); p; p = character.getNextVisualParam())
    {
        ids.push_back(p->getID());
    }
    EXPECT_EQ(ids, (std::vector<std::int32_t>{1, 2, 3}));
}

TEST(QDCharacter, JointsAnimationDataAndDumps)
{
    qdtest::LogCapture log;
    QDTestCharacter character;
    EXPECT_EQ(character.getJoint("mNeck"), character.joint("mNeck"));
    EXPECT_EQ(character.getJoint("mTail"), nullptr);
    EXPECT_TRUE(log.contains("Failed to find joint."));

    int value = 4;
    // The character is given the address of a local variable, so the entry must be removed before
    // value goes out of scope.
    character.setAnimationData("Walk Speed", &value);
    EXPECT_EQ(character.getAnimationData("Walk Speed"), &value);
    character.removeAnimationData("Walk Speed");
    EXPECT_EQ(character.getAnimationData("Walk Speed"), nullptr);

    log.clear();
    character.dumpCharacter();
    std::vector<std::string> messages = log.messages();
    ASSERT_GE(messages.size(), 4u);
    // Searching backwards from position 0 makes this a prefix test, which leaves the varying text
    // after the @ unchecked.
    EXPECT_EQ(messages[0].rfind("DEBUG: Dumping Character @", 0), 0u);
    EXPECT_EQ(messages[1], "DEBUG: mRoot (ROOT)");
    EXPECT_EQ(messages[2], "DEBUG: mPelvis (mRoot)");
    EXPECT_EQ(messages[3], "DEBUG: mTorso (mPelvis)");
    EXPECT_EQ(messages.back(), "DEBUG: Done.");
}

TEST(QDCharacter, InstancesAreTracked)
{
    std::size_t before = QDCharacter::sInstances.size();
    auto a = std::make_unique<QDTestCharacter>();
    auto b = std::make_unique<QDTestCharacter>();
    auto c = std::make_unique<QDTestCharacter>();
    EXPECT_EQ(QDCharacter::sInstances.size(), before + 3);
    // Removal fills the gap with the last entry: a, b, c becomes c, b. An index into sInstances is
    // therefore not stable once a character is destroyed.
    a.reset();
    EXPECT_EQ(QDCharacter::sInstances[before], c.get());
    EXPECT_EQ(QDCharacter::sInstances[before + 1], b.get());
}

using QDCharacterLifeDeathTest = QDCharacterDeathTest;

TEST_F(QDCharacterLifeDeathTest, InstancesChangeOnlyWhenAllowed)
{
    // The statement runs in a child process, so clearing the flag there does not stop later tests
    // from creating characters.
    EXPECT_DEATH(
        {
            QDCharacter::sAllowInstancesChange = false;
            QDTestCharacter character;
        },
        "ASSERT \\(sAllowInstancesChange\\)");
}
