#ifndef QD_QDIMAGEJPEG_H
#define QD_QDIMAGEJPEG_H

#include "qdimage.h"

#include <cstdint>
#include <string>

// JPEG images through libjpeg, entirely in memory: any JPEG read as RGB,
// baseline JFIF written from grey or RGB.
class QDImageJPEG : public QDImageFormatted
{
public:
    explicit QDImageJPEG(std::int32_t quality = 75);

    std::string getExtension() const override { return "jpg"; }
    bool updateData() override;
    // True once the decode is over, also after a failure: the last error tells.
    bool decode(QDImageRaw* raw_image, float decode_time) override;
    bool encode(const QDImageRaw* raw_image, float encode_time) override;

    void setEncodeQuality(std::int32_t quality) { mEncodeQuality = quality; }
    std::int32_t getEncodeQuality() const { return mEncodeQuality; }

    // Working memory libjpeg may use for one image; a hostile header asking
    // for more fails instead of allocating.
    static constexpr long MAX_LIBJPEG_MEMORY = 512L * 1024 * 1024;

protected:
    ~QDImageJPEG() override;

private:
    friend struct QDImageJPEGCallbacks;

    std::uint8_t* mOutputBuffer = nullptr;
    std::int32_t mOutputBufferSize = 0;
    std::int32_t mEncodeQuality;
};

#endif
