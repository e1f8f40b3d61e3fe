/*
 * Holds whether and how a thing is for sale and at what price, and converts this to and from
 * legacy text, structured data and messages. The sale type travels as a short name in text and as
 * a number in messages. Incoming prices are raised to at least 0 on each path. Both the text and
 * structured readers can also pick up a permission mask stored with the sale data, which they hand
 * to the caller instead of keeping.
 */
#include "qdsaleinfo.h"

#include "qderror.h"
#include "qdlegacyblock.h"
#include "qdmessageprehash.h"
#include "qdmessagesystem.h"
#include "qdsdutil.h"

#include <cstdio>
#include <cstring>
#include <istream>
#include <ostream>

const std::string ST_TYPE_LABEL("sale_type");
const std::string ST_PRICE_LABEL("sale_price");

namespace
{

// Indexed by EForSale value, so the order must follow the enum and FOR_SALE_COUNT must match the
// length; "copy" is value 2.
const char* const FOR_SALE_NAMES[] = {"not", "orig", "copy", "cntn"};
constexpr int FOR_SALE_COUNT = 4;

} // namespace

const QDSaleInfo QDSaleInfo::DEFAULT;

QDSaleInfo::QDSaleInfo(EForSale sale_type, std::int32_t sale_price) : mSaleType(sale_type), mSalePrice(sale_price)
{
    if (mSalePrice < 0)
    {
        mSalePrice = 0;
    }
}

void QDSaleInfo::setSalePrice(std::int32_t price)
{
    mSalePrice = price < 0 ? 0 : price;
}

std::uint32_t QDSaleInfo::getCRC32() const
{
    // Unsigned arithmetic, so a large product or sum wraps with a defined result.
    return std::uint32_t(mSaleType) * 0x07073096u + std::uint32_t(mSalePrice);
}

// Types that disagree collapse to SALE_NOT, and later calls cannot restore a sale type. The price
// goes on adding up regardless.
void QDSaleInfo::accumulate(const QDSaleInfo& sale_info)
{
    if (mSaleType != sale_info.mSaleType)
    {
        mSaleType = SALE_NOT;
    }
    // Summed as unsigned so that a large total wraps instead of overflowing.
    mSalePrice = std::int32_t(std::uint32_t(mSalePrice) + std::uint32_t(sale_info.mSalePrice));
}

// The match is exact and case-sensitive, and an unknown name means not for sale. The name must not
// be null.
QDSaleInfo::EForSale QDSaleInfo::lookup(const char* name)
{
    for (int i = 0; i < FOR_SALE_COUNT; ++i)
    {
        if (std::strcmp(name, FOR_SALE_NAMES[i]) == 0)
        {
            return EForSale(i);
        }
    }
    return SALE_NOT;
}

const char* QDSaleInfo::lookup(EForSale type)
{
    // Guards the table, since a type taken from a message or an integer is stored without a range
    // check.
    if (type < 0 || type >= FOR_SALE_COUNT)
    {
        return FOR_SALE_NAMES[SALE_NOT];
    }
    return FOR_SALE_NAMES[type];
}

bool QDSaleInfo::exportLegacyStream(std::ostream& output_stream) const
{
    output_stream << "\tsale_info\t0\n\t{\n";
    output_stream << "\t\tsale_type\t" << lookup(mSaleType) << "\n";
    output_stream << "\t\tsale_price\t" << mSalePrice << "\n";
    output_stream << "\t}\n";
    return true;
}

bool QDSaleInfo::importLegacyStream(std::istream& input_stream, int& has_perm_mask, std::uint32_t& perm_mask)
{
    // Cleared up front, so 0 afterwards means the block had no perm_mask line; perm_mask itself is
    // then left untouched. Type and price likewise keep their old values if their lines are
    // absent.
    has_perm_mask = 0;

    const auto on_line = [&](const char*, const char* keyword, const char* valuestr)
    {
        if (std::strcmp(keyword, "sale_type") == 0)
        {
            mSaleType = lookup(valuestr);
        }
        else if (std::strcmp(keyword, "sale_price") == 0)
        {
            // Text that is not a number leaves 0, and -5 also ends up as 0.
            int price = 0;
            std::sscanf(valuestr, "%d", &price);
            mSalePrice = price < 0 ? 0 : price;
        }
        else if (std::strcmp(keyword, "perm_mask") == 0)
        {
            unsigned int mask = 0;
            std::sscanf(valuestr, "%x", &mask);
            has_perm_mask = 1;
            perm_mask = mask;
        }
        else
        {
            QD_LOG_WARN("Inventory") << "unknown keyword '" << keyword << "' in sale info import";
        }
    };
    qdReadLegacyBlock(input_stream, on_line);
    return true;
}

QDSD QDSaleInfo::asQDSD() const
{
    QDSD sd;
    sd[ST_TYPE_LABEL] = lookup(mSaleType);
    sd[ST_PRICE_LABEL] = mSalePrice;
    return sd;
}

bool QDSaleInfo::fromQDSD(const QDSD& sd, int& has_perm_mask, std::uint32_t& perm_mask)
{
    const QDSD& type = sd[ST_TYPE_LABEL];
    // Accepts both the name that asQDSD() writes and a plain integer. Any other kind of value
    // keeps the current type.
    if (type.isString())
    {
        mSaleType = lookup(type.asString().c_str());
    }
    else if (type.isInteger())
    {
        mSaleType = EForSale(std::int8_t(type.asInteger() & 0xFF));
    }
    setSalePrice(sd[ST_PRICE_LABEL].asInteger());
    // Unlike the stream reader, this does not clear has_perm_mask when the key is absent, so the
    // caller should set it to 0 first.
    if (sd.has("perm_mask"))
    {
        has_perm_mask = 1;
        perm_mask = qd_U32_from_sd(sd["perm_mask"]);
    }
    return true;
}

void QDSaleInfo::packMessage(QDMessageSystem* msg) const
{
    msg->addU8Fast(_PREHASH_SaleType, U8(mSaleType));
    msg->addS32Fast(_PREHASH_SalePrice, mSalePrice);
}

void QDSaleInfo::unpackMessage(QDMessageSystem* msg, const char* block)
{
    unpackMultiMessage(msg, block, 0);
}

void QDSaleInfo::unpackMultiMessage(QDMessageSystem* msg, const char* block, int block_num)
{
    // Read into local variables of the message types first, so the price can pass through
    // setSalePrice() and its lower limit.
    U8 sale_type = 0;
    msg->getU8Fast(block, _PREHASH_SaleType, sale_type, block_num);
    mSaleType = EForSale(sale_type);
    S32 price = 0;
    msg->getS32Fast(block, _PREHASH_SalePrice, price, block_num);
    setSalePrice(price);
}
