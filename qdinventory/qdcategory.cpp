/*
 * Reads an object's category from a message as one 32-bit number and splits it high byte first, so
 * 0x01020304 gives bytes 1, 2, 3, 4.
 */
#include "qdcategory.h"

#include "qdmessageprehash.h"
#include "qdmessagesystem.h"

void QDCategory::unpackMessage(QDMessageSystem* msg, const char* block)
{
    unpackMultiMessage(msg, block, 0);
}

void QDCategory::unpackMultiMessage(QDMessageSystem* msg, const char* block, int block_num)
{
    U32 value = 0;
    msg->getU32Fast(block, _PREHASH_Category, value, block_num);
    mData[0] = std::uint8_t(value >> 24);
    mData[1] = std::uint8_t(value >> 16);
    mData[2] = std::uint8_t(value >> 8);
    mData[3] = std::uint8_t(value);
}
