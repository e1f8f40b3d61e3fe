#ifndef QD_QDSALEINFO_H
#define QD_QDSALEINFO_H

#include "qdpermissions.h"
#include "qdsd.h"

#include <cstdint>
#include <iosfwd>
#include <string>

class QDMessageSystem;

extern const std::string ST_TYPE_LABEL;
extern const std::string ST_PRICE_LABEL;

// Whether a thing is for sale, in which way and at what price.
class QDSaleInfo
{
public:
    enum EForSale : std::int32_t
    {
        SALE_NOT = 0,
        SALE_ORIGINAL = 1,
        SALE_COPY = 2,
        SALE_CONTENTS = 3
    };

    static const QDSaleInfo DEFAULT;

    QDSaleInfo() = default;
    QDSaleInfo(EForSale sale_type, std::int32_t sale_price);

    bool isForSale() const { return mSaleType != SALE_NOT; }
    EForSale getSaleType() const { return mSaleType; }
    std::int32_t getSalePrice() const { return mSalePrice; }
    void setSaleType(EForSale type) { mSaleType = type; }
    void setSalePrice(std::int32_t price);

    std::uint32_t getCRC32() const;
    void accumulate(const QDSaleInfo& sale_info);

    bool exportLegacyStream(std::ostream& output_stream) const;
    // The older readers may carry the next owner's mask; it is handed back.
    bool importLegacyStream(std::istream& input_stream, int& has_perm_mask, std::uint32_t& perm_mask);

    QDSD asQDSD() const;
    bool fromQDSD(const QDSD& sd, int& has_perm_mask, std::uint32_t& perm_mask);

    void packMessage(QDMessageSystem* msg) const;
    void unpackMessage(QDMessageSystem* msg, const char* block);
    void unpackMultiMessage(QDMessageSystem* msg, const char* block, int block_num);

    static EForSale lookup(const char* name);
    // The text name of a type; "not" for a value outside the table.
    static const char* lookup(EForSale type);

    bool operator==(const QDSaleInfo& rhs) const { return mSaleType == rhs.mSaleType && mSalePrice == rhs.mSalePrice; }
    bool operator!=(const QDSaleInfo& rhs) const { return !(*this == rhs); }

private:
    EForSale mSaleType = SALE_NOT;
    std::int32_t mSalePrice = 10;
};

#endif
