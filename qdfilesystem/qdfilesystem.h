#ifndef QD_QDFILESYSTEM_H
#define QD_QDFILESYSTEM_H

#include "qdassettype.h"
#include "qdfasttimer.h"
#include "qduuid.h"

#include <cstdint>

// One cached asset, named by its id and type, read and written through the
// disk cache's file for it. Every operation opens the file, acts and closes
// it again: the object keeps a position, never an open handle. The disk
// cache singleton must exist before any of this is used.
class QDFileSystem
{
public:
    static constexpr std::int32_t READ = 1;
    // Each write replaces the whole file.
    static constexpr std::int32_t WRITE = 2;
    // Writes go to the position without truncating the file.
    static constexpr std::int32_t READ_WRITE = 3;
    // Writes go to the end of the file.
    static constexpr std::int32_t APPEND = 6;

    // In READ mode an existing file's last-write time is refreshed, so that
    // assets in use survive purges.
    QDFileSystem(const QDUUID& file_id, QDAssetType::EType file_type, std::int32_t mode = READ);
    ~QDFileSystem();

    // Reads up to num_bytes at the position and advances it by what was
    // delivered; true when anything was.
    bool read(std::uint8_t* buffer, std::int32_t num_bytes);
    std::int32_t getLastBytesRead() const { return mBytesRead; }
    // Writes by the mode; false when the file cannot be opened or the bytes
    // were not all written.
    bool write(const std::uint8_t* buffer, std::int32_t num_bytes);
    // Moves to origin + offset, origin -1 standing for the position; outside
    // the file the position is clamped to the nearer end and false returned.
    bool seek(std::int32_t offset, std::int32_t origin = -1);
    std::int32_t tell() const { return mPosition; }
    bool eof();

    std::int32_t getSize();
    std::int32_t getMaxSize();
    // The object follows the file only when the rename succeeded.
    bool rename(const QDUUID& new_id, QDAssetType::EType new_type);
    bool remove();

    // True when the file can be read and is not empty.
    static bool getExists(const QDUUID& file_id, QDAssetType::EType file_type);
    // The file's size in bytes, 0 when it cannot be read.
    static std::int32_t getFileSize(const QDUUID& file_id, QDAssetType::EType file_type);
    // True when the file is gone, whether removed now or absent already.
    // Failures other than suppress_error are logged.
    static bool removeFile(const QDUUID& file_id, QDAssetType::EType file_type, int suppress_error = 0);
    // False, with a warning, when the file could not be renamed.
    static bool renameFile(const QDUUID& old_file_id, QDAssetType::EType old_file_type,
                           const QDUUID& new_file_id, QDAssetType::EType new_file_type);

    const QDUUID& getID() const { return mFileID; }
    QDAssetType::EType getType() const { return mFileType; }

private:
    static std::string filenameFor(const QDUUID& file_id, QDAssetType::EType file_type);

    QDAssetType::EType mFileType;
    QDUUID mFileID;
    std::int32_t mPosition;
    std::int32_t mMode;
    std::int32_t mBytesRead;
};

extern QDTrace::BlockTimerStatHandle FTM_VFILE_WAIT;

#endif
