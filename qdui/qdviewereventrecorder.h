#ifndef QD_QDVIEWEREVENTRECORDER_H
#define QD_QDVIEWEREVENTRECORDER_H

#include <cstdint>
#include <fstream>
#include <string>

#include "qderror.h"
#include "qdkeyboard.h"
#include "qdsd.h"
#include "qdsingleton.h"

class QDControlGroup;
class QDView;

// Records what the user does to the interface, one structured-value line per
// event, for a playback program to replay. Typed text of secret fields is
// never recorded.
class QDViewerEventRecorder : public QDSimpleton<QDViewerEventRecorder>
{
    QD_LOG_CLASS(QDViewerEventRecorder);

public:
    QDViewerEventRecorder();
    ~QDViewerEventRecorder();

    static bool isEventLoggingOn();

    void setEventLoggingOn();
    void setEventLoggingOff();
    bool displayViewerEventRecorderMenuItems() const;

    void setMouseLocalCoords(std::int32_t x, std::int32_t y);
    void setMouseGlobalCoords(std::int32_t x, std::int32_t y);
    void updateMouseEventInfo(std::int32_t local_x, std::int32_t local_y, std::int32_t global_x,
                              std::int32_t global_y, const std::string& mName);
    void clear_xui() { mXUI.clear(); }
    std::string get_xui() const { return mXUI; }
    void update_xui(const std::string& xui);

    void logMouseEvent(const std::string& button_state, const std::string& button_name);
    void logKeyEvent(KEY key, MASK mask);
    void logKeyUnicodeEvent(std::uint32_t uni_char);
    void logVisibilityChange(const std::string& xui, const std::string& name, bool visibility,
                             const std::string& event_subtype);

    // Starts the playback program named by the setting; its command line is
    // split into words and run directly, never through a shell.
    void playbackRecording();

    // The settings group of the interface and the root view paths resolve in.
    void setConfigGroup(QDControlGroup* group) { mConfig = group; }
    void setRootView(QDView* root) { mRootView = root; }

    const std::string& getLogFilename() const { return mLogFilename; }

private:
    void recordEvent(QDSD event);

    bool mLogging = false;
    std::string mLogFilename;
    std::ofstream mLog;
    std::int32_t mGlobalX = -1;
    std::int32_t mGlobalY = -1;
    std::int32_t mLocalX = -1;
    std::int32_t mLocalY = -1;
    std::string mXUI;
    QDControlGroup* mConfig = nullptr;
    QDView* mRootView = nullptr;
};

#endif
