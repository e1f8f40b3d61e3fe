/*
 * Answers per-message questions (the form to send in, whether the sender must be trusted, whether
 * a name is listed) from parsed data held by one lazily created QDMessageConfigFile. initClass has
 * to come first: it stores the server name and the directory from which instance() builds the
 * path, once, when it creates the object. Three of the queries reach the file through checkedFile
 * and fall back to a default when it yields null; isValidMessage tests for that state itself. A
 * load replaces the message data as a whole and passes the message bans on to gMessageSystem.
 */
#include "qdmessageconfig.h"

#include "qderror.h"
#include "qdmessagesystem.h"
#include "qdsdserialize.h"

#include <fstream>

std::string QDMessageConfig::sServerName;
std::string QDMessageConfig::sConfigDir;
std::unique_ptr<QDMessageConfigFile> QDMessageConfigFile::sInstance;

namespace
{
// The match is exact and case-sensitive: "template" gives FLAVOR_TEMPLATE, while "Template", an
// empty string or any other text gives FLAVOR_NONE.
QDMessageConfig::Flavor flavorFromText(const std::string& text)
{
    if (text == "qdsd")
    {
        return QDMessageConfig::FLAVOR_QDSD;
    }
    if (text == "template")
    {
        return QDMessageConfig::FLAVOR_TEMPLATE;
    }
    return QDMessageConfig::FLAVOR_NONE;
}

// The file after a chance to reload; null before initClass, so that no
// query reads a file named from an empty directory.
QDMessageConfigFile* checkedFile()
{
    // The server name, not the directory, marks the class as initialized, so an initClass call
    // with an empty server name leaves the queries on their defaults.
    if (QDMessageConfig::sServerName.empty())
    {
        return nullptr;
    }
    QDMessageConfigFile& file = QDMessageConfigFile::instance();
    file.checkAndReload();
    return &file;
}
} // namespace

QDMessageConfigFile::QDMessageConfigFile(const std::string& filename) : QDLiveFile(filename, REFRESH_PERIOD)
{
}

QDMessageConfigFile& QDMessageConfigFile::instance()
{
    if (!sInstance)
    {
        sInstance = std::make_unique<QDMessageConfigFile>(filename());
    }
    return *sInstance;
}

void QDMessageConfigFile::deleteInstance()
{
    sInstance.reset();
}

std::string QDMessageConfigFile::filename()
{
    return QDMessageConfig::sConfigDir + "/" + QDMessageConfig::messageConfigFileName;
}

bool QDMessageConfigFile::loadFile()
{
    QDSD data;
    {
        // Qualified because the static filename() of this class hides the base one; that one would
        // build the path again from the current sConfigDir instead of using the path being
        // watched.
        const std::string name = QDLiveFile::filename();
        std::ifstream file(name.c_str(), std::ios::in | std::ios::binary);
        if (file.is_open())
        {
            QD_LOG_DEBUG("AppInit") << "Loading message.xml file at " << name;
            QDSDSerialize::fromXMLEmbedded(data, file);
        }
    }

    // A file that didn't open leaves data as undefined as one that gave no usable content.
    // Returning before any member is assigned keeps the settings of the last good load in force.
    if (data.isUndefined())
    {
        QD_LOG_INFO("AppInit") << "QDMessageConfigFile::loadFile: file missing, ill-formed,"
                                  " or simply undefined; not changing the file";
        return false;
    }

    // With the server name "viewer" this reads serverDefaults/viewer; the text is turned into a
    // Flavor at query time, not here.
    mServerDefaultFlavor = data["serverDefaults"][QDMessageConfig::sServerName].asString();
    mMessages = data["messages"];
    loadCapBans(data);
    loadMessageBans(data);
    return true;
}

void QDMessageConfigFile::loadCapBans(const QDSD& data)
{
    const QDSD& bans = data["capBans"];
    // Without a capBans map the earlier mCapBans stays, even though mMessages has already been
    // replaced by the same load.
    if (!bans.isMap())
    {
        QD_LOG_INFO("AppInit") << "QDMessageConfigFile::loadCapBans: missing capBans section";
        return;
    }
    mCapBans = bans;
    QD_LOG_DEBUG("AppInit") << "QDMessageConfigFile::loadCapBans: " << bans.size() << " ban tests";
}

void QDMessageConfigFile::loadMessageBans(const QDSD& data)
{
    const QDSD& bans = data["messageBans"];
    if (!bans.isMap())
    {
        QD_LOG_INFO("AppInit") << "QDMessageConfigFile::loadMessageBans: missing messageBans section";
        return;
    }
    // The bans aren't kept in this object, so a load that runs while gMessageSystem is null passes
    // nothing on; a later load has to deliver them.
    if (gMessageSystem)
    {
        gMessageSystem->setMessageBans(bans["trusted"], bans["untrusted"]);
    }
}

void QDMessageConfig::initClass(const std::string& server_name, const std::string& config_dir)
{
    sServerName = server_name;
    sConfigDir = config_dir;
    // Both names must be set by now: the first instance() call fixes the path and the load picks
    // the server default by sServerName.
    QDMessageConfigFile::instance().checkAndReload();
    QD_LOG_DEBUG("AppInit") << "QDMessageConfig::initClass config file " << config_dir << "/"
                            << messageConfigFileName;
}

void QDMessageConfig::cleanupClass()
{
    // Without this reset a later initClass would go on using the old path, since instance() builds
    // it just once per object.
    QDMessageConfigFile::deleteInstance();
    sServerName.clear();
    sConfigDir.clear();
}

QDMessageConfig::Flavor QDMessageConfig::getServerDefaultFlavor()
{
    const QDMessageConfigFile* file = checkedFile();
    return file ? flavorFromText(file->mServerDefaultFlavor) : FLAVOR_NONE;
}

QDMessageConfig::Flavor QDMessageConfig::getMessageFlavor(const std::string& msg_name)
{
    const QDMessageConfigFile* file = checkedFile();
    if (!file)
    {
        return FLAVOR_NONE;
    }
    const QDSD& messages = file->mMessages;
    return flavorFromText(messages[msg_name]["flavor"].asString());
}

QDMessageConfig::SenderTrust QDMessageConfig::getSenderTrustedness(const std::string& msg_name)
{
    const QDMessageConfigFile* file = checkedFile();
    if (!file)
    {
        return SENDER_TRUST_NOT_SET;
    }
    const QDSD& messages = file->mMessages;
    const QDSD& config = messages[msg_name];
    // Tells a missing setting apart from a stored false. The difference matters to
    // QDTrustedMessageService::post, which asks the message system when the answer is
    // SENDER_TRUST_NOT_SET but takes SENDER_UNTRUSTED as final.
    if (!config.has("trusted-sender"))
    {
        return SENDER_TRUST_NOT_SET;
    }
    return config["trusted-sender"].asBoolean() ? SENDER_TRUSTED : SENDER_UNTRUSTED;
}

bool QDMessageConfig::isValidMessage(const std::string& msg_name)
{
    // Must stay ahead of the lookup below, which dereferences checkedFile() without a test; that
    // pointer is null exactly when sServerName is empty.
    if (sServerName.empty())
    {
        QD_LOG_ERROR() << "QDMessageConfig::initClass() not called";
        return false;
    }
    const QDSD& messages = checkedFile()->mMessages;
    return messages.has(msg_name);
}
