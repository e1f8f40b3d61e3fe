#ifndef QD_QDPNGWRAPPER_H
#define QD_QDPNGWRAPPER_H

#include <cstdint>
#include <string>

#include <png.h>

class QDImageRaw;

// One PNG read or write over memory with libpng; lives for one call.
class QDPngWrapper
{
public:
    struct ImageInfo
    {
        std::uint16_t mWidth = 0;
        std::uint16_t mHeight = 0;
        std::int8_t mComponents = 0;
    };

    QDPngWrapper();
    virtual ~QDPngWrapper();
    QDPngWrapper(const QDPngWrapper&) = delete;
    QDPngWrapper& operator=(const QDPngWrapper&) = delete;

    // Whether the first 8 of size bytes are the PNG signature.
    bool isValidPng(const std::uint8_t* src, std::int32_t size);
    // Decodes into raw_image when given; fills info when given.
    bool readPng(const std::uint8_t* src, std::int32_t size, QDImageRaw* raw_image,
                 ImageInfo* info = nullptr);
    bool writePng(const QDImageRaw* raw_image, std::uint8_t* dest, std::int32_t dest_size);

    std::uint32_t getFinalSize() const { return mFinalSize; }
    const std::string& getErrorMessage() const { return mErrorMessage; }

private:
    // The part of a read that libpng may leave by its error jump.
    bool readSteps(const std::uint8_t* src, std::int32_t size, QDImageRaw* raw_image, ImageInfo* info);
    bool writeSteps(const QDImageRaw* raw_image, std::uint8_t* dest, std::int32_t dest_size);
    void normalizeImage();
    void releaseResources();

    static void errorHandler(png_structp png_ptr, png_const_charp msg);
    static void readDataCallback(png_structp png_ptr, png_bytep dest, png_size_t length);
    static void writeDataCallback(png_structp png_ptr, png_bytep src, png_size_t length);
    static void writeFlush(png_structp png_ptr);

    png_structp mReadPngPtr = nullptr;
    png_infop mReadInfoPtr = nullptr;
    png_structp mWritePngPtr = nullptr;
    png_infop mWriteInfoPtr = nullptr;
    png_bytep* mRowPointers = nullptr;
    std::uint32_t mWidth = 0;
    std::uint32_t mHeight = 0;
    std::int32_t mBitDepth = 0;
    std::int32_t mColorType = 0;
    std::int32_t mChannels = 0;
    std::int32_t mInterlaceType = 0;
    std::int32_t mCompressionType = 0;
    std::int32_t mFilterMethod = 0;
    std::uint32_t mFinalSize = 0;
    double mGamma = 0.0;
    std::string mErrorMessage;
};

#endif
