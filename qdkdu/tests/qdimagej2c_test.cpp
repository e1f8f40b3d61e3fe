/*
 * Checks the JPEG 2000 image class and its OpenJPEG-based engine, by round trips through both and
 * by using the OpenJPEG library directly where a second opinion or an unusual codestream is
 * needed. Most tests build a synthetic raw image, encode it, then decode the result whole, cut
 * short, in time slices or by region, and compare pixels or sizes. A true result from decode means
 * that the work has ended, not that it succeeded, so failures show as a raw image without data.
 * The engine factory, the byte range settings and the last error text are shared by the whole
 * process, so fixtures and tests must set or restore what they rely on.
 */
#include "qdimagej2ckdu.h"

#include "qdapr.h"
#include "qdlogcapture.h"
#include "qdtemphome.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <openjpeg.h>

namespace
{

using Bytes = std::vector<std::uint8_t>;

class J2CTest : public ::testing::Test
{
protected:
    // The engine factory is process-wide, so one registration serves the whole suite. A test that
    // replaces the factory has to register the engine again before it ends.
    static void SetUpTestSuite() { QDImageJ2CKDU::registerEngine(); }
    void SetUp() override
    {
        // Both settings are statics that SizeEstimates changes. Resetting them before each test
        // keeps the expected byte counts and discard levels independent of test order.
        QDImage::sUseNewByteRange = false;
        QDImage::sMinimalReverseByteRangePercent = 75;
    }
};

// A picture with detail in every channel, so that lower levels differ.
QDPointer<QDImageRaw> pattern(std::uint16_t width, std::uint16_t height, std::int8_t components)
{
    QDPointer<QDImageRaw> raw = new QDImageRaw(width, height, components);
    std::uint8_t* p = raw->getData();
    for (int y = 0; y < height; ++y)
    {
        for (int x = 0; x < width; ++x)
        {
            // Channels are interleaved, and each has its own slope in x and its own offset. For x
            // 3, y 2, c 1 the sample is 3*2 + 2*2 + 40 = 50; sums above 255 wrap around, which
            // adds sharp edges.
            for (int c = 0; c < components; ++c)
            {
                *p++ = std::uint8_t((x * (c + 1) + y * 2 + c * 40) & 0xff);
            }
        }
    }
    return raw;
}

// Uses EXPECT rather than ASSERT because a fatal assertion can only return from a void function.
// After a failed encode the caller still gets the image object, so later checks in the test run on
// it.
QDPointer<QDImageJ2C> encoded(const QDImageRaw* raw, bool reversible = false, const char* comment = nullptr)
{
    QDPointer<QDImageJ2C> image = new QDImageJ2C();
    image->setReversible(reversible);
    EXPECT_TRUE(image->encode(raw, comment, 0.f)) << QDImage::getLastError();
    return image;
}

// The size is given apart from the data, so a caller can hand over just the first bytes of a
// codestream to imitate an incomplete download.
QDPointer<QDImageJ2C> copyOf(const std::uint8_t* data, std::int32_t size)
{
    QDPointer<QDImageJ2C> image = new QDImageJ2C();
    image->copyData(data, size);
    return image;
}

// Walks the byte count of the first image, so the second must hold at least as many bytes. An
// empty first image would give 0/0, a NaN, and the EXPECT_LT checks on the result would then fail.
double meanAbsDifference(const QDImageRaw* a, const QDImageRaw* b)
{
    double total = 0;
    for (std::int32_t i = 0; i < a->getDataSize(); ++i)
    {
        total += std::abs(int(a->getData()[i]) - int(b->getData()[i]));
    }
    return total / a->getDataSize();
}

TEST_F(J2CTest, SizeEstimates)
{
    // The old estimate is width * height * components * rate, divided by 4 per level, with a floor
    // of 600: 512*512*4*0.125 = 131072, then 32768, 8192, 2048, and 512 is raised to 600. The new
    // one halves from 28444 while that is smaller; at level 3 half of 7111 would exceed 2048, so
    // 2048 stands.
    const std::int32_t with_new[] = {28444, 14222, 7111, 2048, 600, 600};
    const std::int32_t without[] = {131072, 32768, 8192, 2048, 600, 600};
    for (std::int32_t level = 0; level < 6; ++level)
    {
        QDImage::sUseNewByteRange = true;
        EXPECT_EQ(with_new[level], QDImageJ2C::calcDataSizeJ2C(512, 512, 4, level, 0.125f)) << level;
        QDImage::sUseNewByteRange = false;
        EXPECT_EQ(without[level], QDImageJ2C::calcDataSizeJ2C(512, 512, 4, level, 0.125f)) << level;
    }
    QDImage::sUseNewByteRange = true;
    EXPECT_EQ(64000, QDImageJ2C::calcDataSizeJ2C(1024, 1024, 3, 0, 0.125f));
    // 64x64 has one layer; a surface above 4096 has more, which shows in the
    // new estimate once it is the smaller one.
    EXPECT_EQ(1333, QDImageJ2C::calcDataSizeJ2C(64, 64, 3, 0, 0.125f));
    EXPECT_EQ(QDImageJ2C::calcDataSizeJ2C(2048, 2048, 3, 0, 0.125f) * 2,
              QDImageJ2C::calcDataSizeJ2C(4096, 4096, 3, 0, 0.125f));
    QDImage::sUseNewByteRange = false;
    // The plain product again: 1024*1024*3*0.125 = 393216, against 64000 from the new estimate for
    // the same surface.
    EXPECT_EQ(393216, QDImageJ2C::calcDataSizeJ2C(1024, 1024, 3, 0, 0.125f));

    QDPointer<QDImageJ2C> image = new QDImageJ2C();
    image->setSizeFromHeader(512, 512, 4);
    // The old estimate is still switched on here. A negative level counts as level 0, and a level
    // past the last gives the floor of 600.
    EXPECT_EQ(131072, image->calcDataSize(-3));
    EXPECT_EQ(600, image->calcDataSize(9));
    EXPECT_EQ(5, image->calcDiscardLevelBytes(0));
    // At 100 percent a level needs its full estimate. Level 2 is estimated at 8192 bytes, so
    // exactly 8192 reaches it and one byte less falls back to level 3.
    QDImage::sMinimalReverseByteRangePercent = 100;
    EXPECT_EQ(2, image->calcDiscardLevelBytes(8192));
    EXPECT_EQ(3, image->calcDiscardLevelBytes(8191));
    // Asking for estimates must not change the image's own state: no discard level has been chosen
    // yet, which reads as -1.
    EXPECT_EQ(-1, image->getRawDiscardLevel());
}

TEST_F(J2CTest, ErrorTexts)
{
    QDPointer<QDImageJ2C> image = copyOf(reinterpret_cast<const std::uint8_t*>("0123456789abcde"), 15);
    QDPointer<QDImageRaw> raw = new QDImageRaw(4, 4, 3);
    // Decode returns true because there is nothing left to do, not because it worked. The error
    // text and the missing raw data carry the failure; a false here would make a caller that polls
    // until done loop forever.
    EXPECT_TRUE(image->decode(raw.get(), 0.f));
    EXPECT_EQ("QDImageJ2C uninitialized", image->getLastErrorText());
    EXPECT_EQ(nullptr, raw->getData());
    image->setLastError("bad");
    EXPECT_EQ("bad", image->getLastErrorText());
    image->setLastError("bad", "a.j2c");
    EXPECT_EQ("bad FILE: a.j2c", image->getLastErrorText());

    QDPointer<QDImageJ2C> junk =
        copyOf(reinterpret_cast<const std::uint8_t*>("this is not a codestream"), 24);
    // A parse failure is reported through the static last error, not only through the return
    // value, and the text names the message handler that the engine's errors pass through.
    EXPECT_FALSE(junk->updateData());
    EXPECT_EQ("QDKDUMessageError::flush()", QDImage::getLastError());

    // The code is printed in hex and, when it is not zero, also as the characters packed in its
    // bytes. Leading zero bytes are dropped: 0x4142 gives AB, without padding.
    EXPECT_EQ("kdu_exception 0", report_kdu_exception(0));
    EXPECT_EQ("kdu_exception 61626364 (abcd)", report_kdu_exception(0x61626364));
    EXPECT_EQ("kdu_exception 4142 (AB)", report_kdu_exception(0x4142));
    // rfind with position 0 can match only at the start, so this tests for a prefix and leaves the
    // version number after it free.
    EXPECT_EQ(0, QDImageJ2C::getEngineInfo().rfind("OpenJPEG ", 0));
}

// Fixture for tests that need real files: APR is started before each test and shut down after it,
// since the loading code is exercised through the file system.
class J2CFileTest : public qdtest::TempHomeFileTest
{
protected:
    void SetUp() override
    {
        QDImageJ2CKDU::registerEngine();
        qd_init_apr();
    }
    void TearDown() override { qd_cleanup_apr(); }
};

TEST_F(J2CFileTest, LoadAndValidate)
{
    writeFile("empty.j2c", "");
    QDPointer<QDImageJ2C> image = new QDImageJ2C();
    // The same image object is used for the empty, the missing and the good file in turn, which
    // also shows that a failed load does not keep a later one from succeeding.
    EXPECT_FALSE(image->loadAndValidate(path("empty.j2c")));
    EXPECT_EQ("File is empty FILE: " + path("empty.j2c"), image->getLastErrorText());
    EXPECT_EQ(nullptr, image->getData());
    EXPECT_FALSE(image->loadAndValidate(path("missing.j2c")));
    EXPECT_EQ("Unable to open file for reading FILE: " + path("missing.j2c"), QDImage::getLastError());

    // The temporary returned by pattern lives until the end of the full statement, so the raw
    // pointer passed on stays valid during the encode.
    QDPointer<QDImageJ2C> source = encoded(pattern(32, 32, 3).get());
    writeFile("good.j2c", std::string(source->getData(), source->getData() + source->getDataSize()));
    EXPECT_TRUE(image->loadAndValidate(path("good.j2c")));
    EXPECT_EQ(32, image->getWidth());
}

TEST_F(J2CTest, RoundTripAtSeveralDiscardLevels)
{
    QDPointer<QDImageRaw> source = pattern(256, 256, 4);
    QDPointer<QDImageJ2C> image = encoded(source.get());
    // The size, component and level counts below come from the codestream's header, so updateData
    // has to parse it before they are checked.
    ASSERT_TRUE(image->updateData());
    EXPECT_EQ(256, image->getWidth());
    EXPECT_EQ(4, image->getComponents());
    EXPECT_EQ(5, image->getLevels());
    // Each discard level halves both sides: 256 becomes 8 at level 5. The same image is decoded
    // six times, so a finished decode must leave nothing behind that disturbs the next one.
    for (std::int8_t level = 0; level <= 5; ++level)
    {
        image->setDiscardLevel(level);
        QDPointer<QDImageRaw> raw = new QDImageRaw();
        EXPECT_TRUE(image->decode(raw.get(), 0.f)) << int(level);
        EXPECT_EQ(256 >> level, raw->getWidth()) << int(level);
        EXPECT_EQ(256 >> level, raw->getHeight()) << int(level);
        EXPECT_EQ(4, raw->getComponents());
        EXPECT_FALSE(image->isDecoding());
        if (level == 0)
        {
            // The encode is lossy, so the result is compared by average error per byte and not
            // byte for byte.
            EXPECT_LT(meanAbsDifference(source.get(), raw.get()), 12.0);
        }
        if (level == 2)
        {
            // The reference comes from scaling the source directly. Its filter differs from the
            // wavelet's low-pass, hence the wider tolerance than at full size.
            QDPointer<QDImageRaw> reference = source->scaled(64, 64);
            EXPECT_LT(meanAbsDifference(reference.get(), raw.get()), 20.0);
        }
    }
}

TEST_F(J2CTest, ReversibleIsLosslessAndRowZeroIsTheBottom)
{
    QDPointer<QDImageRaw> source = pattern(40, 33, 3);
    // The pattern gives 0 for this sample, the first of raw row zero. 250 marks that corner so
    // that a missing or doubled vertical flip is noticed.
    source->getData()[0] = 250;
    QDPointer<QDImageJ2C> image = encoded(source.get(), true);
    image->setDiscardLevel(0);
    QDPointer<QDImageRaw> raw = new QDImageRaw();
    ASSERT_TRUE(image->decode(raw.get(), 0.f));
    // Fatal on purpose: memcmp on the next line reads the source's byte count from both buffers,
    // so the sizes must agree first.
    ASSERT_EQ(source->getDataSize(), raw->getDataSize());
    EXPECT_EQ(0, std::memcmp(source->getData(), raw->getData(), source->getDataSize()));

    // The codestream holds the picture top row first: its first row is the
    // raw image's last.
    opj_codec_t* codec = opj_create_decompress(OPJ_CODEC_J2K);
    opj_dparameters_t parameters;
    opj_set_default_decoder_parameters(&parameters);
    opj_setup_decoder(codec, &parameters);
    struct Reader
    {
        const std::uint8_t* mData;
        std::size_t mSize;
        std::size_t mPos = 0;
    } reader{image->getData(), std::size_t(image->getDataSize())};
    opj_stream_t* stream = opj_stream_create(4096, OPJ_TRUE);
    // The reader lives on the stack, so no free function is given. The stream must not be used
    // once the reader is out of scope.
    opj_stream_set_user_data(stream, &reader, nullptr);
    opj_stream_set_user_data_length(stream, reader.mSize);
    opj_stream_set_read_function(stream,
                                 [](void* buf, OPJ_SIZE_T n, void* user) -> OPJ_SIZE_T
                                 {
                                     auto* r = static_cast<Reader*>(user);
                                     // mPos never passes mSize, so the subtraction cannot wrap,
                                     // and the copy below stays inside the codestream even when
                                     // the library asks for a full buffer.
                                     const std::size_t count = std::min(n, r->mSize - r->mPos);
                                     if (count == 0)
                                     {
                                         // OpenJPEG takes the all-ones size as the end of the
                                         // stream. Returning 0 would not tell it that the data has
                                         // run out.
                                         return OPJ_SIZE_T(-1);
                                     }
                                     std::memcpy(buf, r->mData + r->mPos, count);
                                     r->mPos += count;
                                     return count;
                                 });
    opj_image_t* decoded = nullptr;
    ASSERT_TRUE(opj_read_header(stream, codec, &decoded));
    ASSERT_TRUE(opj_decode(codec, stream, decoded));
    // The image is 33 rows high, so raw row 32 is the top one. Its first sample is 2*32 = 64 and
    // must come first in the codestream, while the 250 from raw row zero must open the
    // codestream's last row.
    EXPECT_EQ(source->getData()[(32 * 40) * 3], decoded->comps[0].data[0]);
    EXPECT_EQ(250, decoded->comps[0].data[32 * 40]);
    opj_image_destroy(decoded);
    opj_stream_destroy(stream);
    opj_destroy_codec(codec);
}

TEST_F(J2CTest, PartialCodestreamDecodesAtALowerLevel)
{
    QDPointer<QDImageRaw> source = pattern(256, 256, 3);
    QDPointer<QDImageJ2C> full = encoded(source.get());
    ASSERT_TRUE(full->updateData());
    // With the old estimate this is 256*256*3*0.125 = 24576 bytes, divided by 16 for two levels:
    // 1536. The next check makes sure that this really cuts the codestream.
    const std::int32_t bytes = full->calcDataSize(2);
    ASSERT_LT(bytes, full->getDataSize());
    QDPointer<QDImageJ2C> partial = copyOf(full->getData(), bytes);
    ASSERT_TRUE(partial->updateData());
    // No discard level was set: it follows from the number of bytes at hand. 1536 bytes are the
    // estimate for level 2, so the picture comes out at 256 >> 2 = 64 pixels.
    EXPECT_EQ(2, partial->getDiscardLevel());
    QDPointer<QDImageRaw> raw = new QDImageRaw();
    ASSERT_TRUE(partial->decode(raw.get(), 0.f));
    EXPECT_EQ(64, raw->getWidth());
    EXPECT_EQ(3, raw->getComponents());
    QDPointer<QDImageRaw> reference = source->scaled(64, 64);
    EXPECT_LT(meanAbsDifference(reference.get(), raw.get()), 25.0);

    // The same through the byte limit of the whole codestream.
    full->setMaxBytes(bytes);
    QDPointer<QDImageRaw> limited = new QDImageRaw();
    ASSERT_TRUE(full->decode(limited.get(), 0.f));
    EXPECT_EQ(64, limited->getWidth());
    // Holding only the first bytes and holding all of them under a byte limit must feed the
    // decoder the same data, so the results have to be identical and not merely close.
    EXPECT_EQ(0, std::memcmp(raw->getData(), limited->getData(), raw->getDataSize()));

    // Even a bare main header decodes, to the coarsest level.
    QDPointer<QDImageJ2C> header_only = copyOf(full->getData(), 200);
    ASSERT_TRUE(header_only->updateData());
    EXPECT_EQ(5, header_only->getDiscardLevel());
    QDPointer<QDImageRaw> coarse = new QDImageRaw();
    EXPECT_TRUE(header_only->decode(coarse.get(), 0.f));
    EXPECT_EQ(8, coarse->getWidth());
}

TEST_F(J2CTest, TimeSlicesGiveTheSameResult)
{
    QDPointer<QDImageJ2C> image = encoded(pattern(128, 128, 3).get());
    image->setDiscardLevel(0);
    QDPointer<QDImageRaw> whole = new QDImageRaw();
    ASSERT_TRUE(image->decode(whole.get(), 0.f));
    QDPointer<QDImageRaw> sliced = new QDImageRaw();
    // Starts at 1 to count the final call, the one that returns true and so never enters the loop
    // body.
    int calls = 1;
    // A time limit of 0 means no limit, as the decode above shows by finishing in one call. A
    // nanosecond is used up almost at once, so the work has to stop and resume.
    while (!image->decode(sliced.get(), 1e-9f))
    {
        EXPECT_TRUE(image->isDecoding());
        ++calls;
        // Ends the test instead of hanging it if a slice ever stops making progress.
        ASSERT_LT(calls, 1000);
    }
    EXPECT_GT(calls, 1);
    ASSERT_EQ(whole->getDataSize(), sliced->getDataSize());
    EXPECT_EQ(0, std::memcmp(whole->getData(), sliced->getData(), whole->getDataSize()));
}

TEST_F(J2CTest, AuxChannelAndRegion)
{
    QDPointer<QDImageRaw> five = new QDImageRaw(64, 64, 4);
    five->clear(10, 20, 30, 40);
    // The raw image holds at most four channels: a five-component codestream
    // is made through the library.
    opj_image_cmptparm_t parameters[5];
    // The fields not set below, such as the offsets and the signed flag, have to be zero: unsigned
    // samples starting at the origin.
    std::memset(parameters, 0, sizeof(parameters));
    for (auto& p : parameters)
    {
        p.dx = p.dy = 1;
        p.w = p.h = 64;
        p.prec = 8;
    }
    opj_image_t* image = opj_image_create(5, parameters, OPJ_CLRSPC_SRGB);
    // opj_image_create sizes the components but leaves the extent of the image itself to the
    // caller. Without it the encoder would see an empty area.
    image->x1 = image->y1 = 64;
    for (int c = 0; c < 5; ++c)
    {
        for (int i = 0; i < 64 * 64; ++i)
        {
            // Every channel is flat, so its value survives both the encode and a discarded level.
            // The fifth gets 200 to stand apart from 10, 20, 30 and 40.
            image->comps[c].data[i] = c == 4 ? 200 : 10 * (c + 1);
        }
    }
    opj_cparameters_t cp;
    opj_set_default_encoder_parameters(&cp);
    cp.tcp_numlayers = 1;
    // A rate of 0 asks for no rate limit in the single layer, so exact values can be expected
    // after decoding.
    cp.tcp_rates[0] = 0;
    cp.cp_disto_alloc = 1;
    opj_codec_t* codec = opj_create_compress(OPJ_CODEC_J2K);
    ASSERT_TRUE(opj_setup_encoder(codec, &cp, image));
    struct Writer
    {
        Bytes mOut;
    } writer;
    opj_stream_t* stream = opj_stream_create(4096, OPJ_FALSE);
    opj_stream_set_user_data(stream, &writer, nullptr);
    opj_stream_set_write_function(stream,
                                  [](void* buf, OPJ_SIZE_T n, void* user) -> OPJ_SIZE_T
                                  {
                                      auto* w = static_cast<Writer*>(user);
                                      w->mOut.insert(w->mOut.end(), static_cast<std::uint8_t*>(buf),
                                                     static_cast<std::uint8_t*>(buf) + n);
                                      return n;
                                  });
    // The three calls must run in this order, and the chain stops at the first that fails. Ending
    // the compression also flushes the stream, so the writer's bytes are complete only after it.
    ASSERT_TRUE(opj_start_compress(codec, image, stream) && opj_encode(codec, stream) &&
                opj_end_compress(codec, stream));
    opj_stream_destroy(stream);
    opj_destroy_codec(codec);
    opj_image_destroy(image);

    QDPointer<QDImageJ2C> j2c = copyOf(writer.mOut.data(), std::int32_t(writer.mOut.size()));
    ASSERT_TRUE(j2c->updateData());
    EXPECT_EQ(5, j2c->getComponents());
    j2c->setDiscardLevel(1);
    QDPointer<QDImageRaw> colour = new QDImageRaw();
    ASSERT_TRUE(j2c->decode(colour.get(), 0.f));
    // A plain decode takes the first four of the five components, which is all that a raw image
    // can hold.
    EXPECT_EQ(4, colour->getComponents());
    EXPECT_EQ(32, colour->getWidth());
    EXPECT_EQ((Bytes{10, 20, 30, 40}), Bytes(colour->getData(), colour->getData() + 4));
    QDPointer<QDImageRaw> aux = new QDImageRaw();
    // Starts at component 4 and asks for up to four. Only one is left, so the result has a single
    // channel.
    ASSERT_TRUE(j2c->decodeChannels(aux.get(), 0.f, 4, 4));
    EXPECT_EQ(1, aux->getComponents());
    EXPECT_EQ(32, aux->getWidth());
    EXPECT_EQ(200, aux->getData()[0]);
}

TEST_F(J2CTest, RegionDecode)
{
    QDPointer<QDImageRaw> source = pattern(64, 64, 3);
    QDPointer<QDImageJ2C> image = encoded(source.get(), true);
    QDImageJ2CKDU engine;
    QDPointer<QDImageRaw> raw = new QDImageRaw();
    // Left, bottom, right and top, with the ends excluded: 24 - 8 and 20 - 4 give 16 by 16. The
    // engine is called directly so that a region can be passed.
    std::int32_t region[4] = {8, 4, 24, 20};
    ASSERT_TRUE(engine.initDecode(*image, *raw, 0, region));
    EXPECT_EQ(16, raw->getWidth());
    EXPECT_EQ(16, raw->getHeight());
    ASSERT_TRUE(engine.decodeImpl(*image, *raw, 0.f, 0, 4));
    for (int y = 0; y < 16; ++y)
    {
        for (int x = 0; x < 16; ++x)
        {
            for (int c = 0; c < 3; ++c)
            {
                // Region rows count from raw row zero, the bottom. The first output sample comes
                // from source row 4, column 8, so from index (4*64 + 8)*3 = 792. The encode is
                // reversible, so every byte must match.
                ASSERT_EQ(source->getData()[((y + 4) * 64 + x + 8) * 3 + c],
                          raw->getData()[(y * 16 + x) * 3 + c])
                    << x << "," << y;
            }
        }
    }
}

TEST_F(J2CTest, EncodeSettingsAndLayers)
{
    QDImageJ2CKDU engine;
    QDPointer<QDImageJ2C> image = new QDImageJ2C();
    QDPointer<QDImageRaw> raw = new QDImageRaw();
    struct Case
    {
        std::int32_t mBlocks;
        std::int32_t mPrecincts;
        std::int32_t mLevels;
        std::int32_t mExpectedBlocks;
        std::int32_t mExpectedPrecincts;
        std::int32_t mExpectedLevels;
    };
    // Sizes go down to a power of two, so 300 gives 256, but blocks no lower than 4 and precincts
    // no higher than 2048. A level count of 2 is raised to 5 and 40 is capped at 32; -1 for sizes
    // and 0 for levels pass through unchanged.
    for (const Case& c :
         {Case{100, 300, 0, 64, 256, 0}, Case{100, 16, 0, 16, 16, 0}, Case{3, -1, 2, 4, -1, 5},
          Case{-1, -1, 40, -1, -1, 32}, Case{-1, 5000, 0, -1, 2048, 0}})
    {
        ASSERT_TRUE(engine.initEncode(*image, *raw, c.mBlocks, c.mPrecincts, c.mLevels));
        EXPECT_EQ(c.mExpectedBlocks, engine.getBlocksSize());
        EXPECT_EQ(c.mExpectedPrecincts, engine.getPrecinctsSize());
        EXPECT_EQ(c.mExpectedLevels, engine.getLevels());
    }
    // The 32 comes from the fourth case. The fifth passes 0 levels, which must leave the image's
    // count alone, so the order of the cases matters.
    EXPECT_EQ(32, image->getLevels());

    // Layers: 600, 2000, 8000, 32000, 128000, 131072 for 512x512x4 at 0.125,
    // one more lossless layer when reversible, none for sides below 32.
    auto layers = [](const QDImageJ2C* j2c)
    {
        opj_codec_t* codec = opj_create_decompress(OPJ_CODEC_J2K);
        opj_dparameters_t parameters;
        opj_set_default_decoder_parameters(&parameters);
        opj_setup_decoder(codec, &parameters);
        struct Reader
        {
            const std::uint8_t* mData;
            std::size_t mSize;
            std::size_t mPos = 0;
        } reader{j2c->getData(), std::size_t(j2c->getDataSize())};
        opj_stream_t* stream = opj_stream_create(4096, OPJ_TRUE);
        opj_stream_set_user_data(stream, &reader, nullptr);
        opj_stream_set_user_data_length(stream, reader.mSize);
        opj_stream_set_read_function(stream,
                                     [](void* buf, OPJ_SIZE_T n, void* user) -> OPJ_SIZE_T
                                     {
                                         auto* r = static_cast<Reader*>(user);
                                         const std::size_t count = std::min(n, r->mSize - r->mPos);
                                         if (count == 0)
                                         {
                                             return OPJ_SIZE_T(-1);
                                         }
                                         std::memcpy(buf, r->mData + r->mPos, count);
                                         r->mPos += count;
                                         return count;
                                     });
        opj_image_t* decoded = nullptr;
        // Reading the main header is enough, since the layer count is part of its coding defaults.
        // No pixels are decoded.
        opj_read_header(stream, codec, &decoded);
        opj_codestream_info_v2_t* info = opj_get_cstr_info(codec);
        const std::uint32_t count = info->m_default_tile_info.numlayers;
        // The info structure is a separate allocation with its own destroy call, so the count is
        // copied out before it goes.
        opj_destroy_cstr_info(&info);
        opj_image_destroy(decoded);
        opj_stream_destroy(stream);
        opj_destroy_codec(codec);
        return count;
    };
    QDPointer<QDImageRaw> big = pattern(512, 512, 4);
    EXPECT_EQ(6u, layers(encoded(big.get()).get()));
    EXPECT_EQ(7u, layers(encoded(big.get(), true).get()));
    // At 64x64x3 the byte budget is 4096*3*0.125 = 1536, which leaves room for a layer at 600 and
    // one at the full budget.
    EXPECT_EQ(2u, layers(encoded(pattern(64, 64, 3).get()).get()));
    EXPECT_EQ(1u, layers(encoded(pattern(31, 31, 3).get(), true).get()));
    // One side of 32 is enough to get a size-limited layer besides the lossless one; with both
    // sides at 31 only the lossless layer remains.
    EXPECT_EQ(2u, layers(encoded(pattern(31, 32, 3).get(), true).get()));

    QDPointer<QDImageJ2C> commented = encoded(pattern(16, 16, 1).get(), false, "made in a test");
    const std::string bytes(commented->getData(), commented->getData() + commented->getDataSize());
    // The comment is stored as plain text in the codestream, so a byte search finds it without
    // parsing any markers.
    EXPECT_NE(std::string::npos, bytes.find("made in a test"));

    QDPointer<QDImageJ2C> tiled = new QDImageJ2C();
    QDPointer<QDImageRaw> source = pattern(128, 128, 3);
    // The block, precinct and level settings have to be made before encode, which then uses them.
    // The log capture below only serves to explain a failed encode.
    ASSERT_TRUE(tiled->initEncode(*source, 32, 64, 5));
    qdtest::LogCapture log;
    ASSERT_TRUE(tiled->encode(source.get(), 0.f)) << ::testing::PrintToString(log.messages());
    tiled->setDiscardLevel(1);
    QDPointer<QDImageRaw> back = new QDImageRaw();
    ASSERT_TRUE(tiled->decode(back.get(), 0.f));
    EXPECT_EQ(64, back->getWidth());
}

TEST_F(J2CTest, HostileCodestreams)
{
    QDPointer<QDImageJ2C> good = encoded(pattern(32, 32, 3).get());
    Bytes bytes(good->getData(), good->getData() + good->getDataSize());
    // SIZ follows SOC: Xsiz and Ysiz are at offsets 8 and 12.
    ASSERT_EQ(0xff, bytes[2]);
    ASSERT_EQ(0x51, bytes[3]);
    Bytes huge = bytes;
    // The sizes are big-endian, so offsets 8 and 12 hold their top bytes: 32 turns into
    // 0x7f000020, over two billion pixels a side. Decoding must end without allocating a picture.
    huge[8] = huge[12] = 0x7f;
    QDPointer<QDImageJ2C> image = copyOf(huge.data(), std::int32_t(huge.size()));
    QDPointer<QDImageRaw> raw = new QDImageRaw();
    image->setDiscardLevel(0);
    EXPECT_TRUE(image->decode(raw.get(), 0.f));
    EXPECT_EQ(nullptr, raw->getData());

    // The first two cuts fall inside the SIZ segment, which for three components runs to offset
    // 51. The result of updateData is left unchecked because only the decode has to come to an
    // end.
    for (std::size_t cut : {std::size_t(16), std::size_t(40), bytes.size() / 2})
    {
        QDPointer<QDImageJ2C> truncated = copyOf(bytes.data(), std::int32_t(cut));
        truncated->updateData();
        QDPointer<QDImageRaw> out = new QDImageRaw();
        EXPECT_TRUE(truncated->decode(out.get(), 0.f)) << cut;
    }

    // Chroma stored at half size is refused by name.
    opj_image_cmptparm_t parameters[2];
    std::memset(parameters, 0, sizeof(parameters));
    parameters[0].dx = parameters[0].dy = 1;
    parameters[0].w = parameters[0].h = 16;
    parameters[1].dx = parameters[1].dy = 2;
    parameters[1].w = parameters[1].h = 8;
    parameters[0].prec = parameters[1].prec = 8;
    opj_image_t* sub = opj_image_create(2, parameters, OPJ_CLRSPC_UNKNOWN);
    sub->x1 = sub->y1 = 16;
    opj_cparameters_t cp;
    opj_set_default_encoder_parameters(&cp);
    // Three resolutions halve the 16-pixel side twice, down to 4. The library's default of six
    // would need a side of at least 32.
    cp.numresolution = 3;
    opj_codec_t* codec = opj_create_compress(OPJ_CODEC_J2K);
    ASSERT_TRUE(opj_setup_encoder(codec, &cp, sub));
    Bytes out;
    opj_stream_t* stream = opj_stream_create(4096, OPJ_FALSE);
    opj_stream_set_user_data(stream, &out, nullptr);
    opj_stream_set_write_function(stream,
                                  [](void* buf, OPJ_SIZE_T n, void* user) -> OPJ_SIZE_T
                                  {
                                      auto* o = static_cast<Bytes*>(user);
                                      o->insert(o->end(), static_cast<std::uint8_t*>(buf),
                                                static_cast<std::uint8_t*>(buf) + n);
                                      return n;
                                  });
    ASSERT_TRUE(opj_start_compress(codec, sub, stream) && opj_encode(codec, stream) &&
                opj_end_compress(codec, stream));
    opj_stream_destroy(stream);
    opj_destroy_codec(codec);
    opj_image_destroy(sub);
    QDPointer<QDImageJ2C> subsampled = copyOf(out.data(), std::int32_t(out.size()));
    EXPECT_FALSE(subsampled->updateData());
    // The second component is sampled at every other pixel, so it measures 8x8 against 16x16. The
    // message gives each component's origin and size.
    EXPECT_EQ("Component 1 dimensions (0,0),[8x8] do not match component 0 dimensions (0,0),[16x16]!",
              QDImage::getLastError());
}

TEST(QDImageJ2CKDU, TransferSamples)
{
    struct Case
    {
        std::int32_t mSample;
        std::int32_t mPrecision;
        bool mSigned;
        std::uint8_t mExpected;
    };
    // Samples are scaled to 8 bits by shifting: 2055 >> 4 is 128, and 15 << 4 is 240, so a 4-bit
    // maximum does not reach 255. Signed samples are first moved up by half the range (-2048
    // becomes 0), and an unsigned -1 is clamped to 0.
    for (const Case& c : {Case{4095, 12, false, 255}, Case{0, 12, false, 0}, Case{2047, 12, true, 255},
                          Case{-2048, 12, true, 0}, Case{2055, 12, false, 128}, Case{15, 4, false, 240},
                          Case{7, 4, true, 240}, Case{200, 8, false, 200}, Case{-1, 8, false, 0}})
    {
        EXPECT_EQ(c.mExpected, QDImageJ2CKDU::transferSample(c.mSample, c.mPrecision, c.mSigned))
            << c.mSample << " " << c.mPrecision;
    }
}

TEST(QDImageJ2CNoEngine, ReportsMissingEngine)
{
    qdSetJ2CEngineFactory(nullptr);
    QDPointer<QDImageJ2C> image = copyOf(reinterpret_cast<const std::uint8_t*>("0123456789abcdefgh"), 18);
    // Uses EXPECT so that a failure cannot leave the test early: the engine must be registered
    // again below, or later tests would run without one.
    EXPECT_FALSE(image->updateData());
    EXPECT_EQ("No JPEG 2000 engine", QDImage::getLastError());
    QDImageJ2CKDU::registerEngine();
}

} // namespace

namespace
{

TEST(QDImageCompressionTester, RecordsTotalsAndRatios)
{
    auto* tester = new QDImageCompressionTester();
    // Constructing the tester also registers it under its name, so the lookup must return the same
    // object.
    ASSERT_EQ(tester, QDMetricPerformanceTesterBasic::getTester("ImageCompressionTester"));
    EXPECT_EQ(10u, tester->getMetricStrings().size());
    // Compressed bytes come first here, raw bytes second; compression takes them the other way
    // round. 1000 bytes are 1 kB, 4000/1000 is a ratio of 4, and 1 kB in 0.5 s is 2 kB/s, so speed
    // counts the compressed side.
    tester->updateDecompressionStats(1000, 4000, 0.5f);
    tester->updateCompressionStats(8000, 2000, 0.f);
    QDSD record;
    tester->outputTestRecord(&record);
    const QDSD& values = record[tester->getCurrentLabelName()];
    EXPECT_DOUBLE_EQ(1.0, values["Volume In Decompression (kB)"].asReal());
    EXPECT_DOUBLE_EQ(4.0, values["Decompression Ratio (x:1)"].asReal());
    EXPECT_DOUBLE_EQ(2.0, values["Perf Decompression (kB/s)"].asReal());
    EXPECT_DOUBLE_EQ(4.0, values["Compression Ratio (x:1)"].asReal());
    // No compression time: the performance reads 0 rather than dividing.
    EXPECT_DOUBLE_EQ(0.0, values["Perf Compression (kB/s)"].asReal());
    // Cleanup drops the registration, so the tester does not carry over into later tests.
    QDMetricPerformanceTesterBasic::cleanupClass();
    EXPECT_EQ(nullptr, QDMetricPerformanceTesterBasic::getTester("ImageCompressionTester"));
}

} // namespace

namespace
{

TEST(QDImageJ2CKDU, CompletesCutCodestreams)
{
    // SOC, one marker segment, then tile-parts of 16 declared bytes: SOT (12
    // bytes), SOD and two data bytes.
    const Bytes head{0xff, 0x4f, 0xff, 0x51, 0x00, 0x04, 0xaa, 0xbb};
    // The length is written big-endian and counts from the SOT marker itself: 12 bytes of SOT, 2
    // of SOD and 2 of data make 16. Passing another value declares a length that the bytes do not
    // match.
    auto tile_part = [](std::uint8_t index, std::uint32_t length)
    {
        return Bytes{0xff,
                     0x90,
                     0x00,
                     0x0a,
                     0x00,
                     index,
                     std::uint8_t(length >> 24),
                     std::uint8_t(length >> 16),
                     std::uint8_t(length >> 8),
                     std::uint8_t(length),
                     0x00,
                     0x01,
                     0xff,
                     0x93,
                     0x11,
                     0x22};
    };
    auto join = [](std::initializer_list<Bytes> parts)
    {
        Bytes out;
        for (const Bytes& part : parts)
        {
            out.insert(out.end(), part.begin(), part.end());
        }
        return out;
    };
    const Bytes eoc{0xff, 0xd9};
    const Bytes whole = join({head, tile_part(0, 16), tile_part(1, 16)});
    Bytes out;

    // A codestream that already ends in EOC needs no completion, so the function returns false and
    // the caller can use the data as it is.
    EXPECT_FALSE(QDImageJ2CKDU::completeCutCodestream(join({whole, eoc}).data(), whole.size() + 2, out));
    ASSERT_TRUE(QDImageJ2CKDU::completeCutCodestream(whole.data(), whole.size(), out));
    EXPECT_EQ(join({whole, eoc}), out);

    // Cut inside the second tile-part's data: zeros up to its length.
    ASSERT_TRUE(QDImageJ2CKDU::completeCutCodestream(whole.data(), whole.size() - 1, out));
    Bytes expected(whole.begin(), whole.end() - 1);
    expected.push_back(0x00);
    EXPECT_EQ(join({expected, eoc}), out);

    // Cut inside the second tile-part's header: that tile-part is left out.
    ASSERT_TRUE(QDImageJ2CKDU::completeCutCodestream(whole.data(), head.size() + 16 + 5, out));
    EXPECT_EQ(join({head, tile_part(0, 16), eoc}), out);

    // A tile-part that runs to the end, a huge declared length, and a cut main
    // header cannot be completed.
    const Bytes open_ended = join({head, tile_part(0, 0)});
    EXPECT_FALSE(QDImageJ2CKDU::completeCutCodestream(open_ended.data(), open_ended.size() - 1, out));
    // Filling this up to its declared length would take almost 4 GB of zeros for 16 bytes of real
    // data.
    const Bytes huge = join({head, tile_part(0, 0xfffffff0)});
    EXPECT_FALSE(QDImageJ2CKDU::completeCutCodestream(huge.data(), huge.size(), out));
    // Five bytes end in the middle of the marker segment's length field, before any tile-part.
    EXPECT_FALSE(QDImageJ2CKDU::completeCutCodestream(head.data(), 5, out));
}

} // namespace
