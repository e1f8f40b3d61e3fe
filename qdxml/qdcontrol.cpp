/*
 * Keeps named, typed settings with a default, a saved value and an unsaved override, and moves
 * them to and from settings files. A group owns a table of controls. Declaring adds to it, and
 * loading a file declares controls or updates them through setValue and setDefaultValue, which
 * convert the value and signal changes. Saving asks each control whether it belongs in the file
 * and then replaces the file in one step. Defaults must be loaded before user values, because
 * setting a default discards the values stacked above it. The access counts used for profiling are
 * shared by all groups.
 */
#include "qdcontrol.h"

#include "qddir.h"
#include "qderror.h"
#include "qdfile.h"
#include "qdformat.h"
#include "qdquaternion.h"
#include "qdsdserialize.h"
#include "qdstring.h"
#include "qdtimer.h"
#include "qdxmltree.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <unistd.h>
#include <utility>

namespace
{

// Integer and real are interchangeable here, so a file may give an F32 setting as 3 instead of
// 3.0.
bool isNumber(const QDSD& value)
{
    return value.type() == QDSD::TypeInteger || value.type() == QDSD::TypeReal;
}

// The count is a minimum: an array of five numbers passes a check for four, and the surplus
// elements are not looked at.
bool isNumberArray(const QDSD& value, std::size_t count)
{
    if (!value.isArray() || value.size() < count)
    {
        return false;
    }
    for (std::size_t i = 0; i < count; ++i)
    {
        if (!isNumber(value[static_cast<int>(i)]))
        {
            return false;
        }
    }
    return true;
}

// Whether a value read from a settings file has a form that the setting type
// can hold; file content of another shape is skipped rather than stored.
bool valueFitsType(e_control_type type, const QDSD& value)
{
    switch (type)
    {
    case TYPE_U32:
    case TYPE_S32:
    case TYPE_F32:
        return isNumber(value);
    // Strings are let through because getComparableValue turns them into a boolean when the value
    // is stored. A real number is rejected.
    case TYPE_BOOLEAN:
        return value.type() == QDSD::TypeBoolean || value.type() == QDSD::TypeInteger || value.isString();
    case TYPE_STRING:
        return value.isString();
    case TYPE_VEC3:
    case TYPE_VEC3D:
    case TYPE_COL3:
        return isNumberArray(value, 3);
    case TYPE_QUAT:
    case TYPE_RECT:
    case TYPE_COL4:
        return isNumberArray(value, 4);
    // A QDSD setting can hold a value of any shape, so there is nothing to check.
    case TYPE_QDSD:
        return true;
    default:
        return false;
    }
}

void warnSkipped(const std::string& name, const std::string& filename, const std::string& reason)
{
    QD_LOG_WARN("Settings") << "Skipping setting " << name << " in " << filename << ": " << reason;
}

// Sorts the highest count first. Names with equal counts come out in no particular order, since
// std::sort is not stable.
bool compareRoutine(const std::pair<std::string, std::int32_t>& a,
                    const std::pair<std::string, std::int32_t>& b)
{
    return a.second > b.second;
}

// Writes the whole text to a temporary file beside the target and renames it
// over the target, so that a crash leaves the old file or the new one whole.
bool writeFileAtomically(const std::string& filename, const std::string& text, bool& opened)
{
    // The temporary file shares the target's directory and so normally its file system, which
    // rename needs because it cannot move a file across file systems.
    const std::string temp_name = filename + ".tmp";
    // The flag lets the caller tell a file that could not be opened from one that failed later,
    // while the return value covers both.
    opened = false;
    // O_TRUNC clears whatever an earlier interrupted save may have left under the temporary name.
    int fd = ::open(temp_name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
    {
        return false;
    }
    opened = true;
    const char* data = text.data();
    std::size_t left = text.size();
    bool ok = true;
    // A single write may accept only part of the data, so the loop moves on by the amount written.
    // With 10000 bytes of which 4096 are taken, the next call starts at offset 4096 with 5904
    // left.
    while (left > 0)
    {
        ssize_t written = ::write(fd, data, left);
        if (written < 0)
        {
            // A signal arrived before anything was written; data and left are unchanged, so the
            // same write is simply tried again.
            if (errno == EINTR)
            {
                continue;
            }
            ok = false;
            break;
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    // The data has to reach the disk before the rename. Otherwise a crash could leave the new name
    // pointing at an empty or partial file.
    if (ok && ::fsync(fd) != 0)
    {
        ok = false;
    }
    // The descriptor is closed even after an earlier failure so that it does not leak. A close
    // error also counts, since some file systems report write failures only here.
    if (::close(fd) != 0)
    {
        ok = false;
    }
    // The rename happens only when every earlier step succeeded; until then the target keeps its
    // old content.
    if (ok && std::rename(temp_name.c_str(), filename.c_str()) != 0)
    {
        ok = false;
    }
    if (!ok)
    {
        std::remove(temp_name.c_str());
    }
    return ok;
}

} // namespace

namespace qdcontrol_detail
{

void warnMismatch(const char* label, const std::string& name, e_control_type type, const QDSD& value)
{
    QD_LOG_WARN("ControlErrors") << label << name << ": " << QDControlGroup::typeEnumToString(type) << " "
                                 << value;
}

void errorCannotCreate()
{
    QD_LOG_ERROR() << "The control could not be created!!!";
}

void errorNotFound(const std::string& name)
{
    QD_LOG_ERROR() << "Control named " << name << "not found.";
}

} // namespace qdcontrol_detail

// A setting of another type yields white with a warning. Components outside 0 to 1 are reported
// but returned as they are, so callers can receive values beyond that range.
template <>
QDColor4 convert_from_qdsd<QDColor4>(const QDSD& sd, e_control_type type, const std::string& control_name)
{
    if (type != TYPE_COL4)
    {
        QD_LOG_WARN("ControlErrors") << "Control " << control_name << " not a color";
        return QDColor4::white;
    }
    QDColor4 color;
    color.setValue(sd);
    static const char* const component_text[4] = {
        " red value out of range: ", " green value out of range: ", " blue value out of range: ",
        " alpha value out of range: "};
    for (int i = 0; i < 4; ++i)
    {
        if (color.mV[i] < 0.f || color.mV[i] > 1.f)
        {
            QD_LOG_WARN("Settings") << "Color " << control_name << component_text[i] << color;
            // One warning per conversion is enough, so only the first component out of range is
            // named.
            break;
        }
    }
    return color;
}

template <> QDSD convert_from_qdsd<QDSD>(const QDSD& sd, e_control_type, const std::string&)
{
    return sd;
}

// The initial value becomes mValues[0], the default. The other methods rely on that entry being
// present: they shrink the vector to one element but never empty it. A missing comment on a
// persisted control is only logged, and the control is still built.
QDControlVariable::QDControlVariable(const std::string& name, e_control_type type, QDSD initial,
                                     const std::string& comment, ePersist persist,
                                     bool hide_from_settings_editor)
    : mName(name), mComment(comment), mType(type), mPersist(persist),
      mHideFromSettingsEditor(hide_from_settings_editor)
{
    if (mPersist != PERSIST_NO && mComment.empty())
    {
        QD_LOG_ERROR() << "Must supply a comment for control " << mName;
    }
    mValues.push_back(std::move(initial));
}

QDControlVariable::~QDControlVariable() = default;

// Compares two values as the setting's own type, so an integer 1 and a boolean true are equal for
// a Boolean setting. Both arguments should already have gone through getComparableValue.
bool QDControlVariable::qdsd_compare(const QDSD& a, const QDSD& b) const
{
    switch (mType)
    {
    case TYPE_U32:
    case TYPE_S32:
        return a.asInteger() == b.asInteger();
    case TYPE_BOOLEAN:
        return a.asBoolean() == b.asBoolean();
    // Exact comparison without a tolerance. A NaN is unequal even to itself, so storing one counts
    // as a change each time.
    case TYPE_F32:
        return a.asReal() == b.asReal();
    case TYPE_VEC3:
    case TYPE_VEC3D:
        return a[0].asReal() == b[0].asReal() && a[1].asReal() == b[1].asReal() &&
               a[2].asReal() == b[2].asReal();
    case TYPE_QUAT:
        return QDQuaternion(a) == QDQuaternion(b);
    case TYPE_RECT:
        return a[0].asInteger() == b[0].asInteger() && a[1].asInteger() == b[1].asInteger() &&
               a[2].asInteger() == b[2].asInteger() && a[3].asInteger() == b[3].asInteger();
    case TYPE_COL4:
    {
        QDColor4 ca;
        QDColor4 cb;
        ca.setValue(a);
        cb.setValue(b);
        return ca == cb;
    }
    case TYPE_COL3:
        return QDColor3(a) == QDColor3(b);
    case TYPE_STRING:
        return a.asString() == b.asString();
    // TYPE_QDSD ends up here, so two such values always count as different. Setting one therefore
    // signals a change each time, even when the content is the same.
    default:
        return false;
    }
}

// Brings a value given as text into the form that the setting type stores. Other values pass
// through unchanged.
QDSD QDControlVariable::getComparableValue(const QDSD& value) const
{
    if (mType == TYPE_BOOLEAN && value.isString())
    {
        bool converted = false;
        if (QDStringUtilBase<char>::convertToBOOL(value.asString(), converted))
        {
            return QDSD(converted);
        }
        // Text that cannot be read as a boolean becomes false instead of being refused.
        return QDSD(false);
    }
    if (mType == TYPE_QDSD && value.isString())
    {
        // The text is parsed as QDSD notation. If that fails, the string itself is kept as the
        // value.
        QDPointer<QDSDNotationParser> parser = new QDSDNotationParser();
        std::istringstream input(value.asString());
        QDSD parsed;
        if (parser->parse(input, parsed, -1, -1) == QDSDParser::PARSE_FAILED)
        {
            return value;
        }
        return parsed;
    }
    return value;
}

// mValues is a stack: the default at index 0, the saved value at 1 and an unsaved override at 2.
// Starting from [5], an unsaved 7 gives [5,5,7], and an unsaved 8 then gives [5,5,8]. A saved 6
// gives [5,6], and a saved 5 leaves just [5].
void QDControlVariable::setValue(const QDSD& new_value, bool saved_value)
{
    // Validators see the value as it was passed in, before any conversion. A refusal leaves the
    // stack untouched and sends no commit signal.
    if (!mValidateSignal(this, new_value))
    {
        return;
    }

    QDSD comparable_value = getComparableValue(new_value);
    // Copied before the stack changes, because listeners are given the previous value after the
    // update.
    QDSD original_value = getValue();
    const bool value_changed = !qdsd_compare(original_value, comparable_value);

    if (saved_value)
    {
        // A saved value replaces both the old saved value and any unsaved override.
        mValues.resize(1);
        // A saved value equal to the default is not stacked, so the control counts as unmodified
        // again and shouldSave can leave it out.
        if (!qdsd_compare(mValues[0], comparable_value))
        {
            mValues.push_back(comparable_value);
        }
    }
    else if (!qdsd_compare(getValue(), comparable_value))
    {
        // Drops the previous override so that the stack never grows beyond three entries.
        if (mValues.size() > 2)
        {
            mValues.pop_back();
        }
        // Without a saved value the default is copied into index 1. That keeps the override out of
        // the slot that shouldSave reads, so a temporary change is not mistaken for a saved one.
        if (mValues.size() < 2)
        {
            mValues.push_back(mValues[0]);
        }
        mValues.push_back(comparable_value);
    }

    if (value_changed)
    {
        firePropertyChanged(original_value);
    }
}

// Discards the saved value and the override together. With fire_signal set, listeners are called
// even if the value was already the default.
void QDControlVariable::resetToDefault(bool fire_signal)
{
    QDSD original_value = getValue();
    mValues.resize(1);
    if (fire_signal)
    {
        firePropertyChanged(original_value);
    }
}

// Replaces the default and drops everything above it, so a caller that wants to keep the current
// value has to read it first and set it again, as declareControl does.
void QDControlVariable::setDefaultValue(const QDSD& value)
{
    QDSD comparable_value = getComparableValue(value);
    QDSD original_value = getValue();
    const bool value_changed = !qdsd_compare(original_value, comparable_value);
    mValues.resize(1);
    mValues[0] = comparable_value;
    if (value_changed)
    {
        firePropertyChanged(original_value);
    }
}

// Decides whether saveToFile writes this control. PERSIST_NO wins over everything, and
// PERSIST_ALWAYS ignores the request for changed settings only.
bool QDControlVariable::shouldSave(bool nondefault_only) const
{
    if (mPersist == PERSIST_NO)
    {
        return false;
    }
    if (mPersist == PERSIST_ALWAYS || !nondefault_only)
    {
        return true;
    }
    if (mValues.size() < 2)
    {
        return false;
    }
    // Only the saved slot counts, not an override. For [5,5,7] this returns false, because the 7
    // was never meant to be kept; for [5,6] it returns true.
    return !qdsd_compare(mValues[1], mValues[0]);
}

// The previous value has to come from the caller, since mValues already holds the new state by
// this point.
void QDControlVariable::firePropertyChanged(const QDSD& pPreviousValue)
{
    // Slots get copies: a slot may change this setting again.
    const QDSD current = getValue();
    mCommitSignal(this, current, pPreviousValue);
}

// Indexed by e_control_type, so the order must match the enum. The names are also written to
// settings files as "Type", and changing one would make existing files fail the lookup in
// typeStringToEnum.
const std::string QDControlGroup::mTypeString[TYPE_COUNT] = {"U32",    "S32",     "F32",      "Boolean",
                                                             "String", "Vector3", "Vector3D", "Quaternion",
                                                             "Rect",   "Color4",  "Color3",   "QDSD"};
const std::string QDControlGroup::SETTINGS_PROFILE = "settings_profile.log";
QDSD QDControlGroup::getCount;
double QDControlGroup::start_time = 0.0;

// Profiling depends only on whether the environment variable exists, so even an empty value turns
// it on. It is read once for each group, at construction.
QDControlGroup::QDControlGroup(const std::string& name)
    : QDInstanceTracker<QDControlGroup, std::string>(name),
      mSettingsProfile(std::getenv("QD_SETTINGS_PROFILE") != nullptr)
{
}

QDControlGroup::~QDControlGroup()
{
    cleanup();
}

// Returns an empty string for a value outside the enum, which keeps the table access in bounds.
std::string QDControlGroup::typeEnumToString(e_control_type typeenum)
{
    if (typeenum < TYPE_U32 || typeenum >= TYPE_COUNT)
    {
        return std::string();
    }
    return mTypeString[typeenum];
}

// The match is exact, including case. On failure typeenum is left as it was, so callers must check
// the result before using it.
bool QDControlGroup::typeStringToEnum(const std::string& typestr, e_control_type& typeenum)
{
    for (int i = 0; i < TYPE_COUNT; ++i)
    {
        if (mTypeString[i] == typestr)
        {
            typeenum = static_cast<e_control_type>(i);
            return true;
        }
    }
    return false;
}

// Returns a null pointer for an unknown name. While profiling, the lookup is counted first, so
// names that do not exist appear in the counts too.
QDControlVariablePtr QDControlGroup::getControl(const std::string& name)
{
    if (mSettingsProfile)
    {
        if (start_time == 0.0)
        {
            start_time = QDTimer::getTotalSeconds();
        }
        getCount[name] = getCount[name].asInteger() + 1;
    }
    auto found = mNameTable.find(name);
    return found != mNameTable.end() ? found->second : QDControlVariablePtr();
}

bool QDControlGroup::controlExists(const std::string& name) const
{
    return mNameTable.find(name) != mNameTable.end();
}

// Creates the control or reconciles the declaration with an existing one, for instance one that a
// settings file brought in earlier. An existing control keeps its own comment and persistence.
QDControlVariable* QDControlGroup::declareControl(const std::string& name, e_control_type type,
                                                  const QDSD& initial_val, const std::string& comment,
                                                  QDControlVariable::ePersist persist,
                                                  int hidefromsettingseditor)
{
    QDControlVariablePtr existing_control = getControl(name);
    if (existing_control.isNull())
    {
        QDControlVariable* control =
            new QDControlVariable(name, type, initial_val, comment, persist, hidefromsettingseditor != 0);
        // The table's smart pointer keeps the control alive. Callers get a raw pointer that they
        // must not delete.
        mNameTable[name] = control;
        return control;
    }
    if (persist != QDControlVariable::PERSIST_NO && existing_control->isType(type))
    {
        if (!existing_control->qdsd_compare(existing_control->getDefault(), initial_val))
        {
            // The value that was there before the declaration stays as the
            // saved value over the declared default.
            QDSD cur_value = existing_control->getValue();
            // A control loaded from a file as [7] and then declared with default 5 becomes [5]
            // here and [5,7] after the next call. Listeners see both changes, first 7 to 5 and
            // then 5 to 7.
            existing_control->setDefaultValue(initial_val);
            existing_control->setValue(cur_value, true);
        }
        return existing_control.get();
    }
    // Reached when the types differ or the new declaration is not persisted. The caller still
    // receives the existing control, whose type may not be the one it asked for.
    QD_LOG_WARN("Settings") << "Control named " << name << " already exists, ignoring new declaration.";
    return existing_control.get();
}

QDControlVariable* QDControlGroup::declareU32(const std::string& name, std::uint32_t initial_val,
                                              const std::string& comment, QDControlVariable::ePersist persist)
{
    return declareControl(name, TYPE_U32, convert_to_qdsd(initial_val), comment, persist);
}

QDControlVariable* QDControlGroup::declareS32(const std::string& name, std::int32_t initial_val,
                                              const std::string& comment, QDControlVariable::ePersist persist)
{
    return declareControl(name, TYPE_S32, convert_to_qdsd(initial_val), comment, persist);
}

QDControlVariable* QDControlGroup::declareF32(const std::string& name, float initial_val,
                                              const std::string& comment, QDControlVariable::ePersist persist)
{
    return declareControl(name, TYPE_F32, convert_to_qdsd(initial_val), comment, persist);
}

// The integer is stored as given. Comparison goes through asBoolean, so any nonzero value equals
// true.
QDControlVariable* QDControlGroup::declareBOOL(const std::string& name, int initial_val,
                                               const std::string& comment,
                                               QDControlVariable::ePersist persist)
{
    return declareControl(name, TYPE_BOOLEAN, QDSD(initial_val), comment, persist);
}

QDControlVariable* QDControlGroup::declareQDSD(const std::string& name, const QDSD& initial_val,
                                               const std::string& comment,
                                               QDControlVariable::ePersist persist)
{
    return declareControl(name, TYPE_QDSD, initial_val, comment, persist);
}

// String settings are left out. With diffs_only, so are controls that hold nothing but their
// default.
QDSD QDControlGroup::asQDSD(bool diffs_only)
{
    QDSD result = QDSD::emptyArray();
    // Iterate over a copy of the names: reading through the typed getter may
    // run code that declares settings.
    std::vector<std::string> names;
    for (const auto& [name, control] : mNameTable)
    {
        if (control.notNull() && control->type() != TYPE_STRING &&
            (!diffs_only || control->getValueCount() > 1))
        {
            names.push_back(name);
        }
    }
    for (const std::string& name : names)
    {
        result[name] = get<QDSD>(name);
    }
    return result;
}

// Walks the live table, unlike asQDSD, so the functor must not remove controls while it runs.
void QDControlGroup::applyToAll(ApplyFunctor* func)
{
    for (const auto& [name, control] : mNameTable)
    {
        func->apply(name, control.get());
    }
}

void QDControlGroup::warnNotFound(const std::string& name)
{
    QD_LOG_WARN() << "Control " << name << " not found.";
}

void QDControlGroup::warnInvalidControl(const std::string& name)
{
    QD_LOG_WARN() << "Invalid control " << name;
}

// Writes the access counts of all groups, busiest first, and then clears them. Mode "w" replaces
// an earlier profile of the same name.
void QDControlGroup::writeProfile()
{
    const std::string path = gDirUtilp->getExpandedFilename(QD_PATH_LOGS, SETTINGS_PROFILE);
    FILE* out = QDFile::fopen(path, "w");
    if (!out)
    {
        QD_LOG_WARN("SettingsProfile") << "Error opening " << SETTINGS_PROFILE;
        return;
    }

    const double elapsed = QDTimer::getTotalSeconds() - start_time;
    // Whole seconds, rounded down, and zero if the clock yields no positive span.
    const int runtime = elapsed > 0.0 ? static_cast<int>(elapsed) : 0;

    const std::string header =
        qdformat("Runtime (seconds): %d\n\n No. accesses   Avg. accesses/sec  Name\n", runtime);
    if (std::fwrite(header.data(), 1, header.size(), out) < header.size())
    {
        QD_LOG_WARN("SettingsProfile") << "Failed to write settings profile header";
    }

    std::vector<std::pair<std::string, std::int32_t>> counts;
    for (auto it = getCount.beginMap(); it != getCount.endMap(); ++it)
    {
        counts.emplace_back(it->first, it->second.asInteger());
    }
    std::sort(counts.begin(), counts.end(), compareRoutine);

    for (const auto& [name, count] : counts)
    {
        // With a runtime below one second there is no rate to compute, and the division below
        // would be by zero.
        if (runtime == 0)
        {
            continue;
        }
        // Integer division, so only settings read at least twice a second are listed. Over 60
        // seconds, 100 accesses give 1 and are left out, while 180 give 3 and are printed.
        const std::uint32_t rate = static_cast<std::uint32_t>(count) / static_cast<std::uint32_t>(runtime);
        if (rate > 1)
        {
            const std::string line =
                qdformat("%13d        %7d       %s", count, static_cast<int>(rate), name.c_str()) + "\n";
            if (std::fwrite(line.data(), 1, line.size(), out) < line.size())
            {
                QD_LOG_WARN("SettingsProfile") << "Failed to write settings profile";
            }
        }
    }

    // Emptying the shared table keeps another group's cleanup from writing the same counts again.
    getCount = QDSD::emptyMap();
    QDFile::close(out);
}

// The profile is written only if something was counted since the last one. Clearing the table
// releases its hold on the controls, so raw pointers from declareControl must not be used
// afterwards unless something else keeps the control alive.
void QDControlGroup::cleanup()
{
    if (mSettingsProfile && getCount.size() > 0)
    {
        writeProfile();
    }
    mNameTable.clear();
}

// Returns the number of settings written. Zero stands for a failed write as well as for a file in
// which no setting needed saving.
std::uint32_t QDControlGroup::saveToFile(const std::string& filename, int nondefault_only)
{
    QDSD settings;
    std::uint32_t num_saved = 0;
    for (const auto& [name, control] : mNameTable)
    {
        if (control.isNull())
        {
            QD_LOG_WARN("Settings") << "Tried to save invalid control: " << name;
            continue;
        }
        if (control->shouldSave(nondefault_only != 0))
        {
            // These three keys are what loadFromFile reads back. Persistence and editor visibility
            // are not written, so loading falls back to its defaults for them.
            QDSD& entry = settings[name];
            entry["Type"] = typeEnumToString(control->type());
            entry["Comment"] = control->getComment();
            entry["Value"] = control->getSaveValue();
            ++num_saved;
        }
    }

    std::ostringstream text;
    QDSDSerialize::toPrettyXML(settings, text);

    bool opened = false;
    if (!writeFileAtomically(filename, text.str(), opened))
    {
        if (!opened)
        {
            QD_LOG_WARN("Settings") << "Unable to open settings file: " << filename;
        }
        else
        {
            QD_LOG_WARN("Settings") << "Unable to write settings file: " << filename;
        }
        return 0;
    }
    QD_LOG_INFO("Settings") << "Saved to " << filename;
    return num_saved;
}

// With set_default_values the file supplies defaults. Without it, values are applied to persisted
// controls, as saved values if save_values is set and as overrides otherwise. A bad entry is
// skipped with a warning and the rest still load.
std::uint32_t QDControlGroup::loadFromFile(const std::string& filename, bool set_default_values,
                                           bool save_values)
{
    QDSD settings;
    {
        std::ifstream infile(filename, std::ios::binary);
        if (!infile.is_open())
        {
            QD_LOG_WARN("Settings") << "Cannot find file " << filename << " to load.";
            return 0;
        }
        // A document that yields no QDSD value, such as the older form, is
        // a failed parse too.
        if (QDSDSerialize::fromXMLEmbedded(settings, infile, true) <= 0)
        {
            // Closed before the fallback, which opens the same file again by name.
            infile.close();
            QD_LOG_WARN("Settings") << "Unable to parse QDSD control file " << filename
                                    << ". Trying Legacy Method.";
            // The legacy reader is told to require declarations, so it changes only existing
            // controls and never gets to use the TYPE_STRING argument.
            return loadFromFileLegacy(filename, true, TYPE_STRING);
        }
    }

    std::uint32_t validitems = 0;
    for (auto itr = settings.beginMap(); itr != settings.endMap(); ++itr)
    {
        const std::string& name = itr->first;
        const QDSD& control_map = itr->second;

        // A missing "Persist" means saved when changed. The file can switch persistence off with
        // 0, but no number selects PERSIST_ALWAYS.
        QDControlVariable::ePersist persist = QDControlVariable::PERSIST_NONDFT;
        if (control_map.has("Persist"))
        {
            persist = control_map["Persist"].asInteger() == 0 ? QDControlVariable::PERSIST_NO
                                                              : QDControlVariable::PERSIST_NONDFT;
        }
        bool hidefromsettingseditor = false;
        if (control_map.has("HideFromEditor"))
        {
            hidefromsettingseditor = control_map["HideFromEditor"].asInteger() != 0;
        }

        QDControlVariablePtr existing_control = getControl(name);
        const std::string type_name = control_map["Type"].asString();
        e_control_type file_type = TYPE_STRING;
        const bool type_known = typeStringToEnum(type_name, file_type);
        const bool has_value = control_map.has("Value");
        const QDSD& value = control_map["Value"];

        if (existing_control.isNull())
        {
            // The value about to be declared becomes the control's default, so under
            // PERSIST_NONDFT shouldSave would see no change and drop it from the next save.
            if (!set_default_values)
            {
                // Kept and written back, so that a setting this program does
                // not declare survives in the user's file.
                persist = QDControlVariable::PERSIST_ALWAYS;
            }
            if (!type_known)
            {
                warnSkipped(name, filename, "unknown type \"" + type_name + "\"");
                continue;
            }
            if (!has_value || !valueFitsType(file_type, value))
            {
                warnSkipped(name, filename, "no value of type " + type_name);
                continue;
            }
            const std::string comment = control_map["Comment"].asString();
            // The constructor expects a comment on a persisted control, so such an entry is
            // refused before the control is created.
            if (comment.empty() && persist != QDControlVariable::PERSIST_NO)
            {
                warnSkipped(name, filename, "no comment");
                continue;
            }
            if (!set_default_values && getKey() == "Global")
            {
                QD_LOG_INFO("QDControlGroup")
                    << "preserving unrecognized " << getKey() << " settings variable " << name;
            }
            declareControl(name, file_type, value, comment, persist, hidefromsettingseditor);
            ++validitems;
        }
        else if (set_default_values)
        {
            // Counted before the checks, so an entry for an existing control adds to the result
            // even if its value is then skipped.
            ++validitems;
            if (!type_known || !existing_control->isType(file_type))
            {
                QD_LOG_WARN() << "Mismatched type of control variable '" << name << "' found while loading '"
                              << filename << "'.";
                continue;
            }
            if (!has_value || !valueFitsType(file_type, value))
            {
                warnSkipped(name, filename, "no value of type " + type_name);
                continue;
            }
            // This also discards a saved value or override already on the control, which is why
            // default files have to come before user files.
            existing_control->setDefaultValue(value);
            existing_control->setPersist(persist);
            existing_control->setHiddenFromSettingsEditor(hidefromsettingseditor);
            existing_control->setComment(control_map["Comment"].asString());
        }
        else
        {
            ++validitems;
            // The file cannot change a control that is not persisted; its entry is passed over
            // without a warning.
            if (existing_control->isPersisted())
            {
                // The value is checked against the control's own type and the file's "Type" is
                // ignored. An entry marked S32 can therefore still set a control that has since
                // become F32.
                if (!has_value || !valueFitsType(existing_control->type(), value))
                {
                    warnSkipped(name, filename,
                                "no value of type " + typeEnumToString(existing_control->type()));
                    continue;
                }
                existing_control->setValue(value, save_values);
            }
        }
    }

    QD_LOG_DEBUG("Settings") << "Loaded " << validitems << " settings from " << filename;
    return validitems;
}

// Reads the older XML form, in which each child element is named after a setting and carries a
// "value" attribute. Results are stored as saved values, and the number applied is returned.
std::uint32_t QDControlGroup::loadFromFileLegacy(const std::string& filename, int require_declaration,
                                                 e_control_type declare_as)
{
    QDXmlTree xml_controls;
    if (!xml_controls.parseFile(filename, true))
    {
        QD_LOG_WARN("Settings") << "Unable to open control file " << filename;
        return 0;
    }

    QDXmlTreeNode* rootp = xml_controls.getRoot();
    if (!rootp || !rootp->hasAttribute("version"))
    {
        QD_LOG_WARN("Settings") << "No valid settings header found in control file " << filename;
        return 0;
    }

    std::int32_t version = 0;
    // Only version 101 is accepted; any other number, or one that cannot be read, loads nothing.
    if (!rootp->getAttributeS32("version", version) || version != 101)
    {
        QD_LOG_INFO("Settings") << filename << " does not appear to be a version " << 101 << " controls file";
        return 0;
    }

    std::uint32_t validitems = 0;
    for (QDXmlTreeNode* child_nodep = rootp->getFirstChild(); child_nodep;
         child_nodep = rootp->getNextChild())
    {
        const std::string name = child_nodep->getName();

        if (require_declaration && !controlExists(name))
        {
            if (!name.empty())
            {
                QD_LOG_WARN("Settings") << "QDControlGroup::loadFromFile() : Trying to set \"" << name
                                        << "\", setting doesn't exist.";
            }
            continue;
        }
        // Reached only when declarations are not required. Anything but a colour is declared as a
        // string, and PERSIST_NO means that the empty comment is acceptable.
        if (!controlExists(name))
        {
            if (declare_as == TYPE_COL4)
            {
                declareControl(name, TYPE_COL4, QDColor4::white.getValue(), std::string(),
                               QDControlVariable::PERSIST_NO);
            }
            else
            {
                declareControl(name, TYPE_STRING, QDSD(std::string()), std::string(),
                               QDControlVariable::PERSIST_NO);
            }
        }

        QDControlVariablePtr control = getControl(name);
        if (control.isNull())
        {
            continue;
        }

        QDSD value;
        // The control's type decides how the attribute is read, since the element itself does not
        // state one.
        switch (control->type())
        {
        case TYPE_U32:
        {
            std::uint32_t v = 0;
            child_nodep->getAttributeU32("value", v);
            // QDSD integers are signed, so large values keep their bits but change sign:
            // 4294967295 is stored as -1.
            value = QDSD(static_cast<int>(static_cast<std::int32_t>(v)));
            break;
        }
        case TYPE_S32:
        {
            std::int32_t v = 0;
            child_nodep->getAttributeS32("value", v);
            value = QDSD(static_cast<int>(v));
            break;
        }
        case TYPE_F32:
        {
            float v = 0.f;
            child_nodep->getAttributeF32("value", v);
            value = QDSD(static_cast<double>(v));
            break;
        }
        case TYPE_BOOLEAN:
        {
            bool v = false;
            child_nodep->getAttributeBOOL("value", v);
            value = QDSD(v ? 1 : 0);
            break;
        }
        case TYPE_STRING:
        {
            std::string v;
            child_nodep->getAttributeString("value", v);
            value = QDSD(v);
            break;
        }
        case TYPE_VEC3:
        {
            QDVector3 v;
            child_nodep->getAttributeVector3("value", v);
            value = v.getValue();
            break;
        }
        case TYPE_VEC3D:
        {
            QDVector3d v;
            child_nodep->getAttributeVector3d("value", v);
            value = v.getValue();
            break;
        }
        case TYPE_QUAT:
        {
            QDQuaternion v;
            child_nodep->getAttributeQuat("value", v);
            value = v.getValue();
            break;
        }
        // The file gives left, bottom, width and height, but the setting stores left, top, right
        // and bottom. The text "10 20 300 200" becomes 10, 220, 310, 20.
        case TYPE_RECT:
        {
            std::string text;
            child_nodep->getAttributeString("value", text);
            std::istringstream numbers(text);
            int left = 0;
            int bottom = 0;
            int width = 0;
            int height = 0;
            if (!(numbers >> left >> bottom >> width >> height))
            {
                warnSkipped(name, filename, "a rectangle needs four integers");
                // Inside the switch, continue moves on to the next child of the root, so this
                // control keeps its value and is not counted.
                continue;
            }
            value = QDSD::emptyArray();
            value.append(QDSD(left));
            // Wrapping sums: the numbers come from the file.
            value.append(
                QDSD(static_cast<int>(static_cast<unsigned>(bottom) + static_cast<unsigned>(height))));
            value.append(QDSD(static_cast<int>(static_cast<unsigned>(left) + static_cast<unsigned>(width))));
            value.append(QDSD(bottom));
            break;
        }
        case TYPE_COL4:
        {
            // Starts as opaque black, in contrast to the white used when a colour control is
            // declared above.
            QDColor4 v(0.f, 0.f, 0.f, 1.f);
            child_nodep->getAttributeColor4("value", v);
            value = v.getValue();
            break;
        }
        case TYPE_COL3:
        {
            // A three-part colour is read as a plain vector and its components are then repacked
            // as a colour.
            QDVector3 v;
            child_nodep->getAttributeVector3("value", v);
            value = QDColor3(v.mV[0], v.mV[1], v.mV[2]).getValue();
            break;
        }
        default:
            continue;
        }

        // Stored as a saved value, so it replaces any override and is written by the next save if
        // the control is persisted and differs from its default.
        control->setValue(value, true);
        ++validitems;
    }
    return validitems;
}
