/*
 * Holds the shared state of the settings kinds and the hooks through which they vary it. A derived
 * class supplies its type, rule list, clone and blend, and the base works on the map through
 * virtual calls such as getSettings, getParameterMap and getSlerpKeys. Rules are Validator objects
 * gathered in a list that settingValidation runs over a map. Setters raise the dirty flags and
 * updateSettings lowers them once the change has been taken up.
 */
#ifndef QD_QDSETTINGSBASE_H
#define QD_QDSETTINGSBASE_H

#include "qdsd.h"
#include "qduuid.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

// Common base of the sky, water and day-cycle settings: one QDSD map holding
// every setting under a key, with change flags, a content hash, a deep copy
// and the blending of two objects by a fraction.
class QDSettingsBase : public std::enable_shared_from_this<QDSettingsBase>
{
public:
    using ptr_t = std::shared_ptr<QDSettingsBase>;
    using BlendFactor = double;
    using TrackPosition = float;
    using Seconds = double;
    using stringset_t = std::set<std::string>;

    static const std::string SETTING_ID;
    static const std::string SETTING_NAME;
    static const std::string SETTING_HASH;
    static const std::string SETTING_TYPE;
    static const std::string SETTING_ASSETID;
    static const std::string SETTING_FLAGS;
    static const std::string DEFAULT_SETTINGS_NAME;

    // Single bits, so they can be combined: FLAG_NOCOPY with FLAG_NOTRANS is 0x05. A blend joins
    // the flags of both sides with a bitwise or.
    static constexpr std::uint32_t FLAG_NOCOPY = 0x01 << 0;
    static constexpr std::uint32_t FLAG_NOMOD = 0x01 << 1;
    static constexpr std::uint32_t FLAG_NOTRANS = 0x01 << 2;
    static constexpr std::uint32_t FLAG_NOSAVE = 0x01 << 3;

    // Lies below the range 0 to 1 that the day cycle uses for positions, so it can be returned to
    // mean that no frame was found.
    static const TrackPosition INVALID_TRACKPOS;

    // What a blend uses in place of a key that one side lacks. An entry made without arguments has
    // the shader key -1.
    struct DefaultParam
    {
        DefaultParam() = default;
        DefaultParam(int key, const QDSD& value) : mShaderKey(key), mDefaultValue(value) {}
        int getShaderKey() const { return mShaderKey; }
        const QDSD& getDefaultValue() const { return mDefaultValue; }

    private:
        int mShaderKey = -1;
        QDSD mDefaultValue;
    };
    using parammapping_t = std::map<std::string, DefaultParam>;

    // One rule of a settings map: the key, whether it must be there, its
    // type, an optional repair-or-reject check and a default.
    class Validator
    {
    public:
        // Lets missing keys pass. The flags are handed on to each check, so a nested validation
        // can be partial as well.
        static constexpr std::uint32_t VALIDATION_PARTIAL = 0x01 << 0;

        using verify_pr = std::function<bool(QDSD&, std::uint32_t)>;

        // Without a check, only the type is tested. An undefined default means there is none, and
        // a required key that is missing then fails.
        Validator(const std::string& name, bool required, QDSD::Type type, verify_pr verify = verify_pr(),
                  const QDSD& defval = QDSD())
            : mName(name), mRequired(required), mType(type), mVerify(std::move(verify)), mDefault(defval)
        {
        }

        const std::string& getName() const { return mName; }
        bool isRequired() const { return mRequired; }
        QDSD::Type getType() const { return mType; }

        bool verify(QDSD& data, std::uint32_t flags) const;

        static bool verifyStringLength(QDSD& value, std::uint32_t flags, std::size_t length);
        static bool verifyVectorMinMax(QDSD& value, std::uint32_t flags, const QDSD& minvals, const QDSD& maxvals);
        static bool verifyQuaternionNormal(QDSD& value, std::uint32_t flags);
        static bool verifyFloatRange(QDSD& value, std::uint32_t flags, const QDSD& range);

        // A real held within [lo, hi].
        static Validator floatRange(const std::string& name, bool required, float lo, float hi,
                                    const QDSD& defval = QDSD());
        // An array whose elements are held within those of lo and hi.
        static Validator vectorRange(const std::string& name, bool required, const QDSD& lo, const QDSD& hi);

    private:
        std::string mName;
        bool mRequired;
        QDSD::Type mType;
        verify_pr mVerify;
        QDSD mDefault;
    };
    using validation_list_t = std::vector<Validator>;

    virtual ~QDSettingsBase() = default;

    virtual std::string getSettingsType() const = 0;
    virtual int getSettingsTypeValue() const = 0;
    virtual bool isDirty() const { return mDirty; }
    virtual bool isVeryDirty() const { return mVeryDirty; }
    virtual void replaceSettings(const QDSD& settings);
    // Returns by value and may be built afresh on each call, so changes to the result do not reach
    // the object.
    virtual QDSD getSettings() const { return mSettings; }
    virtual void blend(ptr_t end, BlendFactor mix) = 0;
    virtual bool validate();
    virtual ptr_t buildDerivedClone() const = 0;
    // Lowers both flags. An override should do so too, since the blender calls this whenever
    // either flag is up.
    virtual void updateSettings()
    {
        mDirty = false;
        mVeryDirty = false;
    }
    virtual void lerpSettings(const QDSettingsBase& other, BlendFactor mix);
    virtual stringset_t getSkipInterpolateKeys() const;
    // With no keys named, arrays are blended number by number.
    virtual stringset_t getSlerpKeys() const { return stringset_t(); }
    virtual validation_list_t getValidationList() const = 0;
    virtual void applySpecial(void*, bool) {}
    virtual const parammapping_t& getParameterMap() const;

    void setQDSD(const std::string& name, const QDSD& value);
    // Reads mSettings directly, not getSettings, so content that a derived class keeps elsewhere
    // is not found. The day cycle, for one, moves its tracks and frames out of the map.
    QDSD getQDSD(const std::string& name) const { return mSettings[name]; }
    QDUUID getId() const { return mSettings[SETTING_ID].asUUID(); }
    std::string getName() const { return mSettings[SETTING_NAME].asString(); }
    std::uint32_t getFlags() const { return std::uint32_t(mSettings[SETTING_FLAGS].asInteger()); }
    BlendFactor getBlendFactor() const { return mBlendFactor; }
    std::uint64_t getHash() const;

    // Blends two maps into a new one and leaves both inputs as they are; the object itself serves
    // only for the virtual key sets.
    QDSD interpolateSDMap(const QDSD& settings, const QDSD& other, const parammapping_t& defaults,
                          BlendFactor mix) const;
    QDSD interpolateSDValue(const std::string& name, const QDSD& value, const QDSD& other,
                            const parammapping_t& defaults, BlendFactor mix, const stringset_t& slerps) const;
    static QDSD combineSDMaps(const QDSD& settings, const QDSD& other);
    QDSD cloneSettings() const;

    // Checks and repairs a map against the rules; never throws on bad data.
    static QDSD settingValidation(QDSD& settings, const validation_list_t& validations, bool partial = false);

protected:
    QDSettingsBase();
    explicit QDSettingsBase(const QDSD& setting);

    // Derived classes may move part of this into members of their own and must then override
    // getSettings to put it back.
    QDSD mSettings;
    // Starts raised so that a new object gets its first updateSettings.
    bool mDirty = true;
    // Raised by replaceSettings, when the whole map is exchanged; single edits raise only mDirty.
    bool mVeryDirty = false;
    BlendFactor mBlendFactor = 0.0;
};

// Hash of any QDSD value, stable across runs; the settings hash builds on it.
std::uint64_t qd_settings_hash_sd(const QDSD& value);

#endif
