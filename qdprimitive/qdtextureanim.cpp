/*
 * Reads the texture animation block from an object message or from a data packer. Both readers
 * accept exactly TA_BLOCK_SIZE bytes and pass them to copyBlock, which fills the fields. On a
 * missing, wrongly sized or unreadable block they set mMode to 0, which clears the ON bit, and
 * leave the other fields as they were.
 */
#include "qdtextureanim.h"

#include <cstring>

#include "qddatapacker.h"
#include "qderror.h"
#include "qdmessageprehash.h"
#include "qdmessagesystem.h"

void QDTextureAnim::reset()
{
    mMode = 0;
    mFace = -1;
    mSizeX = 4;
    mSizeY = 4;
    mStart = 0.f;
    mLength = 0.f;
    mRate = 1.f;
}

void QDTextureAnim::copyBlock(const std::uint8_t* data, bool from_message)
{
    // Layout: mode, face, two grid sizes in bytes 0 to 3, then three floats at 4, 8 and 12. The
    // caller must supply all 16 bytes.
    mMode = data[0];
    // The cast restores the sign, so byte 0xFF becomes face -1.
    mFace = std::int8_t(data[1]);
    mSizeX = data[2];
    mSizeY = data[3];
    // Outside smooth mode a zero-sized frame grid would never show a frame.
    if (from_message && !(mMode & SMOOTH))
    {
        mSizeX = mSizeX ? mSizeX : 1;
        mSizeY = mSizeY ? mSizeY : 1;
    }
    // Copied bytewise because data need not be aligned for a float.
    std::memcpy(&mStart, data + 4, 4);
    std::memcpy(&mLength, data + 8, 4);
    std::memcpy(&mRate, data + 12, 4);
}

void QDTextureAnim::unpackTAMessage(QDMessageSystem* mesgsys, std::int32_t block_num)
{
    const std::int32_t size = mesgsys->getSizeFast(_PREHASH_ObjectData, block_num, _PREHASH_TextureAnim);
    if (size <= 0)
    {
        mMode = 0;
        return;
    }
    if (size != TA_BLOCK_SIZE)
    {
        QD_LOG_WARN() << "Bad size " << size << " for TA block, ignoring.";
        mMode = 0;
        return;
    }
    std::uint8_t data[TA_BLOCK_SIZE];
    mesgsys->getBinaryDataFast(_PREHASH_ObjectData, _PREHASH_TextureAnim, data, TA_BLOCK_SIZE, block_num,
                               TA_BLOCK_SIZE);
    copyBlock(data, true);
}

void QDTextureAnim::unpackTAMessage(QDDataPacker& dp)
{
    // The field is read bounded: its length prefix comes from the sender.
    std::uint32_t size = 0;
    if (!dp.unpackU32(size, "TextureAnimation") || size == 0)
    {
        mMode = 0;
        return;
    }
    std::uint8_t data[TA_BLOCK_SIZE];
    if (size != TA_BLOCK_SIZE)
    {
        QD_LOG_WARN() << "Bad size " << size << " for TA block, ignoring.";
        mMode = 0;
        // Step over the field so that the fields after it still line up.
        for (std::uint32_t left = size; left > 0;)
        {
            // A field of 40 bytes is skipped as 16, 16 and 8, so the small buffer is enough for
            // any length.
            const std::uint32_t chunk = left < TA_BLOCK_SIZE ? left : TA_BLOCK_SIZE;
            if (!dp.unpackBinaryDataFixed(data, std::int32_t(chunk), "TextureAnimation"))
            {
                break;
            }
            left -= chunk;
        }
        return;
    }
    if (!dp.unpackBinaryDataFixed(data, TA_BLOCK_SIZE, "TextureAnimation"))
    {
        mMode = 0;
        return;
    }
    copyBlock(data, false);
}
