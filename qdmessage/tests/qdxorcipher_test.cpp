/*
 * Checks a cipher that XORs its input with a repeating pad and keeps its place in the pad between
 * calls. Much turns on that place: text comes back only through an object that stands at the pad
 * position where the writer began. Refused arguments must return 0 and leave the output alone.
 */
#include "qdxorcipher.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

using Bytes = std::vector<std::uint8_t>;

TEST(QDXORCipher, PadRepeatsAndItsPositionCarriesOver)
{
    const Bytes pad = {0x01, 0x02, 0x04};
    QDXORCipher cipher(pad.data(), 3);
    // Zero XOR a pad byte is the pad byte, so the output shows the pad itself.
    const Bytes zeros(7, 0);
    Bytes out(7);
    EXPECT_EQ(cipher.encrypt(zeros.data(), 7, out.data(), 7), 7u);
    EXPECT_EQ(out, (Bytes{1, 2, 4, 1, 2, 4, 1}));
    Bytes one(1);
    cipher.encrypt(zeros.data(), 1, one.data(), 1);
    // Seven bytes leave the position at 7 % 3 = 1, so the eighth uses pad[1].
    EXPECT_EQ(one[0], 0x02);
}

TEST(QDXORCipher, FreshObjectRestoresAndSameObjectOnlyOnWholePads)
{
    const Bytes pad = {0x10, 0x20, 0x30, 0x40};
    const Bytes text = {'s', 'e', 'c', 'r', 'e', 't'};
    Bytes scrambled(6);
    QDXORCipher writer(pad.data(), 4);
    writer.encrypt(text.data(), 6, scrambled.data(), 6);
    Bytes restored(6);
    QDXORCipher reader(pad.data(), 4);
    reader.decrypt(scrambled.data(), 6, restored.data(), 6);
    EXPECT_EQ(restored, text);
    // After six bytes the writer stands at 6 % 4 = 2 and would start with 0x30 instead of 0x10.
    writer.decrypt(scrambled.data(), 6, restored.data(), 6);
    EXPECT_NE(restored, text);

    // In place, as the users scramble their values.
    Bytes in_place = text;
    QDXORCipher a(pad.data(), 4);
    QDXORCipher b(pad.data(), 4);
    a.encrypt(in_place.data(), 6, in_place.data(), 6);
    b.decrypt(in_place.data(), 6, in_place.data(), 6);
    EXPECT_EQ(in_place, text);
}

TEST(QDXORCipher, BadArgumentsWriteNothing)
{
    const Bytes pad = {0x55};
    const Bytes src = {1, 2, 3};
    Bytes dst(3, 0xEE);
    QDXORCipher no_pad(nullptr, 4);
    QDXORCipher empty_pad(pad.data(), 0);
    QDXORCipher cipher(pad.data(), 1);
    EXPECT_EQ(no_pad.encrypt(src.data(), 3, dst.data(), 3), 0u);
    EXPECT_EQ(empty_pad.encrypt(src.data(), 3, dst.data(), 3), 0u);
    EXPECT_EQ(cipher.encrypt(src.data(), 0, dst.data(), 3), 0u);
    EXPECT_EQ(cipher.encrypt(nullptr, 3, dst.data(), 3), 0u);
    EXPECT_EQ(cipher.encrypt(src.data(), 3, dst.data(), 2), 0u);
    EXPECT_EQ(dst, Bytes(3, 0xEE));
    EXPECT_EQ(cipher.requiredEncryptionSpace(16), 16u);
}

} // namespace
