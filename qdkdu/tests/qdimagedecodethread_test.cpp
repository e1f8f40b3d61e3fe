/*
 * Queues decode orders on a QDImageDecodeThread, runs its update and checks which outcomes were
 * reported, in what order and with what image sizes. Each order made through the fixture carries a
 * Recorder, which turns the completion call into an Outcome in the fixture's Journal. With a
 * thread built with false, the decodes finish inside update, so the journal is read straight
 * afterwards. The threaded test has to wait on the journal's condition variable first.
 */
#include "qdimagedecodethread.h"
#include "qdimagej2ckdu.h"
#include "qdimagetga.h"

#include "j2ctestutil.h"

#include <gtest/gtest.h>

#include "qderror.h"
#include "qdlogcapture.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include <openjpeg.h>

namespace
{

// What one completion reported. Sizes and component counts are -1 when the image was null or held
// no data.
struct Outcome
{
    std::string mName;
    bool mSuccess;
    int mWidth;
    int mComponents;
    int mAuxWidth;
    int mAuxComponents;
};

struct Journal
{
    std::mutex mMutex;
    std::condition_variable mChanged;
    std::vector<Outcome> mOutcomes;

    // Checks the count under the lock, so a completion that came before the wait still counts. The
    // 30-second limit turns a lost completion into a test failure instead of a hang.
    bool waitForSize(std::size_t size)
    {
        std::unique_lock<std::mutex> lock(mMutex);
        return mChanged.wait_for(lock, std::chrono::seconds(30), [&] { return mOutcomes.size() >= size; });
    }
};

// Keeps a reference to the journal, which must therefore outlive the orders. The fixture owns it,
// and the threads are locals of the test bodies, so they are destroyed first.
class Recorder : public QDImageDecodeThread::Responder
{
public:
    Recorder(Journal& journal, std::string name) : mJournal(journal), mName(std::move(name)) {}

    // Copies plain numbers out of the images, so the journal does not depend on how long they live
    // after the call. The lock is released before notifying, so that a woken waiter can take it at
    // once.
    void completed(bool success, QDImageRaw* raw, QDImageRaw* aux) override
    {
        {
            std::lock_guard<std::mutex> lock(mJournal.mMutex);
            mJournal.mOutcomes.push_back({mName, success, raw && raw->getData() ? raw->getWidth() : -1,
                                          raw && raw->getData() ? raw->getComponents() : -1,
                                          aux && aux->getData() ? aux->getWidth() : -1,
                                          aux && aux->getData() ? aux->getComponents() : -1});
        }
        mJournal.mChanged.notify_all();
    }

private:
    Journal& mJournal;
    std::string mName;
};

// Encodes a square test image. The samples step by 13 and wrap at 256, so index 20 gives 260,
// stored as 4.
QDPointer<QDImageJ2C> j2cImage(std::uint16_t side, std::int8_t components)
{
    QDPointer<QDImageRaw> raw = new QDImageRaw(side, side, components);
    for (std::int32_t i = 0; i < raw->getDataSize(); ++i)
    {
        raw->getData()[i] = std::uint8_t(i * 13);
    }
    QDPointer<QDImageJ2C> image = new QDImageJ2C();
    EXPECT_TRUE(image->encode(raw.get(), 0.f));
    return image;
}

// Five components through the library: raw images hold four at most.
QDPointer<QDImageJ2C> fiveComponents(std::uint32_t side)
{
    opj_image_cmptparm_t parameters[5];
    std::memset(parameters, 0, sizeof(parameters));
    for (auto& p : parameters)
    {
        p.dx = p.dy = 1;
        p.w = p.h = side;
        p.prec = 8;
    }
    opj_image_t* image = opj_image_create(5, parameters, OPJ_CLRSPC_SRGB);
    // opj_image_create sets up the components but not the image's own extent, which must match
    // their size.
    image->x1 = image->y1 = side;
    opj_cparameters_t cp;
    opj_set_default_encoder_parameters(&cp);
    // Four resolutions mean three halvings, so the discard level of 1 used with this image exists.
    cp.numresolution = 4;
    std::vector<std::uint8_t> out;
    EXPECT_TRUE(qdj2ctest::writeCodestream(image, cp, out));
    QDPointer<QDImageJ2C> j2c = new QDImageJ2C();
    j2c->copyData(out.data(), std::int32_t(out.size()));
    return j2c;
}

class DecodeThreadTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { QDImageJ2CKDU::registerEngine(); }

    QDImageDecodeThread::handle_t order(QDImageDecodeThread& thread, QDImageFormatted* image,
                                        std::uint32_t priority, std::int32_t discard, bool aux,
                                        const std::string& name)
    {
        return thread.decodeImage(image, priority, discard, aux, new Recorder(mJournal, name));
    }

    // GoogleTest builds a new fixture for each test, so every test starts with an empty journal.
    Journal mJournal;
};

// A higher priority overtakes an earlier order, while equal priorities keep the order of their
// handles: "low" was queued before "tie" and finishes before it.
TEST_F(DecodeThreadTest, PriorityThenHandleOrder)
{
    QDImageDecodeThread thread(false);
    QDPointer<QDImageJ2C> image = j2cImage(32, 3);
    const auto low = order(thread, image.get(), 10, 0, false, "low");
    const auto high = order(thread, image.get(), 20, 0, false, "high");
    const auto tie = order(thread, image.get(), 10, 0, false, "tie");
    EXPECT_NE(0u, low);
    EXPECT_NE(low, high);
    EXPECT_NE(high, tie);
    // An order cannot be looked up by its handle until an update has taken it into the queue.
    EXPECT_EQ(nullptr, thread.getRequest(low));
    EXPECT_EQ(0u, thread.update(0.f));
    ASSERT_EQ(3u, mJournal.mOutcomes.size());
    EXPECT_EQ("high", mJournal.mOutcomes[0].mName);
    EXPECT_EQ("low", mJournal.mOutcomes[1].mName);
    EXPECT_EQ("tie", mJournal.mOutcomes[2].mName);
    EXPECT_TRUE(mJournal.mOutcomes[0].mSuccess);
}

// Each order is run before the next is queued, so outcomes follow the order of the calls. Level 2
// halves 256 twice to 64, and level 1 takes 64 to 32. The first four of the five components land
// in the main image and the fifth in the aux image.
TEST_F(DecodeThreadTest, DiscardLevelsAndAux)
{
    QDImageDecodeThread thread(false);
    QDPointer<QDImageJ2C> image = j2cImage(256, 3);
    order(thread, image.get(), 1, 2, false, "level2");
    thread.update(0.f);
    QDPointer<QDImageJ2C> own = j2cImage(256, 3);
    order(thread, own.get(), 1, -1, false, "own");
    thread.update(0.f);
    QDPointer<QDImageJ2C> five = fiveComponents(64);
    order(thread, five.get(), 1, 1, true, "aux");
    thread.update(0.f);
    ASSERT_EQ(3u, mJournal.mOutcomes.size());
    EXPECT_EQ(64, mJournal.mOutcomes[0].mWidth);
    // A discard of -1 leaves the level to the image, so the expected width is worked out from the
    // level it holds after decoding.
    EXPECT_EQ(256 >> own->getDiscardLevel(), mJournal.mOutcomes[1].mWidth);
    const Outcome& aux = mJournal.mOutcomes[2];
    EXPECT_TRUE(aux.mSuccess);
    EXPECT_EQ(32, aux.mWidth);
    EXPECT_EQ(4, aux.mComponents);
    EXPECT_EQ(32, aux.mAuxWidth);
    EXPECT_EQ(1, aux.mAuxComponents);
}

// Unreadable data, a null image and a failed TGA decode must each report exactly one failure
// without pixels. The exact count of three would also catch an order that completed twice.
TEST_F(DecodeThreadTest, FailuresEndOnce)
{
    QDImageDecodeThread thread(false);
    QDPointer<QDImageJ2C> junk = new QDImageJ2C();
    const char text[] = "definitely not a codestream";
    junk->copyData(reinterpret_cast<const std::uint8_t*>(text), sizeof(text));
    order(thread, junk.get(), 1, 0, true, "junk");
    order(thread, nullptr, 1, 0, false, "null");
    // A TGA whose pixels are missing: its one-call decode fails.
    const std::uint8_t header[18] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 4, 0, 24, 0};
    QDPointer<QDImageTGA> tga = new QDImageTGA();
    tga->copyData(header, sizeof(header));
    order(thread, tga.get(), 1, 0, false, "tga");
    EXPECT_EQ(0u, thread.update(0.f));
    ASSERT_EQ(3u, mJournal.mOutcomes.size());
    for (const Outcome& outcome : mJournal.mOutcomes)
    {
        EXPECT_FALSE(outcome.mSuccess) << outcome.mName;
        EXPECT_EQ(-1, outcome.mWidth) << outcome.mName;
    }
}

// Cancelling has two results, depending on when it happens. Before an update has picked the order
// up, it vanishes without a completion; once queued, it still completes once, as a failure with no
// image.
TEST_F(DecodeThreadTest, CancelledOrdersNeverHandBackImages)
{
    QDImageDecodeThread thread(false);
    QDPointer<QDImageJ2C> image = j2cImage(32, 3);
    const auto waiting = order(thread, image.get(), 1, 0, false, "waiting");
    thread.abortDecode(waiting);
    EXPECT_EQ(0u, thread.getCreationListSize());
    thread.update(0.f);
    EXPECT_TRUE(mJournal.mOutcomes.empty());

    // With almost no time the update runs only the first order; the second
    // stays queued and is cancelled there.
    order(thread, image.get(), 20, 0, false, "first");
    const auto second = order(thread, image.get(), 10, 0, false, "second");
    // The return value counts the orders still pending, here the second one.
    EXPECT_EQ(1u, thread.update(1e-6f));
    ASSERT_EQ(1u, mJournal.mOutcomes.size());
    EXPECT_NE(nullptr, thread.getRequest(second));
    thread.abortDecode(second);
    EXPECT_EQ(0u, thread.update(0.f));
    ASSERT_EQ(2u, mJournal.mOutcomes.size());
    const Outcome& last = mJournal.mOutcomes.back();
    EXPECT_EQ("second", last.mName);
    EXPECT_FALSE(last.mSuccess);
    EXPECT_EQ(-1, last.mWidth);
}

// The inner scope destroys the thread before the journal is checked. No update ran, so the order
// was never started and its responder is not called.
TEST_F(DecodeThreadTest, OrdersLeftAtDestructionAreDropped)
{
    {
        QDImageDecodeThread thread(false);
        QDPointer<QDImageJ2C> image = j2cImage(16, 1);
        order(thread, image.get(), 1, 0, false, "late");
    }
    EXPECT_TRUE(mJournal.mOutcomes.empty());
}

TEST_F(DecodeThreadTest, ThreadedDecode)
{
    QDImageDecodeThread thread(true);
    QDPointer<QDImageJ2C> image = j2cImage(128, 4);
    order(thread, image.get(), 5, 1, false, "threaded");
    thread.update(0.f);
    // The decode may still be running when update returns. With a single order, nothing writes to
    // the journal after this wait, so it can be read without the lock.
    ASSERT_TRUE(mJournal.waitForSize(1));
    EXPECT_TRUE(mJournal.mOutcomes[0].mSuccess);
    EXPECT_EQ(64, mJournal.mOutcomes[0].mWidth);
    thread.shutdown();
}

} // namespace

namespace
{

// The "threadsafe" style runs the test program anew for the child process instead of continuing
// from a fork, which matters where threads may exist. EXPECT_DEATH matches its pattern against
// stderr, so the fatal message has to be sent there first.
TEST(DecodeThreadDeathTest, OrdersAfterShutdownAreFatal)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            qdtest::reportFatalOnStderr();
            QDImageDecodeThread thread(false);
            thread.shutdown();
            thread.decodeImage(nullptr, 1, 0, false, nullptr);
            thread.update(0.f);
        },
        "fatal: request added after QDLFSThread::cleanupClass\\(\\)");
}

} // namespace
