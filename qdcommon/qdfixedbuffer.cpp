/*
 * Keeps a bounded history of text lines in three parallel queues that are pushed, popped and
 * cleared together under one mutex. Adding a line trims first, then appends the text, its length
 * and the timer's reading, which counts from construction or the last clear.
 */
#include "qdfixedbuffer.h"

QDFixedBuffer::QDFixedBuffer(std::uint32_t maxLines) : mMaxLines(maxLines)
{
    mTimer.reset();
}

void QDFixedBuffer::clear()
{
    mLinesMutex.lock();
    mLines.clear();
    mAddTimes.clear();
    mLineLengths.clear();
    mLinesMutex.unlock();
    mTimer.reset();
}

void QDFixedBuffer::addLine(const std::string& utf8line)
{
    addWLine(utf8str_to_wstring(utf8line));
}

void QDFixedBuffer::addWLine(const QDWString& line)
{
    if (line.empty())
        return;
    removeExtraLines();
    mLinesMutex.lock();
    mLines.push_back(line);
    mLineLengths.push_back(std::int32_t(line.length()));
    mAddTimes.push_back(mTimer.getElapsedTimeF32());
    mLinesMutex.unlock();
}

void QDFixedBuffer::removeExtraLines()
{
    mLinesMutex.lock();
    // One below the maximum leaves room for the coming line: with a maximum of 3, trimming stops
    // at 2.
    std::int32_t limit = std::int32_t(mMaxLines) - 1;
    if (limit < 0)
        limit = 0;
    while (std::int32_t(mLines.size()) > limit)
    {
        mLines.pop_front();
        mAddTimes.pop_front();
        mLineLengths.pop_front();
    }
    mLinesMutex.unlock();
}

void QDFixedBuffer::setMaxLines(std::int32_t maxLines)
{
    mMaxLines = std::uint32_t(maxLines);
    removeExtraLines();
}
