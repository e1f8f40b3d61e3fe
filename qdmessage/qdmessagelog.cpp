// Diagnostics of the message system: the per-message log switch, the
// traffic summary and the dump of the last datagram received.

#include "qdmessagesystem.h"

#include "qderror.h"
#include "qdformat.h"

#include <cstdio>
#include <string>

void QDMessageSystem::startLogging()
{
    mVerboseLog = true;
    QD_LOG_INFO("Messaging") << "START MESSAGE LOG\n"
                             << "Legend:\n"
                             << "\t<-\tincoming message\n"
                             << "\t->\toutgoing message\n"
                             << "     <>        host           size    zero      id name";
}

void QDMessageSystem::stopLogging()
{
    // A stop without a running log writes nothing, so the end marker appears once per started log.
    if (mVerboseLog)
    {
        mVerboseLog = false;
        QD_LOG_INFO("Messaging") << "END MESSAGE LOG";
    }
}

namespace
{
// Writes one half of the traffic summary; the caller supplies the two texts that differ between
// directions. expanded and zero_coded_bytes are the sizes of the compressed packets before and
// after coding, while total_bytes covers the traffic of the whole direction.
void summarize_direction(std::ostream& str, const char* bytes_text, const char* packets_text, F32 run_time,
                         S64 total_bytes, U32 packets, U32 reliable, U32 zero_coded, S64 expanded,
                         S64 zero_coded_bytes)
{
    // With 1000 bytes before coding and 600 after, the savings are 400 bytes.
    const S64 savings = expanded - zero_coded_bytes;
    // The factor 0.008 is 8 bits per byte over 1000 bits per kbit: 125000 bytes in 10 seconds give
    // 125000 * 0.008 / 10 = 100 kbits per second.
    str << qdformat(bytes_text, std::to_string(U64(total_bytes)).c_str(),
                    double(F32(total_bytes) * 0.008f / run_time))
        << "\n";
    str << qdformat(packets_text, std::to_string(U64(packets)).c_str(), double(F32(packets) / run_time)) << "\n";
    str << qdformat("Average packet size:       %20.0f bytes", double(F32(total_bytes) / F32(packets))) << "\n";
    // The added 1 avoids a division by zero before the first packet, at the price of a slightly
    // low share: 50 reliable packets out of 99 show as 50.00%.
    str << qdformat("Total reliable packets:    %20s (%5.2f%%)", std::to_string(U64(reliable)).c_str(),
                    double(F32(reliable) * 100.f / F32(packets + 1)))
        << "\n";
    str << qdformat("Total compressed packets:  %20s (%5.2f%%)", std::to_string(U64(zero_coded)).c_str(),
                    double(F32(zero_coded) * 100.f / F32(packets + 1)))
        << "\n";
    str << qdformat("Total compression savings: %20s bytes", std::to_string(U64(savings)).c_str()) << "\n";
    // With 400 bytes saved over 3 compressed packets this prints 400 / (3 + 1) = 100, and for 1000
    // bytes coded into 600 the ratio 1000 / 601, shown as 1.66.
    str << qdformat("Avg comp packet savings:   %20s (%5.2f : 1)",
                    std::to_string(U64(savings / (S64(zero_coded) + 1))).c_str(),
                    double(F32(expanded) / F32(zero_coded_bytes + 1)))
        << "\n";
    // Spreads the same savings over the whole traffic: 400 bytes saved in 99 packets and 1999
    // bytes give 400 / 100 = 4 per packet and a ratio of (400 + 1999) / 2000, shown as 1.20.
    str << qdformat("Avg overall comp savings:  %20s (%5.2f : 1)",
                    std::to_string(U64(savings / (S64(packets) + 1))).c_str(),
                    double(F32(savings + total_bytes) / F32(total_bytes + 1)))
        << "\n";
}
} // namespace

void QDMessageSystem::summarizeLogs(std::ostream& str)
{
    // Read once, so that the rates of both directions refer to the same span of time.
    const F32 run_time = mRunTimer.getElapsedTimeF32();
    str << "START MESSAGE LOG SUMMARY" << "\n";
    str << qdformat("Run time: %12.3f seconds", double(run_time)) << "\n";
    str << "Incoming:" << "\n";
    summarize_direction(str, "Total bytes received:      %20s (%5.2f kbits per second)",
                        "Total packets received:    %20s (%5.2f packets per second)", run_time, S64(mTotalBytesIn),
                        mInPackets, mReliablePacketsIn, mCompressedPacketsIn, mUncompressedBytesIn,
                        mCompressedBytesIn);
    str << "\n";
    str << "Outgoing:" << "\n";
    summarize_direction(str, "Total bytes sent:          %20s (%5.2f kbits per second)",
                        "Total packets sent:        %20s (%5.2f packets per second)", run_time, mTotalBytesOut,
                        mOutPackets, mReliablePacketsOut, mOutZeroCodedPackets, mOutUncodedBytes,
                        mOutZeroCodedBytes);
    str << "\n";
    str << qdformat("SendPacket failures:       %20d", mSendPacketFailureCount) << "\n";
    str << qdformat("Dropped packets:           %20d", mDroppedPackets) << "\n";
    str << qdformat("Resent packets:            %20d", mResentPackets) << "\n";
    str << qdformat("Failed reliable resends:   %20d", mFailedResendPackets) << "\n";
    str << qdformat("Off-circuit rejected packets: %17d", mOffCircuitPackets) << "\n";
    str << qdformat("On-circuit invalid packets:   %17d", mInvalidOnCircuitPackets) << "\n";
    str << "\n";
    str << "Decoding: " << "\n";
    str << qdformat("%35s%10s%10s%10s%10s", "Message", "Count", "Time", "Max", "Avg") << "\n";
    str << "END MESSAGE LOG SUMMARY" << "\n";
}

void QDMessageSystem::dumpPacketToLog()
{
    QD_LOG_WARN("Messaging") << "Packet Dump from:" << mPacketRing.lastSenderHost();
    QD_LOG_WARN("Messaging") << "Packet Size:" << mLastPacketSize;
    // The sender and size are logged in any case; with no bytes held there is nothing more to
    // dump.
    if (mLastPacketSize <= 0)
    {
        return;
    }
    // The bytes are written just when mDumpPacketContents is set; otherwise the log gets the
    // reason in their place.
    if (!mDumpPacketContents)
    {
        QD_LOG_WARN("Messaging") << "Packet contents withheld: they may carry session secrets";
        return;
    }
    std::string line;
    int line_number = 0;
    for (S32 i = 0; i < mLastPacketSize; ++i)
    {
        // Room for two hex digits, the space and the terminating null.
        char hex[4];
        std::snprintf(hex, sizeof(hex), "%02x ", mLastPacketBytes[i]);
        line += hex;
        // A row is written after each 16 bytes: a packet of 40 bytes gives rows 0 and 1 with 16
        // bytes each, and the remaining 8 go out as row 2 after the loop.
        if ((i + 1) % 16 == 0)
        {
            QD_LOG_WARN("Messaging") << "PD:" << line_number++ << "PD:" << line;
            line.clear();
        }
    }
    // A size that is a multiple of 16 has already been written in full, so no empty row follows.
    if (!line.empty())
    {
        QD_LOG_WARN("Messaging") << "PD:" << line_number << "PD:" << line;
    }
}
