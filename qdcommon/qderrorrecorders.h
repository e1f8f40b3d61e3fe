#ifndef QD_QDERRORRECORDERS_H
#define QD_QDERRORRECORDERS_H

#include "qderror.h"

#include <ctime>
#include <fstream>
#include <string>

class QDLineBuffer;

namespace QDError
{

// Appends lines to a file. Check good() after construction: a file that could
// not be opened is reported and writes nothing.
class RecordToFile : public Recorder
{
public:
    explicit RecordToFile(const std::string& filename);
    ~RecordToFile() override;

    void recordMessage(ELevel level, const std::string& message) override;
    bool good() const { return mFile.good(); }
    const std::string& getFilename() const { return mFilename; }

private:
    std::string mFilename;
    std::ofstream mFile;
};

// Writes lines to standard error, coloured by level when useANSI is set.
class RecordToStderr : public Recorder
{
public:
    explicit RecordToStderr(bool useANSI);

    // Enabled while bit 2 of the enabled-log-types mask is set.
    bool enabled() override;
    void recordMessage(ELevel level, const std::string& message) override;
    bool usesANSI() const { return mUseANSI; }

private:
    void writeANSI(const std::string& colour, const std::string& message);

    bool mUseANSI;
};

// Adds lines to a line buffer it does not own.
class RecordToFixedBuffer : public Recorder
{
public:
    explicit RecordToFixedBuffer(QDLineBuffer* buffer);

    // Enabled while bit 3 of the enabled-log-types mask is set.
    bool enabled() override;
    void recordMessage(ELevel level, const std::string& message) override;

private:
    QDLineBuffer* mBuffer;
};

// Replaces the log file; an empty name ends file logging.
void logToFile(const std::string& filename);
// The current log file, empty when there is none.
std::string logFileName();
// Adds the standard-error recorder unless there is one.
void logToStderr();
// Replaces the line-buffer recorder; null ends buffer logging.
void logToFixedBuffer(QDLineBuffer* buffer);

// The current time for log lines, as 2024-02-29T13:05:09Z.
std::string utcTime();
// The same for a given time.
std::string utcTime(std::time_t when);

} // namespace QDError

#endif
