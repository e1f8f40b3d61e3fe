#ifndef QD_QDLIVEFILE_H
#define QD_QDLIVEFILE_H

#include "qderror.h"

#include <memory>
#include <string>

// A file that is re-read when it changes on disk. A derived class supplies
// loadFile(); this base decides when the file has changed, either when asked
// (checkAndReload) or from the main loop's event timers (addToEventTimer).
class QDLiveFile
{
    QD_LOG_CLASS(QDLiveFile);

public:
    QDLiveFile(const std::string& filename, float refresh_period = 5.f);
    virtual ~QDLiveFile();

    QDLiveFile(const QDLiveFile&) = delete;
    QDLiveFile& operator=(const QDLiveFile&) = delete;

    // True when the file was found changed and loaded.
    bool checkAndReload();
    std::string filename() const;
    // Checks the file every refresh period from the main loop.
    void addToEventTimer();

protected:
    // Reads the file and applies it; true on success.
    virtual bool loadFile() = 0;
    // Called after each successful load.
    virtual void changed() {}

private:
    struct Impl;
    std::unique_ptr<Impl> mImpl;
};

#endif
