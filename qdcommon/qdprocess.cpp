/*
 * Launches child programs through APR, connects their standard streams to buffered pipes and
 * reports their end on event pumps. The QDProcess constructor validates the parameters, starts the
 * child, registers it with APR and counts it in the shared sProcessListener. From then on
 * "mainloop" posts drive everything: pipes move bytes in their own ticks, while the listener's
 * refresh leads APR to call status_callback and handle_status. An end is recorded there, then
 * finishEnd drains the read pipes and posts the termination notice. Each process has an APR pool
 * under gAPRPoolp, and teardown checks that this parent still exists.
 */
#include "qdprocess.h"

#include "qdapr.h"
#include "qdevents.h"
#include "qdprocesspipe.h"
#include "qdsdserialize.h"
#include "qdstring.h"

#include <apr_errno.h>
#include <apr_signal.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <ostream>
#include <sstream>
#include <vector>

namespace
{
// The most bytes asked of a pipe in one read or write call; a shorter transfer ends the loop for
// that tick.
const std::size_t PIPE_CHUNK = 4096;

// The buffer is returned as a C string, so the result stops at the first zero byte and holds at
// most size - 1 characters.
std::string aprText(apr_status_t status, std::size_t size)
{
    std::vector<char> buffer(size, '\0');
    apr_strerror(status, buffer.data(), buffer.size());
    return buffer.data();
}

std::string reasonName(int reason)
{
    switch (reason)
    {
    case APR_OC_REASON_DEATH:
        return "APR_OC_REASON_DEATH";
    case APR_OC_REASON_UNWRITABLE:
        return "APR_OC_REASON_UNWRITABLE";
    case APR_OC_REASON_RESTART:
        return "APR_OC_REASON_RESTART";
    case APR_OC_REASON_UNREGISTER:
        return "APR_OC_REASON_UNREGISTER";
    case APR_OC_REASON_LOST:
        return "APR_OC_REASON_LOST";
    case APR_OC_REASON_RUNNING:
        return "APR_OC_REASON_RUNNING";
    default:
        return "unknown reason " + std::to_string(reason);
    }
}

// APR cannot keep a child from inheriting the program's other descriptors,
// so every descriptor from 3 up is marked close-on-exec before a launch: the
// child then keeps only the standard streams that APR sets up for it.
void markDescriptorsCloseOnExec()
{
#ifdef CLOSE_RANGE_CLOEXEC
    // Marks the whole range in one call; when the running kernel refuses it, the walk below marks
    // the descriptors one by one.
    if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0)
    {
        return;
    }
#endif
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir)
    {
        return;
    }
    // The listing includes the descriptor of the directory stream itself, which closedir closes at
    // the end, so it is passed over.
    const int own = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir))
    {
        char* end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        // The "." and ".." entries give no digits and leave end at the start of the name; "12" is
        // read to its end and gives descriptor 12.
        if (end == entry->d_name || *end != '\0' || fd < 3 || fd == own || fd > INT_MAX)
        {
            continue;
        }
        const int flags = ::fcntl(static_cast<int>(fd), F_GETFD);
        if (flags >= 0 && !(flags & FD_CLOEXEC))
        {
            ::fcntl(static_cast<int>(fd), F_SETFD, flags | FD_CLOEXEC);
        }
    }
    ::closedir(dir);
}

// Used for the readable command line in the log and in error texts; the child gets its arguments
// unquoted through argv.
std::string quoteWord(const std::string& word)
{
    return QDStringUtilBase<char>::quote(word, " \"", "\\");
}

// The comparison is made in size_t before the cast, so a length beyond Integer's range becomes its
// maximum instead of wrapping to a wrong or negative number.
QDSD::Integer clampedLength(std::size_t size)
{
    return static_cast<QDSD::Integer>(std::min<std::size_t>(size, std::numeric_limits<QDSD::Integer>::max()));
}
}

// Counts the children being polled and, while there are any, refreshes APR's
// registry on every "mainloop" post. Ends reported by APR are collected
// during the refresh and announced after it, so that listeners of the
// termination notices may destroy any child without disturbing APR's walk of
// its registry.
class QDProcessListener
{
    QD_LOG_CLASS(QDProcessListener);

public:
    QDProcessListener() = default;
    // The callback captures this, so the connection must not outlive the listener.
    ~QDProcessListener() { mConnection.disconnect(); }

    void addPoll(const QDProcess&)
    {
        // Only the step from 0 to 1 connects. With two children the count goes 0, 1, 2 and back to
        // 0, giving one connection and one disconnection.
        if (mCount++ == 0)
        {
            QD_LOG_DEBUG("QDProcess") << "listening on \"mainloop\"";
            mConnection = QDEventPumps::getInstance()->obtain("mainloop").listen(
                "QDProcessListener", [this](const QDSD& event) { return tick(event); });
        }
    }

    void dropPoll(const QDProcess&)
    {
        // The test for a positive count comes first so that the count never falls below zero.
        if (mCount > 0 && --mCount == 0)
        {
            QD_LOG_DEBUG("QDProcess") << "disconnecting from \"mainloop\"";
            mConnection.disconnect();
        }
    }

    bool tick(const QDSD&)
    {
        // A refresh never runs inside another one: APR's walk of its
        // registry is not re-entrant.
        if (mRefreshing)
        {
            return false;
        }
        QD_LOG_DEBUG("QDProcess") << "calling apr_proc_other_child_refresh_all()";
        mRefreshing = true;
        // Calls status_callback for registered children before it returns. Those still running are
        // reported with APR_OC_REASON_RUNNING, which handle_status ignores.
        apr_proc_other_child_refresh_all(APR_OC_REASON_RUNNING);
        // Cleared before the announcements, so that a notice listener that posts "mainloop" itself
        // can start a new refresh.
        mRefreshing = false;
        announceEnds();
        return false;
    }

    // Announces the end at once, or after the refresh in progress.
    void ended(QDProcess* process)
    {
        mEnded.push_back(process);
        if (!mRefreshing)
        {
            announceEnds();
        }
    }

    // Called from the destructor of QDProcess: a child destroyed between its end and its
    // announcement must leave no pointer in the queue.
    void forget(QDProcess* process) { mEnded.erase(std::remove(mEnded.begin(), mEnded.end(), process), mEnded.end()); }

private:
    void announceEnds()
    {
        // The entry is removed before finishEnd because a listener may destroy that process, or
        // others through forget(). The loop therefore starts from the front each time and keeps no
        // iterator.
        while (!mEnded.empty())
        {
            QDProcess* process = mEnded.front();
            mEnded.erase(mEnded.begin());
            process->finishEnd();
        }
    }

    QDBoundListener mConnection;
    // Children registered with APR whose end has not been taken yet.
    int mCount = 0;
    bool mRefreshing = false;
    // Ended children waiting for finishEnd, in the order reported; not owned.
    std::vector<QDProcess*> mEnded;
};

// One listener shared by all processes, since APR's registry is also one per program.
static QDProcessListener sProcessListener;

const QDProcess::BasePipe::size_type QDProcess::BasePipe::npos = std::numeric_limits<size_type>::max();

QDProcess::BasePipe::~BasePipe() = default;

QDProcess::FileParam::FileParam(const std::string& tp, const std::string& nm) : type("type"), name("name")
{
    // An empty argument leaves the parameter unassigned instead of storing an empty string in it.
    if (!tp.empty())
    {
        type = tp;
    }
    if (!nm.empty())
    {
        name = nm;
    }
}

QDProcess::Params::Params()
    : executable("executable"), args("args"), cwd("cwd"), autokill("autokill", true), attached("attached", true),
      files("files"), postend("postend"), desc("desc")
{
}

// A QDProcessError does not reach the caller: the result is then a null pointer, and the reason
// goes to the log and, if a postend pump was named, into a notice. Other exceptions pass through.
QDProcessPtr QDProcess::create(const QDSDOrParams& params)
{
    try
    {
        return QDProcessPtr(new QDProcess(params));
    }
    catch (const QDProcessError& e)
    {
        QD_LOG_WARN("QDProcess") << e.what();
        if (params.postend.isProvided() && !params.postend().empty())
        {
            QDSD notice;
            // There is no child, so the description carries no process id and the notice has
            // neither "id" nor "data".
            notice["desc"] = params.desc.isProvided() ? params.desc() : basename(params.executable());
            notice["state"] = static_cast<QDSD::Integer>(UNSTARTED);
            notice["string"] = std::string(e.what());
            QDEventPumps::getInstance()->obtain(params.postend()).post(notice);
        }
        return QDProcessPtr();
    }
}

// When attached is not given it follows autokill, not its own default of true. With autokill false
// and attached left out, mAttached is false and the destructor lets the child run on.
QDProcess::QDProcess(const QDSDOrParams& params)
    : mProcess{}, mAutokill(params.autokill()),
      mAttached(params.attached.isProvided() ? params.attached() : params.autokill())
{
    if (!params.validateBlock(true))
    {
        std::ostringstream out;
        out << "not launched: failed parameter validation\n" << QDSD(params);
        QD_THROW(QDProcessError(out.str()));
    }

    mPostend = params.postend();

    if (!gAPRPoolp)
    {
        throw QDProcessError("apr_procattr_create(&procattr, gAPRPoolp) failed");
    }
    // Everything APR allocates for this child comes from its own pool, so destroying that pool
    // frees it all at once.
    if (qd_apr_warn_status(apr_pool_create(&mPool, gAPRPoolp)))
    {
        mPool = nullptr;
        throw QDProcessError("apr_procattr_create(&procattr, gAPRPoolp) failed");
    }

    // A slot left at APR_NO_PIPE makes the child inherit this program's own stream.
    apr_int32_t select[NSLOTS] = {APR_NO_PIPE, APR_NO_PIPE, APR_NO_PIPE};
    try
    {
        apr_procattr_t* procattr = nullptr;
        if (qd_apr_warn_status(apr_procattr_create(&procattr, mPool)))
        {
            throw QDProcessError("apr_procattr_create(&procattr, gAPRPoolp) failed");
        }

        // The position in files selects the slot, so an earlier stream that needs no pipe still
        // takes an entry with an empty type. Entries from NSLOTS on are ignored.
        for (std::size_t i = 0; i < params.files.size() && i < NSLOTS; ++i)
        {
            const FileParam& fparam = params.files[i];
            if (fparam.type().empty())
            {
                continue;
            }
            if (fparam.type() != "pipe")
            {
                QD_THROW(QDProcessError("For \"" + params.executable() + "\": unsupported FileParam for \"" +
                                        whichfile(static_cast<int>(i)) + "\": type='" + fparam.type() +
                                        "', name='" + fparam.name() + "'"));
            }
            if (!fparam.name().empty())
            {
                QD_LOG_WARN("QDProcess") << "For \"" << params.executable() << "\": internal names for reusing pipes ('"
                                         << fparam.name() << "' for \"" << whichfile(static_cast<int>(i))
                                         << "\") are not yet supported -- creating distinct pipe";
            }
            // The child's end blocks as programs expect, while this program's end does not, so the
            // ticks can try a pipe without stalling the main loop.
            select[i] = APR_CHILD_BLOCK;
        }

        if (qd_apr_warn_status(apr_procattr_io_set(procattr, select[STDIN], select[STDOUT], select[STDERR])))
        {
            throw QDProcessError(
                "apr_procattr_io_set(procattr, select[STDIN], select[STDOUT], select[STDERR]) failed");
        }
        // Searches PATH for the executable and passes on this program's environment, which is why
        // apr_proc_create gets a null environment below.
        if (qd_apr_warn_status(apr_procattr_cmdtype_set(procattr, APR_PROGRAM_PATH)))
        {
            throw QDProcessError("apr_procattr_cmdtype_set(procattr, APR_PROGRAM_PATH) failed");
        }
        // Asks APR to report the failures it can foresee from apr_proc_create, instead of leaving
        // them to show up in the child after the fork.
        if (qd_apr_warn_status(apr_procattr_error_check_set(procattr, 1)))
        {
            throw QDProcessError("apr_procattr_error_check_set(procattr, 1) failed");
        }
        if (params.cwd.isProvided())
        {
            if (qd_apr_warn_status(apr_procattr_dir_set(procattr, params.cwd().c_str())))
            {
                throw QDProcessError("apr_procattr_dir_set(procattr, params.cwd().c_str()) failed");
            }
        }

        // Follows the exec convention: "ls" with the argument "-l" becomes {"ls", "-l", nullptr},
        // the program first and a null pointer last.
        std::vector<const char*> argv;
        argv.push_back(params.executable().c_str());
        for (std::size_t i = 0; i < params.args.size(); ++i)
        {
            argv.push_back(params.args[i].c_str());
        }
        argv.push_back(nullptr);

        // Comes right before the launch so that the pipes just made by apr_procattr_io_set are
        // covered too. The child still gets its own ends, because duplicating them onto the
        // standard streams clears the flag on the copies.
        markDescriptorsCloseOnExec();
        if (apr_proc_create(&mProcess, params.executable().c_str(), argv.data(), nullptr, procattr, mPool) !=
            APR_SUCCESS)
        {
            std::ostringstream out;
            out << static_cast<const Params&>(params) << " failed";
            QD_THROW(QDProcessError(out.str()));
        }
    }
    catch (...)
    {
        // A constructor that throws does not run the destructor, so the pool has to be destroyed
        // here.
        apr_pool_destroy(mPool);
        mPool = nullptr;
        throw;
    }

    // The this pointer serves both as the callback's data and as the key for unregistering. From
    // here on RUNNING means registered with APR and counted once by the listener; handle_status
    // and the destructor rely on that.
    apr_proc_other_child_register(&mProcess, &QDProcess::status_callback, this,
                                  select[STDIN] != APR_NO_PIPE ? mProcess.in : nullptr, mPool);
    sProcessListener.addPoll(*this);
    mStatus.mState = RUNNING;

    // Needs the process id, so it is built after the launch: "/usr/bin/sort" with id 4321 gives
    // "sort (4321)", and its output pipe is called "sort (4321) stdout".
    mDesc = (params.desc.isProvided() ? params.desc() : basename(params.executable())) + " (" +
            std::to_string(mProcess.pid) + ")";
    QD_LOG_INFO("QDProcess") << mDesc << ": launched " << static_cast<const Params&>(params);

    for (int slot = 0; slot < NSLOTS; ++slot)
    {
        if (select[slot] == APR_NO_PIPE)
        {
            continue;
        }
        const std::string desc = mDesc + " " + whichfile(slot);
        if (slot == STDIN)
        {
            mPipes[slot].reset(new WritePipeImpl(desc, mProcess.in));
        }
        else
        {
            mPipes[slot].reset(
                new ReadPipeImpl(desc, slot == STDOUT ? mProcess.out : mProcess.err, static_cast<FILESLOT>(slot)));
        }
    }
}

// Removes every path by which the listener or APR could still reach this object before its memory
// goes. With gAPRPoolp null APR has been shut down, so neither the registry nor the child is
// touched.
QDProcess::~QDProcess()
{
    sProcessListener.forget(this);
    if (gAPRPoolp)
    {
        // A child that has ended was already unregistered and uncounted in handle_status, and
        // doing it twice would upset both registries.
        if (mStatus.mState == RUNNING)
        {
            apr_proc_other_child_unregister(this);
            sProcessListener.dropPoll(*this);
        }
        if (mAttached)
        {
            kill("destructor");
        }
    }
    // The pipes use file objects allocated from the pool, so they go first.
    for (auto& pipe : mPipes)
    {
        pipe.reset();
    }
    // Once APR has been shut down the pool is gone with its parent.
    if (mPool && gAPRPoolp)
    {
        apr_pool_destroy(mPool);
    }
}

// Sends SIGTERM and does not wait. mStatus changes only when APR reports the end to handle_status,
// and a child may catch or ignore the signal.
bool QDProcess::kill(const std::string& who)
{
    if (isRunning())
    {
        QD_LOG_INFO("QDProcess") << who << " killing " << mDesc;
        qd_apr_warn_status(apr_proc_kill(&mProcess, SIGTERM));
    }
    return !isRunning();
}

std::string QDProcess::getStatusString() const
{
    return getStatusString(mDesc, mStatus);
}

// Needs no process object, only a description and a status: "sort (4321)" with EXITED and 3 gives
// "sort (4321) exited with code 3".
std::string QDProcess::getStatusString(const std::string& desc, const Status& status)
{
    switch (status.mState)
    {
    case UNSTARTED:
        return desc + " was never launched";
    case RUNNING:
        return desc + " running";
    case EXITED:
        return desc + " exited with code " + std::to_string(status.mData);
    case KILLED:
    {
        // APR fills its descriptions when it starts; none is there before.
        const char* description = apr_signal_description_get(status.mData);
        return desc + " killed by signal " + std::to_string(status.mData) + " (" +
               (description ? description : "unknown signal") + ")";
    }
    default:
        return desc + " in unknown state " + std::to_string(status.mState) + " (" + std::to_string(status.mData) +
               ")";
    }
}

std::string QDProcess::basename(const std::string& path)
{
    // Accepts both kinds of separator. In "/usr/bin/sort" the last one is at position 8, so the
    // result starts at 9; a path without one is returned whole.
    const std::string::size_type pos = path.find_last_of("/\\");
    return pos == std::string::npos ? path : path.substr(pos + 1);
}

std::string QDProcess::whichfile(int index)
{
    switch (index)
    {
    case STDIN:
        return "stdin";
    case STDOUT:
        return "stdout";
    case STDERR:
        return "stderr";
    default:
        return "file slot " + std::to_string(index);
    }
}

std::string QDProcess::getline(std::istream& in)
{
    std::string line;
    std::getline(in, line, in.widen('\n'));
    // Strips the carriage return that a CRLF line leaves before the newline: in "abc\r" the last
    // other character is at 2, so everything from 3 on is erased.
    const std::string::size_type last = line.find_last_not_of('\r');
    if (last != std::string::npos)
    {
        line.erase(last + 1);
    }
    return line;
}

// APR takes a plain function, so the object comes back through the data pointer given at
// registration.
void QDProcess::status_callback(int reason, void* data, int status)
{
    static_cast<QDProcess*>(data)->handle_status(reason, status);
}

void QDProcess::handle_status(int reason, int status)
{
    QD_LOG_DEBUG("QDProcess") << mDesc << ": handle_status(" << reasonName(reason) << ", " << status << ")";
    // Still-running and unregister reports, among others, are dropped here; only a death or a lost
    // child counts as an end.
    if (reason != APR_OC_REASON_DEATH && reason != APR_OC_REASON_LOST)
    {
        return;
    }
    // An end is taken once: a second report must not drop the poll count again.
    if (mStatus.mState != RUNNING)
    {
        return;
    }
    // Unregistering calls status_callback again at once with APR_OC_REASON_UNREGISTER, which the
    // first test of this method discards.
    apr_proc_other_child_unregister(this);
    sProcessListener.dropPoll(*this);
    mStatus.mState = EXITED;

    // On a death, status is the raw wait status: on Linux 768 decodes to exit code 3, and 15 to a
    // kill by SIGTERM. For a lost child APR passes -1, which matches neither macro and is kept as
    // it is under EXITED.
    if (WIFEXITED(status))
    {
        mStatus.mState = EXITED;
        mStatus.mData = WEXITSTATUS(status);
    }
    else if (WIFSIGNALED(status))
    {
        mStatus.mState = KILLED;
        mStatus.mData = WTERMSIG(status);
    }
    else
    {
        mStatus.mState = EXITED;
        mStatus.mData = status;
    }
    // Must stay the last statement: outside a refresh this runs finishEnd at once, and a listener
    // of the notice may destroy the object.
    sProcessListener.ended(this);
}

// Second half of an end, run by the listener once APR's walk is over. The pipes are drained before
// the notice, so output is announced ahead of the termination.
void QDProcess::finishEnd()
{
    for (auto& pipe : mPipes)
    {
        // The cast gives null for the write pipe and for slots without a pipe. The turn limit
        // keeps a grandchild that goes on writing from holding the main loop here.
        if (ReadPipeImpl* reader = dynamic_cast<ReadPipeImpl*>(pipe.get()))
        {
            // What the child wrote last is read through to the end of the
            // pipe, so that listeners see its last partial line with the end
            // instead of losing it. A grandchild holding the pipe open ends
            // the reading when nothing more is waiting.
            for (int turns = 0; turns < 1024 && reader->readWaiting(); ++turns)
            {
            }
        }
    }
    QD_LOG_INFO("QDProcess") << getStatusString();
    // Without a postend pump the end is only logged.
    if (!mPostend.empty())
    {
        QDSD notice;
        notice["id"] = static_cast<QDSD::Integer>(mProcess.pid);
        notice["desc"] = mDesc;
        notice["state"] = static_cast<QDSD::Integer>(mStatus.mState);
        notice["data"] = static_cast<QDSD::Integer>(mStatus.mData);
        notice["string"] = getStatusString();
        // The last use of this object: a listener may destroy it.
        QDEventPumps::getInstance()->obtain(mPostend).post(notice);
    }
}

std::ostream& operator<<(std::ostream& out, const QDProcess::Params& params)
{
    if (params.cwd.isProvided())
    {
        out << "cd " << quoteWord(params.cwd()) << ": ";
    }
    out << quoteWord(params.executable());
    for (std::size_t i = 0; i < params.args.size(); ++i)
    {
        out << ' ' << quoteWord(params.args[i]);
    }
    return out;
}

// Text put into the stream collects in the buffer and leaves on later "mainloop" posts. Several
// pipes listen on that pump, so each asks inventName for its listener name.
WritePipeImpl::WritePipeImpl(const std::string& desc, apr_file_t* pipe)
    : mDesc(desc), mPipe(pipe), mStream(&mStreambuf)
{
    mConnection = QDEventPumps::getInstance()->obtain("mainloop").listen(
        QDEventPump::inventName("WritePipe"), [this](const QDSD& event) { return tick(event); });
    // Writing to a child that has gone is then an error (EPIPE) instead of
    // the end of the program.
    ::signal(SIGPIPE, SIG_IGN);
}

WritePipeImpl::~WritePipeImpl() = default;

bool WritePipeImpl::tick(const QDSD&)
{
    const std::size_t towrite = mStreambuf.size();
    if (!towrite)
    {
        return false;
    }
    const char* data = static_cast<const char*>(mStreambuf.data().data());
    std::size_t written = 0;
    // Sends until the buffer is empty or the pipe takes less than offered. Of 10000 bytes, a first
    // chunk of 4096 and a second cut to 1000 stop the loop; 5096 are consumed and 4904 wait for
    // the next tick.
    while (written < towrite)
    {
        const apr_size_t chunk = std::min(towrite - written, PIPE_CHUNK);
        // Goes in as the size offered and comes back as the size taken.
        apr_size_t gone = chunk;
        const apr_status_t err = apr_file_write(mPipe, data + written, &gone);
        // A full pipe reports EAGAIN, which is normal for a non-blocking end and earns no warning.
        if (err != APR_SUCCESS && !APR_STATUS_IS_EAGAIN(err))
        {
            QD_LOG_WARN("QDProcess") << "apr_file_write(" << chunk << ") on " << mDesc << " got " << err << ":";
            qd_apr_warn_status(err);
        }
        QD_LOG_DEBUG("QDProcess") << "wrote " << gone << " of " << chunk << " bytes to " << mDesc << " (original "
                                  << towrite << ")," << " code " << err << ": " << aprText(err, 512);
        written += gone;
        if (gone < chunk)
        {
            break;
        }
    }
    // Consuming waits until after the loop because data points into the buffer, and consuming
    // earlier would shift what the written offset refers to.
    mStreambuf.consume(written);
    return false;
}

ReadPipeImpl::ReadPipeImpl(const std::string& desc, apr_file_t* pipe, QDProcess::FILESLOT index)
    : mDesc(desc), mPipe(pipe), mIndex(index), mStream(&mStreambuf), mPump("ReadPipe", true), mLimit(0),
      mEOF(false)
{
    mConnection = QDEventPumps::getInstance()->obtain("mainloop").listen(
        QDEventPump::inventName("ReadPipe"), [this](const QDSD& event) { return tick(event); });
}

ReadPipeImpl::~ReadPipeImpl() = default;

bool ReadPipeImpl::tick(const QDSD&)
{
    readWaiting();
    return false;
}

// Moves everything waiting in the pipe into the buffer and posts at most one notice about it.
// Returns true when bytes came and the pipe is still open, which tells finishEnd to try again.
bool ReadPipeImpl::readWaiting()
{
    if (mEOF)
    {
        return false;
    }
    bool stopped = false;
    std::size_t received = 0;
    for (;;)
    {
        // Reserves a full chunk but commits only what arrived, so the unused rest never becomes
        // readable.
        auto room = mStreambuf.prepare(PIPE_CHUNK);
        apr_size_t gotten = PIPE_CHUNK;
        const apr_status_t err = apr_file_read(mPipe, room.data(), &gotten);
        if (err == APR_SUCCESS || APR_STATUS_IS_EAGAIN(err))
        {
            QD_LOG_DEBUG("QDProcess") << "filled " << gotten << " of " << PIPE_CHUNK << " bytes from " << mDesc;
            mStreambuf.commit(gotten);
            received += gotten;
            // A short read means the pipe is empty for now: 5000 waiting bytes come as 4096 and
            // then 904, which ends the loop. EAGAIN counts as 0 bytes and ends it too.
            if (gotten < PIPE_CHUNK)
            {
                break;
            }
            continue;
        }
        if (APR_STATUS_IS_EOF(err))
        {
            QD_LOG_DEBUG("QDProcess") << "EOF on " << mDesc;
        }
        else
        {
            QD_LOG_WARN("QDProcess") << "apr_file_read(" << PIPE_CHUNK << ") on " << mDesc << " got " << err << ":";
            qd_apr_warn_status(err);
        }
        // Any other error is treated like the end of the file: the pipe stops listening and later
        // calls return at once.
        mConnection.disconnect();
        mEOF = true;
        stopped = true;
        break;
    }

    // The end is announced even when no new bytes came with it, so listeners always get a notice
    // with "eof" true.
    if (received || stopped)
    {
        QDSD notice;
        // Carries at most mLimit bytes, while "len" gives the whole buffered size. The limit
        // starts at 0, so "data" is empty until it is raised.
        notice["data"] = peek(0, mLimit);
        notice["len"] = clampedLength(size());
        notice["slot"] = static_cast<QDSD::Integer>(mIndex);
        notice["name"] = QDProcess::whichfile(mIndex);
        notice["desc"] = mDesc;
        notice["eof"] = stopped;
        // Listeners may consume from the buffer, or destroy this pipe.
        mPump.post(notice);
    }
    // Uses local variables only, because the pipe may be gone after the post.
    return received > 0 && !stopped;
}

std::string ReadPipeImpl::read(size_type len)
{
    // Asking for more than is buffered returns what is there without waiting, so npos takes
    // everything.
    const size_type count = std::min(len, size());
    if (!count)
    {
        return std::string();
    }
    std::string out(count, '\0');
    mStream.read(out.data(), static_cast<std::streamsize>(count));
    out.resize(static_cast<size_type>(mStream.gcount()));
    return out;
}

// Copies without consuming, so the same bytes can be read again.
std::string ReadPipeImpl::peek(size_type offset, size_type len) const
{
    const size_type have = size();
    const size_type start = std::min(offset, have);
    // Compares len with the remaining size instead of adding first, which could overflow. With 10
    // bytes, offset 8 and length 5 the result is the last 2; an offset past the end gives an empty
    // string.
    const size_type end = (len == npos || len > have - start) ? have : start + len;
    return std::string(begin() + start, begin() + end);
}

// The result counts from the start of the buffer, not from offset: in "abcabc", looking for "ca"
// from 1 gives 2.
QDProcess::BasePipe::size_type ReadPipeImpl::find(const std::string& seek, size_type offset) const
{
    if (seek.length() == 1)
    {
        return find(seek[0], offset);
    }
    const size_type have = size();
    if (offset > have)
    {
        return npos;
    }
    const char* first = begin();
    const char* found = std::search(first + offset, first + have, seek.begin(), seek.end());
    // An empty seek matches where the search starts, even at the very end of the buffer, so it
    // returns offset and not npos.
    if (found == first + have && !(seek.empty()))
    {
        return npos;
    }
    return static_cast<size_type>(found - first);
}

QDProcess::BasePipe::size_type ReadPipeImpl::find(char seek, size_type offset) const
{
    const size_type have = size();
    // An offset equal to the size is allowed and searches an empty range, which gives npos below.
    if (offset > have)
    {
        return npos;
    }
    const char* first = begin();
    const char* found = std::find(first + offset, first + have, seek);
    return found == first + have ? npos : static_cast<size_type>(found - first);
}
