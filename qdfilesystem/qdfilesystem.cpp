/*
 * Gives cached assets a file-like interface whose state is an id, a type, a mode and a 32-bit
 * position. The instance methods get their path from filenameFor(), which asks the disk cache
 * singleton, then open, act and close within the one call. Size, end-of-file and seek checks
 * therefore look at the file as it is on disk at that moment, and a change made through another
 * object shows up at once. The static methods do the same work for callers that have only an id
 * and a type.
 */
#include "qdfilesystem.h"

#include "qddir.h"
#include "qddiskcache.h"
#include "qderror.h"
#include "qdfile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>

#include <sys/types.h>

QDTrace::BlockTimerStatHandle FTM_VFILE_WAIT("VFile Wait", "");

namespace
{

// Closes the stream when the scope ends; reports whether buffered data
// reached the file.
class ScopedFile
{
public:
    ScopedFile(const std::string& filename, const char* mode) : mFile(QDFile::fopen(filename, mode)) {}
    ~ScopedFile() { close(); }
    ScopedFile(const ScopedFile&) = delete;
    ScopedFile& operator=(const ScopedFile&) = delete;

    FILE* get() const { return mFile; }
    explicit operator bool() const { return mFile != nullptr; }

    // A null stream returns true, so a second close, such as the destructor's after an explicit
    // one, does nothing. A failed open also leaves the stream null, so callers test the object
    // before trusting this result.
    bool close()
    {
        if (!mFile)
        {
            return true;
        }
        // fclose() writes out what is still buffered, so a full disk may show up only here; the
        // writers below include this result in theirs.
        const bool ok = std::fclose(mFile) == 0;
        mFile = nullptr;
        return ok;
    }

private:
    FILE* mFile;
};

// Narrows a file offset to the 32-bit positions used here: 3,000,000,000 becomes 2,147,483,647,
// and ftello()'s error value stays -1.
std::int32_t clamp_to_s32(off_t value)
{
    if (value < 0)
    {
        return -1;
    }
    if (value > std::numeric_limits<std::int32_t>::max())
    {
        return std::numeric_limits<std::int32_t>::max();
    }
    return static_cast<std::int32_t>(value);
}

} // namespace

QDFileSystem::QDFileSystem(const QDUUID& file_id, QDAssetType::EType file_type, std::int32_t mode)
    : mFileType(file_type), mFileID(file_id), mPosition(0), mMode(mode), mBytesRead(0)
{
    if (mode == READ)
    {
        const std::string filename = filenameFor(file_id, file_type);
        if (gDirUtilp->fileExists(filename))
        {
            QDDiskCache::getInstance()->updateFileAccessTime(filename);
        }
    }
}

QDFileSystem::~QDFileSystem() = default;

std::string QDFileSystem::filenameFor(const QDUUID& file_id, QDAssetType::EType file_type)
{
    return QDDiskCache::getInstance()->metaDataToFilepath(file_id.asString(), file_type, "");
}

// Relies on getFileSize() turning every failure into 0, so missing, unreadable and empty files all
// count as not existing.
bool QDFileSystem::getExists(const QDUUID& file_id, QDAssetType::EType file_type)
{
    return getFileSize(file_id, file_type) > 0;
}

std::int32_t QDFileSystem::getFileSize(const QDUUID& file_id, QDAssetType::EType file_type)
{
    ScopedFile file(filenameFor(file_id, file_type), "rb");
    if (!file)
    {
        return 0;
    }
    if (fseeko(file.get(), 0, SEEK_END) != 0)
    {
        return 0;
    }
    const std::int32_t size = clamp_to_s32(ftello(file.get()));
    return size < 0 ? 0 : size;
}

bool QDFileSystem::removeFile(const QDUUID& file_id, QDAssetType::EType file_type, int suppress_error)
{
    if (QDFile::remove(filenameFor(file_id, file_type), suppress_error) == 0)
    {
        return true;
    }
    // errno is still the one left by the failed removal; a file that was already absent meets the
    // caller's goal and counts as success.
    return errno == ENOENT;
}

bool QDFileSystem::renameFile(const QDUUID& old_file_id, QDAssetType::EType old_file_type,
                              const QDUUID& new_file_id, QDAssetType::EType new_file_type)
{
    const std::string old_filename = filenameFor(old_file_id, old_file_type);
    const std::string new_filename = filenameFor(new_file_id, new_file_type);

    // The type takes no part in the name: clearing the destination first
    // would delete the very file being renamed.
    if (old_filename == new_filename)
    {
        return true;
    }

    // The result is not checked, because the rename below decides the outcome. Passing ENOENT
    // keeps the ordinary case of an absent destination out of the log.
    removeFile(new_file_id, new_file_type, ENOENT);

    if (QDFile::rename(old_filename, new_filename) != 0)
    {
        // Saved before logging, since the calls made while building the message may change errno.
        const int err = errno;
        QD_LOG_WARN() << "Failed to rename " << old_file_id << " to " << new_file_id.asString()
                      << " reason: " << std::strerror(err);
        return false;
    }
    return true;
}

bool QDFileSystem::read(std::uint8_t* buffer, std::int32_t num_bytes)
{
    // A null buffer is accepted only together with a count of 0.
    if (num_bytes < 0 || (!buffer && num_bytes > 0))
    {
        QD_LOG_WARN() << "Refusing to read " << num_bytes << " bytes of " << mFileID;
        return false;
    }

    ScopedFile file(filenameFor(mFileID, mFileType), "rb");
    if (!file)
    {
        return false;
    }

    std::size_t delivered = 0;
    if (fseeko(file.get(), static_cast<off_t>(mPosition), SEEK_SET) == 0 && num_bytes > 0)
    {
        delivered = std::fread(buffer, 1, static_cast<std::size_t>(num_bytes), file.get());
    }
    mBytesRead = static_cast<std::int32_t>(delivered);
    file.close();

    // Advances by what arrived, not by what was asked for. With 10 bytes in the file and the
    // position at 8, a request for 5 delivers 2, moves to 10 and returns true; the next one
    // delivers 0 and returns false.
    mPosition += mBytesRead;
    return mBytesRead != 0;
}

bool QDFileSystem::write(const std::uint8_t* buffer, std::int32_t num_bytes)
{
    if (num_bytes < 0 || (!buffer && num_bytes > 0))
    {
        QD_LOG_WARN() << "Refusing to write " << num_bytes << " bytes of " << mFileID;
        return false;
    }
    const std::string filename = filenameFor(mFileID, mFileType);
    const std::size_t count = static_cast<std::size_t>(num_bytes);

    if (mMode == APPEND)
    {
        ScopedFile file(filename, "ab");
        if (!file)
        {
            return false;
        }
        const bool written = std::fwrite(buffer, 1, count, file.get()) == count;
        // Flushed before the position is taken, so that a failed write-out is noticed while the
        // stream is still open.
        const bool flushed = std::fflush(file.get()) == 0;
        mPosition = clamp_to_s32(ftello(file.get()));
        return file.close() && written && flushed;
    }

    if (mMode == READ_WRITE)
    {
        // "r+b" keeps the existing contents but does not create a file, so when the open fails
        // control falls through to the "wb" open below, which does.
        ScopedFile file(filename, "r+b");
        if (file)
        {
            // A position that cannot be reached would put the bytes elsewhere.
            if (fseeko(file.get(), static_cast<off_t>(mPosition), SEEK_SET) != 0)
            {
                QD_LOG_WARN() << "Unable to seek to " << mPosition << " in " << filename;
                return false;
            }
            const std::size_t written = std::fwrite(buffer, 1, count, file.get());
            const bool closed = file.close();
            mPosition += static_cast<std::int32_t>(written);
            return closed && written == count;
        }
    }

    ScopedFile file(filename, "wb");
    if (!file)
    {
        return false;
    }
    const std::size_t written = std::fwrite(buffer, 1, count, file.get());
    const bool closed = file.close();
    mPosition += static_cast<std::int32_t>(written);
    return closed && written == count;
}

bool QDFileSystem::seek(std::int32_t offset, std::int32_t origin)
{
    if (origin == -1)
    {
        origin = mPosition;
    }

    // Added in 64 bits, because two large 32-bit values could overflow. In a file of 100 bytes,
    // origin 100 with offset -30 gives 70, while origin 90 with offset 20 gives 110, which is
    // clamped to 100 and returns false. Landing exactly on the size is allowed.
    const std::int64_t new_pos = static_cast<std::int64_t>(origin) + offset;
    const std::int32_t size = getSize();

    if (new_pos > size)
    {
        QD_LOG_WARN() << "Attempt to seek past end of file";
        mPosition = size;
        return false;
    }
    if (new_pos < 0)
    {
        QD_LOG_WARN() << "Attempt to seek past beginning of file";
        mPosition = 0;
        return false;
    }

    mPosition = static_cast<std::int32_t>(new_pos);
    return true;
}

bool QDFileSystem::eof()
{
    // A missing or empty file has size 0, so it is at its end from position 0 on.
    return mPosition >= getSize();
}

std::int32_t QDFileSystem::getSize()
{
    return getFileSize(mFileID, mFileType);
}

std::int32_t QDFileSystem::getMaxSize()
{
    return std::numeric_limits<std::int32_t>::max();
}

bool QDFileSystem::rename(const QDUUID& new_id, QDAssetType::EType new_type)
{
    if (!renameFile(mFileID, mFileType, new_id, new_type))
    {
        return false;
    }
    // Id and type change together and only after success, so later calls look for the file where
    // it really is. The position is kept.
    mFileID = new_id;
    mFileType = new_type;
    return true;
}

bool QDFileSystem::remove()
{
    return removeFile(mFileID, mFileType);
}
