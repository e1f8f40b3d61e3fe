#ifndef QD_QDXORCIPHER_H
#define QD_QDXORCIPHER_H

#include <cstdint>
#include <memory>

// A reversible transformation of bytes.
class QDCipher
{
public:
    virtual ~QDCipher() = default;
    virtual std::uint32_t encrypt(const std::uint8_t* src, std::uint32_t src_len, std::uint8_t* dst,
                                  std::uint32_t dst_len) = 0;
    virtual std::uint32_t decrypt(const std::uint8_t* src, std::uint32_t src_len, std::uint8_t* dst,
                                  std::uint32_t dst_len) = 0;
    virtual std::uint32_t requiredEncryptionSpace(std::uint32_t src_len) const = 0;
};

// Exclusive-or with a repeating pad. The position in the pad carries over
// from call to call, so one object gives one continuous key stream. It
// scrambles, it does not protect.
class QDXORCipher : public QDCipher
{
public:
    QDXORCipher(const std::uint8_t* pad, std::uint32_t pad_len);
    ~QDXORCipher() override;
    QDXORCipher(const QDXORCipher&) = delete;
    QDXORCipher& operator=(const QDXORCipher&) = delete;

    // Bytes written: src_len, or 0 (nothing written) for missing buffers, a
    // zero length or no pad. The destination must hold src_len bytes; a
    // shorter one is refused.
    std::uint32_t encrypt(const std::uint8_t* src, std::uint32_t src_len, std::uint8_t* dst,
                          std::uint32_t dst_len) override;
    std::uint32_t decrypt(const std::uint8_t* src, std::uint32_t src_len, std::uint8_t* dst,
                          std::uint32_t dst_len) override;
    std::uint32_t requiredEncryptionSpace(std::uint32_t src_len) const override { return src_len; }

private:
    std::unique_ptr<std::uint8_t[]> mPad;
    std::uint32_t mPadLen = 0;
    std::uint32_t mHead = 0;
};

#endif
