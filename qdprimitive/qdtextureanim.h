/*
 * Declares the animation settings and two ways to read them, from an object message or a data
 * packer.
 */
#ifndef QD_QDTEXTUREANIM_H
#define QD_QDTEXTUREANIM_H

#include <cstdint>

class QDDataPacker;
class QDMessageSystem;

// The texture animation settings of a prim, read from the 16-byte block of
// object updates.
class QDTextureAnim
{
public:
    enum : std::uint8_t
    {
        // Single bits combined in mMode: 0x13 means on, looping and smooth.
        ON = 0x01,
        LOOP = 0x02,
        REVERSE = 0x04,
        PING_PONG = 0x08,
        SMOOTH = 0x10,
        ROTATE = 0x20,
        SCALE = 0x40
    };

    static constexpr std::int32_t TA_BLOCK_SIZE = 16;

    QDTextureAnim() = default;
    virtual ~QDTextureAnim() = default;
    virtual void reset();

    void unpackTAMessage(QDMessageSystem* mesgsys, std::int32_t block_num);
    void unpackTAMessage(QDDataPacker& dp);

    // These initial values match those that reset() restores, so a new object equals a reset one.
    std::uint8_t mMode = 0;
    std::int8_t mFace = -1;
    std::uint8_t mSizeX = 4;
    std::uint8_t mSizeY = 4;
    float mStart = 0.f;
    float mLength = 0.f;
    float mRate = 1.f;

private:
    void copyBlock(const std::uint8_t* data, bool from_message);
};

#endif
