/*
 * Keeps a tally per sanitized name and turns the four tallies into one nested QDSD report. The log
 * methods count under the cleaned name but write the name as given to the debug log. Control names
 * are paths, so asQDSD sends them through setQDSDPath, which splits them, and setQDSDNested, which
 * builds the levels.
 */
#include "qduiusage.h"

// Slashes are left alone because setQDSDPath later splits control names at them: "a.b/c d" becomes
// "a_b/c_d".
std::string QDUIUsage::sanitize(const std::string& s)
{
    std::string result = s;
    for (char& c : result)
    {
        if (c == '.' || c == ' ')
        {
            c = '_';
        }
    }
    return result;
}

void QDUIUsage::logCommand(const std::string& command)
{
    ++mCommandCounts[sanitize(command)];
    QD_LOG_DEBUG("UIUsage") << "command " << command;
}

void QDUIUsage::logControl(const std::string& control)
{
    ++mControlCounts[sanitize(control)];
    QD_LOG_DEBUG("UIUsage") << "control " << control;
}

void QDUIUsage::logFloater(const std::string& floater)
{
    ++mFloaterCounts[sanitize(floater)];
    QD_LOG_DEBUG("UIUsage") << "floater " << floater;
}

void QDUIUsage::logPanel(const std::string& p)
{
    ++mPanelCounts[sanitize(p)];
    QD_LOG_DEBUG("UIUsage") << "panel " << p;
}

void QDUIUsage::setQDSDNested(QDSD& sd, const std::vector<std::string>& fields, const QDSD& val)
{
    if (fields.empty())
    {
        return;
    }
    QDSD* current = &sd;
    for (std::size_t i = 0; i + 1 < fields.size(); ++i)
    {
        QDSD& next = (*current)[fields[i]];
        // A level that is missing or holds a plain value is replaced by an empty map, so any value
        // stored there before is lost.
        if (!next.isMap())
        {
            next = QDSD::emptyMap();
        }
        current = &next;
    }
    (*current)[fields.back()] = val;
}

void QDUIUsage::setQDSDPath(QDSD& sd, const std::string& path, std::uint32_t max_elts, const QDSD& val)
{
    std::vector<std::string> fields;
    std::size_t start = 0;
    while (true)
    {
        const std::size_t slash = path.find('/', start);
        // Empty parts are kept: "a//b" gives three fields, and an empty path gives one empty
        // field.
        fields.push_back(path.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
        if (slash == std::string::npos)
        {
            break;
        }
        start = slash + 1;
    }
    if (fields.size() > max_elts)
    {
        // Only the last max_elts fields stay: with 2, "a/b/c" is stored under b, then c. With 0 no
        // field is left and setQDSDNested stores nothing.
        fields.erase(fields.begin(), fields.end() - max_elts);
    }
    setQDSDNested(sd, fields, val);
}

QDSD QDUIUsage::asQDSD() const
{
    // A section appears only once something has been counted in it.
    QDSD result;
    for (const auto& entry : mCommandCounts)
    {
        result["commands"][entry.first] = QDSD(entry.second);
    }
    for (const auto& entry : mControlCounts)
    {
        setQDSDPath(result["controls"], entry.first, 2, QDSD(entry.second));
    }
    for (const auto& entry : mFloaterCounts)
    {
        result["floaters"][entry.first] = QDSD(entry.second);
    }
    for (const auto& entry : mPanelCounts)
    {
        result["panels"][entry.first] = QDSD(entry.second);
    }
    return result;
}

void QDUIUsage::clear()
{
    QD_LOG_DEBUG("UIUsage") << "clear";
    mCommandCounts.clear();
    mControlCounts.clear();
    mFloaterCounts.clear();
    mPanelCounts.clear();
}
