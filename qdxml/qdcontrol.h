/*
 * Holds named, typed settings as QDSD values and gives callers typed access to them. A
 * QDControlGroup maps names to QDControlVariable objects; its get and set templates use
 * QDControlTraits to match the C++ type against the setting's type and convert to or from QDSD. A
 * QDCachedControl handle avoids that lookup on each read: it shares a QDControlCache, which
 * converts the value once and then follows the variable's commit signal. The setting must exist
 * before a cache can bind to it, so one constructor declares it when absent and the other reports
 * an error.
 */
#ifndef QD_QDCONTROL_H
#define QD_QDCONTROL_H

#include "qdcolor3.h"
#include "qdcolor4.h"
#include "qdinstancetracker.h"
#include "qdpointer.h"
#include "qdrect.h"
#include "qdrefcount.h"
#include "qdsd.h"
#include "qdvector3.h"
#include "qdvector3d.h"

#include <boost/signals2.hpp>

#include <cstdint>
#include <map>
#include <string>
#include <type_traits>
#include <vector>


// The values run without gaps from 0 to 11, so TYPE_COUNT is 12 and is a size, not a type. It
// gives mTypeString its length and QDControlCache its upper bound, so a new type belongs before it
// and needs a name in that array.
enum e_control_type
{
    TYPE_U32 = 0,
    TYPE_S32,
    TYPE_F32,
    TYPE_BOOLEAN,
    TYPE_STRING,
    TYPE_VEC3,
    TYPE_VEC3D,
    TYPE_QUAT,
    TYPE_RECT,
    TYPE_COL4,
    TYPE_COL3,
    TYPE_QDSD,
    TYPE_COUNT
};

// Validation succeeds only when every slot accepts; every slot is called, and
// a signal without slots accepts.
struct QDControlValidateCombiner
{
    using result_type = bool;

    // Folds the slot results into one bool, starting from true, which is why an empty range
    // accepts. With slots returning true, false, true, all three run and the result is false.
    template <typename InputIterator> bool operator()(InputIterator first, InputIterator last) const
    {
        bool accepted = true;
        for (; first != last; ++first)
        {
            // Dereferencing the iterator is what calls the slot, so it happens in a statement of
            // its own. Written as accepted && *first, the short circuit would skip the slots that
            // follow the first refusal.
            const bool slot_result = *first;
            accepted = accepted && slot_result;
        }
        return accepted;
    }
};

// One named, typed setting: a default, at most one saved and at most one
// unsaved value, with signals to validate and announce changes.
class QDControlVariable : public QDRefCount
{
public:
    using validate_signal_t =
        boost::signals2::signal<bool(QDControlVariable*, const QDSD&), QDControlValidateCombiner>;
    using commit_signal_t = boost::signals2::signal<void(QDControlVariable*, const QDSD&, const QDSD&)>;

    // isPersisted() separates only PERSIST_NO from the rest; code that must tell the other two
    // apart has to read getPersist().
    enum ePersist : std::int32_t
    {
        PERSIST_NO = 0,
        PERSIST_NONDFT = 1,
        PERSIST_ALWAYS = 2
    };

    QDControlVariable(const std::string& name, e_control_type type, QDSD initial, const std::string& comment,
                      ePersist persist = PERSIST_NONDFT, bool hide_from_settings_editor = false);

    const std::string& getName() const { return mName; }
    const std::string& getComment() const { return mComment; }
    e_control_type type() const { return mType; }
    bool isType(e_control_type tp) const { return tp == mType; }
    ePersist getPersist() const { return mPersist; }
    bool isPersisted() const { return mPersist != PERSIST_NO; }
    bool isHiddenFromSettingsEditor() const { return mHideFromSettingsEditor; }

    // Both accessors need mValues to be non-empty. They return references into the vector, so a
    // reference must not be kept across a call that may resize it; copy the QDSD instead.
    const QDSD& getValue() const { return mValues.back(); }
    const QDSD& getDefault() const { return mValues.front(); }
    // The value a settings file keeps: the saved value, else the default.
    const QDSD& getSaveValue() const { return mValues.size() >= 2 ? mValues[1] : mValues[0]; }
    std::size_t getValueCount() const { return mValues.size(); }

    // Both names return the same commit signal, so connecting one slot through each would make it
    // run twice per emission. The signal is a member of the variable and is not handed over to the
    // caller.
    commit_signal_t* getSignal() { return &mCommitSignal; }
    commit_signal_t* getCommitSignal() { return &mCommitSignal; }
    validate_signal_t* getValidateSignal() { return &mValidateSignal; }

    void setComment(const std::string& comment) { mComment = comment; }
    void setPersist(ePersist persist) { mPersist = persist; }
    void setHiddenFromSettingsEditor(bool hide) { mHideFromSettingsEditor = hide; }

    void setValue(const QDSD& value, bool saved_value = true);
    void resetToDefault(bool fire_signal = false);
    void setDefaultValue(const QDSD& value);
    bool shouldSave(bool nondefault_only) const;
    bool qdsd_compare(const QDSD& a, const QDSD& b) const;
    QDSD getComparableValue(const QDSD& value) const;

protected:
    // Protected, so a variable cannot be placed on the stack or deleted directly from outside; its
    // lifetime is left to the reference count.
    ~QDControlVariable() override;

private:
    void firePropertyChanged(const QDSD& pPreviousValue);

    std::string mName;
    std::string mComment;
    e_control_type mType;
    ePersist mPersist;
    bool mHideFromSettingsEditor;
    // Position gives the meaning: index 0 is the default, index 1 the saved value, and the last
    // entry the current one. With {10, 20, 30} the default is 10, the save value 20 and the
    // current value 30; with {10} all three are 10. Any change to the vector must keep the default
    // in front.
    std::vector<QDSD> mValues;
    commit_signal_t mCommitSignal;
    validate_signal_t mValidateSignal;
};

using QDControlVariablePtr = QDPointer<QDControlVariable>;

// Left undefined for the general case, so using get, set or a cached control with a type that has
// no specialization fails to compile. It is declared here together with convert_from_qdsd because
// the group's templates name both before their definitions.
template <class T> struct QDControlTraits;
template <class T> T convert_from_qdsd(const QDSD& sd, e_control_type type, const std::string& control_name);

// A named table of settings; every group is registered under its name.
class QDControlGroup : public QDInstanceTracker<QDControlGroup, std::string>
{
public:
    using ctrl_name_table_t = std::map<std::string, QDControlVariablePtr>;

    class ApplyFunctor
    {
    public:
        virtual ~ApplyFunctor() = default;
        virtual void apply(const std::string& name, QDControlVariable* control) = 0;
    };

    // Indexed by e_control_type, so the order of the strings has to follow the order of the
    // enumerators.
    static const std::string mTypeString[TYPE_COUNT];
    static const std::string SETTINGS_PROFILE;
    // Access counts of every profiling group, by setting name.
    static QDSD getCount;
    static double start_time;

    explicit QDControlGroup(const std::string& name);
    ~QDControlGroup() override;

    static std::string typeEnumToString(e_control_type typeenum);
    // The type with that name; false when the name is none of the twelve.
    static bool typeStringToEnum(const std::string& typestr, e_control_type& typeenum);

    // Callers must test the result: get and set both treat a null pointer as an unknown name.
    QDControlVariablePtr getControl(const std::string& name);
    bool controlExists(const std::string& name) const;

    // The general form: persist has no default here, and this is the only declare method that
    // takes the hide flag. The typed versions default to PERSIST_NONDFT.
    QDControlVariable* declareControl(const std::string& name, e_control_type type, const QDSD& initial_val,
                                      const std::string& comment, QDControlVariable::ePersist persist,
                                      int hidefromsettingseditor = 0);
    QDControlVariable* declareU32(const std::string& name, std::uint32_t initial_val,
                                  const std::string& comment,
                                  QDControlVariable::ePersist persist = QDControlVariable::PERSIST_NONDFT);
    QDControlVariable* declareS32(const std::string& name, std::int32_t initial_val,
                                  const std::string& comment,
                                  QDControlVariable::ePersist persist = QDControlVariable::PERSIST_NONDFT);
    QDControlVariable* declareF32(const std::string& name, float initial_val, const std::string& comment,
                                  QDControlVariable::ePersist persist = QDControlVariable::PERSIST_NONDFT);
    QDControlVariable* declareBOOL(const std::string& name, int initial_val, const std::string& comment,
                                   QDControlVariable::ePersist persist = QDControlVariable::PERSIST_NONDFT);
    // Fixes the type to TYPE_RECT and stores the rectangle in its QDSD form, the same form that
    // the rectangle traits read back by index.
    template <class I = int>
    QDControlVariable* declareRect(const std::string& name, const QDRectBase<I>& initial_val,
                                   const std::string& comment,
                                   QDControlVariable::ePersist persist = QDControlVariable::PERSIST_NONDFT)
    {
        return declareControl(name, TYPE_RECT, initial_val.getValue(), comment, persist);
    }
    QDControlVariable* declareQDSD(const std::string& name, const QDSD& initial_val,
                                   const std::string& comment,
                                   QDControlVariable::ePersist persist = QDControlVariable::PERSIST_NONDFT);

    QDSD asQDSD(bool diffs_only);
    void applyToAll(ApplyFunctor* func);
    void cleanup();

    std::uint32_t saveToFile(const std::string& filename, int nondefault_only);
    std::uint32_t loadFromFile(const std::string& filename, bool set_default_values = false,
                               bool save_values = true);
    std::uint32_t loadFromFileLegacy(const std::string& filename, int require_declaration = 1,
                                     e_control_type declare_as = TYPE_STRING);

    // Two fallbacks are possible: an unknown name gives missing(), while a known setting of
    // another type gives whatever the conversion returns for a mismatch. For QDColor3 these are
    // black and white.
    template <typename T> T get(const std::string& name)
    {
        QDControlVariablePtr control = getControl(name);
        if (control.isNull())
        {
            warnNotFound(name);
            return QDControlTraits<T>::missing();
        }
        return convert_from_qdsd<T>(QDSD(control->getValue()), control->type(), name);
    }

    // The type must match exactly, with no numeric conversion: setting an std::int32_t on a
    // TYPE_U32 setting changes nothing and warns. An unknown name ends in the same warning.
    template <typename T> void set(const std::string& name, const T& value)
    {
        QDControlVariablePtr control = getControl(name);
        if (control.notNull() && control->type() == QDControlTraits<T>::TYPE)
        {
            // Passes true for saved_value, so every typed setter of the group asks for a saved
            // change; an unsaved one needs a direct setValue call on the variable.
            control->setValue(QDControlTraits<T>::toQDSD(value), true);
        }
        else
        {
            warnInvalidControl(name);
        }
    }

    // The typed getters do not convert between setting types. getString on a TYPE_S32 setting
    // holding 5 warns and returns an empty string, not "5".
    bool getBOOL(const std::string& name) { return get<bool>(name); }
    std::int32_t getS32(const std::string& name) { return get<std::int32_t>(name); }
    std::uint32_t getU32(const std::string& name) { return get<std::uint32_t>(name); }
    float getF32(const std::string& name) { return get<float>(name); }
    std::string getString(const std::string& name) { return get<std::string>(name); }
    QDVector3 getVector3(const std::string& name) { return get<QDVector3>(name); }
    QDVector3d getVector3d(const std::string& name) { return get<QDVector3d>(name); }
    template <class I = int> QDRectBase<I> getRect(const std::string& name)
    {
        return get<QDRectBase<I>>(name);
    }
    QDColor4 getColor4(const std::string& name) { return get<QDColor4>(name); }
    QDColor3 getColor3(const std::string& name) { return get<QDColor3>(name); }
    QDSD getQDSD(const std::string& name) { return get<QDSD>(name); }

    // The explicit bool matters: deduced from the int argument, T would select the TYPE_S32 traits
    // and a TYPE_BOOLEAN setting would be refused. Any non-zero val becomes true.
    void setBOOL(const std::string& name, int val) { set<bool>(name, val != 0); }
    // Here T is deduced from val, so the parameter type alone decides which setting type is
    // accepted.
    void setS32(const std::string& name, std::int32_t val) { set(name, val); }
    void setU32(const std::string& name, std::uint32_t val) { set(name, val); }
    void setF32(const std::string& name, float val) { set(name, val); }
    void setString(const std::string& name, const std::string& val) { set(name, val); }
    void setVector3(const std::string& name, const QDVector3& val) { set(name, val); }
    void setVector3d(const std::string& name, const QDVector3d& val) { set(name, val); }
    template <class I = int> void setRect(const std::string& name, const QDRectBase<I>& val)
    {
        set(name, val);
    }
    void setQDSD(const std::string& name, const QDSD& val) { set(name, val); }

    // Returns the live table, not a copy. As a std::map it iterates in name order, and removing an
    // entry during a loop invalidates the iterator to it.
    const ctrl_name_table_t& getNameTable() const { return mNameTable; }
    bool isProfiling() const { return mSettingsProfile; }

private:
    static void warnNotFound(const std::string& name);
    static void warnInvalidControl(const std::string& name);
    void writeProfile();

    // Entries are QDPointer handles, so the table takes part in the reference count of each
    // variable it lists.
    ctrl_name_table_t mNameTable;
    bool mSettingsProfile;
};

namespace qdcontrol_detail
{
// "<label><name>: <type name> <value>" under the tag "ControlErrors".
void warnMismatch(const char* label, const std::string& name, e_control_type type, const QDSD& value);
// The fatal reports of cached settings that their declarations make.
void errorCannotCreate();
void errorNotFound(const std::string& name);
} // namespace qdcontrol_detail

// Ties a value type to its setting type, its stored form and its fallbacks.
template <> struct QDControlTraits<bool>
{
    // TYPE is the only setting type accepted for this C++ type. The fallbacks are both false, so a
    // caller cannot tell a missing or mistyped setting from one that is really false.
    static constexpr e_control_type TYPE = TYPE_BOOLEAN;
    // The setting name is appended directly to the label, hence the trailing space.
    static constexpr const char* LABEL = "Invalid BOOL value for ";
    static QDSD toQDSD(bool v) { return QDSD(v); }
    static bool fromQDSD(const QDSD& sd) { return sd.asBoolean(); }
    static bool mismatch() { return false; }
    static bool missing() { return false; }
};

template <> struct QDControlTraits<std::int32_t>
{
    static constexpr e_control_type TYPE = TYPE_S32;
    static constexpr const char* LABEL = "Invalid S32 value for ";
    static QDSD toQDSD(std::int32_t v) { return QDSD(static_cast<int>(v)); }
    static std::int32_t fromQDSD(const QDSD& sd) { return sd.asInteger(); }
    static std::int32_t mismatch() { return 0; }
    static std::int32_t missing() { return 0; }
};

template <> struct QDControlTraits<std::uint32_t>
{
    static constexpr e_control_type TYPE = TYPE_U32;
    static constexpr const char* LABEL = "Invalid U32 value for ";
    // Stored through a signed 32-bit integer, and fromQDSD reverses the cast. 4294967295 is held
    // as -1 and comes back as 4294967295, so code that reads the raw QDSD sees values above
    // 2147483647 as negative.
    static QDSD toQDSD(std::uint32_t v) { return QDSD(static_cast<int>(static_cast<std::int32_t>(v))); }
    static std::uint32_t fromQDSD(const QDSD& sd) { return static_cast<std::uint32_t>(sd.asInteger()); }
    static std::uint32_t mismatch() { return 0; }
    static std::uint32_t missing() { return 0; }
};

template <> struct QDControlTraits<float>
{
    static constexpr e_control_type TYPE = TYPE_F32;
    static constexpr const char* LABEL = "Invalid F32 value for ";
    // Widening to double is exact, so a float written here and narrowed again by fromQDSD comes
    // back unchanged. A stored double with more precision is rounded when read.
    static QDSD toQDSD(float v) { return QDSD(static_cast<double>(v)); }
    static float fromQDSD(const QDSD& sd) { return static_cast<float>(sd.asReal()); }
    static float mismatch() { return 0.f; }
    static float missing() { return 0.f; }
};

template <> struct QDControlTraits<std::string>
{
    static constexpr e_control_type TYPE = TYPE_STRING;
    static constexpr const char* LABEL = "Invalid string value for ";
    static QDSD toQDSD(const std::string& v) { return QDSD(v); }
    static std::string fromQDSD(const QDSD& sd) { return sd.asString(); }
    static std::string mismatch() { return std::string(); }
    static std::string missing() { return std::string(); }
};

template <> struct QDControlTraits<QDVector3>
{
    static constexpr e_control_type TYPE = TYPE_VEC3;
    static constexpr const char* LABEL = "Invalid QDVector3 value for ";
    static QDSD toQDSD(const QDVector3& v) { return v.getValue(); }
    static QDVector3 fromQDSD(const QDSD& sd) { return QDVector3(sd); }
    static QDVector3 mismatch() { return QDVector3(); }
    static QDVector3 missing() { return QDVector3(); }
};

template <> struct QDControlTraits<QDVector3d>
{
    static constexpr e_control_type TYPE = TYPE_VEC3D;
    static constexpr const char* LABEL = "Invalid QDVector3d value for ";
    static QDSD toQDSD(const QDVector3d& v) { return v.getValue(); }
    // Reads three elements by position, so their order must agree with what QDVector3d::getValue()
    // writes.
    static QDVector3d fromQDSD(const QDSD& sd)
    {
        return QDVector3d(sd[0].asReal(), sd[1].asReal(), sd[2].asReal());
    }
    static QDVector3d mismatch() { return QDVector3d(); }
    static QDVector3d missing() { return QDVector3d(); }
};

template <class I> struct QDControlTraits<QDRectBase<I>>
{
    // Checked when the traits are instantiated, so getRect<float> or setRect<float> stops at
    // compile time; fromQDSD reads all four elements as integers.
    static_assert(std::is_same_v<I, int>, "only integer rectangles are settings");
    static constexpr e_control_type TYPE = TYPE_RECT;
    static constexpr const char* LABEL = "Invalid rect value for ";
    static QDSD toQDSD(const QDRectBase<I>& v) { return v.getValue(); }
    static QDRectBase<I> fromQDSD(const QDSD& sd)
    {
        return QDRectBase<I>(sd[0].asInteger(), sd[1].asInteger(), sd[2].asInteger(), sd[3].asInteger());
    }
    static QDRectBase<I> mismatch() { return QDRectBase<I>(0, 0, 0, 0); }
    static QDRectBase<I> missing() { return QDRectBase<I>::null; }
};

template <> struct QDControlTraits<QDColor4>
{
    // Has neither LABEL nor fromQDSD, so the general convert_from_qdsd cannot be instantiated for
    // QDColor4; the specialization declared further down takes its place. An unknown name yields
    // opaque black, while mismatch() offers white.
    static constexpr e_control_type TYPE = TYPE_COL4;
    static QDSD toQDSD(const QDColor4& v) { return v.getValue(); }
    static QDColor4 mismatch() { return QDColor4::white; }
    static QDColor4 missing() { return QDColor4(0.f, 0.f, 0.f, 1.f); }
};

template <> struct QDControlTraits<QDColor3>
{
    static constexpr e_control_type TYPE = TYPE_COL3;
    static constexpr const char* LABEL = "Invalid QDColor3 value for ";
    static QDSD toQDSD(const QDColor3& v) { return v.getValue(); }
    static QDColor3 fromQDSD(const QDSD& sd) { return QDColor3(sd); }
    static QDColor3 mismatch() { return QDColor3::white; }
    static QDColor3 missing() { return QDColor3(0.f, 0.f, 0.f); }
};

template <> struct QDControlTraits<QDSD>
{
    // The stored form is already a QDSD, so toQDSD passes it through. With no LABEL, fromQDSD or
    // mismatch(), this type too depends on its own convert_from_qdsd specialization.
    static constexpr e_control_type TYPE = TYPE_QDSD;
    static QDSD toQDSD(const QDSD& v) { return v; }
    static QDSD missing() { return QDSD(); }
};

template <class T> e_control_type get_control_type()
{
    return QDControlTraits<T>::TYPE;
}

template <class T> QDSD convert_to_qdsd(const T& in)
{
    return QDControlTraits<T>::toQDSD(in);
}

// Compares the types before touching the value, so fromQDSD only runs on a setting declared with
// the matching type. Reading a TYPE_S32 setting that holds 5 as float logs a warning and returns
// 0, not 5.
template <class T> T convert_from_qdsd(const QDSD& sd, e_control_type type, const std::string& control_name)
{
    if (type == QDControlTraits<T>::TYPE)
    {
        return QDControlTraits<T>::fromQDSD(sd);
    }
    qdcontrol_detail::warnMismatch(QDControlTraits<T>::LABEL, control_name, type, sd);
    return QDControlTraits<T>::mismatch();
}

// These declarations must be visible wherever the conversions are used; otherwise the compiler
// would try the general template, which needs trait members that QDColor4 and QDSD do not provide.
template <>
QDColor4 convert_from_qdsd<QDColor4>(const QDSD& sd, e_control_type type, const std::string& control_name);
template <>
QDSD convert_from_qdsd<QDSD>(const QDSD& sd, e_control_type type, const std::string& control_name);

// One setting's value kept as T; shared by every handle of that setting name.
template <class T>
class QDControlCache : public QDRefCount, public QDInstanceTracker<QDControlCache<T>, std::string>
{
public:
    using tracker_t = QDInstanceTracker<QDControlCache<T>, std::string>;

    // Declares the setting, never to be saved, when the group lacks it.
    QDControlCache(QDControlGroup& group, const std::string& name, const T& default_value,
                   const std::string& comment)
        : tracker_t(name)
    {
        // A setting that already exists is left as it is: default_value and comment are then
        // ignored, and the cache starts from the group's current value.
        if (!group.controlExists(name))
        {
            const e_control_type type = get_control_type<T>();
            // Rejects a type outside 0 to 11 before anything is declared or bound, in which case
            // mCachedValue stays at T{}.
            if (type < TYPE_U32 || type >= TYPE_COUNT)
            {
                qdcontrol_detail::errorCannotCreate();
                return;
            }
            group.declareControl(name, type, convert_to_qdsd<T>(default_value), comment,
                                 QDControlVariable::PERSIST_NO);
        }
        // Must follow the declaration, since binding looks the setting up in the group by name.
        bindToControl(group, name);
    }

    QDControlCache(QDControlGroup& group, const std::string& name) : tracker_t(name)
    {
        // There is no default value to declare the setting with, so an absent name is reported and
        // the cache stays unbound.
        if (!group.controlExists(name))
        {
            qdcontrol_detail::errorNotFound(name);
            return;
        }
        bindToControl(group, name);
    }

    const T& getValue() const { return mCachedValue; }

protected:
    ~QDControlCache() override = default;

private:
    // Takes the current value once, then subscribes to later changes. mType is set first because
    // both the first conversion and the slot pass it on to check T against the setting's type.
    void bindToControl(QDControlGroup& group, const std::string& name)
    {
        QDControlVariablePtr controlp = group.getControl(name);
        if (controlp.isNull())
        {
            return;
        }
        mType = controlp->type();
        mCachedValue = convert_from_qdsd<T>(controlp->getValue(), mType, name);
        // The slot captures this, so it must not outlive the cache; storing the result in a
        // scoped_connection ties the two together. Only the second signal argument, the new value,
        // is used.
        mConnection = controlp->getSignal()->connect(
            [this](QDControlVariable*, const QDSD& new_value, const QDSD&)
            { mCachedValue = convert_from_qdsd<T>(new_value, mType, std::string()); });
    }

    // Value-initialised so that a cache that never bound still returns a defined value, such as 0
    // for the numeric types.
    T mCachedValue{};
    e_control_type mType = TYPE_QDSD;
    // Declared last and therefore destroyed first: the slot is disconnected before the members it
    // reads and writes go away. Keep it below them.
    boost::signals2::scoped_connection mConnection;
};

// A handle on the shared cache of one setting's value.
template <class T> class QDCachedControl
{
public:
    // Looks for an existing cache first, so all handles with the same T and name share one value
    // and one signal connection. The key holds no group: when a cache is found, the group, default
    // and comment passed here are not used.
    QDCachedControl(QDControlGroup& group, const std::string& name, const T& default_value,
                    const std::string& comment = "Declared In Code")
    {
        mCachedControlPtr = QDControlCache<T>::getInstance(name).get();
        if (mCachedControlPtr.isNull())
        {
            // The new cache registers itself under the name through its tracker base, which lets
            // the next handle find it.
            mCachedControlPtr = new QDControlCache<T>(group, name, default_value, comment);
        }
    }

    // Needs the setting to be declared already, unless a cache for this T and name exists; in that
    // case the group is not consulted.
    QDCachedControl(QDControlGroup& group, const std::string& name)
    {
        mCachedControlPtr = QDControlCache<T>::getInstance(name).get();
        if (mCachedControlPtr.isNull())
        {
            mCachedControlPtr = new QDControlCache<T>(group, name);
        }
    }

    // Lets a handle stand where a const T& is expected, without a name lookup. The reference is to
    // the cached value itself, which is overwritten on each commit, so copy it when a calculation
    // needs the same value throughout.
    operator const T&() const { return mCachedControlPtr->getValue(); }
    const T& operator()() const { return mCachedControlPtr->getValue(); }

private:
    QDPointer<QDControlCache<T>> mCachedControlPtr;
};

#endif
