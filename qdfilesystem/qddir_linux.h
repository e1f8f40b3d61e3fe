#ifndef QD_QDDIR_LINUX_H
#define QD_QDDIR_LINUX_H

#include "qddir.h"

#include <string>

// The Linux directory layout. Roots follow XDG: per-user data in
// $XDG_DATA_HOME/Vantomere (~/.local/share/Vantomere), caches under
// $XDG_CACHE_HOME (~/.cache), temporary files in a private 0700 folder under
// $TMPDIR (/tmp). The read-only application data lies beside the executable
// unless the environment variable QD_APP_RO_DATA_DIR names another folder
// (running from a build tree).
class QDDir_Linux : public QDDir
{
public:
    // Selects the constructor that leaves the roots to a later discoverRoots,
    // for the object that exists from static initialisation.
    enum EDeferRoots
    {
        DEFER_ROOTS
    };

    // Discovers the roots from the environment now.
    QDDir_Linux();
    explicit QDDir_Linux(EDeferRoots);
    ~QDDir_Linux() override;

    // Reads the environment again and rebuilds every root it gives, creating
    // the per-user folders that are missing. The per-account, chat-log, cache
    // choice and skin settings are left as they are.
    void discoverRoots();

    // Discovers the roots afresh, then applies the application's read-only
    // data directory when one is given.
    void initAppDirs(const std::string& app_name, const std::string& app_read_only_data_dir = "") override;
    std::string getCurPath() override;
    bool fileExists(const std::string& filename) const override;
    std::string getQDPluginLauncher() override;
    std::string getQDPluginFilename(const std::string& base_name) override;
};

#endif
