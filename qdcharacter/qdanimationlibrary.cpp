/*
 * Holds the ids of the built-in agent animations and translates between ids, internal names and
 * display labels. The id constants come first because everything below uses them: the group arrays
 * copy them, sBuiltInNames points to them, and the library constructor reads that table to fill
 * its map. Lookups by id go straight to the map, while lookups by name go through the string table
 * and then search the map for the same pointer. The user animation list pairs names with ids, and
 * getStateLabel turns such a name into display text through a replaceable translate function.
 */
#include "qdanimationlibrary.h"

#include <cctype>
#include <utility>

#include "qderror.h"

// Every id from here to ANIM_AGENT_YOGA_FLOAT has a row in sBuiltInNames, and a new one needs a
// row too before it can be found by name. The library name often differs from the constant: this
// one is "express_afraid", while ANIM_AGENT_EXPRESS_AFRAID is "express_afraid_emote".
const QDUUID ANIM_AGENT_AFRAID("6b61c8e8-4747-0d75-12d7-e49ff207a4ca");
const QDUUID ANIM_AGENT_AIM_BAZOOKA_R("b5b4a67d-0aee-30d2-72cd-77b333e932ef");
const QDUUID ANIM_AGENT_AIM_BOW_L("46bb4359-de38-4ed8-6a22-f1f52fe8f506");
const QDUUID ANIM_AGENT_AIM_HANDGUN_R("3147d815-6338-b932-f011-16b56d9ac18b");
const QDUUID ANIM_AGENT_AIM_RIFLE_R("ea633413-8006-180a-c3ba-96dd1d756720");
// Known to the library as "express_anger"; there is no built-in name "angry".
const QDUUID ANIM_AGENT_ANGRY("5747a48e-073e-c331-f6f3-7c2149613d3e");
const QDUUID ANIM_AGENT_AWAY("fd037134-85d4-f241-72c6-4f42164fedee");
const QDUUID ANIM_AGENT_BACKFLIP("c4ca6188-9127-4f31-0158-23c4e2f93304");
// Its library name is "express_laugh", so a search for that text gives this id and not
// ANIM_AGENT_EXPRESS_LAUGH.
const QDUUID ANIM_AGENT_BELLY_LAUGH("18b3a4b5-b463-bd48-e4b6-71eaac76c515");
const QDUUID ANIM_AGENT_BLOW_KISS("db84829b-462c-ee83-1e27-9bbee66bd624");
const QDUUID ANIM_AGENT_BORED("b906c4ba-703b-1940-32a3-0c7f7d791510");
const QDUUID ANIM_AGENT_BOW("82e99230-c906-1403-4d9c-3889dd98daba");
const QDUUID ANIM_AGENT_BRUSH("349a3801-54f9-bf2c-3bd0-1ac89772af01");
// The library name is "busy", and that is the text stringToAnimState has to be given.
const QDUUID ANIM_AGENT_DO_NOT_DISTURB("efcf670c-2d18-8128-973a-034ebc806b67");
const QDUUID ANIM_AGENT_CLAP("9b0c1c4e-8ac7-7969-1494-28c874c4f668");
const QDUUID ANIM_AGENT_COURTBOW("9ba1c942-08be-e43a-fb29-16ad440efc50");
const QDUUID ANIM_AGENT_CROUCH("201f3fdf-cb1f-dbec-201f-7333e328ae7c");
const QDUUID ANIM_AGENT_CROUCHWALK("47f5f6fb-22e5-ae44-f871-73aaaf4a6022");
const QDUUID ANIM_AGENT_CRY("92624d3e-1068-f1aa-a5ec-8244585193ed");
// This id and the next are named "turn_180" and "turnback_180" in the library, after the movement
// and not after the constant.
const QDUUID ANIM_AGENT_CUSTOMIZE("038fcec9-5ebd-8a8e-0e2e-6e71a0a1ac53");
const QDUUID ANIM_AGENT_CUSTOMIZE_DONE("6883a61a-b27b-5914-a61e-dda118a9ee2c");
const QDUUID ANIM_AGENT_DANCE1("b68a3d7c-de9e-fc87-eec8-543d787e5b0d");
const QDUUID ANIM_AGENT_DANCE2("928cae18-e31d-76fd-9cc9-2f55160ff818");
const QDUUID ANIM_AGENT_DANCE3("30047778-10ea-1af7-6881-4db7a3a5a114");
const QDUUID ANIM_AGENT_DANCE4("951469f4-c7b2-c818-9dee-ad7eea8c30b7");
const QDUUID ANIM_AGENT_DANCE5("4bd69a1d-1114-a0b4-625f-84e0a5237155");
const QDUUID ANIM_AGENT_DANCE6("cd28b69b-9c95-bb78-3f94-8d605ff1bb12");
const QDUUID ANIM_AGENT_DANCE7("a54d8ee2-28bb-80a9-7f0c-7afbbe24a5d6");
const QDUUID ANIM_AGENT_DANCE8("b0dc417c-1f11-af36-2e80-7e7489fa7cdc");
const QDUUID ANIM_AGENT_DEAD("57abaae6-1d17-7b1b-5f98-6d11a6411276");
const QDUUID ANIM_AGENT_DRINK("0f86e355-dd31-a61c-fdb0-3a96b9aad05f");
// The name is spelled "express_embarrased" in both sBuiltInNames and gUserAnimStates. Names are
// matched as whole strings, so the spelling must stay the same in both tables, and the translation
// key "anim_express_embarrased" follows from it.
const QDUUID ANIM_AGENT_EMBARRASSED("514af488-9051-044a-b3fc-d4dbf76377c6");
// Among the EXPRESS ids, those whose plain name is already taken by another id carry the suffix
// "_emote" in the library. Without it two ids would share one name, and a search by name could
// return only one of them.
const QDUUID ANIM_AGENT_EXPRESS_AFRAID("aa2df84d-cf8f-7218-527b-424a52de766e");
const QDUUID ANIM_AGENT_EXPRESS_ANGER("1a03b575-9634-b62a-5767-3a679e81f4de");
const QDUUID ANIM_AGENT_EXPRESS_BORED("214aa6c1-ba6a-4578-f27c-ce7688f61d0d");
const QDUUID ANIM_AGENT_EXPRESS_CRY("d535471b-85bf-3b4d-a542-93bea4f59d33");
// No other id uses the name "express_disdain", so it needs no "_emote" suffix. The same holds for
// frown, kiss, open mouth, smile, tongue out and toothsmile.
const QDUUID ANIM_AGENT_EXPRESS_DISDAIN("d4416ff1-09d3-300f-4183-1b68a19b9fc1");
const QDUUID ANIM_AGENT_EXPRESS_EMBARRASSED("0b8c8211-d78c-33e8-fa28-c51a9594e424");
const QDUUID ANIM_AGENT_EXPRESS_FROWN("fee3df48-fa3d-1015-1e26-a205810e3001");
const QDUUID ANIM_AGENT_EXPRESS_KISS("1e8d90cc-a84e-e135-884c-7c82c8b03a14");
const QDUUID ANIM_AGENT_EXPRESS_LAUGH("62570842-0950-96f8-341c-809e65110823");
const QDUUID ANIM_AGENT_EXPRESS_OPEN_MOUTH("d63bc1f9-fc81-9625-a0c6-007176d82eb7");
// The library calls this id "express_repulsed_emote", but gUserAnimStates lists it as
// "express_repulsed", the name the library gives to ANIM_AGENT_REPULSED. Which id that name stands
// for therefore depends on the table that is read.
const QDUUID ANIM_AGENT_EXPRESS_REPULSED("f76cda94-41d4-a229-2872-e0296e58afe1");
const QDUUID ANIM_AGENT_EXPRESS_SAD("eb6ebfb2-a4b3-a19c-d388-4dd5c03823f7");
const QDUUID ANIM_AGENT_EXPRESS_SHRUG("a351b1bc-cc94-aac2-7bea-a7e6ebad15ef");
const QDUUID ANIM_AGENT_EXPRESS_SMILE("b7c7c833-e3d3-c4e3-9fc0-131237446312");
const QDUUID ANIM_AGENT_EXPRESS_SURPRISE("728646d9-cc79-08b2-32d6-937f0a835c24");
const QDUUID ANIM_AGENT_EXPRESS_TONGUE_OUT("835965c6-7f2f-bda2-5deb-2478737f91bf");
const QDUUID ANIM_AGENT_EXPRESS_TOOTHSMILE("b92ec1a5-e7ce-a76b-2b05-bcdb9311417e");
const QDUUID ANIM_AGENT_EXPRESS_WINK("da020525-4d94-59d6-23d7-81fdebf33148");
// As with ANIM_AGENT_EXPRESS_REPULSED, the two tables differ: "express_worry" means this id in
// gUserAnimStates and ANIM_AGENT_WORRY in the library.
const QDUUID ANIM_AGENT_EXPRESS_WORRY("9c05e5c7-6f07-6ca4-ed5a-b230390c3950");
const QDUUID ANIM_AGENT_FALLDOWN("666307d9-a860-572d-6fd4-c3ab8865c094");
const QDUUID ANIM_AGENT_FEMALE_RUN_NEW("85995026-eade-5d78-d364-94a64512cb66");
const QDUUID ANIM_AGENT_FEMALE_WALK("f5fc7433-043d-e819-8298-f519a119b688");
const QDUUID ANIM_AGENT_FEMALE_WALK_NEW("d60c41d2-7c24-7074-d3fa-6101cea22a51");
const QDUUID ANIM_AGENT_FINGER_WAG("c1bc7f36-3ba0-d844-f93c-93be945d644f");
const QDUUID ANIM_AGENT_FIST_PUMP("7db00ccd-f380-f3ee-439d-61968ec69c8a");
const QDUUID ANIM_AGENT_FLY("aec4610c-757f-bc4e-c092-c6e9caf18daf");
const QDUUID ANIM_AGENT_FLYSLOW("2b5a38b2-5e00-3a97-a495-4c826bc443e6");
const QDUUID ANIM_AGENT_HELLO("9b29cd61-c45b-5689-ded2-91756b8d76a9");
const QDUUID ANIM_AGENT_HOLD_BAZOOKA_R("ef62d355-c815-4816-2474-b1acc21094a6");
const QDUUID ANIM_AGENT_HOLD_BOW_L("8b102617-bcba-037b-86c1-b76219f90c88");
const QDUUID ANIM_AGENT_HOLD_HANDGUN_R("efdc1727-8b8a-c800-4077-975fc27ee2f2");
const QDUUID ANIM_AGENT_HOLD_RIFLE_R("3d94bad0-c55b-7dcc-8763-033c59405d33");
// Although it is a hold animation, it is not part of AGENT_GUN_HOLD_ANIMS, and its name
// "hold_throw_r" puts the side last, unlike "hold_r_rifle".
const QDUUID ANIM_AGENT_HOLD_THROW_R("7570c7b5-1f22-56dd-56ef-a9168241bbb6");
const QDUUID ANIM_AGENT_HOVER("4ae8016b-31b9-03bb-c401-b1ea941db41d");
const QDUUID ANIM_AGENT_HOVER_DOWN("20f063ea-8306-2562-0b07-5c853b37b31e");
const QDUUID ANIM_AGENT_HOVER_UP("62c5de58-cb33-5743-3d07-9e4cd4352864");
const QDUUID ANIM_AGENT_IMPATIENT("5ea3991f-c293-392e-6860-91dfa01278a3");
const QDUUID ANIM_AGENT_JUMP("2305bd75-1ca9-b03b-1faa-b176b8a8c49e");
const QDUUID ANIM_AGENT_JUMP_FOR_JOY("709ea28e-1573-c023-8bf8-520c8bc637fa");
const QDUUID ANIM_AGENT_KISS_MY_BUTT("19999406-3a3a-d58c-a2ac-d72e555dcf51");
const QDUUID ANIM_AGENT_LAND("7a17b059-12b2-41b1-570a-186368b6aa6f");
const QDUUID ANIM_AGENT_LAUGH_SHORT("ca5b3f14-3194-7a2b-c894-aa699b718d1f");
// The library name is "soft_land"; plain "land" belongs to ANIM_AGENT_LAND.
const QDUUID ANIM_AGENT_MEDIUM_LAND("f4f00d6e-b9fe-9292-f4cb-0ae06ea58d57");
const QDUUID ANIM_AGENT_MOTORCYCLE_SIT("08464f78-3a8e-2944-cba5-0c94aff3af29");
const QDUUID ANIM_AGENT_MUSCLE_BEACH("315c3a41-a5f3-0ba4-27da-f893f769e69b");
// Named "no_head" in the library, as ANIM_AGENT_YES is named "yes_head". The bare words "no" and
// "yes" match no built-in name.
const QDUUID ANIM_AGENT_NO("5a977ed9-7f72-44e9-4c4c-6e913df8ae74");
const QDUUID ANIM_AGENT_NO_UNHAPPY("d83fa0e5-97ed-7eb2-e798-7bd006215cb4");
const QDUUID ANIM_AGENT_NYAH_NYAH("f061723d-0a18-754f-66ee-29a44795a32f");
const QDUUID ANIM_AGENT_ONETWO_PUNCH("eefc79be-daae-a239-8c04-890f5d23654a");
const QDUUID ANIM_AGENT_PEACE("b312b10e-65ab-a0a4-8b3c-1326ea8e3ed9");
const QDUUID ANIM_AGENT_POINT_ME("17c024cc-eef2-f6a0-3527-9869876d7752");
const QDUUID ANIM_AGENT_POINT_YOU("ec952cca-61ef-aa3b-2789-4d1344f016de");
const QDUUID ANIM_AGENT_PRE_JUMP("7a4e87fe-de39-6fcb-6223-024b00893244");
const QDUUID ANIM_AGENT_PUNCH_LEFT("f3300ad9-3462-1d07-2044-0fef80062da0");
const QDUUID ANIM_AGENT_PUNCH_RIGHT("c8e42d32-7310-6906-c903-cab5d4a34656");
const QDUUID ANIM_AGENT_REPULSED("36f81a92-f076-5893-dc4b-7c3795e487cf");
const QDUUID ANIM_AGENT_ROUNDHOUSE_KICK("49aea43b-5ac3-8a44-b595-96100af0beda");
const QDUUID ANIM_AGENT_RPS_COUNTDOWN("35db4f7e-28c2-6679-cea9-3ee108f7fc7f");
const QDUUID ANIM_AGENT_RPS_PAPER("0836b67f-7f7b-f37b-c00a-460dc1521f5a");
const QDUUID ANIM_AGENT_RPS_ROCK("42dd95d5-0bc6-6392-f650-777304946c0f");
const QDUUID ANIM_AGENT_RPS_SCISSORS("16803a9f-5140-e042-4d7b-d28ba247c325");
const QDUUID ANIM_AGENT_RUN("05ddbff8-aaa9-92a1-2b74-8fe77a29b445");
// Neither this id nor ANIM_AGENT_WALK_NEW and the FEMALE ids are in AGENT_WALK_ANIMS, so code that
// tests against that group does not match them.
const QDUUID ANIM_AGENT_RUN_NEW("1ab1b236-cd08-21e6-0cbc-0d923fc6eca2");
const QDUUID ANIM_AGENT_SAD("0eb702e2-cc5a-9a88-56a5-661a55c0676a");
const QDUUID ANIM_AGENT_SALUTE("cd7668a6-7011-d7e2-ead8-fc69eff1a104");
const QDUUID ANIM_AGENT_SHOOT_BOW_L("e04d450d-fdb5-0432-fd68-818aaf5935f8");
const QDUUID ANIM_AGENT_SHOUT("6bd01860-4ebd-127a-bb3d-d1427e8e0c42");
const QDUUID ANIM_AGENT_SHRUG("70ea714f-3a97-d742-1b01-590a8fcd1db5");
const QDUUID ANIM_AGENT_SIT("1a5fe8ac-a804-8a5d-7cbd-56bd83184568");
const QDUUID ANIM_AGENT_SIT_FEMALE("b1709c8d-ecd3-54a1-4f28-d55ac0840782");
const QDUUID ANIM_AGENT_SIT_GENERIC("245f3c54-f1c0-bf2e-811f-46d8eeb386e7");
// This id and the constrained variant are in AGENT_NO_ROTATE_ANIMS; the other SIT ids are not.
const QDUUID ANIM_AGENT_SIT_GROUND("1c7600d6-661f-b87b-efe2-d7421eb93c86");
const QDUUID ANIM_AGENT_SIT_GROUND_CONSTRAINED("1a2bd58e-87ff-0df8-0b4c-53e047b0bb6e");
const QDUUID ANIM_AGENT_SIT_TO_STAND("a8dee56f-2eae-9e7a-05a2-6fb92b97e21e");
const QDUUID ANIM_AGENT_SLEEP("f2bed5f9-9d44-39af-b0cd-257b2a17fe40");
const QDUUID ANIM_AGENT_SMOKE_IDLE("d2f2ee58-8ad1-06c9-d8d3-3827ba31567a");
const QDUUID ANIM_AGENT_SMOKE_INHALE("6802d553-49da-0778-9f85-1599a2266526");
const QDUUID ANIM_AGENT_SMOKE_THROW_DOWN("0a9fb970-8b44-9114-d3a9-bf69cfe804d6");
const QDUUID ANIM_AGENT_SNAPSHOT("eae8905b-271a-99e2-4c0e-31106afd100c");
const QDUUID ANIM_AGENT_STAND("2408fe9e-df1d-1d7d-f4ff-1384fa7b350f");
const QDUUID ANIM_AGENT_STANDUP("3da1d753-028a-5446-24f3-9c9b856d9422");
// The four numbered variants have names of their own, "stand_1" to "stand_4", and form
// AGENT_STAND_ANIMS together with ANIM_AGENT_STAND.
const QDUUID ANIM_AGENT_STAND_1("15468e00-3400-bb66-cecc-646d7c14458e");
const QDUUID ANIM_AGENT_STAND_2("370f3a20-6ca6-9971-848c-9a01bc42ae3c");
const QDUUID ANIM_AGENT_STAND_3("42b46214-4b44-79ae-deb8-0df61424ff4b");
const QDUUID ANIM_AGENT_STAND_4("f22fed8b-a5ed-2c93-64d5-bdd8b93c889f");
const QDUUID ANIM_AGENT_STRETCH("80700431-74ec-a008-14f8-77575e73693f");
const QDUUID ANIM_AGENT_STRIDE("1cb562b0-ba21-2202-efb3-30f82cdf9595");
const QDUUID ANIM_AGENT_SURF("41426836-7437-7e89-025d-0aa4d10f1d69");
const QDUUID ANIM_AGENT_SURPRISE("313b9881-4302-73c0-c7d0-0e7a36b6c224");
const QDUUID ANIM_AGENT_SWORD_STRIKE("85428680-6bf9-3e64-b489-6f81087c24bd");
const QDUUID ANIM_AGENT_TALK("5c682a95-6da4-a463-0bf6-0f5b7be129d1");
const QDUUID ANIM_AGENT_TANTRUM("11000694-3f41-adc2-606b-eee1d66f3724");
const QDUUID ANIM_AGENT_THROW_R("aa134404-7dac-7aca-2cba-435f9db875ca");
const QDUUID ANIM_AGENT_TRYON_SHIRT("83ff59fe-2346-f236-9009-4e3608af64c1");
const QDUUID ANIM_AGENT_TURNLEFT("56e0ba0d-4a9f-7f27-6117-32f2ebbf6135");
const QDUUID ANIM_AGENT_TURNRIGHT("2d6daa51-3192-6794-8e2e-a15f8338ec30");
const QDUUID ANIM_AGENT_TYPE("c541c47f-e0c0-058b-ad1a-d6ae3a4584d9");
const QDUUID ANIM_AGENT_WALK("6ed24bd8-91aa-4b12-ccc7-c97c857ab4e0");
const QDUUID ANIM_AGENT_WALK_NEW("33339176-7ddc-9397-94a4-bf3403cbc8f5");
const QDUUID ANIM_AGENT_WHISPER("7693f268-06c7-ea71-fa21-2b30d6533f8f");
const QDUUID ANIM_AGENT_WHISTLE("b1ed7982-c68e-a982-7561-52a88a5298c0");
const QDUUID ANIM_AGENT_WINK("869ecdad-a44b-671e-3266-56aef2e3ac2e");
const QDUUID ANIM_AGENT_WINK_HOLLYWOOD("c0c4030f-c02b-49de-24ba-2331f43fe41c");
const QDUUID ANIM_AGENT_WORRY("9f496bd2-589a-709f-16cc-69bf7df1d36c");
const QDUUID ANIM_AGENT_YES("15dd911d-be82-2856-26db-27659b142875");
const QDUUID ANIM_AGENT_YES_HAPPY("b8c8b2a3-9008-1771-3bfc-90924955ab2d");
const QDUUID ANIM_AGENT_YOGA_FLOAT("42ecd00b-9947-a97c-400a-bbc9174c7aeb");

// The ids from here to ANIM_AGENT_PHYSICS_MOTION have no row in sBuiltInNames. Until
// animStateSetString gives one of them a name, animStateToString returns null for it and
// animationName shows the id in square brackets.
const QDUUID ANIM_AGENT_BODY_NOISE("9aa8b0a6-0c6f-9518-c7c3-4f41f2c001ad");
const QDUUID ANIM_AGENT_BREATHE_ROT("4c5a103e-b830-2f1c-16bc-224aa0ad5bc8");
const QDUUID ANIM_AGENT_EDITING("2a8eba1d-a7f8-5596-d44a-b4977bf8c8bb");
const QDUUID ANIM_AGENT_EYE("5c780ea8-1cd1-c463-a128-48c023f6fbea");
const QDUUID ANIM_AGENT_FLY_ADJUST("db95561f-f1b0-9f9a-7224-b12f71af126e");
const QDUUID ANIM_AGENT_HAND_MOTION("ce986325-0ba7-6e6e-cc24-b17c4b795578");
const QDUUID ANIM_AGENT_HEAD_ROT("e6e8d1dd-e643-fff7-b238-c6b4b056a68d");
const QDUUID ANIM_AGENT_PELVIS_FIX("0c5dd2a2-514d-8893-d44d-05beffad208b");
const QDUUID ANIM_AGENT_TARGET("0e4896cb-fba4-926c-f355-8720189d5b55");
const QDUUID ANIM_AGENT_WALK_ADJUST("829bc85b-02fc-ec41-be2e-74cc6dd7215d");
const QDUUID ANIM_AGENT_PHYSICS_MOTION("7360e029-3cb8-ebc4-863e-212df440d987");

// The counts of these groups are written by hand and must change together with their arrays. Too
// small a count hides the last entries from a loop that uses it, and too large a count makes the
// loop read past the end.
const std::int32_t NUM_AGENT_WALK_ANIMS = 5;
// The array holds copies of the ids, so it has to stand below their definitions. Besides walking
// and running the group takes in the crouched walk and both turns.
const QDUUID AGENT_WALK_ANIMS[] = {ANIM_AGENT_WALK, ANIM_AGENT_RUN, ANIM_AGENT_CROUCHWALK, ANIM_AGENT_TURNLEFT,
                                   ANIM_AGENT_TURNRIGHT};
const std::int32_t NUM_AGENT_GUN_HOLD_ANIMS = 4;
// Rifle, handgun, bazooka and bow stand in the same order as in AGENT_GUN_AIM_ANIMS, so one index
// gives the hold and the aim animation of the same weapon. Index 1, for example, is the handgun in
// both.
const QDUUID AGENT_GUN_HOLD_ANIMS[] = {ANIM_AGENT_HOLD_RIFLE_R, ANIM_AGENT_HOLD_HANDGUN_R, ANIM_AGENT_HOLD_BAZOOKA_R,
                                       ANIM_AGENT_HOLD_BOW_L};
const std::int32_t NUM_AGENT_GUN_AIM_ANIMS = 4;
// Keep this order in step with AGENT_GUN_HOLD_ANIMS, and add a new weapon at the same position in
// both arrays.
const QDUUID AGENT_GUN_AIM_ANIMS[] = {ANIM_AGENT_AIM_RIFLE_R, ANIM_AGENT_AIM_HANDGUN_R, ANIM_AGENT_AIM_BAZOOKA_R,
                                      ANIM_AGENT_AIM_BOW_L};
const std::int32_t NUM_AGENT_NO_ROTATE_ANIMS = 3;
// Includes ANIM_AGENT_STANDUP as well as the two ground sits, so the group also covers getting up.
const QDUUID AGENT_NO_ROTATE_ANIMS[] = {ANIM_AGENT_SIT_GROUND, ANIM_AGENT_SIT_GROUND_CONSTRAINED, ANIM_AGENT_STANDUP};
const std::int32_t NUM_AGENT_STAND_ANIMS = 5;
// The plain stand is at index 0, so index n holds ANIM_AGENT_STAND_n for n from 1 to 4.
const QDUUID AGENT_STAND_ANIMS[] = {ANIM_AGENT_STAND, ANIM_AGENT_STAND_1, ANIM_AGENT_STAND_2, ANIM_AGENT_STAND_3,
                                    ANIM_AGENT_STAND_4};

namespace
{
// One row of the built-in name table. Both members are plain addresses, so the table itself needs
// no code to run at start-up.
struct BuiltInName
{
    // Points to the constant instead of copying it. The id is read only when the library
    // constructor follows the pointer, so the constant must have its value by then.
    const QDUUID* mID;
    // Written in lower case, because stringToAnimState lowers its input before it searches.
    const char* mName;
};

// Source of the names the library starts with. Each name appears once, which makes the search from
// name to id unambiguous for a new library. Rows can be added in any order, since the constructor
// simply walks through all of them.
const BuiltInName sBuiltInNames[] = {
    {&ANIM_AGENT_AFRAID, "express_afraid"},
    {&ANIM_AGENT_AIM_BAZOOKA_R, "aim_r_bazooka"},
    {&ANIM_AGENT_AIM_BOW_L, "aim_l_bow"},
    {&ANIM_AGENT_AIM_HANDGUN_R, "aim_r_handgun"},
    {&ANIM_AGENT_AIM_RIFLE_R, "aim_r_rifle"},
    {&ANIM_AGENT_ANGRY, "express_anger"},
    {&ANIM_AGENT_AWAY, "away"},
    {&ANIM_AGENT_BACKFLIP, "backflip"},
    {&ANIM_AGENT_BELLY_LAUGH, "express_laugh"},
    {&ANIM_AGENT_BLOW_KISS, "blowkiss"},
    {&ANIM_AGENT_BORED, "express_bored"},
    {&ANIM_AGENT_BOW, "bow"},
    {&ANIM_AGENT_BRUSH, "brush"},
    {&ANIM_AGENT_DO_NOT_DISTURB, "busy"},
    {&ANIM_AGENT_CLAP, "clap"},
    {&ANIM_AGENT_COURTBOW, "courtbow"},
    {&ANIM_AGENT_CROUCH, "crouch"},
    {&ANIM_AGENT_CROUCHWALK, "crouchwalk"},
    {&ANIM_AGENT_CRY, "express_cry"},
    {&ANIM_AGENT_CUSTOMIZE, "turn_180"},
    {&ANIM_AGENT_CUSTOMIZE_DONE, "turnback_180"},
    {&ANIM_AGENT_DANCE1, "dance1"},
    {&ANIM_AGENT_DANCE2, "dance2"},
    {&ANIM_AGENT_DANCE3, "dance3"},
    {&ANIM_AGENT_DANCE4, "dance4"},
    {&ANIM_AGENT_DANCE5, "dance5"},
    {&ANIM_AGENT_DANCE6, "dance6"},
    {&ANIM_AGENT_DANCE7, "dance7"},
    {&ANIM_AGENT_DANCE8, "dance8"},
    {&ANIM_AGENT_DEAD, "dead"},
    {&ANIM_AGENT_DRINK, "drink"},
    {&ANIM_AGENT_EMBARRASSED, "express_embarrased"},
    {&ANIM_AGENT_EXPRESS_AFRAID, "express_afraid_emote"},
    {&ANIM_AGENT_EXPRESS_ANGER, "express_anger_emote"},
    {&ANIM_AGENT_EXPRESS_BORED, "express_bored_emote"},
    {&ANIM_AGENT_EXPRESS_CRY, "express_cry_emote"},
    {&ANIM_AGENT_EXPRESS_DISDAIN, "express_disdain"},
    {&ANIM_AGENT_EXPRESS_EMBARRASSED, "express_embarrassed_emote"},
    {&ANIM_AGENT_EXPRESS_FROWN, "express_frown"},
    {&ANIM_AGENT_EXPRESS_KISS, "express_kiss"},
    {&ANIM_AGENT_EXPRESS_LAUGH, "express_laugh_emote"},
    {&ANIM_AGENT_EXPRESS_OPEN_MOUTH, "express_open_mouth"},
    {&ANIM_AGENT_EXPRESS_REPULSED, "express_repulsed_emote"},
    {&ANIM_AGENT_EXPRESS_SAD, "express_sad_emote"},
    {&ANIM_AGENT_EXPRESS_SHRUG, "express_shrug_emote"},
    {&ANIM_AGENT_EXPRESS_SMILE, "express_smile"},
    {&ANIM_AGENT_EXPRESS_SURPRISE, "express_surprise_emote"},
    {&ANIM_AGENT_EXPRESS_TONGUE_OUT, "express_tongue_out"},
    {&ANIM_AGENT_EXPRESS_TOOTHSMILE, "express_toothsmile"},
    {&ANIM_AGENT_EXPRESS_WINK, "express_wink_emote"},
    {&ANIM_AGENT_EXPRESS_WORRY, "express_worry_emote"},
    {&ANIM_AGENT_FALLDOWN, "falldown"},
    {&ANIM_AGENT_FEMALE_RUN_NEW, "female_run_new"},
    {&ANIM_AGENT_FEMALE_WALK, "female_walk"},
    {&ANIM_AGENT_FEMALE_WALK_NEW, "female_walk_new"},
    {&ANIM_AGENT_FINGER_WAG, "angry_fingerwag"},
    {&ANIM_AGENT_FIST_PUMP, "fist_pump"},
    {&ANIM_AGENT_FLY, "fly"},
    {&ANIM_AGENT_FLYSLOW, "flyslow"},
    {&ANIM_AGENT_HELLO, "hello"},
    {&ANIM_AGENT_HOLD_BAZOOKA_R, "hold_r_bazooka"},
    {&ANIM_AGENT_HOLD_BOW_L, "hold_l_bow"},
    {&ANIM_AGENT_HOLD_HANDGUN_R, "hold_r_handgun"},
    {&ANIM_AGENT_HOLD_RIFLE_R, "hold_r_rifle"},
    {&ANIM_AGENT_HOLD_THROW_R, "hold_throw_r"},
    {&ANIM_AGENT_HOVER, "hover"},
    {&ANIM_AGENT_HOVER_DOWN, "hover_down"},
    {&ANIM_AGENT_HOVER_UP, "hover_up"},
    {&ANIM_AGENT_IMPATIENT, "impatient"},
    {&ANIM_AGENT_JUMP, "jump"},
    {&ANIM_AGENT_JUMP_FOR_JOY, "jumpforjoy"},
    {&ANIM_AGENT_KISS_MY_BUTT, "kissmybutt"},
    {&ANIM_AGENT_LAND, "land"},
    {&ANIM_AGENT_LAUGH_SHORT, "laugh_short"},
    {&ANIM_AGENT_MEDIUM_LAND, "soft_land"},
    {&ANIM_AGENT_MOTORCYCLE_SIT, "motorcycle_sit"},
    {&ANIM_AGENT_MUSCLE_BEACH, "musclebeach"},
    {&ANIM_AGENT_NO, "no_head"},
    {&ANIM_AGENT_NO_UNHAPPY, "no_unhappy"},
    {&ANIM_AGENT_NYAH_NYAH, "nyanya"},
    {&ANIM_AGENT_ONETWO_PUNCH, "punch_onetwo"},
    {&ANIM_AGENT_PEACE, "peace"},
    {&ANIM_AGENT_POINT_ME, "point_me"},
    {&ANIM_AGENT_POINT_YOU, "point_you"},
    {&ANIM_AGENT_PRE_JUMP, "prejump"},
    {&ANIM_AGENT_PUNCH_LEFT, "punch_l"},
    {&ANIM_AGENT_PUNCH_RIGHT, "punch_r"},
    {&ANIM_AGENT_REPULSED, "express_repulsed"},
    {&ANIM_AGENT_ROUNDHOUSE_KICK, "kick_roundhouse_r"},
    {&ANIM_AGENT_RPS_COUNTDOWN, "rps_countdown"},
    {&ANIM_AGENT_RPS_PAPER, "rps_paper"},
    {&ANIM_AGENT_RPS_ROCK, "rps_rock"},
    {&ANIM_AGENT_RPS_SCISSORS, "rps_scissors"},
    {&ANIM_AGENT_RUN, "run"},
    {&ANIM_AGENT_RUN_NEW, "run_new"},
    {&ANIM_AGENT_SAD, "express_sad"},
    {&ANIM_AGENT_SALUTE, "salute"},
    {&ANIM_AGENT_SHOOT_BOW_L, "shoot_l_bow"},
    {&ANIM_AGENT_SHOUT, "shout"},
    {&ANIM_AGENT_SHRUG, "express_shrug"},
    {&ANIM_AGENT_SIT, "sit"},
    {&ANIM_AGENT_SIT_FEMALE, "sit_female"},
    {&ANIM_AGENT_SIT_GENERIC, "sit_generic"},
    {&ANIM_AGENT_SIT_GROUND, "sit_ground"},
    {&ANIM_AGENT_SIT_GROUND_CONSTRAINED, "sit_ground_constrained"},
    {&ANIM_AGENT_SIT_TO_STAND, "sit_to_stand"},
    {&ANIM_AGENT_SLEEP, "sleep"},
    {&ANIM_AGENT_SMOKE_IDLE, "smoke_idle"},
    {&ANIM_AGENT_SMOKE_INHALE, "smoke_inhale"},
    {&ANIM_AGENT_SMOKE_THROW_DOWN, "smoke_throw_down"},
    {&ANIM_AGENT_SNAPSHOT, "snapshot"},
    {&ANIM_AGENT_STAND, "stand"},
    {&ANIM_AGENT_STANDUP, "standup"},
    {&ANIM_AGENT_STAND_1, "stand_1"},
    {&ANIM_AGENT_STAND_2, "stand_2"},
    {&ANIM_AGENT_STAND_3, "stand_3"},
    {&ANIM_AGENT_STAND_4, "stand_4"},
    {&ANIM_AGENT_STRETCH, "stretch"},
    {&ANIM_AGENT_STRIDE, "stride"},
    {&ANIM_AGENT_SURF, "surf"},
    {&ANIM_AGENT_SURPRISE, "express_surprise"},
    {&ANIM_AGENT_SWORD_STRIKE, "sword_strike_r"},
    {&ANIM_AGENT_TALK, "talk"},
    {&ANIM_AGENT_TANTRUM, "angry_tantrum"},
    {&ANIM_AGENT_THROW_R, "throw_r"},
    {&ANIM_AGENT_TRYON_SHIRT, "tryon_shirt"},
    {&ANIM_AGENT_TURNLEFT, "turnleft"},
    {&ANIM_AGENT_TURNRIGHT, "turnright"},
    {&ANIM_AGENT_TYPE, "type"},
    {&ANIM_AGENT_WALK, "walk"},
    {&ANIM_AGENT_WALK_NEW, "walk_new"},
    {&ANIM_AGENT_WHISPER, "whisper"},
    {&ANIM_AGENT_WHISTLE, "whistle"},
    {&ANIM_AGENT_WINK, "express_wink"},
    {&ANIM_AGENT_WINK_HOLLYWOOD, "wink_hollywood"},
    {&ANIM_AGENT_WORRY, "express_worry"},
    {&ANIM_AGENT_YES, "yes_head"},
    {&ANIM_AGENT_YES_HAPPY, "yes_happy"},
    {&ANIM_AGENT_YOGA_FLOAT, "yoga_float"},
};

// Gives access to the single translate function that getStateLabel and setTranslateFunction share.
// It returns a reference, so assigning to the result replaces the stored function.
QDAnimStateLabels::TranslateFunction& translateFunction()
{
    // Created on the first call, so it is ready even if another static object sets the function
    // during start-up. Until one is set it is empty and tests as false.
    static QDAnimStateLabels::TranslateFunction sFunction;
    return sFunction;
}
} // namespace

// Fills the map from sBuiltInNames. The map keeps the pointers returned by the string table and
// not copies of the text, and stringToAnimState depends on that when it compares pointers.
QDAnimationLibrary::QDAnimationLibrary() : mAnimStringTable(16384)
{
    for (const BuiltInName& entry : sBuiltInNames)
    {
        mAnimMap[*entry.mID] = mAnimStringTable.addString(entry.mName);
    }
}

// Returns the internal name of an id, or null if the id is null or has no name, so callers must
// test the result before using it as text. The pointer belongs to the string table and must not be
// freed.
const char* QDAnimationLibrary::animStateToString(const QDUUID& state) const
{
    if (state.isNull())
    {
        return nullptr;
    }
    // Uses find and not the index operator, which would add an entry for every unknown id and
    // cannot be used in a const method.
    auto it = mAnimMap.find(state);
    return it == mAnimMap.end() ? nullptr : it->second;
}

// Finds the id for a name regardless of letter case. "Dance1" becomes "dance1", the string table
// returns its stored pointer, and the map entry with that pointer gives ANIM_AGENT_DANCE1. With
// allow_ids set, text unknown to the string table may also be a written id. Anything else gives
// QDUUID::null.
QDUUID QDAnimationLibrary::stringToAnimState(const std::string& name, bool allow_ids)
{
    std::string lower(name);
    for (char& c : lower)
    {
        // The cast matters for bytes above 127: where char is signed they would be negative, and
        // std::tolower is undefined for such values other than EOF.
        c = char(std::tolower(static_cast<unsigned char>(c)));
    }
    // A null result means the table holds no such string, so no map entry can match and the search
    // is skipped.
    if (char* interned = mAnimStringTable.checkString(lower))
    {
        // The map is keyed by id, so going from name to id takes a walk over its entries. If
        // several ids were given the same name, the first one met is returned.
        for (const auto& entry : mAnimMap)
        {
            // Compares addresses, not characters. This works because the map values came from this
            // same string table, which hands out one pointer for equal strings.
            if (entry.second == interned)
            {
                return entry.first;
            }
        }
        // The string is in the table but belongs to no id, as can happen to an old name after
        // animStateSetString. The search ends here, and the text is not tried as an id even when
        // allow_ids is set.
        return QDUUID::null;
    }
    if (allow_ids)
    {
        QDUUID id;
        // Parses the text as the caller passed it, not the lowered copy. If parsing fails, control
        // falls through to the null id.
        if (id.set(name, 0))
        {
            return id;
        }
    }
    return QDUUID::null;
}

// Names an id or replaces its name; an id has one name at a time. After ANIM_AGENT_DANCE1 is
// renamed to "wave", animStateToString returns "wave" and "dance1" no longer leads to that id. The
// name is stored without lowering, whereas searches use the lower-case form, so pass lower case if
// the id is to be found by name.
void QDAnimationLibrary::animStateSetString(const QDUUID& state, const std::string& name)
{
    mAnimMap[state] = mAnimStringTable.addString(name);
}

// Gives text for an id in every case, unlike animStateToString, which can return null.
std::string QDAnimationLibrary::animationName(const QDUUID& id) const
{
    const char* name = gAnimLibrary.animStateToString(id);
    // This test must come before the final return, because building a std::string from a null
    // pointer is undefined.
    if (!name)
    {
        return "[" + id.asString() + "]";
    }
    return name;
}

// Defined after the id constants of this file, so that they have their
// values when the library is built.
QDAnimationLibrary gAnimLibrary;

// Must equal the number of rows below, currently 69. Update it whenever a row is added or removed.
const std::int32_t gUserAnimStatesCount = 69;
// A selection of the built-in animations, each with its name and a copy of its id. Movement states
// such as walk, fly and sit are left out. Apart from "express_repulsed" and "express_worry", each
// name leads to the same id as in sBuiltInNames.
const QDAnimStateEntry gUserAnimStates[] = {
    {"express_afraid", ANIM_AGENT_AFRAID},
    {"express_anger", ANIM_AGENT_ANGRY},
    {"away", ANIM_AGENT_AWAY},
    {"backflip", ANIM_AGENT_BACKFLIP},
    {"express_laugh", ANIM_AGENT_BELLY_LAUGH},
    {"express_toothsmile", ANIM_AGENT_EXPRESS_TOOTHSMILE},
    {"blowkiss", ANIM_AGENT_BLOW_KISS},
    {"express_bored", ANIM_AGENT_BORED},
    {"bow", ANIM_AGENT_BOW},
    {"clap", ANIM_AGENT_CLAP},
    {"courtbow", ANIM_AGENT_COURTBOW},
    {"express_cry", ANIM_AGENT_CRY},
    {"dance1", ANIM_AGENT_DANCE1},
    {"dance2", ANIM_AGENT_DANCE2},
    {"dance3", ANIM_AGENT_DANCE3},
    {"dance4", ANIM_AGENT_DANCE4},
    {"dance5", ANIM_AGENT_DANCE5},
    {"dance6", ANIM_AGENT_DANCE6},
    {"dance7", ANIM_AGENT_DANCE7},
    {"dance8", ANIM_AGENT_DANCE8},
    {"express_disdain", ANIM_AGENT_EXPRESS_DISDAIN},
    {"drink", ANIM_AGENT_DRINK},
    {"express_embarrased", ANIM_AGENT_EMBARRASSED},
    {"angry_fingerwag", ANIM_AGENT_FINGER_WAG},
    {"fist_pump", ANIM_AGENT_FIST_PUMP},
    {"yoga_float", ANIM_AGENT_YOGA_FLOAT},
    {"express_frown", ANIM_AGENT_EXPRESS_FROWN},
    {"impatient", ANIM_AGENT_IMPATIENT},
    {"jumpforjoy", ANIM_AGENT_JUMP_FOR_JOY},
    {"kissmybutt", ANIM_AGENT_KISS_MY_BUTT},
    {"express_kiss", ANIM_AGENT_EXPRESS_KISS},
    {"laugh_short", ANIM_AGENT_LAUGH_SHORT},
    {"musclebeach", ANIM_AGENT_MUSCLE_BEACH},
    {"no_unhappy", ANIM_AGENT_NO_UNHAPPY},
    {"no_head", ANIM_AGENT_NO},
    {"nyanya", ANIM_AGENT_NYAH_NYAH},
    {"punch_onetwo", ANIM_AGENT_ONETWO_PUNCH},
    {"express_open_mouth", ANIM_AGENT_EXPRESS_OPEN_MOUTH},
    {"peace", ANIM_AGENT_PEACE},
    {"point_you", ANIM_AGENT_POINT_YOU},
    {"point_me", ANIM_AGENT_POINT_ME},
    {"punch_l", ANIM_AGENT_PUNCH_LEFT},
    {"punch_r", ANIM_AGENT_PUNCH_RIGHT},
    {"rps_countdown", ANIM_AGENT_RPS_COUNTDOWN},
    {"rps_paper", ANIM_AGENT_RPS_PAPER},
    {"rps_rock", ANIM_AGENT_RPS_ROCK},
    {"rps_scissors", ANIM_AGENT_RPS_SCISSORS},
    {"express_repulsed", ANIM_AGENT_EXPRESS_REPULSED},
    {"kick_roundhouse_r", ANIM_AGENT_ROUNDHOUSE_KICK},
    {"express_sad", ANIM_AGENT_SAD},
    {"salute", ANIM_AGENT_SALUTE},
    {"shout", ANIM_AGENT_SHOUT},
    {"express_shrug", ANIM_AGENT_SHRUG},
    {"express_smile", ANIM_AGENT_EXPRESS_SMILE},
    {"smoke_idle", ANIM_AGENT_SMOKE_IDLE},
    {"smoke_inhale", ANIM_AGENT_SMOKE_INHALE},
    {"smoke_throw_down", ANIM_AGENT_SMOKE_THROW_DOWN},
    {"express_surprise", ANIM_AGENT_SURPRISE},
    {"sword_strike_r", ANIM_AGENT_SWORD_STRIKE},
    {"angry_tantrum", ANIM_AGENT_TANTRUM},
    {"express_tongue_out", ANIM_AGENT_EXPRESS_TONGUE_OUT},
    {"hello", ANIM_AGENT_HELLO},
    {"whisper", ANIM_AGENT_WHISPER},
    {"whistle", ANIM_AGENT_WHISTLE},
    {"express_wink", ANIM_AGENT_WINK},
    {"wink_hollywood", ANIM_AGENT_WINK_HOLLYWOOD},
    {"express_worry", ANIM_AGENT_EXPRESS_WORRY},
    {"yes_happy", ANIM_AGENT_YES_HAPPY},
    {"yes_head", ANIM_AGENT_YES},
};

// Turns an internal name into display text by looking up the key "anim_" plus the name, so
// "dance1" is looked up as "anim_dance1". The name must not be null; a result of animStateToString
// has to be tested before it is passed here.
std::string QDAnimStateLabels::getStateLabel(const char* anim_name)
{
    std::string key = std::string("anim_") + anim_name;
    // An empty function would throw when called, so the missing case is handled separately below.
    if (translateFunction())
    {
        return translateFunction()(key);
    }
    // Reached only when no translate function is set. A key that the function itself does not know
    // is left to that function.
    QD_LOG_WARN() << "Missing String in strings.xml: [" << key << "]";
    // The placeholder keeps the key visible, for example "MissingString(anim_dance1)", so the
    // caller still has something to show.
    return "MissingString(" + key + ")";
}

// Replaces the function for all later labels; text already returned does not change. Passing an
// empty function brings back the placeholder text.
void QDAnimStateLabels::setTranslateFunction(TranslateFunction fn)
{
    translateFunction() = std::move(fn);
}
