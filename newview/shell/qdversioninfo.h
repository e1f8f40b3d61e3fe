#ifndef QD_QDVERSIONINFO_H
#define QD_QDVERSIONINFO_H

#include "qdsingleton.h"

#include <string>

// Which build of the viewer is running: its version numbers and channel.
class QDVersionInfo : public QDSingleton<QDVersionInfo>
{
    QDSINGLETON(QDVersionInfo);

public:
    int getMajor() const;
    int getMinor() const;
    int getPatch() const;
    int getBuild() const;

    // "major.minor.patch.build" and "major.minor.patch".
    std::string getVersion() const { return mVersion; }
    std::string getShortVersion() const { return mShortVersion; }

    std::string getChannel() const { return mChannel; }
    // The channel, one space and the version.
    std::string getChannelAndVersion();
    void resetChannel(const std::string& channel);

    std::string getBuildConfig() const { return "Release"; }

protected:
    void initSingleton() override;

private:
    std::string mVersion;
    std::string mShortVersion;
    std::string mChannel;
    std::string mVersionChannel;
};

#endif
