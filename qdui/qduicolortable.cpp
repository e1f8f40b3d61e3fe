/*
 * Keeps two maps of named colours, a palette filled from the skins and a table of the user's own,
 * and hands out colours that point at map entries. This works because std::map nodes stay put and
 * the code here changes entries in place instead of erasing them. Loading parses a file into
 * Params, stores the plain values, then follows the references until each has a colour or is
 * dropped with a warning. Skin files go in before the user's file, whose references are looked up
 * in the palette.
 */
#include "qduicolortable.h"

#include <deque>
#include <set>

#include "qddir.h"
#include "qdxmlnode.h"
#include "qdxuiparser.h"

// A name found in neither table gets a fixed copy of the default, which will not follow an entry
// added under that name later. A found name gets a link, so the handle must not outlive the table.
QDUIColor QDUIColorTable::getColor(const std::string& name, const QDColor4& default_color) const
{
    auto user = mUserSetColors.find(name);
    if (user != mUserSetColors.end())
    {
        return QDUIColor(&user->second);
    }
    auto loaded = mLoadedColors.find(name);
    if (loaded != mLoadedColors.end())
    {
        return QDUIColor(&loaded->second);
    }
    return QDUIColor(default_color);
}

// Tests whether the user table holds the name, not its colour: an unknown name counts as default,
// and a user entry still counts as set after clear().
bool QDUIColorTable::isDefault(const std::string& name) const
{
    return mUserSetColors.find(name) == mUserSetColors.end();
}

void QDUIColorTable::setColor(const std::string& name, const QDColor4& color)
{
    // Both tables are written because a handle given out earlier may point at the palette entry,
    // and would miss a change made to the user table alone.
    setColor(name, color, mUserSetColors);
    setColor(name, color, mLoadedColors);
}

void QDUIColorTable::setColor(const std::string& name, const QDColor4& color, string_color_map_t& table)
{
    auto found = table.find(name);
    if (found != table.end())
    {
        // Assigning in place keeps the address that handles point at, and set() also cuts any link
        // the entry had to another colour.
        found->second.set(color);
    }
    else
    {
        table.emplace(name, QDUIColor(color));
    }
}

void QDUIColorTable::clear()
{
    for (auto& entry : mLoadedColors)
    {
        entry.second.set(QDColor4::magenta);
    }
    for (auto& entry : mUserSetColors)
    {
        entry.second.set(QDColor4::magenta);
    }
}

bool QDUIColorTable::loadFromSettings()
{
    bool result = false;
    for (const std::string& path :
         gDirUtilp->findSkinnedFilenames(QDDir::SKINBASE, "colors.xml", QDDir::ALL_SKINS))
    {
        // Files are applied in the order returned, so a later skin overwrites same-named colours
        // of an earlier one. With |= one loaded file makes the result true, even if others fail.
        result |= loadFromFilename(path, mLoadedColors);
    }
    loadFromFilename(gDirUtilp->getExpandedFilename(QD_PATH_USER_SETTINGS, "colors.xml"), mUserSetColors);
    return result;
}

bool QDUIColorTable::saveUserSettings() const
{
    Params params;
    for (const auto& entry : mUserSetColors)
    {
        ColorEntryParams color_entry;
        color_entry.name = entry.first;
        ColorParams color;
        // get() follows links to the end, so the file receives plain colour values.
        color.value = entry.second.get();
        color_entry.color = color;
        params.color_entries.add(color_entry);
    }
    QDXMLNodePtr output(new QDXMLNode("colors", false));
    QDXUIParser().writeXUI(output, params);
    const std::string filename = gDirUtilp->getExpandedFilename(QD_PATH_USER_SETTINGS, "colors.xml");
    if (!output->saveToFile(filename, std::string(), true))
    {
        QD_LOG_WARN() << "Unable to save colors to " << filename;
        return false;
    }
    return true;
}

bool QDUIColorTable::loadFromFilename(const std::string& filename, string_color_map_t& table)
{
    QDXMLNodePtr root;
    // Each failed check returns before the table is touched, so a bad file leaves the earlier
    // colours standing.
    if (!QDXMLNode::parseFile(filename, root, nullptr) || root.isNull())
    {
        QD_LOG_WARN() << "Unable to parse color file " << filename;
        return false;
    }
    if (std::string(root->getNameText()) != "colors")
    {
        QD_LOG_WARN() << filename << " is not a valid color definition file";
        return false;
    }
    Params params;
    QDXUIParser().readXUI(root, params, filename);
    insertFromParams(params, table);
    return true;
}

void QDUIColorTable::insertFromParams(const Params& params, string_color_map_t& table)
{
    using reference_map_t = std::map<std::string, std::string>;
    reference_map_t unresolved;

    for (const ColorEntryParams& entry : params.color_entries)
    {
        if (entry.color().value.isChosen())
        {
            setColor(entry.name(), entry.color().value(), table);
        }
        else
        {
            // References wait until the whole file has been read, so one may name a colour defined
            // further down. For a repeated name emplace keeps the first reference, whereas a
            // repeated value overwrites.
            unresolved.emplace(entry.name(), entry.color().reference());
        }
    }

    // Each pass follows one chain and erases at least its starting name, so the loop ends. With
    // a->b, b->c and c a loaded red, the walk visits a and b, finds c in the palette, and gives
    // both red.
    while (!unresolved.empty())
    {
        std::map<std::string, bool> visited;
        std::deque<std::string> chain;
        std::string current = unresolved.begin()->first;
        while (true)
        {
            if (visited.count(current))
            {
                std::string message = "The following colors form a cycle: ";
                for (const std::string& name : chain)
                {
                    message += name + "->";
                }
                message += current;
                for (const auto& name : visited)
                {
                    // Names that merely lead into the cycle go too: a->b->c->b drops a, b and c,
                    // and none of them is assigned a colour here.
                    unresolved.erase(name.first);
                }
                QD_LOG_WARN() << message;
                break;
            }
            chain.push_back(current);
            visited[current] = true;
            // current is known to be a key here, so operator[] does not insert an empty entry.
            const std::string target = unresolved[current];
            if (unresolved.count(target))
            {
                current = target;
                continue;
            }
            // References resolve against the palette, whatever file they came from.
            auto found = mLoadedColors.find(target);
            if (found != mLoadedColors.end())
            {
                const QDColor4 color = found->second.get();
                for (const auto& name : visited)
                {
                    setColor(name.first, color, mLoadedColors);
                    unresolved.erase(name.first);
                }
            }
            else
            {
                for (const auto& name : visited)
                {
                    QD_LOG_WARN() << name.first << " references a non-existent color";
                    unresolved.erase(name.first);
                }
            }
            break;
        }
    }
}
