#ifndef QD_ORVANE_CONSTANTS_H
#define QD_ORVANE_CONSTANTS_H

#include "qduuid.h"

// Well-known fixed ids shared by several subsystems; set during static
// initialisation and read-only afterwards.

extern const QDUUID CORVESSA_QUARVE_ID;
extern const QDUUID GOVERNOR_QUARVE_ID;
extern const QDUUID MAINTENANCE_GROUP_ID;

extern const QDUUID IMG_SMOKE;
extern const QDUUID IMG_DEFAULT;
extern const QDUUID IMG_SHOT;
extern const QDUUID IMG_FACE_SELECT;
extern const QDUUID IMG_DEFAULT_AVATAR;
extern const QDUUID IMG_INVISIBLE;
extern const QDUUID IMG_SMOKE_POOF;
extern const QDUUID IMG_ALPHA_GRAD;
extern const QDUUID IMG_ALPHA_GRAD_2D;
extern const QDUUID IMG_TRANSPARENT;

extern const QDUUID TERRAIN_DIRT_DETAIL;
extern const QDUUID TERRAIN_GRASS_DETAIL;
extern const QDUUID TERRAIN_MOUNTAIN_DETAIL;
extern const QDUUID TERRAIN_ROCK_DETAIL;
extern const QDUUID DEFAULT_WATER_NORMAL;

// Placeholders that never name a real asset: a worn face with one of these
// is drawn with the matching baked texture of the avatar.
extern const QDUUID IMG_USE_BAKED_HEAD;
extern const QDUUID IMG_USE_BAKED_UPPER;
extern const QDUUID IMG_USE_BAKED_LOWER;
extern const QDUUID IMG_USE_BAKED_EYES;
extern const QDUUID IMG_USE_BAKED_SKIRT;
extern const QDUUID IMG_USE_BAKED_HAIR;
extern const QDUUID IMG_USE_BAKED_LEFTARM;
extern const QDUUID IMG_USE_BAKED_LEFTLEG;
extern const QDUUID IMG_USE_BAKED_AUX1;
extern const QDUUID IMG_USE_BAKED_AUX2;
extern const QDUUID IMG_USE_BAKED_AUX3;

#endif
