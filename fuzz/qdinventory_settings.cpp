// Reads arbitrary bytes as a QDSD value in notation and runs it through the
// sky, water and day-cycle validation, then builds settings objects on what
// survives and blends and hashes them.

#include "qderrorcontrol.h"
#include "qdsdserialize.h"
#include "qdsettingsday.h"
#include "qdsettingstestclasses.h"

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // libFuzzer calls this once, before the first input, so the level holds for the whole process.
    QDError::setDefaultLevel(QDError::LEVEL_NONE);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    QDSD input;
    // A result of zero or less ends the run here, so the validators and translators below see only
    // input that parsed.
    if (QDSDSerialize::fromNotation(input, in, std::int64_t(size)) <= 0)
    {
        return 0;
    }

    // Validation gets a variable of its own, because input itself is still needed for the legacy
    // translation and the later sections.
    QDSD sky_map = input;
    if (QDSettingsBase::settingValidation(sky_map, QDSettingsSky::validationList())["success"].asBoolean())
    {
        auto sky = std::make_shared<QDTestSky>(sky_map);
        sky->getSunDiffuse();
        sky->getLightTransmittance(100.f);
        auto other = std::make_shared<QDTestSky>(QDSettingsSky::defaults());
        // Blends halfway towards a sky built from the defaults; the hash is asked for afterwards,
        // so it follows the blend.
        sky->blend(other, 0.5);
        sky->getHash();
    }
    // Outside the branch on purpose: legacy translation also runs on values the sky validation
    // refused.
    QDSettingsSky::translateLegacySettings(input);

    QDSD water_map = input;
    if (QDSettingsBase::settingValidation(water_map, QDSettingsWater::validationList())["success"].asBoolean())
    {
        auto water = std::make_shared<QDTestWater>(water_map);
        water->getModifiedWaterFogDensity(true);
        water->blend(std::make_shared<QDTestWater>(QDSettingsWater::defaults()), 0.5);
    }
    QDSettingsWater::translateLegacySettings(input);

    QDSD day_map = input;
    if (QDSettingsBase::settingValidation(day_map, QDSettingsDay::validationList())["success"].asBoolean())
    {
        auto day = std::make_shared<QDTestDay>(day_map);
        // Settings are read back only if initialize reports success.
        if (day->initialize(true))
        {
            day->getSettings();
        }
    }
    return 0;
}
