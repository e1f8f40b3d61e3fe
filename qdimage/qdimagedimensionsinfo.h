#ifndef QD_QDIMAGEDIMENSIONSINFO_H
#define QD_QDIMAGEDIMENSIONSINFO_H

#include "qdapr.h"

#include <cstdint>
#include <string>

// Reads the width and height of a BMP, TGA, JPEG or PNG file from its header
// alone, so that oversized files are refused before anything is decoded.
class QDImageDimensionsInfo
{
public:
    QDImageDimensionsInfo() = default;
    ~QDImageDimensionsInfo();
    QDImageDimensionsInfo(const QDImageDimensionsInfo&) = delete;
    QDImageDimensionsInfo& operator=(const QDImageDimensionsInfo&) = delete;

    // codec is one of the image codec codes; true when both sides were found.
    bool load(const std::string& src_filename, std::uint32_t codec);

    std::int32_t getWidth() const { return mWidth; }
    std::int32_t getHeight() const { return mHeight; }
    const std::string& getLastError() const { return mWarning; }

protected:
    void setLastError(const std::string& message, const std::string& filename);

private:
    bool getImageDimensionsBmp();
    bool getImageDimensionsTga();
    bool getImageDimensionsJpeg();
    bool getImageDimensionsPng();
    // Reads the first size bytes into buf, then goes back to the start.
    bool readHeader(std::uint8_t* buf, std::int32_t size);

    QDAPRFile mInfile;
    std::string mSrcFilename;
    std::string mWarning;
    std::int32_t mWidth = 0;
    std::int32_t mHeight = 0;
};

#endif
