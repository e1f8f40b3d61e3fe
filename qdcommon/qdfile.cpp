/*
 * Wraps POSIX and C library file calls so that failures are reported in one place. The calls that
 * create, delete, rename or query a path hand their result to warnif, which logs a negative one
 * with text from strerr and passes it back with errno intact. The directory and regular-file tests
 * build on stat, while copy builds on fopen and close, which log nothing themselves. The temporary
 * path is the one piece of state kept between calls.
 */
#include "qdfile.h"

#include "qderror.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

namespace
{

// The XSI strerror_r returns 0 on success and fills the buffer.
[[maybe_unused]] std::string message_from(int errnum, const char* buffer, size_t bufflen, int rc)
{
    if (rc == 0)
    {
        return buffer;
    }
    int reason = errno;
    if (reason == EINVAL)
    {
        return "unknown errno " + std::to_string(errnum);
    }
    if (reason == ERANGE)
    {
        return "strerror_r() can't explain errno " + std::to_string(errnum) + " (" + std::to_string(bufflen) +
               "-byte buffer too small)";
    }
    return "strerror_r() can't explain errno " + std::to_string(errnum) + " (error " +
           std::to_string(reason) + ")";
}

// The GNU strerror_r returns the text, which may or may not be in the buffer.
[[maybe_unused]] std::string message_from(int errnum, const char* /*buffer*/, size_t /*bufflen*/,
                                          const char* text)
{
    if (text)
    {
        return text;
    }
    return "unknown errno " + std::to_string(errnum);
}

// The return type of strerror_r picks the message_from overload: int for the XSI version, char*
// for the GNU one, so the same source builds with either.
std::string strerr(int errnum)
{
    char buffer[256];
    buffer[0] = '\0';
    errno = 0;
    return message_from(errnum, buffer, sizeof(buffer), strerror_r(errnum, buffer, sizeof(buffer)));
}

// Has to follow the failing call directly, before errno can change. With the default accept of 0 a
// failure is logged whatever its cause, since a failed system call sets a nonzero errno.
int warnif(const std::string& desc, const std::string& filename, int rc, int accept = 0)
{
    if (rc < 0)
    {
        int errn = errno;
        if (errn != accept)
        {
            QD_LOG_WARN("QDFile") << "Couldn't " << desc << " '" << filename << "' (errno " << errn
                                  << "): " << strerr(errn);
        }
        // Logging and strerr may overwrite errno, so the saved value is put back for callers that
        // inspect it.
        errno = errn;
    }
    return rc;
}

} // namespace

int QDFile::mkdir(const std::string& dirname, int perms)
{
    int rc = ::mkdir(dirname.c_str(), static_cast<mode_t>(perms));
    if (rc < 0 && errno == EEXIST)
    {
        return 0;
    }
    return warnif("mkdir", dirname, rc);
}

int QDFile::rmdir(const std::string& dirname)
{
    return warnif("rmdir", dirname, ::rmdir(dirname.c_str()));
}

FILE* QDFile::fopen(const std::string& filename, const char* mode)
{
    return ::fopen(filename.c_str(), mode);
}

int QDFile::close(FILE* file_pointer)
{
    return file_pointer ? ::fclose(file_pointer) : 0;
}

int QDFile::remove(const std::string& filename, int suppress_error)
{
    return warnif("remove", filename, ::remove(filename.c_str()), suppress_error);
}

// The new name is folded into the description, so a failed rename of a to b logs "Couldn't rename
// to 'b' from 'a'".
int QDFile::rename(const std::string& filename, const std::string& newname, int suppress_error)
{
    return warnif("rename to '" + newname + "' from", filename, ::rename(filename.c_str(), newname.c_str()),
                  suppress_error);
}

// Opening the target truncates an existing file, and a copy that fails midway leaves the partial
// result in place.
bool QDFile::copy(const std::string& from, const std::string& to)
{
    FILE* in = QDFile::fopen(from, "rb");
    if (!in)
    {
        return false;
    }
    FILE* out = QDFile::fopen(to, "wb");
    if (!out)
    {
        QDFile::close(in);
        return false;
    }

    bool copied = true;
    char buf[16384];
    size_t readbytes;
    // A 40000-byte file arrives as 16384, 16384 and 7232 bytes. The next read returns 0, which can
    // mean the end or an error, so ferror decides afterwards.
    while ((readbytes = ::fread(buf, 1, sizeof(buf), in)) > 0)
    {
        if (::fwrite(buf, 1, readbytes, out) < readbytes)
        {
            QD_LOG_WARN("QDFile") << "Short write";
            copied = false;
            break;
        }
    }
    // A read error must not pass for the end of the file.
    if (copied && ::ferror(in))
    {
        QD_LOG_WARN("QDFile") << "Couldn't read '" << from << "' while copying to '" << to << "'";
        copied = false;
    }
    // Buffered data reaches the disk only at close: a failure there is a
    // failed copy too.
    if (QDFile::close(out) != 0 && copied)
    {
        QD_LOG_WARN("QDFile") << "Short write";
        copied = false;
    }
    QDFile::close(in);
    return copied;
}

int QDFile::stat(const std::string& filename, struct stat* file_status)
{
    return warnif("stat", filename, ::stat(filename.c_str(), file_status), ENOENT);
}

bool QDFile::isdir(const std::string& filename)
{
    struct stat st;
    int rc = QDFile::stat(filename, &st);
    // The rc test comes first because a failed stat leaves st unset. Mode 040755 masked with
    // S_IFMT gives 040000, which equals S_IFDIR.
    return rc == 0 && (st.st_mode & S_IFMT) == S_IFDIR;
}

bool QDFile::isfile(const std::string& filename)
{
    struct stat st;
    int rc = QDFile::stat(filename, &st);
    return rc == 0 && (st.st_mode & S_IFMT) == S_IFREG;
}

const char* QDFile::tmpdir()
{
    static std::string utf8path;
    if (utf8path.empty())
    {
        // An empty TMPDIR counts as unset rather than naming the root.
        const char* env = std::getenv("TMPDIR");
        utf8path = (env && *env) ? env : "/tmp/";
        // Callers append a file name directly, so "/var/tmp" is stored as "/var/tmp/".
        if (utf8path.empty() || utf8path.back() != '/')
        {
            utf8path += '/';
        }
    }
    return utf8path.c_str();
}
