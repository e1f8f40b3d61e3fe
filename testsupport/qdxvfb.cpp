/*
 * Starts Xvfb as a child process, learns its display number through a pipe and points the
 * environment at it. The constructor does not throw: on failure it fills mError and leaves mPid at
 * -1 and mDisplay empty, which the destructor reads as nothing to stop or restore.
 */
#include "qdxvfb.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

extern char** environ;

namespace qdtest
{

XvfbServer::XvfbServer()
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
    {
        mError = std::string("pipe: ") + std::strerror(errno);
        return;
    }
    // Xvfb writes the display number it chose to the inherited end.
    const int child_fd = 3;
    const std::string fd_text = std::to_string(child_fd);
    std::vector<std::string> argv = {"Xvfb",         "-displayfd", fd_text, "-screen", "0",
                                     "1280x1024x24", "-nolisten",  "tcp",   "-noreset"};
    // These pointers refer into the strings of argv, which must stay unchanged until the spawn;
    // execve-style lists end with a null.
    std::vector<char*> args;
    for (std::string& arg : argv)
    {
        args.push_back(arg.data());
    }
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], child_fd);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const int spawned = posix_spawnp(&mPid, "Xvfb", &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // With the parent's write end closed, a child that dies early gives end of file on the read
    // instead of a wait for the timeout.
    close(fds[1]);
    if (spawned != 0)
    {
        mPid = -1;
        close(fds[0]);
        mError = std::string("cannot start Xvfb: ") + std::strerror(spawned);
        return;
    }

    // The number may come in pieces, so reading goes on to the newline: "99\n" is trimmed to "99"
    // and becomes ":99".
    std::string number;
    pollfd pfd{fds[0], POLLIN, 0};
    // Only a guard against a server that hangs: it answers in well under a second.
    while (number.find('\n') == std::string::npos && poll(&pfd, 1, 20000) > 0)
    {
        char buf[32];
        const ssize_t n = read(fds[0], buf, sizeof(buf));
        if (n <= 0)
        {
            break;
        }
        number.append(buf, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    while (!number.empty() && (number.back() == '\n' || number.back() == '\r'))
    {
        number.pop_back();
    }
    if (number.empty())
    {
        mError = "Xvfb reported no display";
        kill(mPid, SIGTERM);
        // Reaps the child so that no zombie stays behind; clearing mPid then keeps the destructor
        // from signalling a reused process id.
        waitpid(mPid, nullptr, 0);
        mPid = -1;
        return;
    }
    mDisplay = ":" + number;

    // Saved and changed after the server has answered, so a failed start leaves the environment as
    // it was.
    if (const char* old = std::getenv("DISPLAY"))
    {
        mHadDisplay = true;
        mOldDisplay = old;
    }
    if (const char* old = std::getenv("WAYLAND_DISPLAY"))
    {
        mHadWayland = true;
        mOldWayland = old;
    }
    setenv("DISPLAY", mDisplay.c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
}

XvfbServer::~XvfbServer()
{
    if (mPid > 0)
    {
        kill(mPid, SIGTERM);
        waitpid(mPid, nullptr, 0);
    }
    if (!mDisplay.empty())
    {
        mHadDisplay ? setenv("DISPLAY", mOldDisplay.c_str(), 1) : unsetenv("DISPLAY");
        if (mHadWayland)
        {
            setenv("WAYLAND_DISPLAY", mOldWayland.c_str(), 1);
        }
    }
}

XvfbServer& XvfbServer::shared()
{
    // Built on the first call and destroyed at normal program exit. A failed start is kept too and
    // not tried again, so callers should check started().
    static XvfbServer sServer;
    return sServer;
}

} // namespace qdtest
