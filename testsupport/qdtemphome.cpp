/*
 * Builds a throwaway home folder and redirects the environment to it. The constructor makes the
 * root, saves the old variables, then creates each folder and sets its variable; the destructor
 * undoes this in reverse, environment first and folder last. The saved map keeps an unset variable
 * apart from an empty one.
 */
#include "qdtemphome.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include <unistd.h>

namespace qdtest
{

namespace
{
const char* const kVariables[] = {"HOME", "TMPDIR", "XDG_DATA_HOME", "XDG_CACHE_HOME",
                                  "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR"};

std::string makeRoot()
{
    std::error_code ec;
    std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    if (ec)
        base = "/tmp";
    // mkdtemp replaces the six X's in place, so the pattern itself becomes the folder's path.
    std::string pattern = (base / "qdtest-home-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create temporary home under " + base.string());
    return pattern;
}
} // namespace

// The root is made before TMPDIR changes, so a nested TempHome lands inside the outer one's tmp
// folder.
TempHome::TempHome() : mRoot(makeRoot()), mOwner(::getpid())
{
    for (const char* name : kVariables)
    {
        const char* old = std::getenv(name);
        mSaved[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    const std::map<std::string, std::string> values = {
        {"HOME", mRoot},
        {"TMPDIR", mRoot + "/tmp"},
        {"XDG_DATA_HOME", mRoot + "/.local/share"},
        {"XDG_CACHE_HOME", mRoot + "/.cache"},
        {"XDG_CONFIG_HOME", mRoot + "/.config"},
        {"XDG_STATE_HOME", mRoot + "/.local/state"},
        {"XDG_RUNTIME_DIR", mRoot + "/run"},
    };
    for (const auto& [name, value] : values)
    {
        std::filesystem::create_directories(value);
        setenv(name.c_str(), value.c_str(), 1);
    }
    // The XDG rules ask for a runtime folder that its owner alone can access.
    std::filesystem::permissions(mRoot + "/run", std::filesystem::perms::owner_all);
}

TempHome::~TempHome()
{
    for (const auto& [name, value] : mSaved)
    {
        if (value)
            setenv(name.c_str(), value->c_str(), 1);
        else
            unsetenv(name.c_str());
    }
    if (::getpid() != mOwner)
        return;
    // The error code keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(mRoot, ec);
}

void TempHome::writeFile(const std::string& relative, const std::string& contents) const
{
    // The parent folder must already exist, since ofstream creates just the file.
    std::ofstream out(path(relative), std::ios::binary);
    out << contents;
}

std::string TempHome::readFile(const std::string& relative) const
{
    std::ifstream in(path(relative), std::ios::binary);
    std::ostringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

} // namespace qdtest
