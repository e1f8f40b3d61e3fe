#ifndef QD_QDIMAGEJ2C_H
#define QD_QDIMAGEJ2C_H

#include "qdimage.h"
#include "qdmetricperformancetester.h"

#include <cstdint>
#include <memory>
#include <string>

class QDImageJ2C;

// The JPEG 2000 engine behind QDImageJ2C: parsing, time-sliced decoding and
// encoding of bare codestreams.
class QDImageJ2CImpl
{
public:
    virtual ~QDImageJ2CImpl();

    virtual bool getMetadata(QDImageJ2C& base) = 0;
    // True when the decode is over, successfully or not.
    virtual bool decodeImpl(QDImageJ2C& base, QDImageRaw& raw_image, float decode_time,
                            std::int32_t first_channel, std::int32_t max_channel_count) = 0;
    virtual bool encodeImpl(QDImageJ2C& base, const QDImageRaw& raw_image, const char* comment_text,
                            float encode_time, bool reversible) = 0;
    // region: left, top, right, bottom, or null for the whole image.
    virtual bool initDecode(QDImageJ2C& base, QDImageRaw& raw_image, std::int32_t discard_level,
                            std::int32_t* region) = 0;
    virtual bool initEncode(QDImageJ2C& base, QDImageRaw& raw_image, std::int32_t blocks_size,
                            std::int32_t precincts_size, std::int32_t levels) = 0;
    virtual std::string getEngineInfo() const = 0;
};

// The engine factory. The engine library installs its factory at start-up
// (the image library sits below it and cannot name it); without one, JPEG 2000
// images report that no engine is present.
using QDImageJ2CImplFactory = QDImageJ2CImpl* (*)();
void qdSetJ2CEngineFactory(QDImageJ2CImplFactory factory);
QDImageJ2CImpl* fallbackCreateQDImageJ2CImpl();

// A bare JPEG 2000 codestream, the form of every texture: size estimates per
// discard level, time-sliced decoding and encoding through the engine.
class QDImageJ2C : public QDImageFormatted
{
public:
    QDImageJ2C();

    static std::string getEngineInfo();

    std::string getExtension() const override { return "j2c"; }
    std::int32_t calcHeaderSize() override { return 600; }
    std::int32_t calcDataSize(std::int32_t discard_level = 0) override;
    std::int8_t calcDiscardLevelBytes(std::int32_t bytes) override;
    std::int8_t getRawDiscardLevel() override { return mRawDiscardLevelJ2C; }
    bool updateData() override;
    bool decode(QDImageRaw* raw_image, float decode_time) override;
    bool decodeChannels(QDImageRaw* raw_image, float decode_time, std::int32_t first_channel,
                        std::int32_t max_channel_count) override;
    bool encode(const QDImageRaw* raw_image, float encode_time) override;
    bool encode(const QDImageRaw* raw_image, const char* comment_text, float encode_time = 0.f);
    void resetLastError() override;
    void setLastError(const std::string& message, const std::string& filename = std::string()) override;

    static std::int32_t calcDataSizeJ2C(std::int32_t width, std::int32_t height, std::int32_t comp,
                                        std::int32_t discard_level, float rate = 0.125f);

    bool initEncode(QDImageRaw& raw_image, std::int32_t blocks_size = -1, std::int32_t precincts_size = -1,
                    std::int32_t levels = 0);
    bool initDecode(QDImageRaw& raw_image, std::int32_t discard_level, std::int32_t* region);
    void setReversible(bool reversible) { mReversible = reversible; }
    bool getReversible() const { return mReversible; }
    void setRate(float rate) { mRate = rate; }
    float getRate() const { return mRate; }
    void setMaxBytes(std::int32_t max_bytes) { mMaxBytes = max_bytes; }
    std::int32_t getMaxBytes() const { return mMaxBytes; }

    void updateRawDiscardLevel();
    bool loadAndValidate(const std::string& filename);
    // Takes data (malloc'ed) as the image's data and checks that it parses.
    bool validate(std::uint8_t* data, std::uint32_t file_size);
    void decodeFailed() { mDecoding = false; }
    const std::string& getLastErrorText() const { return mLastError; }

    // Lets the engine store the header's geometry.
    void setSizeFromHeader(std::int32_t width, std::int32_t height, std::int32_t components)
    {
        setSize(width, height, components);
    }

    static QDMetricPerformanceTesterBasic* sTesterp;

protected:
    ~QDImageJ2C() override;

private:
    void publishLastError();

    std::int32_t mMaxBytes = 0;
    std::int32_t mDataSizes[6] = {0, 0, 0, 0, 0, 0};
    std::int32_t mAreaUsedForDataSizeCalcs = 0;
    std::int8_t mRawDiscardLevelJ2C = -1;
    float mRate = 0.125f;
    bool mReversible = false;
    std::unique_ptr<QDImageJ2CImpl> mImpl;
    std::string mLastError;
};

// Compression and decompression statistics written to the metric log.
class QDImageCompressionTester : public QDMetricPerformanceTesterBasic
{
public:
    QDImageCompressionTester();
    ~QDImageCompressionTester() override;

    void outputTestRecord(QDSD* sd) override;

    void updateDecompressionStats(std::uint32_t bytes_in, std::uint32_t bytes_out, float delta_time);
    void updateCompressionStats(std::uint32_t bytes_in, std::uint32_t bytes_out, float delta_time);

private:
    std::uint32_t mTotalBytesInDecompression = 0;
    std::uint32_t mTotalBytesOutDecompression = 0;
    std::uint32_t mTotalBytesInCompression = 0;
    std::uint32_t mTotalBytesOutCompression = 0;
    std::uint32_t mRunBytesOutDecompression = 0;
    std::uint32_t mRunBytesInCompression = 0;
    float mTotalTimeDecompression = 0.f;
    float mTotalTimeCompression = 0.f;
};

#endif
