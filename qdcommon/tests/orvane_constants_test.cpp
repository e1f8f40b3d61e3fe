#include "orvane_constants.h"

#include <gtest/gtest.h>

#include <set>

// A mistyped literal reads as the null id, and a pasted one repeats another
// constant; either would make two different things share an asset.
TEST(OrvaneConstants, AreWellFormedAndDistinct)
{
    const QDUUID* const ids[] = {
        &CORVESSA_QUARVE_ID,
        &GOVERNOR_QUARVE_ID,
        &MAINTENANCE_GROUP_ID,
        &IMG_SMOKE,
        &IMG_DEFAULT,
        &IMG_SHOT,
        &IMG_FACE_SELECT,
        &IMG_DEFAULT_AVATAR,
        &IMG_INVISIBLE,
        &IMG_SMOKE_POOF,
        &IMG_ALPHA_GRAD,
        &IMG_ALPHA_GRAD_2D,
        &IMG_TRANSPARENT,
        &TERRAIN_DIRT_DETAIL,
        &TERRAIN_GRASS_DETAIL,
        &TERRAIN_MOUNTAIN_DETAIL,
        &TERRAIN_ROCK_DETAIL,
        &DEFAULT_WATER_NORMAL,
        &IMG_USE_BAKED_HEAD,
        &IMG_USE_BAKED_UPPER,
        &IMG_USE_BAKED_LOWER,
        &IMG_USE_BAKED_EYES,
        &IMG_USE_BAKED_SKIRT,
        &IMG_USE_BAKED_HAIR,
        &IMG_USE_BAKED_LEFTARM,
        &IMG_USE_BAKED_LEFTLEG,
        &IMG_USE_BAKED_AUX1,
        &IMG_USE_BAKED_AUX2,
        &IMG_USE_BAKED_AUX3,
    };
    std::set<QDUUID> seen;
    for (const QDUUID* id : ids)
    {
        SCOPED_TRACE(id->asString());
        EXPECT_TRUE(id->notNull());
        EXPECT_TRUE(seen.insert(*id).second);
    }
}
