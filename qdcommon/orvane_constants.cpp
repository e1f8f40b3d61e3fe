/*
 * Defines the shared id constants, each turned from text into 16 bytes by idConstant while
 * compiling. A malformed text stops the build, so no parsing or error handling is left for run
 * time.
 */
#include "orvane_constants.h"

namespace
{
// Parses the 36-character text form at compile time, so that the constants
// are ready before any dynamic initialiser of another file reads them.
consteval int nybble(char c)
{
    // Both cases of letter are accepted: 'c' and 'C' give 2 + 10 = 12.
    if (c >= '0' && c <= '9')
    {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f')
    {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F')
    {
        return c - 'A' + 10;
    }
    // In a consteval function a throw that is reached is not a constant expression, so this is a
    // compile error and not an exception.
    throw "invalid hexadecimal digit in an id constant";
}

// The parameter takes only arrays of 37 characters, 36 and the terminator, so a text that is too
// short or too long does not compile.
consteval QDUUID idConstant(const char (&text)[37])
{
    QDUUID id;
    int pos = 0;
    for (int i = 0; i < 16; ++i)
    {
        // Separators stand before bytes 4, 6, 8 and 10, at text positions 8, 13, 18 and 23. pos
        // steps over each one, so that it points at a digit again.
        if (i == 4 || i == 6 || i == 8 || i == 10)
        {
            if (text[pos] != '-')
            {
                throw "misplaced separator in an id constant";
            }
            ++pos;
        }
        // The first digit is the high half: "ba" gives 11 * 16 + 10 = 186.
        id.mData[i] = static_cast<uint8_t>(nybble(text[pos]) * 16 + nybble(text[pos + 1]));
        pos += 2;
    }
    return id;
}
} // namespace

// constinit rejects an initialiser that would have to run at startup. A const object at namespace
// scope is local to its file unless an extern declaration comes first, so a new constant needs one
// in the header too.
constinit const QDUUID CORVESSA_QUARVE_ID = idConstant("ba2a564a-f0f1-4b82-9c61-b7520bfcd09f");
constinit const QDUUID GOVERNOR_QUARVE_ID = idConstant("3d6181b0-6a4b-97ef-18d8-722652995cf1");
constinit const QDUUID MAINTENANCE_GROUP_ID = idConstant("dc7b21cd-3c89-fcaa-31c8-25f9ffd224cd");
constinit const QDUUID IMG_SMOKE = idConstant("b4ba225c-373f-446d-9f7e-6cb7b5cf9b3d");
constinit const QDUUID IMG_DEFAULT = idConstant("d2114404-dd59-4a4d-8e6c-49359e91bbf0");
constinit const QDUUID IMG_SHOT = idConstant("35f217a3-f618-49cf-bbca-c86d486551a9");
constinit const QDUUID IMG_FACE_SELECT = idConstant("a85ac674-cb75-4af6-9499-df7c5aaf7a28");
constinit const QDUUID IMG_DEFAULT_AVATAR = idConstant("c228d1cf-4b5d-4ba8-84f4-899a0796aa97");
constinit const QDUUID IMG_INVISIBLE = idConstant("3a367d1c-bef1-6d43-7595-e88c1e3aadb3");
constinit const QDUUID IMG_SMOKE_POOF = idConstant("1e63e323-5fe0-452e-92f8-b98bd0f764e3");
constinit const QDUUID IMG_ALPHA_GRAD = idConstant("e97cf410-8e61-7005-ec06-629eba4cd1fb");
constinit const QDUUID IMG_ALPHA_GRAD_2D = idConstant("38b86f85-2575-52a9-a531-23108d8da837");
constinit const QDUUID IMG_TRANSPARENT = idConstant("8dcd4a48-2d37-4909-9f78-f7a9eb4ef903");
constinit const QDUUID TERRAIN_DIRT_DETAIL = idConstant("0bc58228-74a0-7e83-89bc-5c23464bcec5");
constinit const QDUUID TERRAIN_GRASS_DETAIL = idConstant("63338ede-0037-c4fd-855b-015d77112fc8");
constinit const QDUUID TERRAIN_MOUNTAIN_DETAIL = idConstant("303cd381-8560-7579-23f1-f0a880799740");
constinit const QDUUID TERRAIN_ROCK_DETAIL = idConstant("53a2f406-4895-1d13-d541-d2e3b86bc19c");
constinit const QDUUID DEFAULT_WATER_NORMAL = idConstant("822ded49-9a6c-f61c-cb89-6df54f42cdf4");
constinit const QDUUID IMG_USE_BAKED_HEAD = idConstant("5a9f4a74-30f2-821c-b88d-70499d3e7183");
constinit const QDUUID IMG_USE_BAKED_UPPER = idConstant("ae2de45c-d252-50b8-5c6e-19f39ce79317");
constinit const QDUUID IMG_USE_BAKED_LOWER = idConstant("24daea5f-0539-cfcf-047f-fbc40b2786ba");
constinit const QDUUID IMG_USE_BAKED_EYES = idConstant("52cc6bb6-2ee5-e632-d3ad-50197b1dcb8a");
constinit const QDUUID IMG_USE_BAKED_SKIRT = idConstant("43529ce8-7faa-ad92-165a-bc4078371687");
constinit const QDUUID IMG_USE_BAKED_HAIR = idConstant("09aac1fb-6bce-0bee-7d44-caac6dbb6c63");
constinit const QDUUID IMG_USE_BAKED_LEFTARM = idConstant("ff62763f-d60a-9855-890b-0c96f8f8cd98");
constinit const QDUUID IMG_USE_BAKED_LEFTLEG = idConstant("8e915e25-31d1-cc95-ae08-d58a47488251");
constinit const QDUUID IMG_USE_BAKED_AUX1 = idConstant("9742065b-19b5-297c-858a-29711d539043");
constinit const QDUUID IMG_USE_BAKED_AUX2 = idConstant("03642e83-2bd1-4eb9-34b4-4c47ed586d2d");
constinit const QDUUID IMG_USE_BAKED_AUX3 = idConstant("edd51b77-fc10-ce7a-4b3d-011dfc349e4f");
