/*
 * Declares the toolbar command, its id and the table that owns the commands. A command is a
 * read-only record: it holds the names of functions and their parameters but does not call them
 * itself, so whoever fetches it has to act on those names. Its id is computed from its name, and
 * the manager uses that id as the key of its index. Commands enter the table through addCommand,
 * either directly or from a file, and are handed out as plain pointers that the manager still
 * owns.
 */
#ifndef QD_QDCOMMANDMANAGER_H
#define QD_QDCOMMANDMANAGER_H

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "qderror.h"
#include "qdinitparam.h"
#include "qdsd.h"
#include "qdsingleton.h"
#include "qduuid.h"

// Identifies a toolbar command; made from the command's name so that a name
// saved anywhere finds the same command again.
class QDCommandId
{
public:
    struct Params : public QDInitParam::Block<Params>
    {
        Mandatory<std::string> name{"name"};
        Params();
    };

    // The constructors are explicit, so a plain string is never turned into an id unnoticed;
    // getCommand("x") therefore searches by name, and getCommand(QDCommandId("x")) by id.
    explicit QDCommandId(const std::string& name);
    explicit QDCommandId(const Params& p);
    // Takes the id as it is, without hashing, for callers that already hold one.
    explicit QDCommandId(const QDUUID& uuid) : mUUID(uuid) {}

    const QDUUID& uuid() const { return mUUID; }
    // Equality rests on the UUID alone. The name is not kept, so it cannot be read back from an
    // id.
    bool operator==(const QDCommandId& other) const { return mUUID == other.mUUID; }
    bool operator!=(const QDCommandId& other) const { return !(*this == other); }

    static const QDCommandId null;

private:
    QDUUID mUUID;
};

// One named action of the toolbars, read from "commands.xml".
class QDCommand
{
public:
    // One command element of the file. Function names are plain text, and each has a matching
    // parameters entry, so the two should be changed together.
    struct Params : public QDInitParam::Block<Params>
    {
        Mandatory<bool> available_in_toybox{"available_in_toybox", false};
        Mandatory<std::string> icon{"icon"};
        Mandatory<std::string> label_ref{"label_ref"};
        Mandatory<std::string> name{"name"};
        Mandatory<std::string> tooltip_ref{"tooltip_ref"};
        Mandatory<std::string> execute_function{"execute_function"};
        Optional<QDSD> execute_parameters{"execute_parameters"};
        // The stop, enabled, running and starting functions may be left out, so code that uses
        // them has to allow for a command without them.
        Optional<std::string> execute_stop_function{"execute_stop_function"};
        Optional<QDSD> execute_stop_parameters{"execute_stop_parameters"};
        Optional<std::string> is_enabled_function{"is_enabled_function"};
        Optional<QDSD> is_enabled_parameters{"is_enabled_parameters"};
        Optional<std::string> is_running_function{"is_running_function"};
        Optional<QDSD> is_running_parameters{"is_running_parameters"};
        Optional<std::string> is_starting_function{"is_starting_function"};
        Optional<QDSD> is_starting_parameters{"is_starting_parameters"};
        Optional<bool> is_flashing_allowed{"is_flashing_allowed", false};
        Params();
    };

    explicit QDCommand(const Params& p);

    // The accessors for the id, texts and parameters return references into the command, so they
    // last only as long as it does. There are no setters; a changed command means building a new
    // one.
    const QDCommandId& id() const { return mId; }
    bool availableInToybox() const { return mAvailableInToybox; }
    const std::string& icon() const { return mIcon; }
    const std::string& labelRef() const { return mLabelRef; }
    const std::string& name() const { return mName; }
    const std::string& tooltipRef() const { return mTooltipRef; }
    const std::string& executeFunctionName() const { return mExecuteFunction; }
    const QDSD& executeParameters() const { return mExecuteParameters; }
    const std::string& executeStopFunctionName() const { return mExecuteStopFunction; }
    const QDSD& executeStopParameters() const { return mExecuteStopParameters; }
    const std::string& isEnabledFunctionName() const { return mIsEnabledFunction; }
    const QDSD& isEnabledParameters() const { return mIsEnabledParameters; }
    const std::string& isRunningFunctionName() const { return mIsRunningFunction; }
    const QDSD& isRunningParameters() const { return mIsRunningParameters; }
    const std::string& isStartingFunctionName() const { return mIsStartingFunction; }
    const QDSD& isStartingParameters() const { return mIsStartingParameters; }
    bool isFlashingAllowed() const { return mIsFlashingAllowed; }

private:
    // Declared first and therefore initialized first, straight from the parameters and not from
    // mName, which has no value yet at that point.
    QDCommandId mId;
    bool mAvailableInToybox;
    std::string mIcon;
    std::string mLabelRef;
    std::string mName;
    std::string mTooltipRef;
    std::string mExecuteFunction;
    QDSD mExecuteParameters;
    std::string mExecuteStopFunction;
    QDSD mExecuteStopParameters;
    std::string mIsEnabledFunction;
    QDSD mIsEnabledParameters;
    std::string mIsRunningFunction;
    QDSD mIsRunningParameters;
    std::string mIsStartingFunction;
    QDSD mIsStartingParameters;
    bool mIsFlashingAllowed;
};

// The table of toolbar commands, read once from the installed "commands.xml".
class QDCommandManager : public QDSingleton<QDCommandManager>
{
    QDSINGLETON_EMPTY_CTOR(QDCommandManager);
    QD_LOG_CLASS(QDCommandManager);

public:
    struct Params : public QDInitParam::Block<Params>
    {
        // At least one command is required, so a file with none does not pass validation.
        Multiple<QDCommand::Params, AtLeast<1>> commands{"command"};
        Params();
    };

    ~QDCommandManager() override;

    // Reads the installed file; a missing or invalid file is fatal.
    static bool load();
    // Reads the given file; false (with the reason logged at warning level)
    // when it cannot be read or holds no valid command.
    bool loadFile(const std::string& path);

    // Takes over ownership, and the argument must not be null because its id is read at once.
    void addCommand(std::unique_ptr<QDCommand> command);
    // Returns null when no command has this id. The pointer stays good while the table grows,
    // since growth moves the owning pointers and not the commands themselves.
    QDCommand* getCommand(const QDCommandId& id) const;
    QDCommand* getCommand(const std::string& name) const;
    QDCommand* getCommand(std::uint32_t index) const;
    // Gives the upper bound for getCommand by index, in the same 32-bit type: a count of 4 means
    // positions 0 to 3.
    std::uint32_t commandCount() const { return static_cast<std::uint32_t>(mCommands.size()); }

private:
    // Owns the commands in the order they were added, which is also the order of access by index.
    std::vector<std::unique_ptr<QDCommand>> mCommands;
    // Maps an id to a position in mCommands. Positions stay right because commands are only
    // appended; removing or reordering single entries would mean rebuilding this map.
    std::map<QDUUID, std::size_t> mCommandIndex;
};

#endif
