#ifndef QD_QDPROCESSPIPE_H
#define QD_QDPROCESSPIPE_H

#include "qderror.h"
#include "qdevents.h"
#include "qdprocess.h"
#include "qdsd.h"

#include <apr_file_io.h>

#include <boost/asio/streambuf.hpp>

#include <istream>
#include <ostream>
#include <string>

// The program's end of a child's standard input: written on each "mainloop"
// post, as much as the child takes, in chunks of 4096 bytes. The handle is not
// owned.
class WritePipeImpl : public QDProcess::WritePipe
{
    QD_LOG_CLASS(WritePipeImpl);

public:
    WritePipeImpl(const std::string& desc, apr_file_t* pipe);
    ~WritePipeImpl() override;

    size_type size() const override { return mStreambuf.size(); }
    std::ostream& get_ostream() override { return mStream; }

    bool tick(const QDSD& event);

private:
    std::string mDesc;
    apr_file_t* mPipe;
    QDTempBoundListener mConnection;
    boost::asio::streambuf mStreambuf;
    std::ostream mStream;
};

// The program's end of a child's standard output or error: read on each
// "mainloop" post until end of file, each tick that brings something posting
// a data notice on the pipe's own pump. The handle is not owned.
class ReadPipeImpl : public QDProcess::ReadPipe
{
    QD_LOG_CLASS(ReadPipeImpl);

public:
    ReadPipeImpl(const std::string& desc, apr_file_t* pipe, QDProcess::FILESLOT index);
    ~ReadPipeImpl() override;

    size_type size() const override { return mStreambuf.size(); }
    std::istream& get_istream() override { return mStream; }
    std::string getline() override { return QDProcess::getline(mStream); }
    std::string read(size_type len) override;
    std::string peek(size_type offset = 0, size_type len = npos) const override;
    size_type find(const std::string& seek, size_type offset = 0) const override;
    size_type find(char seek, size_type offset = 0) const override;
    QDEventPump& getPump() override { return mPump; }
    void setLimit(size_type limit) override { mLimit = limit; }
    size_type getLimit() const override { return mLimit; }

    bool tick(const QDSD& event);
    // Reads what the child has written and tells the listeners; true when
    // bytes came and the pipe is still open.
    bool readWaiting();

private:
    const char* begin() const { return static_cast<const char*>(mStreambuf.data().data()); }

    std::string mDesc;
    apr_file_t* mPipe;
    QDProcess::FILESLOT mIndex;
    QDTempBoundListener mConnection;
    boost::asio::streambuf mStreambuf;
    std::istream mStream;
    QDEventStream mPump;
    size_type mLimit;
    bool mEOF;
};

#endif
