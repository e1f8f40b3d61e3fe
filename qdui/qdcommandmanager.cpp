/*
 * Builds toolbar commands from parameter blocks and keeps them in a table that can be searched by
 * id, name or position. Loading parses a file into a local block, validates it and only then turns
 * its entries into commands, each passed to addCommand. That method keeps the list and the id
 * index in step, and the lookups rely on this. Ids are derived from names, so an id built
 * elsewhere from the same non-empty name leads to the same command.
 */
#include "qdcommandmanager.h"

#include "qddir.h"
#include "qdsimplexuiparser.h"

// Made from a name like other ids, so a command with this very name would compare equal to it.
const QDCommandId QDCommandId::null("null command");

QDCommandId::Params::Params() = default;
QDCommand::Params::Params() = default;
QDCommandManager::Params::Params() = default;

namespace
{
QDUUID idFromName(const std::string& name)
{
    // An empty name would hash like every other empty name; give it an id of
    // its own instead.
    return name.empty() ? QDUUID::generateNewID() : QDUUID::generateNewID(name);
}
} // namespace

// Two ids built from empty names differ from each other, so neither can be used to find the
// other's command.
QDCommandId::QDCommandId(const std::string& name) : mUUID(idFromName(name))
{
}

// Uses the same helper as the string constructor, so both give equal ids for the same non-empty
// name.
QDCommandId::QDCommandId(const Params& p) : mUUID(idFromName(p.name()))
{
}

// The id and the stored name both come from p.name(), which lets a command be found by either.
QDCommand::QDCommand(const Params& p)
    : mId(p.name()), mAvailableInToybox(p.available_in_toybox()), mIcon(p.icon()), mLabelRef(p.label_ref()),
      mName(p.name()), mTooltipRef(p.tooltip_ref()), mExecuteFunction(p.execute_function()),
      mExecuteParameters(p.execute_parameters()), mExecuteStopFunction(p.execute_stop_function()),
      mExecuteStopParameters(p.execute_stop_parameters()), mIsEnabledFunction(p.is_enabled_function()),
      mIsEnabledParameters(p.is_enabled_parameters()), mIsRunningFunction(p.is_running_function()),
      mIsRunningParameters(p.is_running_parameters()), mIsStartingFunction(p.is_starting_function()),
      mIsStartingParameters(p.is_starting_parameters()), mIsFlashingAllowed(p.is_flashing_allowed())
{
}

QDCommandManager::~QDCommandManager()
{
    mCommandIndex.clear();
    mCommands.clear();
}

// Static, so it fetches the shared instance itself. Both failure exits come before the first
// addCommand, so a bad file leaves the table as it was.
bool QDCommandManager::load()
{
    QDCommandManager* manager = getInstance();
    const std::string path = gDirUtilp->getExpandedFilename(QD_PATH_APP_SETTINGS, "commands.xml");
    QDCommandManager::Params params;
    QDSimpleXUIParser parser;
    // A bad installed file is reported, not fatal: the caller decides
    // whether it can start without toolbar commands.
    if (!parser.readXUI(path, params))
    {
        QD_LOG_WARN() << "Unable to load xml file: " << path;
        return false;
    }
    if (!params.validateBlock())
    {
        QD_LOG_WARN() << "Invalid commands file: " << path;
        return false;
    }
    for (const QDCommand::Params& command : params.commands)
    {
        manager->addCommand(std::make_unique<QDCommand>(command));
    }
    return true;
}

// Adds to the commands already present instead of replacing them, and adds none if reading or
// validation fails.
bool QDCommandManager::loadFile(const std::string& path)
{
    QDCommandManager::Params params;
    QDSimpleXUIParser parser;
    if (!parser.readXUI(path, params))
    {
        QD_LOG_WARN() << "Unable to load xml file: " << path;
        return false;
    }
    if (!params.validateBlock(false))
    {
        QD_LOG_WARN() << "Invalid commands file: " << path;
        return false;
    }
    for (const QDCommand::Params& command : params.commands)
    {
        addCommand(std::make_unique<QDCommand>(command));
    }
    return true;
}

void QDCommandManager::addCommand(std::unique_ptr<QDCommand> command)
{
    // The size before the push is the position the new command will get: with two commands stored,
    // the third is indexed as 2. The id and name must be read before the move, which leaves the
    // pointer empty. If the id is already present, the index now points to the newer command while
    // the older one stays in the list.
    mCommandIndex[command->id().uuid()] = mCommands.size();
    QD_LOG_DEBUG() << "Successfully added command: " << command->name();
    mCommands.push_back(std::move(command));
}

QDCommand* QDCommandManager::getCommand(const QDCommandId& id) const
{
    auto it = mCommandIndex.find(id.uuid());
    return it == mCommandIndex.end() ? nullptr : mCommands[it->second].get();
}

QDCommand* QDCommandManager::getCommand(const std::string& name) const
{
    // Scans in the order of adding and compares exactly, so the earliest of several equal names is
    // returned.
    for (const auto& command : mCommands)
    {
        if (command->name() == name)
        {
            return command.get();
        }
    }
    return nullptr;
}

QDCommand* QDCommandManager::getCommand(std::uint32_t index) const
{
    // Valid positions run from 0 to one less than the count; with three commands, 3 is already
    // refused.
    if (index >= mCommands.size())
    {
        QD_LOG_ERROR() << "Command index " << index << " out of range";
        return nullptr;
    }
    return mCommands[index].get();
}
