/*
 * Holds the version numbers of the build and assembles the texts that name the running viewer. The
 * constructor makes the short version, initSingleton() adds the build number to it, and the text
 * with the channel is put together on first request and then kept.
 */
#include "qdversioninfo.h"

namespace
{
// Supplied by the build; these are the values of a developer build.
constexpr int VERSION_MAJOR = 1;
constexpr int VERSION_MINOR = 0;
constexpr int VERSION_PATCH = 0;
constexpr int VERSION_BUILD = 0;
constexpr const char* DEFAULT_CHANNEL = "Vantomere Test";
} // namespace

QDVersionInfo::QDVersionInfo()
    : mShortVersion(std::to_string(VERSION_MAJOR) + "." + std::to_string(VERSION_MINOR) + "." +
                    std::to_string(VERSION_PATCH)),
      mChannel(DEFAULT_CHANNEL)
{
}

void QDVersionInfo::initSingleton()
{
    mVersion = mShortVersion + "." + std::to_string(VERSION_BUILD);
}

int QDVersionInfo::getMajor() const
{
    return VERSION_MAJOR;
}

int QDVersionInfo::getMinor() const
{
    return VERSION_MINOR;
}

int QDVersionInfo::getPatch() const
{
    return VERSION_PATCH;
}

int QDVersionInfo::getBuild() const
{
    return VERSION_BUILD;
}

std::string QDVersionInfo::getChannelAndVersion()
{
    if (mVersionChannel.empty())
    {
        mVersionChannel = mChannel + " " + mVersion;
    }
    return mVersionChannel;
}

void QDVersionInfo::resetChannel(const std::string& channel)
{
    mChannel = channel;
    // Without this, getChannelAndVersion() would go on returning the old channel.
    mVersionChannel.clear();
}
