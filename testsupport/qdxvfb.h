#ifndef QD_XVFB_H
#define QD_XVFB_H

#include <string>
#include <sys/types.h>

namespace qdtest
{

// A private X server (Xvfb) on a display number it picks itself, so that
// tests running side by side never collide. While the object lives DISPLAY
// names it (and WAYLAND_DISPLAY is unset); the destructor stops the server
// and puts both back.
class XvfbServer
{
public:
    XvfbServer();
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    bool started() const { return mPid > 0 && !mDisplay.empty(); }
    // ":N" of the running server.
    const std::string& display() const { return mDisplay; }
    // Why the server did not start.
    const std::string& error() const { return mError; }

    // The one server of the test program, started on first use.
    static XvfbServer& shared();

private:
    pid_t mPid = -1;
    std::string mDisplay;
    std::string mError;
    bool mHadDisplay = false;
    std::string mOldDisplay;
    bool mHadWayland = false;
    std::string mOldWayland;
};

} // namespace qdtest

#endif
