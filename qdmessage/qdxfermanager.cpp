#include "qdxfermanager.h"

#include "qddir.h"
#include "qderror.h"
#include "qduuid.h"

#include <algorithm>
#include <cstring>

namespace
{
constexpr S32 LAST_PACKET_BIT = static_cast<S32>(0x80000000u);
// Bits 28 to 30 of a received number are not part of it.
constexpr S32 PACKET_NUMBER_MASK = 0x0FFFFFFF;
constexpr F32 ACK_BITS = 8000.f;

bool isCacheNameChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}
} // namespace

bool qdFindAndRemove(std::multiset<std::string>& names, const std::string& name)
{
    auto it = names.find(name);
    if (it == names.end())
    {
        return false;
    }
    names.erase(it);
    return true;
}

QDXferManager::QDXferManager()
{
    init();
}

void QDXferManager::init()
{
    setMaxOutgoingXfersPerCircuit(10);
    setHardLimitOutgoingXfersPerCircuit(500);
    setMaxIncomingXfers(1000);
    setUseAckThrottling(FALSE);
    setAckThrottleBPS(100000.f);
}

void QDXferManager::setAckThrottleBPS(F32 bps)
{
    // Enough to confirm one packet per download every third of a second.
    const F32 min_bps = static_cast<F32>(mMaxIncoming) * ACK_BITS / 3.f;
    QD_LOG_DEBUG("AppInit") << "QDXferManager ack throttle min rate: " << min_bps;
    const F32 actual = std::max(min_bps * 1.1f, bps);
    QD_LOG_DEBUG("AppInit") << "QDXferManager ack throttle actual rate: " << actual;
    mAckThrottle.setRate(actual);
}

U64 QDXferManager::getNextID()
{
    const QDUUID id = QDUUID::generateNewID();
    U64 value = 0;
    std::memcpy(&value, id.mData, sizeof(value));
    return value;
}

S32 QDXferManager::encodePacketNum(S32 packet_num, S32 is_eof)
{
    return is_eof ? (packet_num | LAST_PACKET_BIT) : packet_num;
}

S32 QDXferManager::decodePacketNum(S32 packet_num)
{
    return packet_num & PACKET_NUMBER_MASK;
}

BOOL QDXferManager::isLastPacket(S32 packet_num)
{
    return (packet_num & LAST_PACKET_BIT) != 0;
}

void QDXferManager::expectFileForTransfer(const std::string& filename)
{
    mExpectedTransfers.insert(filename);
}

bool QDXferManager::validateFileForTransfer(const std::string& filename)
{
    return qdFindAndRemove(mExpectedTransfers, filename);
}

void QDXferManager::expectFileForRequest(const std::string& filename)
{
    mExpectedRequests.insert(filename);
}

bool QDXferManager::validateFileForRequest(const std::string& filename)
{
    return qdFindAndRemove(mExpectedRequests, filename);
}

bool QDXferManager::isValidCacheFilename(const std::string& filename)
{
    static const std::string suffix = ".tmp";
    if (filename.size() < 5 || filename.size() > 50)
    {
        return false;
    }
    if (filename.compare(filename.size() - suffix.size(), suffix.size(), suffix) != 0)
    {
        return false;
    }
    for (std::size_t i = 0; i < filename.size() - suffix.size(); ++i)
    {
        if (!isCacheNameChar(filename[i]))
        {
            return false;
        }
    }
    return true;
}

std::optional<std::string> QDXferManager::resolveRequestedFile(const std::string& filename, S32 path_root)
{
    static const std::string data_prefix = "data/";
    auto cache_file = [](const std::string& name) -> std::optional<std::string>
    {
        if (!isValidCacheFilename(name))
        {
            QD_LOG_WARN("Xfer") << "SECURITY: Illegal cache filename '" << name;
            return std::nullopt;
        }
        return gDirUtilp->getExpandedFilename(QD_PATH_CACHE, name);
    };

    if (path_root == QD_PATH_CACHE)
    {
        return cache_file(filename);
    }
    if (path_root != QD_PATH_NONE)
    {
        QD_LOG_WARN("Xfer") << "SECURITY: Restricted file dir enum: " << path_root;
        return std::nullopt;
    }
    if (filename.compare(0, data_prefix.size(), data_prefix) == 0)
    {
        return cache_file(filename.substr(data_prefix.size()));
    }
    if (!validateFileForTransfer(filename))
    {
        QD_LOG_WARN("Xfer") << "SECURITY: Unapproved filename '" << filename;
        return std::nullopt;
    }
    return filename;
}
