/*
 * Keeps named strings in two static tables, the current one and a default one, and formats them
 * with arguments on request. A main load has to come before the language load, because it clears
 * the current table, while the language load lays its entries over what is there. Lookups copy a
 * template and expand the copy. For an unknown name getString returns a MissingString marker,
 * findString returns false and getKeyboardString gives the key back.
 */
#include "qdtrans.h"

#include "qddir.h"
#include "qdformat.h"
#include "qduictrlfactory.h"
#include "qdxuiparser.h"

QDTrans::template_map_t QDTrans::sStringTemplates;
QDTrans::template_map_t QDTrans::sDefaultStringTemplates;
QDStringUtil::format_map_t QDTrans::sDefaultArgs;
bool QDTrans::sDefaultsFilled = false;

namespace
{
struct StringDef : public QDInitParam::Block<StringDef>
{
    Mandatory<std::string> name{"name"};
    Mandatory<std::string> value{"value"};
};

struct StringTable : public QDInitParam::Block<StringTable>
{
    Multiple<StringDef> strings{"string"};
};

QDStringUtil::format_map_t combinedArgs(const QDStringUtil::format_map_t& args)
{
    QDStringUtil::format_map_t combined = QDTrans::sDefaultArgs;
    for (const auto& arg : args)
    {
        combined.emplace(arg.first, arg.second);
    }
    return combined;
}

// Named arguments are filled in over the default ones; a map of values as it is.
QDStringUtil::format_map_t formatArgs(const QDStringUtil::format_map_t& args)
{
    return combinedArgs(args);
}

// Chosen by overload in formatTemplate when the arguments are QDSD. No default arguments are added
// on this path, so a template that relies on one needs the map form.
const QDSD& formatArgs(const QDSD& args)
{
    return args;
}
} // namespace

// A non-null default_args marks a main load, which starts from an empty table; null marks a
// language load, which adds to it. A null defaults leaves the default table alone.
bool QDTrans::readStrings(QDXMLNodePtr& root, const char* message_name, template_map_t* current,
                          template_map_t* defaults, const std::set<std::string>* default_args)
{
    // A strings file is outside input: a wrong one is refused, not fatal.
    if (root.isNull() || std::string(root->getNameText()) != "strings")
    {
        QD_LOG_WARN() << "Invalid root node name in " << message_name << ": was "
                      << (root.isNull() ? "" : root->getNameText()) << ", expected \"strings\"";
        return false;
    }
    StringTable table;
    QDXUIParser().readXUI(root, table, message_name);

    // Clearing waits until the root is accepted, so a refused file leaves the strings in use
    // untouched. Values from setDefaultArg are dropped here too.
    if (default_args)
    {
        current->clear();
        sDefaultArgs.clear();
    }
    for (const StringDef& def : table.strings)
    {
        // Indexed assignment replaces an earlier entry, so the last of two strings with one name
        // wins.
        const QDTransTemplate entry(def.name(), def.value());
        (*current)[def.name()] = entry;
        if (defaults)
        {
            (*defaults)[def.name()] = entry;
        }
        // A listed string also becomes an argument for other templates: APP with the value Viewer
        // gives [APP] = Viewer. A name that already starts with a bracket is its own key.
        if (default_args && default_args->count(def.name()))
        {
            const std::string key = (!def.name().empty() && def.name()[0] == '[')
                                        ? def.name()
                                        : qdformat("[%s]", def.name().c_str());
            sDefaultArgs[key] = def.value();
        }
    }
    return true;
}

bool QDTrans::parseStrings(QDXMLNodePtr& root, const std::set<std::string>& default_args)
{
    // The flag is set only after success, so a refused first file leaves the default table to be
    // filled by the next good one.
    if (!readStrings(root, "(strings file)", &sStringTemplates,
                     sDefaultsFilled ? nullptr : &sDefaultStringTemplates, &default_args))
    {
        return false;
    }
    sDefaultsFilled = true;
    return true;
}

bool QDTrans::parseLanguageStrings(QDXMLNodePtr& root)
{
    // With both nulls, getDefString keeps giving the main text after a language is loaded, and
    // default arguments keep their values.
    return readStrings(root, "(language strings file)", &sStringTemplates, nullptr, nullptr);
}

void QDTrans::logMissing(const std::string& name)
{
    QD_LOG_WARN_ONCE("configuration") << "Missing String in strings.xml: [" << name << "]";
}

// On a miss, result keeps its earlier contents. The text is copied before formatting because the
// stored template must stay unexpanded for the next call.
template <class Args>
bool QDTrans::formatTemplate(const template_map_t& table, const std::string& name, const Args& args,
                             std::string& result)
{
    auto found = table.find(name);
    if (found == table.end())
    {
        logMissing(name);
        return false;
    }
    result = found->second.mText;
    QDStringUtil::format(result, formatArgs(args));
    return true;
}

std::string QDTrans::getString(const std::string& name, const QDStringUtil::format_map_t& args,
                               bool def_string)
{
    if (def_string)
    {
        return getDefString(name, args);
    }
    std::string text;
    return formatTemplate(sStringTemplates, name, args, text) ? text : "MissingString(" + name + ")";
}

std::string QDTrans::getDefString(const std::string& name, const QDStringUtil::format_map_t& args)
{
    std::string text;
    return formatTemplate(sDefaultStringTemplates, name, args, text) ? text : "MissingString(" + name + ")";
}

std::string QDTrans::getString(const std::string& name, const QDSD& args, bool def_string)
{
    if (def_string)
    {
        return getDefString(name, args);
    }
    std::string text;
    return formatTemplate(sStringTemplates, name, args, text) ? text : "MissingString(" + name + ")";
}

std::string QDTrans::getDefString(const std::string& name, const QDSD& args)
{
    std::string text;
    return formatTemplate(sDefaultStringTemplates, name, args, text) ? text : "MissingString(" + name + ")";
}

bool QDTrans::findString(std::string& result, const std::string& name, const QDStringUtil::format_map_t& args)
{
    return formatTemplate(sStringTemplates, name, args, result);
}

bool QDTrans::findString(std::string& result, const std::string& name, const QDSD& args)
{
    return formatTemplate(sStringTemplates, name, args, result);
}

// The form letter is appended to the name before the lookup: Days with count 21 in ru reads DaysA,
// with [COUNT] replaced by 21.
std::string QDTrans::getCountString(const std::string& language, const std::string& name, std::int32_t count)
{
    const char* form = "B";
    if (language == "ru")
    {
        // The last two digits single out the teens: 21 gives A and 23 gives B, but 11 and 113 give
        // C, as do 0, 5 and 20. Negative counts have remainders of zero or below and also give C.
        const std::int32_t tens = count % 100;
        const std::int32_t ones = count % 10;
        if (ones == 1 && tens != 11)
        {
            form = "A";
        }
        else if (ones >= 2 && ones <= 4 && (tens < 10 || tens > 19))
        {
            form = "B";
        }
        else
        {
            form = "C";
        }
    }
    else if (language == "fr" || language == "pt")
    {
        form = (count == 0 || count == 1) ? "A" : "B";
    }
    else
    {
        form = count == 1 ? "A" : "B";
    }
    QDStringUtil::format_map_t args;
    args["[COUNT]"] = qdformat("%d", count);
    return getString(qdformat("%s%s", name.c_str(), form), args);
}

// The name is stored as given, so it must carry its own brackets, as in [COUNT]; only readStrings
// adds them.
void QDTrans::setDefaultArg(const std::string& name, const std::string& value)
{
    sDefaultArgs[name] = value;
}

std::string QDTrans::getKeyboardString(const char* keystring)
{
    const std::string key = keystring ? keystring : "";
    std::string result;
    if (findString(result, key))
    {
        return result;
    }
    return key;
}

bool QDTransUtil::parseStrings(const std::string& xml_filename, const std::set<std::string>& default_args)
{
    QDXMLNodePtr root;
    if (!QDUICtrlFactory::getLayeredXMLNode(xml_filename, root, QDDir::ALL_SKINS))
    {
        gDirUtilp->dumpCurrentDirectories(QDError::LEVEL_WARN);
        // A broken install is reported, not fatal: the caller decides.
        QD_LOG_WARN() << "Couldn't load string table " << xml_filename
                      << ". Please reinstall viewer from https://vantomere.example/download"
                      << " and contact https://vantomere.example/support if issue persists after reinstall.";
        return false;
    }
    return QDTrans::parseStrings(root, default_args);
}

bool QDTransUtil::parseLanguageStrings(const std::string& xml_filename)
{
    QDXMLNodePtr root;
    if (!QDUICtrlFactory::getLayeredXMLNode(xml_filename, root, QDDir::CURRENT_SKIN))
    {
        QD_LOG_WARN() << "Couldn't load localization table " << xml_filename;
        return false;
    }
    // False can mean an unreadable file or a wrong root; either way the current table is
    // unchanged.
    return QDTrans::parseLanguageStrings(root);
}
