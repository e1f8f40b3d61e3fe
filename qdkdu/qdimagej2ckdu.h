#ifndef QD_QDIMAGEJ2CKDU_H
#define QD_QDIMAGEJ2CKDU_H

#include "qdexception.h"
#include "qdimagej2c.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QDKDUMemSource;
class QDKDUDecodeState;
struct QDKDUCodeStreamHolder;

// A failure reported by the JPEG 2000 library or found in its data.
class KDUError : public QDContinueError
{
public:
    explicit KDUError(const std::string& what) : QDContinueError(what) {}
};

// The JPEG 2000 engine over OpenJPEG: reads a codestream held in memory
// (possibly cut short), decodes it at a discard level, channel range and
// region into a bottom-row-first raw image in time slices, and encodes raw
// images into layered codestreams.
class QDImageJ2CKDU : public QDImageJ2CImpl
{
public:
    enum ECodeStreamMode
    {
        MODE_FAST = 0,
        MODE_RESILIENT = 1,
        MODE_FUSSY = 2
    };

    QDImageJ2CKDU();
    ~QDImageJ2CKDU() override;

    // Installs this engine as the one JPEG 2000 images are created with.
    static void registerEngine();

    std::string getEngineInfo() const override;
    bool getMetadata(QDImageJ2C& base) override;
    bool decodeImpl(QDImageJ2C& base, QDImageRaw& raw_image, float decode_time, std::int32_t first_channel,
                    std::int32_t max_channel_count) override;
    bool encodeImpl(QDImageJ2C& base, const QDImageRaw& raw_image, const char* comment_text,
                    float encode_time, bool reversible) override;
    bool initDecode(QDImageJ2C& base, QDImageRaw& raw_image, std::int32_t discard_level,
                    std::int32_t* region) override;
    bool initDecode(QDImageJ2C& base, QDImageRaw& raw_image, float decode_time, ECodeStreamMode mode,
                    std::int32_t first_channel, std::int32_t max_channel_count, std::int32_t discard_level,
                    std::int32_t* region);
    bool initEncode(QDImageJ2C& base, QDImageRaw& raw_image, std::int32_t blocks_size,
                    std::int32_t precincts_size, std::int32_t levels) override;

    std::int32_t getBlocksSize() const { return mBlocksSize; }
    std::int32_t getPrecinctsSize() const { return mPrecinctsSize; }
    std::int32_t getLevels() const { return mLevels; }

    // Turns a codestream cut short into a complete one: the tile-part the cut
    // falls in is filled up to its declared length with zeros (empty packets,
    // absent coding passes) and the end marker is added, so that the library
    // reads it with its strict parser. False when the data ends properly or
    // its headers cannot be followed; the data is then read as it is.
    static bool completeCutCodestream(const std::uint8_t* data, std::size_t size,
                                      std::vector<std::uint8_t>& out);

    // One decoded sample as an 8-bit value, rounded to the nearest.
    static std::uint8_t transferSample(std::int32_t sample, std::int32_t precision, bool is_signed);

    // Largest picture, in pixels at the decoded resolution, a decode accepts:
    // the library allocates its working buffers from the header's sizes.
    static constexpr std::int64_t MAX_DECODE_PIXELS = 4096LL * 4096LL;
    // Most components a codestream may declare.
    static constexpr std::int32_t MAX_COMPONENTS = 8;

private:
    void setupCodeStream(QDImageJ2C& base, bool keep_codestream, ECodeStreamMode mode);
    void cleanupCodeStream();
    void mapError(QDImageJ2C& base);

    std::unique_ptr<QDKDUMemSource> mInputp;
    std::unique_ptr<QDKDUCodeStreamHolder> mCodeStream;
    std::int32_t mBlocksSize = -1;
    std::int32_t mPrecinctsSize = -1;
    std::int32_t mLevels = 0;
    QDImageRaw* mRawImagep = nullptr;
    std::unique_ptr<QDKDUDecodeState> mDecodeState;
    std::int32_t mFirstChannel = 0;
    std::int32_t mChannelCount = 0;
    bool mComponentsRestricted = false;
    // The completed copy of a cut codestream while it is read.
    std::vector<std::uint8_t> mCompleted;
};

// The text of a library exception code: the code in hexadecimal and, for a
// positive code, its bytes read as characters.
std::string report_kdu_exception(std::int32_t code);

#endif
