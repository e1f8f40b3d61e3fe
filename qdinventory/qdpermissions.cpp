/*
 * Keeps a thing's creator, owner, last owner and group together with five permission masks, and
 * converts them to and from messages, legacy text and structured data. An edit checks the acting
 * agent, changes a mask, then runs fix(), which cuts the dependent masks back to what base and
 * owner allow; a refused edit returns false with nothing changed. Readers store the raw masks
 * first and fix them once at the end. Since fix() reads mIsGroupOwned, that flag has to be settled
 * before it runs. A second class folds none, some and all values from many things into one
 * summary.
 */
#include "qdpermissions.h"

#include "qderror.h"
#include "qdformat.h"
#include "qdmessageprehash.h"
#include "qdmessagesystem.h"

#include <cstdio>
#include <istream>
#include <ostream>

// The structured-data writer and reader below share these keys, so renaming one stops existing
// records from matching. The extern declarations in the header give these constants external
// linkage. The legacy text code spells out its own keywords and does not use them.
const std::string PERM_CREATOR_ID_LABEL("creator_id");
const std::string PERM_OWNER_ID_LABEL("owner_id");
const std::string PERM_LAST_OWNER_ID_LABEL("last_owner_id");
const std::string PERM_GROUP_ID_LABEL("group_id");
const std::string PERM_IS_OWNER_GROUP_LABEL("is_owner_group");
const std::string PERM_BASE_MASK_LABEL("base_mask");
const std::string PERM_OWNER_MASK_LABEL("owner_mask");
const std::string PERM_GROUP_MASK_LABEL("group_mask");
const std::string PERM_EVERYONE_MASK_LABEL("everyone_mask");
const std::string PERM_NEXT_OWNER_MASK_LABEL("next_owner_mask");

const QDPermissions QDPermissions::DEFAULT;

// Sets the five masks to PERM_ALL, which for everyone still includes modify because fix() is not
// run here. Follow it with a call such as setMasksAndFix() to bring the set into line.
void QDPermissions::init(const QDUUID& creator, const QDUUID& owner, const QDUUID& last_owner, const QDUUID& group)
{
    mCreator = creator;
    mOwner = owner;
    mLastOwner = last_owner;
    mGroup = group;
    mMaskBase = PERM_ALL;
    mMaskOwner = PERM_ALL;
    mMaskEveryone = PERM_ALL;
    mMaskGroup = PERM_ALL;
    mMaskNextOwner = PERM_ALL;
    // A null owner with group G gives true; owner A with group G gives false, because a real owner
    // takes precedence.
    mIsGroupOwned = mOwner.isNull() && mGroup.notNull();
}

void QDPermissions::initMasks(PermissionMask base, PermissionMask owner, PermissionMask everyone,
                              PermissionMask group, PermissionMask next)
{
    mMaskBase = base;
    mMaskOwner = owner;
    mMaskEveryone = everyone;
    mMaskGroup = group;
    mMaskNextOwner = next;
    // Fair use can add bits to base, so it comes before fix(), which trims the other masks against
    // the final base. A base of 0x00004000 (modify) becomes 0x00086000, with move and transfer
    // added.
    fixFairUse();
    fix();
}

void QDPermissions::setMasksAndFix(PermissionMask base, PermissionMask owner, PermissionMask everyone,
                                   PermissionMask group, PermissionMask next)
{
    mMaskBase = base;
    mMaskOwner = owner;
    mMaskEveryone = everyone;
    mMaskGroup = group;
    mMaskNextOwner = next;
    fix();
}

void QDPermissions::initMasks(QDInventoryType::EType type)
{
    // For a type that cannot be restricted, earlier masks are overwritten. Everyone loses modify
    // by hand, which matches what fix() would produce from a full base.
    if (QDInventoryType::cannotRestrictPermissions(type))
    {
        mMaskBase = PERM_ALL;
        mMaskOwner = PERM_ALL;
        mMaskGroup = PERM_ALL;
        mMaskNextOwner = PERM_ALL;
        mMaskEveryone = PERM_ALL & ~PERM_MODIFY;
    }
}

// When there is neither an owner nor group ownership, the result is false and both outputs keep
// the caller's values.
bool QDPermissions::getOwnership(QDUUID& owner_id, int& is_group_owned) const
{
    if (mOwner.notNull())
    {
        owner_id = mOwner;
        is_group_owned = 0;
        return true;
    }
    if (mIsGroupOwned)
    {
        owner_id = mGroup;
        is_group_owned = 1;
        return true;
    }
    return false;
}

// An unsigned sum that wraps on overflow. The next-owner mask and mIsGroupOwned are not part of
// it, so a change in those alone leaves the value the same; operator== does compare them.
std::uint32_t QDPermissions::getCRC32() const
{
    std::uint32_t crc = mCreator.getCRC32();
    crc += mOwner.getCRC32();
    crc += mLastOwner.getCRC32();
    crc += mGroup.getCRC32();
    crc += mMaskBase + mMaskOwner + mMaskEveryone + mMaskGroup;
    return crc;
}

// Reduces this object to what it shares with perm, so that one record can describe several things.
// An id that differs becomes null and stays null through later calls. Masks are intersected:
// 0x0008E000 with 0x0008A000 leaves 0x0008A000, so modify is lost as soon as one thing lacks it.
void QDPermissions::accumulate(const QDPermissions& perm)
{
    if (perm.mCreator != mCreator)
    {
        mCreator.setNull();
    }
    if (perm.mOwner != mOwner)
    {
        mOwner.setNull();
    }
    if (perm.mLastOwner != mLastOwner)
    {
        mLastOwner.setNull();
    }
    if (perm.mGroup != mGroup)
    {
        mGroup.setNull();
    }
    mMaskBase &= perm.mMaskBase;
    mMaskOwner &= perm.mMaskOwner;
    mMaskGroup &= perm.mMaskGroup;
    mMaskEveryone &= perm.mMaskEveryone;
    mMaskNextOwner &= perm.mMaskNextOwner;
    fix();
}

// Adds bits and removes none: a base without copy gains transfer, so a thing that cannot be copied
// can still be handed on. A next-owner mask of PERM_NONE stays zero, while a nonzero one gains
// move.
void QDPermissions::fixFairUse()
{
    mMaskBase |= PERM_MOVE;
    if (!(mMaskBase & PERM_COPY))
    {
        mMaskBase |= PERM_TRANSFER;
    }
    if (mMaskNextOwner != PERM_NONE)
    {
        mMaskNextOwner |= PERM_MOVE;
    }
}

// Removes bits and adds none, so running it twice changes nothing more. With base 0x0008C000
// (move, copy, modify), the rest full and no group ownership, owner becomes 0x0008C000, group
// 0x00084000 and everyone 0x00080000.
void QDPermissions::fix()
{
    // Owner is narrowed first because the group and everyone masks are then cut against it; in
    // another order they could keep bits the owner has just lost.
    mMaskOwner &= mMaskBase;
    mMaskGroup &= mMaskOwner;
    // Bounded by base and not by owner, so an owner who gives up a right for themselves does not
    // take it from the next owner.
    mMaskNextOwner &= mMaskBase;
    mMaskEveryone &= mMaskOwner;
    mMaskEveryone &= ~PERM_MODIFY;
    // A copy made by someone else would amount to a transfer, so without transfer in base the
    // group and everyone lose copy. Group-owned things are exempt.
    if (!(mMaskBase & PERM_TRANSFER) && !mIsGroupOwned)
    {
        mMaskGroup &= ~PERM_COPY;
        mMaskEveryone &= ~PERM_COPY;
    }
}

// Hands a thing to a new owner, a new group or both. The new owner's rights come from the
// next-owner mask, and false means that nothing was touched.
bool QDPermissions::setOwnerAndGroup(const QDUUID& agent, const QDUUID& owner, const QDUUID& group, bool is_atomic)
{
    // A null agent passes, as does a thing without an owner. Otherwise the agent must be the
    // current owner, and naming a different owner also needs transfer in the owner mask.
    const bool allowed = agent.isNull() || mOwner.isNull() ||
                         (agent == mOwner && (owner == mOwner || (mMaskOwner & PERM_TRANSFER)));
    if (!allowed)
    {
        return false;
    }

    // This runs before mOwner is overwritten, as it needs the outgoing owner. If A gave the thing
    // to B and B gives it back to A, the last owner stays A.
    if (mLastOwner.isNull())
    {
        mLastOwner = mOwner;
    }
    else if (mOwner.notNull() && owner != mLastOwner)
    {
        mLastOwner = mOwner;
    }

    // The base drops to the next-owner mask when the owner changes, or when an ownerless thing
    // moves to another group. Changing just the group of an owned thing leaves base alone.
    if (owner != mOwner || (owner.isNull() && mOwner.isNull() && group != mGroup))
    {
        mMaskBase = mMaskNextOwner;
        mOwner = owner;
        // An atomic thing without copy must stay transferable: a next-owner mask of 0x00084000
        // gives a base of 0x00086000.
        if (is_atomic && !(mMaskNextOwner & PERM_COPY))
        {
            mMaskBase |= PERM_TRANSFER;
        }
    }

    mGroup = group;
    // Worked out after both ids are stored and before fix(), which depends on it.
    mIsGroupOwned = mOwner.isNull() && mGroup.notNull();

    // Repeats the move part of fixFairUse() but not its transfer part, so a non-atomic thing may
    // end up with neither copy nor transfer.
    mMaskBase |= PERM_MOVE;
    if (mMaskNextOwner != PERM_NONE)
    {
        mMaskNextOwner |= PERM_MOVE;
    }
    fix();
    return true;
}

namespace
{

void apply_bits(PermissionMask& mask, bool set, PermissionMask bits)
{
    if (set)
    {
        mask |= bits;
    }
    else
    {
        mask &= ~bits;
    }
}

// Whether the agent may change the masks its owner or owning group controls:
// no agent (the system), the owner, or an agent acting for the owning group.
bool owner_or_group_may(const QDUUID& agent, const QDUUID& group, const QDUUID& owner,
                        const QDUUID& owning_group)
{
    // The null test keeps an agent without a group from matching a thing without one.
    return agent.isNull() || agent == owner || (group == owning_group && owning_group.notNull());
}

} // namespace

// Base bounds the other masks, so a non-null agent is refused, even the owner. Clearing a bit here
// also clears it from them through fix(), and setting it again does not bring it back there.
bool QDPermissions::setBaseBits(const QDUUID& agent, bool set, PermissionMask bits)
{
    if (agent.notNull())
    {
        return false;
    }
    apply_bits(mMaskBase, set, bits);
    fix();
    return true;
}

// True means the agent was permitted, not that the bits stuck: a bit missing from base is dropped
// again by fix(). Acting for the group is not enough here, unlike in the three setters below.
bool QDPermissions::setOwnerBits(const QDUUID& agent, bool set, PermissionMask bits)
{
    if (agent.notNull() && agent != mOwner)
    {
        return false;
    }
    apply_bits(mMaskOwner, set, bits);
    fix();
    return true;
}

bool QDPermissions::setGroupBits(const QDUUID& agent, const QDUUID& group, bool set, PermissionMask bits)
{
    if (!owner_or_group_may(agent, group, mOwner, mGroup))
    {
        return false;
    }
    apply_bits(mMaskGroup, set, bits);
    fix();
    return true;
}

bool QDPermissions::setEveryoneBits(const QDUUID& agent, const QDUUID& group, bool set, PermissionMask bits)
{
    if (!owner_or_group_may(agent, group, mOwner, mGroup))
    {
        return false;
    }
    apply_bits(mMaskEveryone, set, bits);
    fix();
    return true;
}

bool QDPermissions::setNextOwnerBits(const QDUUID& agent, const QDUUID& group, bool set, PermissionMask bits)
{
    if (!owner_or_group_may(agent, group, mOwner, mGroup))
    {
        return false;
    }
    apply_bits(mMaskNextOwner, set, bits);
    // A next owner who cannot copy must be able to transfer. Clearing both bits from 0x0008E000
    // gives 0x00084000, and this step makes it 0x00086000. The fix() that follows still drops
    // transfer if base lacks it.
    if (!(mMaskNextOwner & PERM_COPY))
    {
        mMaskNextOwner |= PERM_TRANSFER;
    }
    fix();
    return true;
}

// Tests masks from the most specific to the least. Pass a single bit as op, since with several
// bits one match is enough for a true result.
bool QDPermissions::allowOperationBy(PermissionBit op, const QDUUID& requester, const QDUUID& group) const
{
    if (requester.isNull())
    {
        return true;
    }
    // For a group-owned thing the group id itself stands in as owner and uses the owner mask. The
    // owner's answer is final, with no fallback to the group or everyone mask.
    if (mIsGroupOwned && requester == mGroup)
    {
        return (mMaskOwner & op) != 0;
    }
    if (!mIsGroupOwned && requester == mOwner)
    {
        return (mMaskOwner & op) != 0;
    }
    // A group match that lacks the bit falls through, so the everyone mask can still grant it.
    if (mGroup.notNull() && mGroup == group && (mMaskGroup & op))
    {
        return true;
    }
    return (mMaskEveryone & op) != 0;
}

// The last owner is not sent, so unpackMessage() leaves the receiver's mLastOwner as it was.
void QDPermissions::packMessage(QDMessageSystem* msg) const
{
    msg->addUUIDFast(_PREHASH_CreatorID, mCreator);
    msg->addUUIDFast(_PREHASH_OwnerID, mOwner);
    msg->addUUIDFast(_PREHASH_GroupID, mGroup);
    msg->addU32Fast(_PREHASH_BaseMask, mMaskBase);
    msg->addU32Fast(_PREHASH_OwnerMask, mMaskOwner);
    msg->addU32Fast(_PREHASH_GroupMask, mMaskGroup);
    msg->addU32Fast(_PREHASH_EveryoneMask, mMaskEveryone);
    msg->addU32Fast(_PREHASH_NextOwnerMask, mMaskNextOwner);
    msg->addBOOLFast(_PREHASH_GroupOwned, mIsGroupOwned);
}

void QDPermissions::unpackMessage(QDMessageSystem* msg, const char* block, int block_num)
{
    msg->getUUIDFast(block, _PREHASH_CreatorID, mCreator, block_num);
    msg->getUUIDFast(block, _PREHASH_OwnerID, mOwner, block_num);
    msg->getUUIDFast(block, _PREHASH_GroupID, mGroup, block_num);
    msg->getU32Fast(block, _PREHASH_BaseMask, mMaskBase, block_num);
    msg->getU32Fast(block, _PREHASH_OwnerMask, mMaskOwner, block_num);
    msg->getU32Fast(block, _PREHASH_GroupMask, mMaskGroup, block_num);
    msg->getU32Fast(block, _PREHASH_EveryoneMask, mMaskEveryone, block_num);
    msg->getU32Fast(block, _PREHASH_NextOwnerMask, mMaskNextOwner, block_num);
    // Read into a BOOL and then converted, since the message call fills a BOOL and the member is a
    // bool. It must be in place before fix() runs.
    BOOL group_owned = 0;
    msg->getBOOLFast(block, _PREHASH_GroupOwned, group_owned, block_num);
    mIsGroupOwned = group_owned != 0;
    // Masks from the network never grant more than the base mask allows.
    fix();
}

// Starts from DEFAULT, so a keyword absent from the block keeps its default value. Input that ends
// before the closing brace still returns true, with whatever was read up to then.
bool QDPermissions::importLegacyStream(std::istream& input_stream)
{
    *this = DEFAULT;

    constexpr std::size_t BUFSIZE = 16384;
    std::string buffer(BUFSIZE, '\0');
    char keyword[256];
    char valuestr[256];
    while (input_stream.good())
    {
        input_stream.getline(buffer.data(), BUFSIZE);
        if (input_stream.fail())
        {
            // A line too long for the buffer, or no line at all.
            break;
        }
        // Cleared on each pass because sscanf leaves a target untouched when the line has no word
        // for it, and the previous line's text would carry over.
        keyword[0] = '\0';
        valuestr[0] = '\0';
        // The width of 255 leaves one byte for the terminator in each array, and the leading space
        // skips the tabs that the exporter writes.
        std::sscanf(buffer.c_str(), " %255s %255s", keyword, valuestr);
        const std::string key(keyword);
        if (key == "{")
        {
            continue;
        }
        if (key == "}")
        {
            break;
        }
        // Masks are hexadecimal text. A value that does not parse leaves 0, which grants nothing.
        unsigned int mask = 0;
        // An alternative keyword for the base mask that also applies the fair-use rules: 00004000
        // is read as 0x00086000. The base_mask keyword stores its value as it stands.
        if (key == "creator_mask")
        {
            std::sscanf(valuestr, "%x", &mask);
            mMaskBase = mask | PERM_MOVE;
            if (!(mMaskBase & PERM_COPY))
            {
                mMaskBase |= PERM_TRANSFER;
            }
            if (mMaskNextOwner != PERM_NONE)
            {
                mMaskNextOwner |= PERM_MOVE;
            }
        }
        else if (key == "base_mask")
        {
            std::sscanf(valuestr, "%x", &mask);
            mMaskBase = mask;
        }
        else if (key == "owner_mask")
        {
            std::sscanf(valuestr, "%x", &mask);
            mMaskOwner = mask;
        }
        else if (key == "group_mask")
        {
            std::sscanf(valuestr, "%x", &mask);
            mMaskGroup = mask;
        }
        else if (key == "everyone_mask")
        {
            std::sscanf(valuestr, "%x", &mask);
            mMaskEveryone = mask;
        }
        else if (key == "next_owner_mask")
        {
            std::sscanf(valuestr, "%x", &mask);
            mMaskNextOwner = mask;
        }
        else if (key == "creator_id")
        {
            mCreator.set(valuestr);
        }
        else if (key == "owner_id")
        {
            mOwner.set(valuestr);
        }
        else if (key == "last_owner_id")
        {
            mLastOwner.set(valuestr);
        }
        else if (key == "group_id")
        {
            mGroup.set(valuestr);
        }
        else if (key == "group_owned")
        {
            int owned = 0;
            std::sscanf(valuestr, "%d", &owned);
            mIsGroupOwned = owned != 0;
        }
        else
        {
            QD_LOG_INFO("Inventory") << "unknown keyword " << key << " in permissions import";
        }
    }
    // Done once after the loop, because a dependent mask may come before the base mask that limits
    // it.
    fix();
    return true;
}

// Writes the header line too, which importLegacyStream() expects its caller to have consumed. The
// group_owned line appears just when the flag is set; on import its absence means false.
bool QDPermissions::exportLegacyStream(std::ostream& output_stream) const
{
    output_stream << "\tpermissions 0\n";
    output_stream << "\t{\n";
    output_stream << qdformat("\t\tbase_mask\t%08x\n", mMaskBase);
    output_stream << qdformat("\t\towner_mask\t%08x\n", mMaskOwner);
    output_stream << qdformat("\t\tgroup_mask\t%08x\n", mMaskGroup);
    output_stream << qdformat("\t\teveryone_mask\t%08x\n", mMaskEveryone);
    output_stream << qdformat("\t\tnext_owner_mask\t%08x\n", mMaskNextOwner);
    output_stream << "\t\tcreator_id\t" << mCreator << "\n";
    output_stream << "\t\towner_id\t" << mOwner << "\n";
    output_stream << "\t\tlast_owner_id\t" << mLastOwner << "\n";
    output_stream << "\t\tgroup_id\t" << mGroup << "\n";
    if (mIsGroupOwned)
    {
        output_stream << "\t\tgroup_owned\t1\n";
    }
    output_stream << "\t}\n";
    return true;
}

bool QDPermissions::operator==(const QDPermissions& rhs) const
{
    return mCreator == rhs.mCreator && mOwner == rhs.mOwner && mLastOwner == rhs.mLastOwner &&
           mGroup == rhs.mGroup && mMaskBase == rhs.mMaskBase && mMaskOwner == rhs.mMaskOwner &&
           mMaskGroup == rhs.mMaskGroup && mMaskEveryone == rhs.mMaskEveryone &&
           mMaskNextOwner == rhs.mMaskNextOwner && mIsGroupOwned == rhs.mIsGroupOwned;
}

QDSD qd_create_sd_from_permissions(const QDPermissions& perm)
{
    QDSD rv;
    rv[PERM_CREATOR_ID_LABEL] = perm.getCreator();
    rv[PERM_OWNER_ID_LABEL] = perm.getOwner();
    rv[PERM_LAST_OWNER_ID_LABEL] = perm.getLastOwner();
    rv[PERM_GROUP_ID_LABEL] = perm.getGroup();
    // Written for other readers of the record; qd_permissions_from_sd() derives the flag from the
    // owner and group ids instead.
    rv[PERM_IS_OWNER_GROUP_LABEL] = perm.isGroupOwned();
    rv[PERM_BASE_MASK_LABEL] = QDSD::Integer(perm.getMaskBase());
    rv[PERM_OWNER_MASK_LABEL] = QDSD::Integer(perm.getMaskOwner());
    rv[PERM_GROUP_MASK_LABEL] = QDSD::Integer(perm.getMaskGroup());
    rv[PERM_EVERYONE_MASK_LABEL] = QDSD::Integer(perm.getMaskEveryone());
    rv[PERM_NEXT_OWNER_MASK_LABEL] = QDSD::Integer(perm.getMaskNextOwner());
    return rv;
}

QDPermissions qd_permissions_from_sd(const QDSD& sd_perm)
{
    QDPermissions rv;
    // Must come first: init() resets the masks to PERM_ALL and works out mIsGroupOwned, which the
    // fixing step needs.
    rv.init(sd_perm[PERM_CREATOR_ID_LABEL].asUUID(), sd_perm[PERM_OWNER_ID_LABEL].asUUID(),
            sd_perm[PERM_LAST_OWNER_ID_LABEL].asUUID(), sd_perm[PERM_GROUP_ID_LABEL].asUUID());
    // Only the fixing step, so that a stored record reads back as it was.
    rv.setMasksAndFix(PermissionMask(sd_perm[PERM_BASE_MASK_LABEL].asInteger()),
                       PermissionMask(sd_perm[PERM_OWNER_MASK_LABEL].asInteger()),
                       PermissionMask(sd_perm[PERM_EVERYONE_MASK_LABEL].asInteger()),
                       PermissionMask(sd_perm[PERM_GROUP_MASK_LABEL].asInteger()),
                       PermissionMask(sd_perm[PERM_NEXT_OWNER_MASK_LABEL].asInteger()));
    return rv;
}

// Each letter has a fixed column, so 0x0008A000 (move, copy, transfer) gives "V CT" with a gap
// where M would be.
std::string mask_to_string(PermissionMask mask)
{
    std::string text(4, ' ');
    if (mask & PERM_MOVE)
    {
        text[0] = 'V';
    }
    if (mask & PERM_MODIFY)
    {
        text[1] = 'M';
    }
    if (mask & PERM_COPY)
    {
        text[2] = 'C';
    }
    if (mask & PERM_TRANSFER)
    {
        text[3] = 'T';
    }
    return text;
}

const QDAggregatePermissions QDAggregatePermissions::empty;
const char* const QDAggregatePermissions::AGGREGATE_VALUES[4] = {"Empty", "None", "Some", "All"};

// Expects exactly one of the three tracked bits. Move or a combination of bits gives AP_EMPTY.
QDAggregatePermissions::EValue QDAggregatePermissions::getValue(PermissionBit bit) const
{
    switch (bit)
    {
    case PERM_COPY:
        return EValue(mBits[PI_COPY]);
    case PERM_MODIFY:
        return EValue(mBits[PI_MODIFY]);
    case PERM_TRANSFER:
        return EValue(mBits[PI_TRANSFER]);
    default:
        return AP_EMPTY;
    }
}

// Merges one value into the running summary. Empty takes on the new value, none and all turn into
// some when they meet anything different, and some is final. An empty value changes nothing, so
// none, empty, all gives some.
void QDAggregatePermissions::aggregateIndex(EPermIndex index, std::uint8_t value)
{
    std::uint8_t& current = mBits[index];
    switch (current)
    {
    case AP_EMPTY:
        current = value;
        break;
    case AP_NONE:
        if (value == AP_SOME || value == AP_ALL)
        {
            current = AP_SOME;
        }
        break;
    case AP_SOME:
        break;
    case AP_ALL:
        if (value == AP_NONE || value == AP_SOME)
        {
            current = AP_SOME;
        }
        break;
    default:
        QD_LOG_WARN("Inventory") << "Bad aggregate index " << int(index) << " " << int(value);
        break;
    }
}

void QDAggregatePermissions::aggregate(const QDAggregatePermissions& ag)
{
    for (int i = 0; i < PI_COUNT; ++i)
    {
        aggregateIndex(EPermIndex(i), ag.mBits[i]);
    }
}

void QDAggregatePermissions::unpackMessage(QDMessageSystem* msg, const char* block, const char* field,
                                           int block_num)
{
    // Three two-bit fields share one byte, copy lowest. For 0x39 (binary 11 10 01), copy is none,
    // modify is some and transfer is all; the top two bits are ignored.
    U8 bits = 0;
    msg->getU8Fast(block, field, bits, block_num);
    mBits[PI_COPY] = bits & 0x03;
    mBits[PI_MODIFY] = (bits >> 2) & 0x03;
    mBits[PI_TRANSFER] = (bits >> 4) & 0x03;
}
