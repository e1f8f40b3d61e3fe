// Settings files: any file is loaded without harm into a group that declares
// one setting of each type (as defaults or as user values, as the first byte
// chooses); the group saved and loaded into a fresh group gives every saved
// setting back with its type and value.

#include "qdfuzz.h"

#include "qdcontrol.h"
#include "qdrect.h"

#include <map>
#include <utility>

namespace
{
// Both groups are filled by this one function, so the reloading group knows the same names, types
// and defaults as the first. A type added here is covered by the round trip without further
// changes, provided its persistence lets it be saved.
void declareAll(QDControlGroup& group)
{
    group.declareU32("Count", 3, "a count");
    group.declareS32("Offset", -2, "an offset");
    group.declareF32("Scale", 1.5f, "a scale");
    group.declareBOOL("Enabled", 1, "a switch");
    group.declareControl("Name", TYPE_STRING, QDSD("x"), "a name", QDControlVariable::PERSIST_NONDFT);
    group.declareControl("Where", TYPE_VEC3, QDSD::emptyArray(), "a place", QDControlVariable::PERSIST_NONDFT);
    group.declareControl("Far", TYPE_VEC3D, QDSD::emptyArray(), "a far place", QDControlVariable::PERSIST_NONDFT);
    group.declareControl("Turn", TYPE_QUAT, QDSD::emptyArray(), "a rotation", QDControlVariable::PERSIST_NONDFT);
    group.declareRect("Box", QDRect(), "a box");
    group.declareControl("Tint", TYPE_COL4, QDSD::emptyArray(), "a colour", QDControlVariable::PERSIST_NONDFT);
    group.declareControl("Shade", TYPE_COL3, QDSD::emptyArray(), "a shade", QDControlVariable::PERSIST_NONDFT);
    group.declareQDSD("Extra", QDSD(), "anything");
    group.declareControl("Hidden", TYPE_STRING, QDSD("h"), "not saved", QDControlVariable::PERSIST_NO);
}

// Keeps the type and value of each setting that would be saved, keyed by name, so that two groups
// can be compared whatever order they are walked in. Settings for which shouldSave(false) is
// false, and null controls, are left out.
class Collect : public QDControlGroup::ApplyFunctor
{
public:
    void apply(const std::string& name, QDControlVariable* control) override
    {
        if (control && control->shouldSave(false))
        {
            mSaved[name] = std::make_pair(control->type(), control->getValue());
        }
    }
    std::map<std::string, std::pair<e_control_type, QDSD>> mSaved;
};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    qdfuzz::setUp();
    if (!size)
    {
        return 0;
    }
    // Only the lowest bit counts: a first byte of 3 loads as defaults, 2 as user values. The
    // remaining bytes are the file, which may be empty.
    const bool defaults = data[0] & 1;
    const std::string path = qdfuzz::writeScratchFile("settings.xml", data + 1, size - 1);
    const std::string saved = qdfuzz::scratchFolder() + "/saved.xml";

    // Lives outside the block, because the group is gone by the time its settings are compared.
    // They are collected before saving, so the comparison starts from the values in memory and not
    // from the file.
    Collect first;
    {
        QDControlGroup group("FuzzLoaded");
        declareAll(group);
        group.loadFromFile(path, defaults);
        group.applyToAll(&first);
        group.saveToFile(saved, 0);
    }
    for (const auto& [name, entry] : first.mSaved)
    {
        // XML cannot carry every character, for instance most control characters, so such a name
        // or value could not come back unchanged. One of them gives up the whole run.
        if (qdfuzz::hasNonXmlText(entry.second) || !qdfuzz::isXmlText(name))
        {
            return 0;
        }
    }
    Collect second;
    {
        QDControlGroup group("FuzzReloaded");
        declareAll(group);
        // The saved file is loaded as user values, even when the first load was as defaults.
        group.loadFromFile(saved, false);
        group.applyToAll(&second);
    }
    // Compares in one direction: each setting of the first group must be in the second, while
    // extra ones in the second are not looked at.
    for (const auto& [name, entry] : first.mSaved)
    {
        auto found = second.mSaved.find(name);
        // Has to come before the next two checks, which dereference found.
        qdfuzz::check(found != second.mSaved.end(), "a saved setting loads again", name);
        qdfuzz::check(found->second.first == entry.first, "a saved setting keeps its type", name);
        qdfuzz::check(qdfuzz::sameValue(found->second.second, entry.second, 0, qdfuzz::DATE_TEXT_PRECISION),
                      "a saved setting keeps its value",
                      name + ": " + qdfuzz::describe(entry.second) + " became " +
                          qdfuzz::describe(found->second.second) + "\n" + qdfuzz::readFile(saved));
    }
    return 0;
}
