/*
 * Drives single transfers by hand and checks the bytes and files they leave behind. An upload goes
 * through startSend and then buildPacket with rising numbers. A download goes through
 * startDownload, receiveData for every block and processEOF, which either puts the temporary copy
 * in place or drops it, and then tells the callback. Setting mResult before processEOF plays the
 * part of a transfer that failed on the way. Files and cached assets follow the same path, and
 * several checks wait until the transfer object is destroyed.
 */
#include "qdxfer.h"

#include "qddir.h"
#include "qddiskcache.h"
#include "qdfilesystem.h"
#include "qdmessagesystem.h"
#include "qdtemphome.h"
#include "qdxfermanager.h"
#include "xferoutcome.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace
{

// Byte i is i * 31 + i / 251, cut to 8 bits. The product alone would repeat every 256 bytes; the
// second term shifts it, so byte 0 is 0 but byte 256 is 1. Lost, repeated or swapped blocks
// therefore show up in a comparison.
std::vector<U8> pattern(std::size_t size)
{
    std::vector<U8> data(size);
    for (std::size_t i = 0; i < size; ++i)
    {
        data[i] = static_cast<U8>((i * 31 + i / 251) & 0xFF);
    }
    return data;
}

using Outcome = qdtest::XferOutcome;
using qdtest::recordXferOutcome;

// No message system: nothing leaves the process, so sends report nothing sent.
class QDXferTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        gDirUtilp->initAppDirs("Vantomere", mHome.path("app"));
        mPrevious = gMessageSystem;
        // The global is shared by the whole test program, so the old pointer is kept and put back
        // in TearDown.
        gMessageSystem = nullptr;
        mDir = mHome.path("files");
        std::filesystem::create_directories(mDir);
    }
    void TearDown() override { gMessageSystem = mPrevious; }

    std::string file(const std::string& name) const { return (std::filesystem::path(mDir) / name).string(); }

    static void write(const std::string& name, const std::vector<U8>& data)
    {
        std::ofstream out(name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    }
    // A missing file reads as an empty vector, so a match with non-empty data also shows that the
    // file exists.
    static std::vector<U8> read(const std::string& name)
    {
        std::ifstream in(name, std::ios::binary);
        return std::vector<U8>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // Prepares a download into the local name, its temporary file created.
    std::unique_ptr<QDXfer_File> download(const std::string& local, Outcome& outcome)
    {
        auto xfer = std::make_unique<QDXfer_File>();
        // The address of the outcome travels as the callback's user data, so the caller's outcome
        // must outlive the transfer.
        xfer->initializeRequest(7, local, "remote.tmp", QD_PATH_CACHE, QDHost(0x0100007F, 13000), FALSE,
                                recordXferOutcome, reinterpret_cast<void**>(&outcome));
        // Starting succeeds although no request can be sent: the temporary file is created here,
        // before any data arrives.
        EXPECT_EQ(xfer->startDownload(), 0);
        EXPECT_EQ(xfer->mStatus, XFER_IN_PROGRESS);
        EXPECT_TRUE(std::filesystem::exists(xfer->getTempName()));
        return xfer;
    }

    qdtest::TempHome mHome;
    std::string mDir;
    QDMessageSystem* mPrevious = nullptr;
};

TEST_F(QDXferTest, SenderSplitsFilesIntoNumberedPacketsWithSizePrefix)
{
    // A chunk of 0 selects the default size, which the counts show to be 1000 bytes: 1000 bytes
    // fit one packet and 1001 need two.
    struct Case
    {
        std::size_t size;
        S32 chunk;
        S32 packets;
    };
    // Sizes whose end meets a chunk or a buffer refill, and one past them.
    const Case cases[] = {{1, 0, 1},
                          {1000, 0, 1},
                          {1001, 0, 2},
                          {65536, 0, 66},
                          {130536, 0, 131},
                          {130537, 0, 131},
                          {7680, XFER_BIG_CHUNK_SIZE, 1},
                          {70000, XFER_BIG_CHUNK_SIZE, 10}};
    // With big chunks of 7680 bytes, 70000 bytes give nine full packets, 69120 bytes, and a tenth
    // with the remaining 880.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.size);
        const std::vector<U8> data = pattern(c.size);
        write(file("send.bin"), data);
        QDXfer_File xfer(file("send.bin"), FALSE, c.chunk);
        ASSERT_EQ(xfer.startSend(99, QDHost()), 0);
        EXPECT_EQ(xfer.mStatus, XFER_PENDING);
        EXPECT_EQ(xfer.mTotalSize, static_cast<S32>(c.size));

        std::vector<U8> joined;
        QDXferPacket packet;
        S32 n = 0;
        // The bound lies two above the expected count, so a transfer that never marks its end
        // fails the count check instead of looping forever. On the marked packet the loop breaks
        // with n at its number, hence n + 1 packets.
        for (; n < c.packets + 2; ++n)
        {
            ASSERT_TRUE(xfer.buildPacket(n, packet));
            // The size prefix in packet 0 comes on top of the chunk, so that packet may hold 1004
            // bytes with the default size.
            const std::size_t skip = n == 0 ? 4 : 0;
            if (n == 0)
            {
                // The size goes out low byte first: 70000 is 0x11170, sent as 70 11 01 00.
                const std::vector<U8> size_bytes = {U8(c.size), U8(c.size >> 8), U8(c.size >> 16),
                                                    U8(c.size >> 24)};
                ASSERT_GE(packet.mData.size(), 4u);
                EXPECT_EQ(std::vector<U8>(packet.mData.begin(), packet.mData.begin() + 4), size_bytes);
            }
            EXPECT_LE(packet.mData.size() - skip, static_cast<std::size_t>(xfer.mChunkBytes));
            joined.insert(joined.end(), packet.mData.begin() + skip, packet.mData.end());
            if (packet.mLast)
            {
                // The last packet keeps its number and adds bit 31, so a file of one packet is
                // sent as 0x80000000 and the second packet of 1001 bytes as 0x80000001.
                EXPECT_EQ(static_cast<U32>(packet.mEncodedNumber), 0x80000000u | static_cast<U32>(n));
                break;
            }
            EXPECT_EQ(packet.mEncodedNumber, n);
        }
        EXPECT_EQ(n + 1, c.packets);
        EXPECT_EQ(joined, data);
    }
}

TEST_F(QDXferTest, SenderRefusesMissingAndEmptyFilesAndFailsSendsWithoutACircuit)
{
    QDXfer_File missing(file("absent.bin"), FALSE, 0);
    EXPECT_EQ(missing.startSend(1, QDHost()), XFER_ERR_FILE_NOT_FOUND);

    write(file("empty.bin"), {});
    QDXfer_File empty(file("empty.bin"), FALSE, 0);
    // An empty file is refused at the start, with a code of its own, rather than sent as a packet
    // without data.
    EXPECT_EQ(empty.startSend(1, QDHost()), XFER_ERR_FILE_EMPTY);

    write(file("data.bin"), pattern(10));
    QDXfer_File xfer(file("data.bin"), FALSE, 0);
    ASSERT_EQ(xfer.startSend(1, QDHost()), 0);
    // The send reports nothing sent, which the transfer takes as a lost circuit and aborts at
    // once, without waiting for a resend.
    xfer.sendNextPacket();
    EXPECT_EQ(xfer.mStatus, XFER_ABORTED);
    EXPECT_EQ(xfer.mResult, XFER_ERR_CIRCUIT_GONE);
    EXPECT_EQ(read(file("data.bin")), pattern(10));

    // A queued upload holds no file; reopening finds it again or reports it gone.
    xfer.closeFileHandle();
    EXPECT_EQ(xfer.reopenFileHandle(), 0);
    xfer.closeFileHandle();
    // The file is removed while no handle is open, so reopening is the step that has to notice.
    std::filesystem::remove(file("data.bin"));
    EXPECT_EQ(xfer.reopenFileHandle(), XFER_ERR_FILE_NOT_FOUND);
}

TEST_F(QDXferTest, DownloadReplacesTheLocalFileOnlyWhenWhole)
{
    const std::string local = file("wanted.dat");
    write(local, {'o', 'l', 'd'});
    const std::vector<U8> data = pattern(150000);

    Outcome outcome;
    std::string temp;
    {
        // The inner block destroys the transfer before the last checks, so the single callback and
        // the vanished temporary file hold after destruction too.
        auto xfer = download(local, outcome);
        temp = xfer->getTempName();
        // Blocks of 7684 bytes are the largest the protocol takes. 150000 bytes make 19 of them
        // and a last one of 4004.
        for (std::size_t at = 0; at < data.size(); at += 7684)
        {
            const S32 len = static_cast<S32>(std::min<std::size_t>(7684, data.size() - at));
            ASSERT_EQ(xfer->receiveData(data.data() + at, len), 0);
        }
        // Full buffers went to the temporary file; the user's file is as it was.
        EXPECT_EQ(read(local), (std::vector<U8>{'o', 'l', 'd'}));
        // The tail still held in memory is written out here, and then the temporary file takes the
        // place of the local one.
        xfer->processEOF();
        EXPECT_EQ(xfer->mStatus, XFER_COMPLETE);
    }
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_EQ(outcome.result, 0);
    EXPECT_EQ(read(local), data);
    EXPECT_FALSE(std::filesystem::exists(temp));
}

TEST_F(QDXferTest, FailedDownloadKeepsTheLocalFileAndRemovesTheTemporary)
{
    const std::string local = file("wanted.dat");
    write(local, {'o', 'l', 'd'});
    Outcome outcome;
    std::string temp;
    {
        auto xfer = download(local, outcome);
        temp = xfer->getTempName();
        const std::vector<U8> data = pattern(70000);
        ASSERT_EQ(xfer->receiveData(data.data(), 7684), 0);
        // With a result already set, processEOF must report it and leave the local file alone,
        // though some data came in correctly.
        xfer->mResult = XFER_ERR_CIRCUIT_GONE;
        xfer->processEOF();
    }
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_EQ(outcome.result, XFER_ERR_CIRCUIT_GONE);
    EXPECT_EQ(read(local), (std::vector<U8>{'o', 'l', 'd'}));
    EXPECT_FALSE(std::filesystem::exists(temp));
}

TEST_F(QDXferTest, UnwritableTemporaryFileFailsTheDownload)
{
    const std::string local = file("wanted.dat");
    write(local, {'o', 'l', 'd'});
    Outcome outcome;
    auto xfer = download(local, outcome);
    // The temporary file's folder vanishes under it.
    std::filesystem::remove(xfer->getTempName());
    // Removing the folder as well keeps a later write from simply creating the file again.
    std::filesystem::remove_all(std::filesystem::path(xfer->getTempName()).parent_path());
    const std::vector<U8> data = pattern(7684);
    // Eight blocks are 61472 bytes and stay in memory, so the missing folder goes unnoticed. The
    // ninth would make 69156, which no longer fits, and the forced write fails.
    for (int i = 0; i < 8; ++i)
    {
        ASSERT_EQ(xfer->receiveData(data.data(), 7684), 0);
    }
    EXPECT_EQ(xfer->receiveData(data.data(), 7684), XFER_ERR_CANNOT_OPEN_FILE);
    // The failed write's code is what the callback receives; the caller does not have to set
    // mResult.
    xfer->processEOF();
    EXPECT_EQ(outcome.result, XFER_ERR_CANNOT_OPEN_FILE);
    EXPECT_EQ(read(local), (std::vector<U8>{'o', 'l', 'd'}));
}

TEST_F(QDXferTest, LocalFilesAreDeletedOnlyForCompletedTemporaryUploads)
{
    struct Case
    {
        const char* name;
        BOOL flag;
        bool complete;
        bool deleted;
    };
    // Deletion needs all three: the flag, a completed transfer and a name ending in ".tmp". The
    // bare name "tmp" shows that the dot counts.
    const Case cases[] = {
        {"upload.tmp", TRUE, true, true},   {"upload.tmp", TRUE, false, false},
        {"upload.tmp", FALSE, true, false}, {"upload.txt", TRUE, true, false},
        {"tmp", TRUE, true, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        write(file(c.name), pattern(5));
        {
            // The file is deleted when the transfer object is destroyed, so the object lives in
            // its own block and the check follows it.
            QDXfer_File xfer(file(c.name), c.flag, 0);
            ASSERT_EQ(xfer.startSend(3, QDHost()), 0);
            xfer.mStatus = c.complete ? XFER_COMPLETE : XFER_ABORTED;
        }
        EXPECT_EQ(!std::filesystem::exists(file(c.name)), c.deleted);
    }

    // An overlong name is cut rather than refused: of 1500 characters the first 1023 remain.
    const std::string long_name(1500, 'n');
    QDXfer_File xfer(long_name, FALSE, 0);
    EXPECT_EQ(xfer.getFileName(), long_name.substr(0, 1023));
}

TEST_F(QDXferTest, CopyFileReportsUnopenableEnds)
{
    write(file("a.bin"), pattern(40000));
    EXPECT_EQ(qdXferCopyFile(file("a.bin"), file("b.bin")), 0);
    EXPECT_EQ(read(file("b.bin")), pattern(40000));
    // Both ends give the same -1, so a caller cannot tell a missing source from an unwritable
    // target. A missing target folder is not created.
    EXPECT_EQ(qdXferCopyFile(file("none.bin"), file("c.bin")), -1);
    EXPECT_EQ(qdXferCopyFile(file("a.bin"), file("no/such/dir.bin")), -1);
}

// The disk cache is set up once for the test program.
TEST_F(QDXferTest, AssetDownloadIsStoredUnderTheRequestedIdOnlyWhenWhole)
{
    ASSERT_TRUE(QDDiskCache::instanceExists());
    const QDUUID remote = QDUUID::generateNewID();
    const std::vector<U8> data = pattern(70000);
    QDUUID stored;
    // Both rounds take the same steps with the same data and differ in mResult alone, so whether
    // the asset is stored can depend on nothing else.
    for (const bool succeed : {true, false})
    {
        SCOPED_TRACE(succeed);
        const QDUUID wanted = QDUUID::generateNewID();
        if (succeed)
        {
            // The id of the successful round is kept, since the upload check after the loop needs
            // an asset that exists.
            stored = wanted;
        }
        Outcome outcome;
        QDUUID temp;
        {
            QDXfer_VFile xfer;
            xfer.initializeRequest(5, wanted, remote, QDAssetType::AT_NOTECARD, QDHost(), recordXferOutcome,
                                   reinterpret_cast<void**>(&outcome));
            EXPECT_EQ(xfer.startDownload(), 0);
            // Data gathers under a temporary id, so a lookup of the wanted id cannot find a
            // half-received asset.
            temp = xfer.getTempID();
            EXPECT_NE(temp, wanted);
            for (std::size_t at = 0; at < data.size(); at += 7684)
            {
                const S32 len = static_cast<S32>(std::min<std::size_t>(7684, data.size() - at));
                ASSERT_EQ(xfer.receiveData(data.data() + at, len), 0);
            }
            EXPECT_FALSE(QDFileSystem::getExists(wanted, QDAssetType::AT_NOTECARD));
            if (!succeed)
            {
                xfer.mResult = XFER_ERR_TIMEOUT;
            }
            xfer.processEOF();
        }
        EXPECT_EQ(outcome.result, succeed ? 0 : XFER_ERR_TIMEOUT);
        EXPECT_EQ(QDFileSystem::getExists(wanted, QDAssetType::AT_NOTECARD), succeed);
        EXPECT_FALSE(QDFileSystem::getExists(temp, QDAssetType::AT_NOTECARD));
        // The remote id names the asset on the peer's side; nothing may be stored locally under
        // it.
        EXPECT_FALSE(QDFileSystem::getExists(remote, QDAssetType::AT_NOTECARD));
    }

    // The stored asset goes out again as packets of 1000 bytes.
    QDXfer_VFile sender(stored, QDAssetType::AT_NOTECARD);
    EXPECT_EQ(sender.getFileName(), "VFile " + stored.asString() + ":notecard");
    ASSERT_EQ(sender.startSend(9, QDHost()), 0);
    EXPECT_EQ(sender.mTotalSize, 70000);
    std::vector<U8> joined;
    QDXferPacket packet;
    // 70000 bytes in packets of 1000 make 70, numbered 0 to 69. The bound of 80 merely stops a
    // transfer that never ends.
    for (S32 n = 0; n < 80; ++n)
    {
        ASSERT_TRUE(sender.buildPacket(n, packet));
        joined.insert(joined.end(), packet.mData.begin() + (n == 0 ? 4 : 0), packet.mData.end());
        if (packet.mLast)
        {
            EXPECT_EQ(n, 69);
            break;
        }
    }
    EXPECT_EQ(joined, data);

    QDXfer_VFile missing(QDUUID::generateNewID(), QDAssetType::AT_NOTECARD);
    EXPECT_EQ(missing.startSend(1, QDHost()), XFER_ERR_FILE_NOT_FOUND);
}

} // namespace
