/*
 * Drives JPEG 2000 images through a replaceable engine and estimates how many bytes each discard
 * level needs. The engine comes from a factory installed at run time; each image creates its own
 * at construction, so a factory installed later does not reach existing images. Parsing, decoding
 * and encoding check for data and an engine, delegate, then publish any error text kept in the
 * object. When metric logging is requested, a tester found by name gathers sizes and times from
 * decodes and encodes.
 */
#include "qdimagej2c.h"

#include "qdapr.h"
#include "qderror.h"
#include "qdtimer.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>

namespace
{

const std::string sTesterName("ImageCompressionTester");
// Atomic, so one thread may install the factory while others create images.
std::atomic<QDImageJ2CImplFactory> sEngineFactory{nullptr};
const char* const NO_ENGINE = "No JPEG 2000 engine";

// Looked up by name on each use, so a tester that was not created or has been destroyed gives null
// and the statistics are skipped.
QDImageCompressionTester* findTester()
{
    return dynamic_cast<QDImageCompressionTester*>(QDMetricPerformanceTesterBasic::getTester(sTesterName));
}

} // namespace

QDMetricPerformanceTesterBasic* QDImageJ2C::sTesterp = nullptr;

QDImageJ2CImpl::~QDImageJ2CImpl() = default;

void qdSetJ2CEngineFactory(QDImageJ2CImplFactory factory)
{
    sEngineFactory = factory;
}

// Returns a new engine that the caller must own, or null when no factory is installed. Both
// callers here put it straight into a unique_ptr.
QDImageJ2CImpl* fallbackCreateQDImageJ2CImpl()
{
    QDImageJ2CImplFactory factory = sEngineFactory.load();
    return factory ? factory() : nullptr;
}

QDImageJ2C::QDImageJ2C() : QDImageFormatted(IMAGE_CODEC_J2C), mImpl(fallbackCreateQDImageJ2CImpl())
{
    // The tester is shared: the first image built while logging is requested creates it, and later
    // ones find it under its name.
    if (QDMetricPerformanceTesterBasic::isMetricLogRequested(sTesterName) &&
        !QDMetricPerformanceTesterBasic::getTester(sTesterName))
    {
        sTesterp = new QDImageCompressionTester();
        if (!sTesterp->isValid())
        {
            delete sTesterp;
            sTesterp = nullptr;
        }
    }
}

QDImageJ2C::~QDImageJ2C() = default;

std::string QDImageJ2C::getEngineInfo()
{
    std::unique_ptr<QDImageJ2CImpl> impl(fallbackCreateQDImageJ2CImpl());
    return impl ? impl->getEngineInfo() : std::string(NO_ENGINE);
}

// Estimates the encoded size at a discard level in two ways and returns the smaller if
// sUseNewByteRange is set, otherwise the old one. For 512x512, 3 components, level 0 and rate
// 0.125, the old way gives 262144 * 3 * 0.125 = 98304 bytes. The new one counts 4 layers, so it
// divides 3 * 512 * 0.125 * 1000 by 9 and gives 21333.
std::int32_t QDImageJ2C::calcDataSizeJ2C(std::int32_t width, std::int32_t height, std::int32_t comp,
                                         std::int32_t discard_level, float rate)
{
    const std::int64_t surface = std::int64_t(width) * height;
    std::int32_t nb_layers = 1;
    std::int64_t s = 64 * 64;
    // Adds a layer each time the area outgrows a fourfold step from 4096 pixels: 262144 passes
    // 4096, 16384 and 65536 and stops with 4 layers. The cap of 6 below keeps 7 - nb_layers
    // positive, so the division is valid.
    while (surface > s)
    {
        ++nb_layers;
        s *= 4;
    }
    nb_layers = std::min(nb_layers, 6);
    const float layer_factor = 3.f * float(7 - nb_layers);
    discard_level = std::clamp(discard_level, 0, 31);
    const std::int32_t w = std::max(1, width >> discard_level);
    const std::int32_t h = std::max(1, height >> discard_level);
    const float new_estimate =
        float(comp) * std::sqrt(float(std::int64_t(w) * h)) * rate * 1000.f / layer_factor;
    const float old_estimate = float(std::int64_t(w) * h * comp) * rate;
    // Converting a float beyond the int32 range is undefined, so both estimates are first capped
    // at the largest float below 2^31.
    const std::int32_t new_bytes = std::int32_t(std::min(new_estimate, 2147483520.f));
    const std::int32_t old_bytes = std::int32_t(std::min(old_estimate, 2147483520.f));
    const std::int32_t bytes = (QDImage::sUseNewByteRange && new_bytes < old_bytes) ? new_bytes : old_bytes;
    // The floor matches calcHeaderSize: a 16x16 level with 3 components at rate 0.125 estimates 96
    // bytes but returns 600.
    return std::max(bytes, 600);
}

std::int32_t QDImageJ2C::calcDataSize(std::int32_t discard_level)
{
    discard_level = std::clamp(discard_level, 0, 5);
    const std::int32_t surface = std::int32_t(getWidth()) * getHeight();
    // Zero in the first entry means the table was never filled, since calcDataSizeJ2C returns at
    // least 600. All six levels are filled in one pass.
    if (mAreaUsedForDataSizeCalcs != surface || mDataSizes[0] == 0)
    {
        for (std::int32_t level = 5; level >= 0; --level)
        {
            mDataSizes[level] = calcDataSizeJ2C(getWidth(), getHeight(), getComponents(), level, mRate);
        }
        mAreaUsedForDataSizeCalcs = surface;
    }
    return mDataSizes[discard_level];
}

// Returns the sharpest level whose estimate, scaled by the percentage, is covered by bytes. With
// estimates of 98304 and 24576 for levels 0 and 1, a percentage of 75 and 20000 bytes, the
// thresholds are 73728 and 18432, so the result is 1. Level 5 is the answer for zero bytes and
// when no lower level fits.
std::int8_t QDImageJ2C::calcDiscardLevelBytes(std::int32_t bytes)
{
    if (bytes == 0)
    {
        return 5;
    }
    for (std::int32_t level = 0; level < 5; ++level)
    {
        const std::int32_t threshold = calcDataSize(level) * QDImage::sMinimalReverseByteRangePercent / 100;
        if (threshold <= bytes)
        {
            return std::int8_t(level);
        }
    }
    return 5;
}

// A byte limit set through setMaxBytes decides the level to decode; with a limit of zero, the
// level found by updateData is used.
void QDImageJ2C::updateRawDiscardLevel()
{
    mRawDiscardLevelJ2C = mMaxBytes ? calcDiscardLevelBytes(mMaxBytes) : mRawDiscardLevel;
}

// Clears just this object's text; the text in QDImage stays until publishLastError has something
// to replace it with.
void QDImageJ2C::resetLastError()
{
    mLastError.clear();
}

void QDImageJ2C::setLastError(const std::string& message, const std::string& filename)
{
    mLastError = message;
    if (!filename.empty())
    {
        mLastError += " FILE: " + filename;
    }
}

void QDImageJ2C::publishLastError()
{
    if (!mLastError.empty())
    {
        QDImage::setLastError(mLastError);
    }
}

bool QDImageJ2C::updateData()
{
    resetLastError();
    bool result = false;
    if (!getData() || getDataSize() < 16)
    {
        setLastError("QDImageJ2C uninitialized");
    }
    else if (!mImpl)
    {
        setLastError(NO_ENGINE);
    }
    else if (mImpl->getMetadata(*this))
    {
        // Must follow getMetadata, because the estimate depends on the width, height and
        // components read from the header.
        mRawDiscardLevel = calcDiscardLevelBytes(getDataSize());
        result = true;
    }
    publishLastError();
    return result;
}

bool QDImageJ2C::initDecode(QDImageRaw& raw_image, std::int32_t discard_level, std::int32_t* region)
{
    if (!mImpl)
    {
        setLastError(NO_ENGINE);
        return false;
    }
    return mImpl->initDecode(*this, raw_image, discard_level, region);
}

bool QDImageJ2C::initEncode(QDImageRaw& raw_image, std::int32_t blocks_size, std::int32_t precincts_size,
                            std::int32_t levels)
{
    if (!mImpl)
    {
        setLastError(NO_ENGINE);
        return false;
    }
    return mImpl->initEncode(*this, raw_image, blocks_size, precincts_size, levels);
}

bool QDImageJ2C::decode(QDImageRaw* raw_image, float decode_time)
{
    return decodeChannels(raw_image, decode_time, 0, 4);
}

// Returns false while a time-sliced decode still has work left, so the caller must call again;
// true means it is over, whether it worked or not. mDecoding tells the outcomes apart: if it is
// still set at the end, the picture is complete.
bool QDImageJ2C::decodeChannels(QDImageRaw* raw_image, float decode_time, std::int32_t first_channel,
                                std::int32_t max_channel_count)
{
    QDTimer elapsed;
    resetLastError();
    if (!raw_image)
    {
        QD_LOG_ERROR() << "ASSERT (raw_image)";
        // Reports the decode as over, so a caller that loops until true does not spin on a null
        // image.
        return true;
    }
    bool result = true;
    if (!getData() || getDataSize() < 16)
    {
        setLastError("QDImageJ2C uninitialized");
        mDecoding = false;
    }
    else if (!mImpl)
    {
        setLastError(NO_ENGINE);
        mDecoding = false;
    }
    else
    {
        // Refreshed before the engine runs, so a byte limit changed since the last call takes
        // effect.
        updateRawDiscardLevel();
        mDecoding = true;
        result = mImpl->decodeImpl(*this, *raw_image, decode_time, first_channel, max_channel_count);
    }
    if (result)
    {
        // mDecoding was cleared either above, for missing data or engine, or by the engine through
        // decodeFailed. The output is dropped so that a failed picture is not taken for a finished
        // one.
        if (!mDecoding)
        {
            raw_image->deleteData();
        }
        else
        {
            mDecoding = false;
            mDecoded = true;
        }
    }
    publishLastError();
    if (QDImageCompressionTester* tester = findTester())
    {
        // An unfinished slice adds its time but no bytes, so the volume is counted once while the
        // time covers all slices.
        tester->updateDecompressionStats(result ? std::uint32_t(getDataSize()) : 0,
                                         result ? std::uint32_t(raw_image->getDataSize()) : 0,
                                         elapsed.getElapsedTimeF32());
    }
    return result;
}

bool QDImageJ2C::encode(const QDImageRaw* raw_image, float encode_time)
{
    return encode(raw_image, nullptr, encode_time);
}

bool QDImageJ2C::encode(const QDImageRaw* raw_image, const char* comment_text, float encode_time)
{
    QDTimer elapsed;
    resetLastError();
    if (!raw_image)
    {
        QD_LOG_ERROR() << "ASSERT (raw_image)";
        return false;
    }
    bool result = false;
    if (!mImpl)
    {
        setLastError(NO_ENGINE);
    }
    else
    {
        result = mImpl->encodeImpl(*this, *raw_image, comment_text, encode_time, mReversible);
    }
    publishLastError();
    if (QDImageCompressionTester* tester = findTester())
    {
        // Volume in is the raw picture and volume out the codestream, the reverse of decoding. A
        // failed encode adds time but no bytes.
        tester->updateCompressionStats(result ? std::uint32_t(raw_image->getDataSize()) : 0,
                                       result ? std::uint32_t(getDataSize()) : 0,
                                       elapsed.getElapsedTimeF32());
    }
    return result;
}

bool QDImageJ2C::loadAndValidate(const std::string& filename)
{
    resetLastError();
    std::int32_t file_size = 0;
    QDAPRFile infile;
    infile.open(filename, APR_READ | APR_BINARY, nullptr, &file_size);
    bool result = false;
    if (!infile.isOpen())
    {
        setLastError("Unable to open file for reading", filename);
    }
    else if (file_size == 0)
    {
        setLastError("File is empty", filename);
    }
    else
    {
        // Allocated with malloc because validate passes the buffer to setData, which takes
        // ownership.
        auto* data = static_cast<std::uint8_t*>(std::malloc(std::size_t(file_size)));
        if (!data)
        {
            infile.close();
            setLastError("Out of memory", filename);
        }
        else
        {
            const std::int32_t got = infile.read(data, file_size);
            infile.close();
            if (got != file_size)
            {
                std::free(data);
                setLastError("Unable to read entire file");
            }
            else
            {
                // Returns directly: validate now owns the buffer and publishes its own errors.
                return validate(data, std::uint32_t(file_size));
            }
        }
    }
    publishLastError();
    return result;
}

bool QDImageJ2C::validate(std::uint8_t* data, std::uint32_t file_size)
{
    resetLastError();
    setData(data, std::int32_t(file_size));
    bool result = updateData();
    if (result)
    {
        if (getData() && getDataSize() > 0)
        {
            resetLastError();
            // mImpl needs no null test here, since updateData succeeds only by calling it.
            result = mImpl->getMetadata(*this);
        }
        else
        {
            setLastError("QDImageJ2C uninitialized");
            result = false;
        }
    }
    publishLastError();
    return result;
}

QDImageCompressionTester::QDImageCompressionTester() : QDMetricPerformanceTesterBasic(sTesterName)
{
    // These names must match the keys written in outputTestRecord.
    addMetric("Time Decompression (s)");
    addMetric("Volume In Decompression (kB)");
    addMetric("Volume Out Decompression (kB)");
    addMetric("Decompression Ratio (x:1)");
    addMetric("Perf Decompression (kB/s)");
    addMetric("Time Compression (s)");
    addMetric("Volume In Compression (kB)");
    addMetric("Volume Out Compression (kB)");
    addMetric("Compression Ratio (x:1)");
    addMetric("Perf Compression (kB/s)");
}

QDImageCompressionTester::~QDImageCompressionTester()
{
    // Writes out what has built up since the last threshold. It is called here and not left to the
    // base class because outputTestRecord can no longer be reached once this destructor has
    // finished.
    outputTestResults();
    QDImageJ2C::sTesterp = nullptr;
}

void QDImageCompressionTester::outputTestRecord(QDSD* sd)
{
    const std::string label = getCurrentLabelName();
    // Gives zero in place of dividing by a value near zero, as happens when nothing has been
    // decoded or encoded yet.
    auto ratio = [](float numerator, float denominator)
    { return std::fabs(denominator) <= 0.00001f ? 0.f : numerator / denominator; };
    const float in_decomp = mTotalBytesInDecompression / 1000.f;
    const float out_decomp = mTotalBytesOutDecompression / 1000.f;
    const float in_comp = mTotalBytesInCompression / 1000.f;
    const float out_comp = mTotalBytesOutCompression / 1000.f;
    QDSD& record = (*sd)[label];
    record["Time Decompression (s)"] = double(mTotalTimeDecompression);
    record["Volume In Decompression (kB)"] = double(in_decomp);
    record["Volume Out Decompression (kB)"] = double(out_decomp);
    // Both ratios divide raw size by encoded size, hence the swapped operands: 2000 kB decoded to
    // 16000 kB gives 8. Both speeds use the input volume, so those 2000 kB over 4 seconds give 500
    // kB/s.
    record["Decompression Ratio (x:1)"] = double(ratio(out_decomp, in_decomp));
    record["Perf Decompression (kB/s)"] = double(ratio(in_decomp, mTotalTimeDecompression));
    record["Time Compression (s)"] = double(mTotalTimeCompression);
    record["Volume In Compression (kB)"] = double(in_comp);
    record["Volume Out Compression (kB)"] = double(out_comp);
    record["Compression Ratio (x:1)"] = double(ratio(in_comp, out_comp));
    record["Perf Compression (kB/s)"] = double(ratio(in_comp, mTotalTimeCompression));
}

void QDImageCompressionTester::updateDecompressionStats(std::uint32_t bytes_in, std::uint32_t bytes_out,
                                                        float delta_time)
{
    mTotalTimeDecompression += delta_time;
    mTotalBytesInDecompression += bytes_in;
    mTotalBytesOutDecompression += bytes_out;
    mRunBytesOutDecompression += bytes_out;
    // Results are written once more than 10,000,000 decoded bytes have gathered since the last
    // time. The run counter restarts, while the totals keep growing.
    if (mRunBytesOutDecompression > 10000000)
    {
        outputTestResults();
        mRunBytesOutDecompression = 0;
    }
}

void QDImageCompressionTester::updateCompressionStats(std::uint32_t bytes_in, std::uint32_t bytes_out,
                                                      float delta_time)
{
    mTotalTimeCompression += delta_time;
    mTotalBytesInCompression += bytes_in;
    mTotalBytesOutCompression += bytes_out;
    mRunBytesInCompression += bytes_in;
    // Counts raw input bytes, with a limit ten times lower than for decoding.
    if (mRunBytesInCompression > 1000000)
    {
        outputTestResults();
        mRunBytesInCompression = 0;
    }
}
