#ifndef QD_QDFILE_H
#define QD_QDFILE_H

#include <cstdio>
#include <string>

#include <sys/stat.h>
#include <sys/types.h>

// Static wrappers over the C library and POSIX file calls that take UTF-8
// paths and share one error policy: a failing call is logged at WARN with the
// operation, the path, errno and its text, unless errno equals the number the
// caller declares expected.
class QDFile
{
public:
    // Existing directory counts as success.
    static int mkdir(const std::string& dirname, int perms = 0700);
    static int rmdir(const std::string& dirname);
    static FILE* fopen(const std::string& filename, const char* accessmode);
    static int close(FILE* file_pointer);
    static int remove(const std::string& filename, int suppress_error = 0);
    static int rename(const std::string& filename, const std::string& newname, int suppress_error = 0);
    static bool copy(const std::string& from, const std::string& to);

    // A missing path is not logged.
    static int stat(const std::string& filename, struct stat* file_status);
    static bool isdir(const std::string& filename);
    static bool isfile(const std::string& filename);

    // The temporary directory, always ending in '/'. Computed on the first
    // call and kept for the life of the process.
    static const char* tmpdir();
};

#endif
