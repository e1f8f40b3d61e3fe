#ifndef QD_QDIMAGE_H
#define QD_QDIMAGE_H

#include "qdpointer.h"
#include "qdrefcount.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

class QDColor4U;
class QDImageRaw;
class QDMutex;

// Codec codes of encoded images.
enum EImageCodec : std::int8_t
{
    IMAGE_CODEC_INVALID = 0,
    IMAGE_CODEC_RESERVED = 1,
    IMAGE_CODEC_J2C = 2,
    IMAGE_CODEC_BMP = 3,
    IMAGE_CODEC_TGA = 4,
    IMAGE_CODEC_JPEG = 5,
    IMAGE_CODEC_DXT = 6,
    IMAGE_CODEC_PNG = 7,
    IMAGE_CODEC_COUNT = 8
};

// Class-wide state of the image library: the JPEG 2000 size-estimate switches
// and the one last-error text shared by every image.
class QDImage
{
public:
    QDImage() = delete;

    // Largest side any decoder accepts; raw images hold 16-bit sides.
    static constexpr std::int32_t MAX_IMAGE_DIMENSION = 65535;
    // Largest buffer an image allocates unless oversize data is allowed.
    static constexpr std::int32_t MAX_IMAGE_DATA_SIZE = 0x10000000;

    static void initClass(bool use_new_byte_range, std::int32_t minimal_reverse_byte_range_percent);
    static void cleanupClass();

    static std::string getLastError();
    static void setLastError(const std::string& message);

    static bool sUseNewByteRange;
    static std::int32_t sMinimalReverseByteRangePercent;

private:
    static std::unique_ptr<QDMutex> sMutex;
    static std::string sLastErrorMessage;
};

// Shape of an image and its one owned byte buffer (malloc/free).
class QDImageBase : public QDThreadSafeRefCount
{
public:
    QDImageBase();

    virtual void deleteData();
    virtual std::uint8_t* allocateData(std::int32_t size = -1);
    virtual std::uint8_t* reallocateData(std::int32_t size);
    virtual void dump();
    virtual void sanityCheck();

    std::uint16_t getWidth() const { return mWidth; }
    std::uint16_t getHeight() const { return mHeight; }
    std::int8_t getComponents() const { return mComponents; }
    std::int32_t getDataSize() const { return mDataSize; }

    std::uint8_t* getData();
    const std::uint8_t* getData() const;
    bool isBufferInvalid() const { return mAllocationFailed || mData == nullptr; }

    void setSize(std::int32_t width, std::int32_t height, std::int32_t components);
    std::uint8_t* allocateDataSize(std::int32_t width, std::int32_t height, std::int32_t components,
                                   std::int32_t size = -1);

    void setAllowOversize(bool allow) { mOversizeAllowed = allow; }

    // Averages each 2x2 block of indata into one pixel of mipdata; width and
    // height are those of the output.
    static void generateMip(const std::uint8_t* indata, std::uint8_t* mipdata, std::int32_t width,
                            std::int32_t height, std::int32_t nchannels);

    // The codec of a file extension (without the dot, case-sensitive).
    static std::int8_t getCodecFromExtension(const std::string& extension);

protected:
    ~QDImageBase() override;

    // Takes over a buffer from the same allocator, forgetting the old one
    // without freeing it.
    void setDataAndSize(std::uint8_t* data, std::int32_t size)
    {
        mData = data;
        mDataSize = size;
    }

    std::uint8_t* mData = nullptr;
    std::int32_t mDataSize = 0;
    std::uint16_t mWidth = 0;
    std::uint16_t mHeight = 0;
    std::int8_t mComponents = 0;
    bool mAllocationFailed = false;
    bool mOversizeAllowed = false;
};

// An uncompressed image of 8-bit channels, rows packed, the first row being
// the picture's bottom row.
class QDImageRaw : public QDImageBase
{
public:
    QDImageRaw();
    QDImageRaw(std::uint16_t width, std::uint16_t height, std::int8_t components);
    QDImageRaw(std::uint8_t* data, std::uint16_t width, std::uint16_t height, std::int8_t components,
               bool no_copy = false);

    void deleteData() override;
    std::uint8_t* allocateData(std::int32_t size = -1) override;
    std::uint8_t* reallocateData(std::int32_t size) override;

    // Gives the buffer away: the caller frees it.
    void releaseData();
    bool resize(std::uint16_t width, std::uint16_t height, std::int8_t components);

    bool setSubImage(std::uint32_t x_pos, std::uint32_t y_pos, std::uint32_t width, std::uint32_t height,
                     const std::uint8_t* data, std::uint32_t stride = 0, bool reverse_y = false);
    void clear(std::uint8_t r = 0, std::uint8_t g = 0, std::uint8_t b = 0, std::uint8_t a = 255);
    void verticalFlip();

    void composite(QDImageRaw* src);
    void compositeUnscaled4onto3(QDImageRaw* src);
    void compositeScaled4onto3(QDImageRaw* src);
    void copyUnscaledAlphaMask(QDImageRaw* src, const QDColor4U& fill);
    void copy(QDImageRaw* src);
    void copyScaled(QDImageRaw* src);
    void copyScaled3onto4(QDImageRaw* src);
    void copyScaled4onto3(QDImageRaw* src);
    QDPointer<QDImageRaw> duplicate();

    bool scale(std::int32_t new_width, std::int32_t new_height, bool scale_image_data = true);
    QDPointer<QDImageRaw> scaled(std::int32_t new_width, std::int32_t new_height);

    void copyLineScaled(const std::uint8_t* in, std::uint8_t* out, std::int32_t in_pixel_len,
                        std::int32_t out_pixel_len, std::int32_t in_pixel_step, std::int32_t out_pixel_step);
    void compositeRowScaled4onto3(const std::uint8_t* in, std::uint8_t* out, std::int32_t in_pixel_len,
                                  std::int32_t out_pixel_len);

    bool expandToPowerOfTwo(std::int32_t max_dim = 2048, bool scale_image = true);
    bool biasedScaleToPowerOfTwo(std::int32_t max_dim);
    static std::int32_t biasedDimToPowerOfTwo(std::int32_t curr_dim, std::int32_t max_dim);

    static bool validateSrcAndDst(const std::string& name, const QDImageRaw* src, const QDImageRaw* dst);

    static std::atomic<std::int32_t> sGlobalRawMemory;
    static std::atomic<std::int32_t> sRawImageCount;

protected:
    ~QDImageRaw() override;

private:
    // Adds a newly installed buffer to the raw memory count.
    void installScaledData(std::uint8_t* data, std::int32_t width, std::int32_t height, std::int32_t size);
};

// The one fixed-point resampler behind every scaled copy, for 1, 3 or 4
// channels (any other count does nothing).
void qdBilinearScale(std::int32_t components, const std::uint8_t* src, std::uint32_t src_width,
                     std::uint32_t src_height, std::uint32_t src_stride, std::uint8_t* dst,
                     std::uint32_t dst_width, std::uint32_t dst_height, std::uint32_t dst_stride);

// Blends one 4-channel pixel onto one 3-channel pixel by its alpha.
void qdBlend4onto3(const std::uint8_t* src, std::uint8_t* dst);

// Per-direction tables of the resampler, exposed for tests.
struct QDScaleInfo
{
    QDScaleInfo(const std::uint8_t* src, std::uint32_t src_width, std::uint32_t src_height,
                std::uint32_t dst_width, std::uint32_t dst_height, std::uint32_t src_stride);

    std::unique_ptr<std::int32_t[]> mColumnOffsets;
    std::unique_ptr<const std::uint8_t*[]> mRows;
    std::unique_ptr<std::int32_t[]> mColumnWeights;
    std::unique_ptr<std::int32_t[]> mRowWeights;
    std::int32_t mUpscaleFlags = 0;
};

// An encoded image: the buffer holds the file's bytes; width, height and
// components describe the picture once updateData has read the header.
class QDImageFormatted : public QDImageBase
{
public:
    static QDImageFormatted* createFromType(std::int8_t codec);

    void deleteData() override;
    std::uint8_t* allocateData(std::int32_t size = -1) override;
    std::uint8_t* reallocateData(std::int32_t size) override;
    void dump() override;
    void sanityCheck() override;

    virtual std::string getExtension() const = 0;
    virtual std::int32_t calcHeaderSize() { return 0; }
    virtual std::int32_t calcDataSize(std::int32_t discard_level = 0);
    virtual std::int8_t calcDiscardLevelBytes(std::int32_t bytes);
    virtual std::int8_t getRawDiscardLevel() { return mRawDiscardLevel; }
    virtual bool updateData() = 0;
    virtual bool decode(QDImageRaw* raw_image, float decode_time) = 0;
    virtual bool decodeChannels(QDImageRaw* raw_image, float decode_time, std::int32_t first_channel,
                                std::int32_t max_channel);
    virtual bool encode(const QDImageRaw* raw_image, float encode_time) = 0;
    virtual void resetLastError();
    virtual void setLastError(const std::string& message, const std::string& filename = std::string());

    std::int8_t getCodec() const { return mCodec; }
    bool isDecoding() const { return mDecoding; }
    bool isDecoded() const { return mDecoded; }
    void setDiscardLevel(std::int8_t discard_level) { mRawDiscardLevel = discard_level; }
    std::int8_t getDiscardLevel() const { return mRawDiscardLevel; }
    std::int8_t getLevels() const { return mLevelCount; }
    void setLevels(std::int8_t nlevels) { mLevelCount = nlevels; }

    bool copyData(const std::uint8_t* data, std::int32_t size);
    void setData(std::uint8_t* data, std::int32_t size);
    void appendData(std::uint8_t* data, std::int32_t size);

    bool load(const std::string& filename, std::int32_t load_size = 0);
    bool save(const std::string& filename);

    static std::atomic<std::int32_t> sGlobalFormattedMemory;

protected:
    explicit QDImageFormatted(std::int8_t codec);
    ~QDImageFormatted() override;

    std::int8_t mCodec;
    bool mDecoding = false;
    bool mDecoded = false;
    std::int8_t mRawDiscardLevel = -1;
    std::int8_t mLevelCount = 0;
};

#endif
