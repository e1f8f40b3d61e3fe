/*
 * Turns mouse, key and visibility events into structured records and writes them to a log file
 * that is open between setEventLoggingOn and setEventLoggingOff. For a mouse event, callers first
 * leave a view path and coordinates in the shared members, and logMouseEvent then writes these out
 * and clears them for the next event. The event loggers all end in recordEvent, which drops the
 * record if the file is not open. playbackRecording is separate and launches the command held in
 * the settings.
 */
#include "qdviewereventrecorder.h"

#include <sstream>

#include "qdcontrol.h"
#include "qddate.h"
#include "qddir.h"
#include "qdfile.h"
#include "qdleap.h"
#include "qdsdserialize.h"
#include "qdstring.h"
#include "qdview.h"

namespace
{
// Follows an escaped path of child names down from the root; empty gives the root.
QDView* resolvePath(QDView* root, const std::string& path)
{
    // Runs of slashes are skipped, and the walk stops with null at the first name that has no
    // matching child. For example, "/a//b%2Fc" looks for "a" and then for a child named "b/c".
    QDView* view = root;
    std::size_t start = 0;
    while (view && start < path.size())
    {
        if (path[start] == '/')
        {
            ++start;
            continue;
        }
        std::size_t slash = path.find('/', start);
        if (slash == std::string::npos)
        {
            slash = path.size();
        }
        std::string name = path.substr(start, slash - start);
        // Names are unescaped only after the path has been split, since an earlier pass would turn
        // an escaped slash into a separator.
        for (std::size_t at = name.find("%2F"); at != std::string::npos; at = name.find("%2F", at + 1))
        {
            name.replace(at, 3, "/");
        }
        view = view->findChildView(name, false);
        start = slash;
    }
    return view;
}

// Serves the debug messages; the event file itself is written with the plain stream operator in
// recordEvent.
std::string xmlText(const QDSD& sd)
{
    std::ostringstream out;
    out << QDSDOStreamer<QDSDXMLFormatter>(sd);
    return out.str();
}
} // namespace

QDViewerEventRecorder::QDViewerEventRecorder()
{
    mLogFilename = gDirUtilp->getExpandedFilename(QD_PATH_LOGS, "Vantomere_Events_log.qdsd");
    const std::string old_name = gDirUtilp->getExpandedFilename(QD_PATH_LOGS, "Vantomere_Events_log.old");
    // The older copy is removed before the rename, because renaming onto an existing file fails on
    // some platforms. One previous log is kept this way, and the new file is not created until
    // logging is turned on.
    QDFile::remove(old_name, ENOENT);
    QDFile::rename(mLogFilename, old_name, ENOENT);
}

QDViewerEventRecorder::~QDViewerEventRecorder()
{
    if (mLog.is_open())
    {
        mLog.close();
    }
}

bool QDViewerEventRecorder::isEventLoggingOn()
{
    // A missing instance counts as logging being off.
    QDViewerEventRecorder* recorder = getInstance();
    return recorder && recorder->mLogging;
}

void QDViewerEventRecorder::setEventLoggingOn()
{
    if (!mLog.is_open())
    {
        // Truncation means that turning logging off and on again starts an empty file, while a
        // repeated call with the file still open keeps what was written.
        mLog.open(mLogFilename, std::ios::out | std::ios::trunc);
    }
    mLogging = true;
    QD_LOG_DEBUG() << "QDViewerEventRecorder::setEventLoggingOn event logging turned on";
}

void QDViewerEventRecorder::setEventLoggingOff()
{
    mLogging = false;
    if (mLog.is_open())
    {
        mLog.flush();
        mLog.close();
    }
    QD_LOG_DEBUG() << "QDViewerEventRecorder::setEventLoggingOff event logging turned off";
}

bool QDViewerEventRecorder::displayViewerEventRecorderMenuItems() const
{
    return mConfig && mConfig->getBOOL("ShowEventRecorderMenuItems");
}

void QDViewerEventRecorder::setMouseLocalCoords(std::int32_t x, std::int32_t y)
{
    mLocalX = x;
    mLocalY = y;
}

void QDViewerEventRecorder::setMouseGlobalCoords(std::int32_t x, std::int32_t y)
{
    mGlobalX = x;
    mGlobalY = y;
}

void QDViewerEventRecorder::update_xui(const std::string& xui)
{
    // The first non-empty path wins: later ones are ignored until clear_xui() runs, as it does at
    // the end of logMouseEvent.
    if (!xui.empty() && mXUI.empty())
    {
        QD_LOG_DEBUG() << "QDViewerEventRecorder::update_xui to " << xui;
        mXUI = xui;
    }
    else
    {
        QD_LOG_DEBUG() << "QDViewerEventRecorder::update_xui called with empty string";
    }
}

void QDViewerEventRecorder::updateMouseEventInfo(std::int32_t local_x, std::int32_t local_y,
                                                 std::int32_t global_x, std::int32_t global_y,
                                                 const std::string& mName)
{
    // A stored path that no longer leads to a view makes the whole call a no-op, coordinates
    // included. An empty path resolves to the root and so passes.
    if (mRootView && !resolvePath(mRootView, mXUI))
    {
        QD_LOG_DEBUG()
            << "QDViewerEventRecorder::updateMouseEventInfo - xui path on file at moment is NOT valid - "
               "so DO NOT record these local coords";
        return;
    }
    // Local coordinates are taken once and then held, while the global ones below are replaced on
    // each call. With -1, -1 stored, a report of 12, 7 is kept, and a following 40, 30 leaves it
    // alone.
    if (mLocalX <= 0 && mLocalY <= 0 && local_x != 0 && local_y != 0)
    {
        mLocalX = local_x;
        mLocalY = local_y;
    }
    mGlobalX = global_x;
    mGlobalY = global_y;
    if (!mName.empty() && mName != "/" && mXUI.empty())
    {
        mXUI = mName;
    }
}

void QDViewerEventRecorder::logMouseEvent(const std::string& button_state, const std::string& button_name)
{
    if (!mLogging)
    {
        return;
    }
    QDSD event;
    // A button state of "Down" gives the event name "mouseDown".
    event["event"] = "mouse" + button_state;
    event["button"] = button_name;
    if (!mXUI.empty())
    {
        event["path"] = mXUI;
    }
    // Coordinates are written as a pair or not at all; the reset value -1 therefore never reaches
    // the file.
    if (mLocalX > 0 && mLocalY > 0)
    {
        event["local_x"] = mLocalX;
        event["local_y"] = mLocalY;
    }
    if (mGlobalX > 0 && mGlobalY > 0)
    {
        event["global_x"] = mGlobalX;
        event["global_y"] = mGlobalY;
    }
    event["timestamp"] = QDDate::now().asString();
    recordEvent(event);
    clear_xui();
    // Cleared so that the next event cannot inherit this one's position.
    mLocalX = mLocalY = mGlobalX = mGlobalY = -1;
}

void QDViewerEventRecorder::logKeyEvent(KEY key, MASK mask)
{
    QDSD event;
    event["event"] = "type";
    const std::string key_name = QDKeyboard::stringFromKey(key, true);
    event["keys"] = key_name;
    // An array even when no modifier is held. A mask of 5 has bits 1 and 4 set and gives "CTL" and
    // "SHIFT".
    QDSD masks = QDSD::emptyArray();
    const std::pair<MASK, const char*> names[] = {
        {0x1, "CTL"}, {0x2, "ALT"}, {0x4, "SHIFT"}, {0x8, "MAC_CONTROL"}};
    for (const auto& name : names)
    {
        if (mask & name.first)
        {
            masks.append(QDSD(std::string(name.second)));
        }
    }
    event["mask"] = masks;
    event["timestamp"] = QDDate::now().asString();
    QD_LOG_DEBUG() << "QDVIewerEventRecorder::logKeyEvent Serialized QDSD for event " << event.asString()
                   << "\n";
    QD_LOG_DEBUG() << "QDVIewerEventRecorder::logKeyEvent  key_name: " << key_name << "mask: " << mask;
    recordEvent(event);
}

void QDViewerEventRecorder::logKeyUnicodeEvent(std::uint32_t uni_char)
{
    if (!mLogging)
    {
        return;
    }
    // The code point is wrapped in a one-character wide string so that it can be converted to
    // UTF-8 text for the record.
    QDWString wide(1, static_cast<qdwchar>(uni_char));
    const std::string text = wstring_to_utf8str(wide);
    QDSD event;
    event["event"] = "keyDown";
    event["char"] = text;
    event["timestamp"] = QDDate::now().asString();
    QD_LOG_DEBUG() << "[TESSAL] unicode key: " << uni_char;
    recordEvent(event);
}

void QDViewerEventRecorder::logVisibilityChange(const std::string& xui, const std::string& name,
                                                bool visibility, const std::string& event_subtype)
{
    QDSD event;
    event["event"] = "visibility";
    event["visibility"] = visibility;
    // Empty arguments are left out of the record instead of being written as empty fields.
    if (!event_subtype.empty())
    {
        event["event_subtype"] = event_subtype;
    }
    if (!name.empty())
    {
        event["name"] = name;
    }
    if (!xui.empty())
    {
        event["path"] = xui;
    }
    event["timestamp"] = QDDate::now().asString();
    recordEvent(event);
}

void QDViewerEventRecorder::recordEvent(QDSD event)
{
    QD_LOG_DEBUG() << "QDViewerEventRecorder::recordEvent event written to log: " << xmlText(event);
    if (mLog.is_open())
    {
        // std::endl flushes after each record, so earlier events are already handed to the system
        // if the program stops abruptly.
        mLog << event << std::endl;
    }
}

void QDViewerEventRecorder::playbackRecording()
{
    // Without a settings group there is no command to read, so nothing is started.
    if (!mConfig)
    {
        return;
    }
    const QDSD command = mConfig->getQDSD("ZuruPlaybackEventsCommand");
    QD_LOG_DEBUG() << "[TESSAL] launching playback - zuru command is: " << xmlText(command);
    // Split into words and started directly: the setting never reaches a shell.
    QDZuru::create(std::string(), command.asString(), false);
}
