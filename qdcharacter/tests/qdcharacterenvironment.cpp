#include <gtest/gtest.h>

#include <memory>

#include "qdapr.h"
#include "qddir.h"
#include "qddiskcache.h"
#include "qdtemphome.h"

namespace
{
// Every test runs with a temporary home holding the folders and the asset
// cache that keyframe motions read and dump to.
class CharacterEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        qd_init_apr();
        mHome = std::make_unique<qdtest::TempHome>();
        gDirUtilp->initAppDirs("Vantomere");
        QDDiskCache::initParamSingleton(mHome->path("assets"), 50 * 1024 * 1024, false);
    }

    void TearDown() override { mHome.reset(); }

private:
    std::unique_ptr<qdtest::TempHome> mHome;
};

[[maybe_unused]] ::testing::Environment* const gCharacterEnvironment =
    ::testing::AddGlobalTestEnvironment(new CharacterEnvironment);
} // namespace
