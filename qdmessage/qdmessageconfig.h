#ifndef QD_QDMESSAGECONFIG_H
#define QD_QDMESSAGECONFIG_H

#include "qdlivefile.h"
#include "qdsd.h"

#include <memory>
#include <string>

// The per-message settings of "message.xml": the form a message is sent in,
// whether its sender over HTTP must be trusted, and message bans. Every query
// first gives the watched file a chance to reload.
class QDMessageConfig
{
public:
    enum Flavor
    {
        FLAVOR_NONE = 0,
        FLAVOR_QDSD = 1,
        FLAVOR_TEMPLATE = 2
    };

    enum SenderTrust
    {
        SENDER_TRUST_NOT_SET = 0,
        SENDER_UNTRUSTED = 1,
        SENDER_TRUSTED = 2
    };

    static constexpr const char* messageConfigFileName = "message.xml";

    // Names the server defaults to follow ("viewer") and the directory that
    // holds the file, and loads it.
    static void initClass(const std::string& server_name, const std::string& config_dir);
    // Drops the file and the names, so that initClass can start over.
    static void cleanupClass();

    static Flavor getServerDefaultFlavor();
    static Flavor getMessageFlavor(const std::string& msg_name);
    static SenderTrust getSenderTrustedness(const std::string& msg_name);
    static bool isValidMessage(const std::string& msg_name);

    static std::string sServerName;
    static std::string sConfigDir;
};

// The watched file, created on first use with the directory set at that time.
class QDMessageConfigFile : public QDLiveFile
{
public:
    static constexpr float REFRESH_PERIOD = 5.f;

    explicit QDMessageConfigFile(const std::string& filename);

    static QDMessageConfigFile& instance();
    static void deleteInstance();
    static std::string filename();

    bool loadFile() override;
    void loadCapBans(const QDSD& data);
    void loadMessageBans(const QDSD& data);

    QDSD mMessages;
    std::string mServerDefaultFlavor;
    QDSD mCapBans;

private:
    static std::unique_ptr<QDMessageConfigFile> sInstance;
};

#endif
