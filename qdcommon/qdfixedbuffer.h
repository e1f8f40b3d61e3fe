#ifndef QD_QDFIXEDBUFFER_H
#define QD_QDFIXEDBUFFER_H

#include "qdmutex.h"
#include "qdstring.h"
#include "qdtimer.h"

#include <cstdint>
#include <deque>
#include <string>

// A sink of text lines.
class QDLineBuffer
{
public:
    virtual ~QDLineBuffer() = default;
    virtual void clear() = 0;
    virtual void addLine(const std::string& utf8line) = 0;
};

// The most recent lines, each with the time it was added and its length; safe
// to add to from any thread.
class QDFixedBuffer : public QDLineBuffer
{
public:
    explicit QDFixedBuffer(std::uint32_t maxLines);

    void clear() override;
    void addLine(const std::string& utf8line) override;
    // Empty lines are ignored; the oldest lines go to make room.
    void addWLine(const QDWString& line);
    // Trims to make room for one more line.
    void removeExtraLines();
    void setMaxLines(std::int32_t maxLines);

    // Oldest first; the three queues describe the same lines in the same
    // order. Read them under mLinesMutex while other threads may add.
    std::deque<QDWString> mLines;
    std::deque<float> mAddTimes;
    std::deque<std::int32_t> mLineLengths;
    QDMutex mLinesMutex;

protected:
    QDTimer mTimer;
    std::uint32_t mMaxLines;
};

#endif
