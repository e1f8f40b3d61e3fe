/*
 * Keeps settings as one keyed QDSD map and does the work the concrete kinds share: hashing,
 * blending, copying and validating. Blending starts in lerpSettings, walks two maps key by key and
 * recurses through interpolateSDMap and interpolateSDValue into nested maps. Validation runs a
 * fixed list of common rules and then the caller's rules, repairing the map in place and removing
 * keys that no rule names. setQDSD and lerpSettings mark the object dirty and drop the stored
 * asset id, so a changed map does not go on carrying it.
 */
#include "qdsettingsbase.h"

#include "qderror.h"
#include "qdquaternion.h"
#include "qdsdserialize.h"
#include "qdsdutil.h"

#include <cfloat>
#include <cmath>
#include <cstring>

const std::string QDSettingsBase::SETTING_ID("id");
const std::string QDSettingsBase::SETTING_NAME("name");
const std::string QDSettingsBase::SETTING_HASH("hash");
const std::string QDSettingsBase::SETTING_TYPE("type");
const std::string QDSettingsBase::SETTING_ASSETID("asset_id");
const std::string QDSettingsBase::SETTING_FLAGS("flags");
const std::string QDSettingsBase::DEFAULT_SETTINGS_NAME("_default_");
const QDSettingsBase::TrackPosition QDSettingsBase::INVALID_TRACKPOS(-1.0f);

namespace
{

// The result depends on order: folding in 1 and then 2 gives another value than 2 and then 1. The
// added constant makes a value of 0 count too; seed 0 with value 0 gives 0x9e3779b9, not 0.
std::uint64_t hash_combine(std::uint64_t seed, std::uint64_t value)
{
    return seed ^ (value + 0x9e3779b9ULL + (seed << 6) + (seed >> 2));
}

std::uint64_t hash_text(const std::string& text)
{
    std::uint64_t h = 0;
    for (char c : text)
    {
        // Going through signed char gives the same number whether plain char is signed or not.
        // Byte 0xFF is folded in as -1, which is all 64 bits set, on every platform.
        h = hash_combine(h, std::uint64_t(std::int64_t(static_cast<signed char>(c))));
    }
    return h;
}

// Equal doubles must hash equally. 0.0 and -0.0 compare equal but differ in their sign bit, so
// both are mapped to 0 before the bits are read.
std::uint64_t hash_real(double value)
{
    if (value == 0.0)
    {
        return 0;
    }
    std::uint64_t bits = 0;
    // Copying the bytes reads the bit pattern without the aliasing trouble of a pointer cast.
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

// A mix of 0 gives a and a mix of 1 gives b up to float rounding; 2 and 6 at 0.25 give 3. The mix
// is not clamped here.
float lerp_f32(float a, float b, float mix)
{
    return a + (b - a) * mix;
}

// One unit in the last place of a double, at the size of the value.
double ulp_of(double value)
{
    // The step goes away from zero, so for a negative value it is measured towards -DBL_MAX. At 0
    // the result is the smallest denormal double.
    return std::fabs(std::nextafter(value, value >= 0 ? DBL_MAX : -DBL_MAX) - value);
}

} // namespace

// Recurses through maps and arrays, folding in each element in iteration order.
std::uint64_t qd_settings_hash_sd(const QDSD& value)
{
    // The type goes into the seed, so integer 1 and real 1.0 hash differently, and a type that
    // reaches the default case still gets a value of its own.
    std::uint64_t seed = std::uint64_t(value.type()) + 0x9e3779b9ULL;
    switch (value.type())
    {
    case QDSD::TypeBoolean:
        return hash_combine(seed, value.asBoolean() ? 1 : 0);
    case QDSD::TypeInteger:
        return hash_combine(seed, std::uint64_t(std::int64_t(value.asInteger())));
    case QDSD::TypeReal:
        return hash_combine(seed, hash_real(value.asReal()));
    case QDSD::TypeDate:
        // A date is hashed by its seconds as a real, yet differs from a real of the same number
        // because the seeds differ.
        return hash_combine(seed, hash_real(value.asDate().secondsSinceEpoch()));
    case QDSD::TypeString:
        return hash_combine(seed, hash_text(value.asString()));
    case QDSD::TypeURI:
        return hash_combine(seed, hash_text(value.asURI().asString()));
    case QDSD::TypeUUID:
    {
        const QDUUID id = value.asUUID();
        std::uint64_t h = 0;
        for (std::uint8_t byte : id.mData)
        {
            h = hash_combine(h, byte);
        }
        return hash_combine(seed, h);
    }
    case QDSD::TypeBinary:
        // Bytes are folded straight into the seed here, while the UUID case first builds a
        // separate hash of its bytes and then folds that in once.
        for (std::uint8_t byte : value.asBinary())
        {
            seed = hash_combine(seed, byte);
        }
        return seed;
    case QDSD::TypeMap:
        for (auto it = value.beginMap(); it != value.endMap(); ++it)
        {
            // Key and value are both folded in, so swapping the values of two keys changes the
            // hash.
            seed = hash_combine(seed, hash_text(it->first));
            seed = hash_combine(seed, qd_settings_hash_sd(it->second));
        }
        return seed;
    case QDSD::TypeArray:
        for (auto it = value.beginArray(); it != value.endArray(); ++it)
        {
            seed = hash_combine(seed, qd_settings_hash_sd(*it));
        }
        return seed;
    default:
        return seed;
    }
}

QDSettingsBase::QDSettingsBase() : mSettings(QDSD::emptyMap())
{
}

QDSettingsBase::QDSettingsBase(const QDSD& setting) : mSettings(setting)
{
}

// Takes over the map as given, an asset id in it included. Both flags are raised because any key
// may have changed, and the blend factor returns to 0 since the new content has not been blended.
void QDSettingsBase::replaceSettings(const QDSD& settings)
{
    mBlendFactor = 0.0;
    mDirty = true;
    mVeryDirty = true;
    mSettings = settings;
}

void QDSettingsBase::setQDSD(const std::string& name, const QDSD& value)
{
    mSettings[name] = value;
    mDirty = true;
    // Writing the asset id itself must not remove it; a write to any other key does, because the
    // content then differs from what was stored under that id.
    if (name != SETTING_ASSETID && mSettings.has(SETTING_ASSETID))
    {
        mSettings.erase(SETTING_ASSETID);
    }
}

// Returns a reference, so the empty map is static and outlives the call. With no entries, keys
// missing on one side of a blend have no default to blend with.
const QDSettingsBase::parammapping_t& QDSettingsBase::getParameterMap() const
{
    static const parammapping_t sEmpty;
    return sEmpty;
}

// These keys are not blended as numbers. interpolateSDMap joins the flags bit by bit and takes the
// hash from the other side.
QDSettingsBase::stringset_t QDSettingsBase::getSkipInterpolateKeys() const
{
    static const stringset_t sSkipSet = {SETTING_FLAGS, SETTING_HASH};
    return sSkipSet;
}

// Blends this object's own map towards the other one's getSettings, using the other one's
// defaults. Only mDirty is raised; mVeryDirty keeps its value.
void QDSettingsBase::lerpSettings(const QDSettingsBase& other, BlendFactor mix)
{
    mSettings = interpolateSDMap(mSettings, other.getSettings(), other.getParameterMap(), mix);
    mDirty = true;
    // A UUID is carried over unblended from the starting side, so the result may still hold the
    // old asset id and it has to be removed after the blend.
    if (mSettings.has(SETTING_ASSETID))
    {
        mSettings.erase(SETTING_ASSETID);
    }
}

// Builds a new map in four passes: keys of settings, the flags, keys found only in other, and the
// remaining skipped keys. Nested maps use the same defaults table, so a nested key is looked up by
// its bare name.
QDSD QDSettingsBase::interpolateSDMap(const QDSD& settings, const QDSD& other, const parammapping_t& defaults,
                                      BlendFactor mix) const
{
    const stringset_t skip = getSkipInterpolateKeys();
    const stringset_t slerps = getSlerpKeys();
    QDSD result;

    for (auto it = settings.beginMap(); it != settings.endMap(); ++it)
    {
        const std::string& key = it->first;
        if (skip.count(key))
        {
            continue;
        }
        QDSD partner;
        if (other.has(key))
        {
            partner = other[key];
        }
        else
        {
            // A key missing from other is blended towards its default. Without a default, a map is
            // blended against an empty map and any other value is kept unchanged.
            const auto def = defaults.find(key);
            if (def != defaults.end())
            {
                partner = def->second.getDefaultValue();
            }
            else if (it->second.isMap())
            {
                partner = QDSD::emptyMap();
            }
            else
            {
                result[key] = it->second;
                continue;
            }
        }
        result[key] = interpolateSDValue(key, it->second, partner, defaults, mix, slerps);
    }

    // Flags are joined, not blended, so a restriction on either side stays: 0x01 with 0x04 gives
    // 0x05 at any mix.
    if (settings.has(SETTING_FLAGS))
    {
        int flags = settings[SETTING_FLAGS].asInteger();
        if (other.has(SETTING_FLAGS))
        {
            flags |= other[SETTING_FLAGS].asInteger();
        }
        result[SETTING_FLAGS] = flags;
    }

    for (auto it = other.beginMap(); it != other.endMap(); ++it)
    {
        const std::string& key = it->first;
        if (skip.count(key) || settings.has(key))
        {
            continue;
        }
        // A key held only by other starts from its default, or from an empty map if it is a map.
        // With neither, it is left out of the result.
        const auto def = defaults.find(key);
        if (def != defaults.end())
        {
            result[key] = interpolateSDValue(key, def->second.getDefaultValue(), it->second, defaults, mix, slerps);
        }
        else if (it->second.isMap())
        {
            result[key] = interpolateSDValue(key, QDSD::emptyMap(), it->second, defaults, mix, slerps);
        }
    }

    // Skipped keys that both sides hold are taken from other whatever the mix; the flags were
    // settled above.
    for (const std::string& key : skip)
    {
        if (key != SETTING_FLAGS && other.has(key) && settings.has(key))
        {
            result[key] = other[key];
        }
    }
    return result;
}

// The type of value picks the kind of blend. A mismatch with other is only logged and the blend
// goes on, reading other as value's type.
QDSD QDSettingsBase::interpolateSDValue(const std::string& key, const QDSD& value, const QDSD& other,
                                        const parammapping_t& defaults, BlendFactor mix,
                                        const stringset_t& slerps) const
{
    if (value.type() != other.type())
    {
        QD_LOG_WARN("ENVIRONMENT") << "Setting lerp between mismatched types for '" << key << "'.";
    }
    const float fmix = float(mix);
    switch (value.type())
    {
    case QDSD::TypeInteger:
        // Halves round away from zero: 3 and 6 at 0.5 give 4.5 and so 5. The arithmetic is in
        // float, so integers beyond 2^24 may lose their last digits.
        return QDSD(int(std::lround(lerp_f32(float(value.asReal()), float(other.asReal()), fmix))));
    case QDSD::TypeReal:
        return QDSD(double(lerp_f32(float(value.asReal()), float(other.asReal()), fmix)));
    case QDSD::TypeUUID:
        // An id has no midpoint, so the starting one stays even at a mix of 1.
        return QDSD(value.asUUID());
    case QDSD::TypeMap:
        return interpolateSDMap(value, other, defaults, mix);
    case QDSD::TypeArray:
        if (slerps.count(key))
        {
            // Keys named in getSlerpKeys hold rotations, which are turned along the arc instead of
            // blended number by number.
            return slerp(fmix, QDQuaternion(value), QDQuaternion(other)).getValue();
        }
        else
        {
            QDSD result = QDSD::emptyArray();
            // The result is as long as the longer of the two arrays.
            const std::size_t len = std::max(value.size(), other.size());
            for (std::size_t i = 0; i < len; ++i)
            {
                const float a = float(value[int(i)].asReal());
                const float b = float(other[int(i)].asReal());
                result.append(QDSD(double(lerp_f32(a, b, fmix))));
            }
            return result;
        }
    default:
        // Values that cannot be mixed switch over only past the middle; at exactly 0.5 the
        // starting value still holds.
        return mix > 0.5 ? other : value;
    }
}

// Rebuilds maps at every depth and arrays at their top level, while array elements are appended as
// they are. Keys of other replace those of settings whole, without merging: {a:{x:1}} with
// {a:{y:2}} gives {a:{y:2}}.
QDSD QDSettingsBase::combineSDMaps(const QDSD& settings, const QDSD& other)
{
    QDSD result;
    const auto copy_in = [&result](const QDSD& source)
    {
        for (auto it = source.beginMap(); it != source.endMap(); ++it)
        {
            const QDSD& value = it->second;
            if (value.isMap())
            {
                result[it->first] = combineSDMaps(value, QDSD());
            }
            else if (value.isArray())
            {
                QDSD array = QDSD::emptyArray();
                for (auto elem = value.beginArray(); elem != value.endArray(); ++elem)
                {
                    array.append(*elem);
                }
                result[it->first] = array;
            }
            else
            {
                result[it->first] = value;
            }
        }
    };
    copy_in(settings);
    if (!other.isUndefined())
    {
        copy_in(other);
    }
    return result;
}

QDSD QDSettingsBase::cloneSettings() const
{
    // The flags are read from mSettings because an override of getSettings may build a map without
    // them, as the day cycle does. They are written back below only when nonzero.
    const int flags = mSettings[SETTING_FLAGS].asInteger();
    QDSD settings = combineSDMaps(getSettings(), QDSD());
    if (flags)
    {
        settings[SETTING_FLAGS] = flags;
    }
    return settings;
}

// Name, id and hash are filtered out, so two objects that differ only in these give the same
// number, and storing the hash cannot change it. Since getSettings is virtual, a derived class
// hashes the map it builds.
std::uint64_t QDSettingsBase::getHash() const
{
    QDSD filter;
    filter[SETTING_NAME] = false;
    filter[SETTING_ID] = false;
    filter[SETTING_HASH] = false;
    filter["*"] = true;
    return qd_settings_hash_sd(qdsd_shallow(getSettings(), filter));
}

// A value that is present is checked even in a partial run. A missing or undefined one passes in a
// partial run, else gets the default, else fails only if required.
bool QDSettingsBase::Validator::verify(QDSD& data, std::uint32_t flags) const
{
    if (data.has(mName) && !data[mName].isUndefined())
    {
        QDSD& value = data[mName];
        // The type must match exactly; an integer 1 fails a rule for a real, as nothing is
        // converted here.
        if (value.type() != mType)
        {
            QD_LOG_WARN("SETTINGS") << "Setting '" << mName << "' is incorrect type.";
            return false;
        }
        // The check gets the value by reference and may repair it in place; false means it could
        // not.
        if (mVerify && !mVerify(value, flags))
        {
            QD_LOG_WARN("SETTINGS") << "Setting '" << mName << "' fails validation.";
            return false;
        }
        return true;
    }
    if (flags & VALIDATION_PARTIAL)
    {
        return true;
    }
    if (!mDefault.isUndefined())
    {
        // The default goes in without passing through mVerify, so it has to satisfy the rule
        // already.
        data[mName] = mDefault;
        return true;
    }
    if (mRequired)
    {
        QD_LOG_WARN("SETTINGS") << "Missing required setting '" << mName << "' with no default.";
        return false;
    }
    return true;
}

// Repairs by cutting and does not reject. The length counts bytes: with a limit of 63, a name of
// 70 bytes keeps its first 63.
bool QDSettingsBase::Validator::verifyStringLength(QDSD& value, std::uint32_t, std::size_t length)
{
    const std::string text = value.asString();
    if (!text.empty())
    {
        value = text.substr(0, length);
    }
    return true;
}

// Clamps element by element and does not check the number of elements. A bound given as the string
// "*" leaves that side open: with lows ["*", 0], the value [-5, -2] becomes [-5, 0].
bool QDSettingsBase::Validator::verifyVectorMinMax(QDSD& value, std::uint32_t, const QDSD& minvals,
                                                   const QDSD& maxvals)
{
    for (std::size_t i = 0; i < value.size(); ++i)
    {
        const int index = int(i);
        const QDSD& lo = minvals[index];
        if (!(lo.isString() && lo.asString() == "*") && value[index].asReal() < lo.asReal())
        {
            value[index] = lo.asReal();
        }
        const QDSD& hi = maxvals[index];
        if (!(hi.isString() && hi.asString() == "*") && value[index].asReal() > hi.asReal())
        {
            value[index] = hi.asReal();
        }
    }
    return true;
}

// Brings a rotation to length 1; only an array without exactly four elements is rejected. [0, 0,
// 3, 4] has length 5 and becomes [0, 0, 0.6, 0.8].
bool QDSettingsBase::Validator::verifyQuaternionNormal(QDSD& value, std::uint32_t)
{
    if (value.size() != 4)
    {
        return false;
    }
    float q[4];
    for (int i = 0; i < 4; ++i)
    {
        q[i] = float(value[i].asReal());
    }
    const float mag = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    if (mag > 1e-7f)
    {
        if (std::fabs(1.f - mag) > 1e-6f)
        {
            for (float& c : q)
            {
                c /= mag;
            }
        }
    }
    else
    {
        // A length near zero has no direction to keep and dividing by it would blow up, so the
        // identity rotation takes its place.
        q[0] = q[1] = q[2] = 0.f;
        q[3] = 1.f;
    }
    // mag is still the length before scaling, so this tells whether the input was off. A value
    // already at length 1 keeps its original doubles and is not rounded to float.
    if (std::fabs(mag - 1.f) > FLT_EPSILON)
    {
        for (int i = 0; i < 4; ++i)
        {
            value[i] = double(q[i]);
        }
    }
    return true;
}

// Clamps to the range but lets a value up to one double step outside a limit stand, so rounding in
// the last digit does not count as a breach.
bool QDSettingsBase::Validator::verifyFloatRange(QDSD& value, std::uint32_t, const QDSD& range)
{
    const double real = value.asReal();
    const double lo = range[0].asReal();
    const double hi = range[1].asReal();
    if (real < lo - ulp_of(lo))
    {
        value = lo;
    }
    else if (real > hi + ulp_of(hi))
    {
        value = hi;
    }
    return true;
}

QDSettingsBase::Validator QDSettingsBase::Validator::floatRange(const std::string& name, bool required,
                                                                float lo, float hi, const QDSD& defval)
{
    // The limits are floats widened to double, so a limit of 0.1f is compared as about
    // 0.1000000015. The lambda holds its own copy of the range, which keeps copies of the rule
    // valid.
    QDSD range = QDSD::emptyArray();
    range.append(QDSD(double(lo)));
    range.append(QDSD(double(hi)));
    return Validator(
        name, required, QDSD::TypeReal,
        [range](QDSD& value, std::uint32_t flags) { return verifyFloatRange(value, flags, range); }, defval);
}

QDSettingsBase::Validator QDSettingsBase::Validator::vectorRange(const std::string& name, bool required,
                                                                 const QDSD& lo, const QDSD& hi)
{
    return Validator(name, required, QDSD::TypeArray,
                     [lo, hi](QDSD& value, std::uint32_t flags)
                     { return verifyVectorMinMax(value, flags, lo, hi); });
}

// Runs every rule even after a failure, so the caller gets all errors at once. The result map
// holds "success", "errors" and "warnings", and the settings passed in are changed.
QDSD QDSettingsBase::settingValidation(QDSD& settings, const validation_list_t& validations, bool partial)
{
    static const validation_list_t sCommon = {
        Validator(SETTING_NAME, false, QDSD::TypeString,
                  [](QDSD& value, std::uint32_t flags) { return Validator::verifyStringLength(value, flags, 63); }),
        Validator(SETTING_ID, false, QDSD::TypeUUID),
        Validator(SETTING_HASH, false, QDSD::TypeInteger),
        Validator(SETTING_ASSETID, false, QDSD::TypeUUID),
        Validator(SETTING_TYPE, false, QDSD::TypeString),
        Validator(SETTING_FLAGS, false, QDSD::TypeInteger),
    };
    // Matched to sCommon by index, so both lists must keep the same order and length.
    static const char* const sCommonErrors[] = {"Unable to validate 'name'.", "Unable to validate 'id'.",
                                                "Unable to validate 'hash'.", "Invalid asset Id",
                                                "Unable to validate 'type'.", "Unable to validate 'flags'."};

    const std::uint32_t flags = partial ? Validator::VALIDATION_PARTIAL : 0;
    bool valid = true;
    QDSD errors = QDSD::emptyArray();
    QDSD warnings = QDSD::emptyArray();
    std::set<std::string> known;

    for (std::size_t i = 0; i < sCommon.size(); ++i)
    {
        if (!sCommon[i].verify(settings, flags))
        {
            errors.append(sCommonErrors[i]);
            valid = false;
        }
        // Recorded even when the rule failed, so a bad value stays in the map and is reported as
        // an error, not stripped as unknown.
        known.insert(sCommon[i].getName());
    }

    for (const Validator& rule : validations)
    {
        if (!rule.verify(settings, flags))
        {
            errors.append("Settings QDSD fails validation and could not be corrected for '" + rule.getName() +
                          "'!\n");
            valid = false;
        }
        known.insert(rule.getName());
    }

    // The keys are collected first and erased afterwards, because erasing inside the loop would
    // upset the iterator. Stripping happens in partial runs too and only adds warnings; success is
    // unaffected.
    std::vector<std::string> strip;
    for (auto it = settings.beginMap(); it != settings.endMap(); ++it)
    {
        if (!known.count(it->first))
        {
            strip.push_back(it->first);
        }
    }
    for (const std::string& key : strip)
    {
        warnings.append("Stripping setting '" + key + "'");
        settings.erase(key);
    }

    QDSD result;
    result["success"] = valid;
    result["errors"] = errors;
    result["warnings"] = warnings;
    return result;
}

// Runs a full validation on the object's own map, which may gain defaults and lose unknown keys.
bool QDSettingsBase::validate()
{
    const validation_list_t validations = getValidationList();
    // The common rule does not require the type, so a missing one would pass without notice; it is
    // filled in first.
    if (!mSettings.has(SETTING_TYPE))
    {
        mSettings[SETTING_TYPE] = getSettingsType();
    }
    const QDSD result = settingValidation(mSettings, validations, false);
    if (result["errors"].size() > 0)
    {
        QD_LOG_WARN("SETTINGS") << "Validation errors: " << result["errors"];
    }
    if (result["warnings"].size() > 0)
    {
        QD_LOG_DEBUG("SETTINGS") << "Validation warnings: " << result["warnings"];
    }
    return result["success"].asBoolean();
}
