#ifndef QD_QDTRANS_H
#define QD_QDTRANS_H

#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "qderror.h"
#include "qdsd.h"
#include "qdstring.h"
#include "qdxmlnode.h"

// One named string; its bracketed arguments are left unexpanded.
class QDTransTemplate
{
public:
    QDTransTemplate(const std::string& name = std::string(), const std::string& text = std::string())
        : mName(name), mText(text)
    {
    }

    std::string mName;
    std::string mText;
};

// The process-wide table of named, translatable strings.
class QDTrans
{
    QD_LOG_CLASS(QDTrans);

public:
    QDTrans() = delete;

    using template_map_t = std::map<std::string, QDTransTemplate>;

    // Main strings: rebuilds the table and the default arguments; the first
    // successful load also fills the default table. False for a file whose
    // root is not "strings".
    static bool parseStrings(QDXMLNodePtr& root, const std::set<std::string>& default_args);
    // Language strings laid over the current table.
    static bool parseLanguageStrings(QDXMLNodePtr& root);

    static std::string getString(const std::string& name, const QDStringUtil::format_map_t& args,
                                 bool def_string = false);
    static std::string getDefString(const std::string& name, const QDStringUtil::format_map_t& args);
    static std::string getString(const std::string& name, const QDSD& args, bool def_string = false);
    static std::string getDefString(const std::string& name, const QDSD& args);
    static std::string getString(const std::string& name)
    {
        return getString(name, QDStringUtil::format_map_t());
    }
    static bool findString(std::string& result, const std::string& name,
                           const QDStringUtil::format_map_t& args = QDStringUtil::format_map_t());
    static bool findString(std::string& result, const std::string& name, const QDSD& args);

    // The plural form of the name for the count in the language.
    static std::string getCountString(const std::string& language, const std::string& name,
                                      std::int32_t count);

    static void setDefaultArg(const std::string& name, const std::string& value);
    static const QDStringUtil::format_map_t& getDefaultArgs() { return sDefaultArgs; }

    static std::string getKeyboardString(const char* keystring);

    static template_map_t sStringTemplates;
    static template_map_t sDefaultStringTemplates;
    static QDStringUtil::format_map_t sDefaultArgs;
    // Whether a main load has filled the default table (only the first does).
    static bool sDefaultsFilled;

private:
    static bool readStrings(QDXMLNodePtr& root, const char* message_name, template_map_t* current,
                            template_map_t* defaults, const std::set<std::string>* default_args);
    static void logMissing(const std::string& name);
    // The template `name` of the table formatted with the arguments into
    // result; false (and logged) when the table has no such template.
    template <class Args>
    static bool formatTemplate(const template_map_t& table, const std::string& name, const Args& args,
                               std::string& result);
};

// Loads the string tables from layered skin files.
class QDTransUtil
{
    QD_LOG_CLASS(QDTransUtil);

public:
    static bool parseStrings(const std::string& xml_filename, const std::set<std::string>& default_args);
    static bool parseLanguageStrings(const std::string& xml_filename);
};

#endif
