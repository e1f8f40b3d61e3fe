#ifndef QD_QDCATEGORY_H
#define QD_QDCATEGORY_H

#include <cstdint>

class QDMessageSystem;

// The four-byte category of an in-world object, most significant byte first.
class QDCategory
{
public:
    QDCategory() = default;

    std::uint8_t getByte(int index) const { return mData[index]; }

    void unpackMessage(QDMessageSystem* msg, const char* block);
    void unpackMultiMessage(QDMessageSystem* msg, const char* block, int block_num);

private:
    std::uint8_t mData[4] = {0, 0, 0, 0};
};

#endif
