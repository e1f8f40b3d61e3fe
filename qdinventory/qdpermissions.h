/*
 * Declares the permission record attached to a thing and a compact summary of permissions over
 * many things. Masks are plain 32-bit sets of the PERM_ bits, with base as the upper bound and the
 * owner mask bounding group and everyone in turn. Callers fill a record through init() and a masks
 * call, or through one of the readers, then change it with setters that take the acting agent and
 * answer whether it was permitted. Queries go through allowOperationBy().
 */
#ifndef QD_QDPERMISSIONS_H
#define QD_QDPERMISSIONS_H

#include "qdinventorytype.h"
#include "qdsd.h"
#include "qduuid.h"

#include <cstdint>
#include <iosfwd>
#include <string>

class QDMessageSystem;

using PermissionMask = std::uint32_t;
using PermissionBit = std::uint32_t;

// The four named rights are separate bits, so they combine with | and are tested with &. PERM_ALL
// includes them along with other bits, but leaves the top bit clear and so fits a signed 32-bit
// integer.
constexpr PermissionMask PERM_NONE = 0x00000000;
constexpr PermissionMask PERM_TRANSFER = 0x00002000;
constexpr PermissionMask PERM_MODIFY = 0x00004000;
constexpr PermissionMask PERM_COPY = 0x00008000;
constexpr PermissionMask PERM_MOVE = 0x00080000;
constexpr PermissionMask PERM_ALL = 0x7FFFFFFF;

// Without extern here, the const definitions would be private to their source file.
extern const std::string PERM_CREATOR_ID_LABEL;
extern const std::string PERM_OWNER_ID_LABEL;
extern const std::string PERM_LAST_OWNER_ID_LABEL;
extern const std::string PERM_GROUP_ID_LABEL;
extern const std::string PERM_IS_OWNER_GROUP_LABEL;
extern const std::string PERM_BASE_MASK_LABEL;
extern const std::string PERM_OWNER_MASK_LABEL;
extern const std::string PERM_GROUP_MASK_LABEL;
extern const std::string PERM_EVERYONE_MASK_LABEL;
extern const std::string PERM_NEXT_OWNER_MASK_LABEL;

// Who made, owns and may use a thing, and the masks that bound what the
// owner, the group, everyone and the next owner may do with it.
class QDPermissions
{
public:
    static const QDPermissions DEFAULT;

    QDPermissions() = default;

    void init(const QDUUID& creator, const QDUUID& owner, const QDUUID& last_owner, const QDUUID& group);
    void initMasks(PermissionMask base, PermissionMask owner, PermissionMask everyone, PermissionMask group,
                   PermissionMask next);
    // Calling cards and landmarks get full masks; other types keep theirs.
    void initMasks(QDInventoryType::EType type);

    const QDUUID& getCreator() const { return mCreator; }
    const QDUUID& getOwner() const { return mOwner; }
    const QDUUID& getLastOwner() const { return mLastOwner; }
    const QDUUID& getGroup() const { return mGroup; }
    // Distinguishes a thing held by a group from one that has an owner and is merely set to a
    // group.
    bool isGroupOwned() const { return mIsGroupOwned; }
    PermissionMask getMaskBase() const { return mMaskBase; }
    PermissionMask getMaskOwner() const { return mMaskOwner; }
    PermissionMask getMaskGroup() const { return mMaskGroup; }
    PermissionMask getMaskEveryone() const { return mMaskEveryone; }
    PermissionMask getMaskNextOwner() const { return mMaskNextOwner; }

    void setCreator(const QDUUID& creator) { mCreator = creator; }
    // Stores the masks and applies only the fixing step, not the fair-use one.
    void setMasksAndFix(PermissionMask base, PermissionMask owner, PermissionMask everyone, PermissionMask group,
                        PermissionMask next);
    // Plain store of the next-owner mask, for readers that fix afterwards.
    void setMaskNext(PermissionMask mask) { mMaskNextOwner = mask; }

    // Gives the owner or, for a group-owned thing, the group, with is_group_owned telling which.
    // Check the result before using the outputs.
    bool getOwnership(QDUUID& owner_id, int& is_group_owned) const;
    std::uint32_t getCRC32() const;

    void accumulate(const QDPermissions& perm);

    // A null agent stands for the system in these setters and is not refused. Only that agent may
    // change base bits.
    bool setOwnerAndGroup(const QDUUID& agent, const QDUUID& owner, const QDUUID& group, bool is_atomic);
    bool setBaseBits(const QDUUID& agent, bool set, PermissionMask bits);
    bool setOwnerBits(const QDUUID& agent, bool set, PermissionMask bits);
    bool setGroupBits(const QDUUID& agent, const QDUUID& group, bool set, PermissionMask bits);
    bool setEveryoneBits(const QDUUID& agent, const QDUUID& group, bool set, PermissionMask bits);
    bool setNextOwnerBits(const QDUUID& agent, const QDUUID& group, bool set, PermissionMask bits);

    bool allowOperationBy(PermissionBit op, const QDUUID& requester, const QDUUID& group = QDUUID::null) const;
    // These shortcuts pass no group, so group-mask rights do not count for them; call
    // allowOperationBy() with a group to include those.
    bool allowModifyBy(const QDUUID& agent) const { return allowOperationBy(PERM_MODIFY, agent); }
    bool allowCopyBy(const QDUUID& agent) const { return allowOperationBy(PERM_COPY, agent); }
    bool allowTransferBy(const QDUUID& agent) const { return allowOperationBy(PERM_TRANSFER, agent); }

    void packMessage(QDMessageSystem* msg) const;
    void unpackMessage(QDMessageSystem* msg, const char* block, int block_num = 0);

    // The caller has read the header line; reads up to the closing brace.
    bool importLegacyStream(std::istream& input_stream);
    bool exportLegacyStream(std::ostream& output_stream) const;

    bool operator==(const QDPermissions& rhs) const;
    bool operator!=(const QDPermissions& rhs) const { return !(*this == rhs); }

private:
    // Widens the masks, so it has to run before fix(), which narrows them.
    void fixFairUse();
    void fix();

    QDUUID mCreator;
    QDUUID mOwner;
    QDUUID mLastOwner;
    QDUUID mGroup;
    // A default-constructed record is fully open, including modify for everyone, until a call that
    // runs fix() trims it.
    PermissionMask mMaskBase = PERM_ALL;
    PermissionMask mMaskOwner = PERM_ALL;
    PermissionMask mMaskEveryone = PERM_ALL;
    PermissionMask mMaskGroup = PERM_ALL;
    PermissionMask mMaskNextOwner = PERM_ALL;
    // Stored rather than computed on demand, so code that changes mOwner or mGroup has to keep it
    // in step.
    bool mIsGroupOwned = false;
};

// One permission bit summarised over many selected things.
class QDAggregatePermissions
{
public:
    // The values fit in two bits, which lets unpackMessage() read three of them from one byte.
    // They also follow the order of AGGREGATE_VALUES.
    enum EValue : std::uint8_t
    {
        AP_EMPTY = 0x00,
        AP_NONE = 0x01,
        AP_SOME = 0x02,
        AP_ALL = 0x03
    };
    enum EPermIndex
    {
        PI_COPY = 0,
        PI_MODIFY = 1,
        PI_TRANSFER = 2,
        PI_END = 3,
        // Sizes mBits and ends the loop in aggregate(), so it must grow with a new index.
        PI_COUNT = 3
    };
    static const QDAggregatePermissions empty;
    static const char* const AGGREGATE_VALUES[4];

    QDAggregatePermissions() = default;

    EValue getValue(PermissionBit bit) const;
    void aggregateIndex(EPermIndex index, std::uint8_t value);
    void aggregate(const QDAggregatePermissions& ag);
    void unpackMessage(QDMessageSystem* msg, const char* block, const char* field, int block_num = 0);

private:
    // Starts empty, so the first value merged in is taken over unchanged.
    std::uint8_t mBits[PI_COUNT] = {AP_EMPTY, AP_EMPTY, AP_EMPTY};
};

QDSD qd_create_sd_from_permissions(const QDPermissions& perm);
// Applies the fixing step, so masks that break the rules come back narrower than they were stored.
QDPermissions qd_permissions_from_sd(const QDSD& sd_perm);

// Four letters, V M C T, with a space for each missing bit.
std::string mask_to_string(PermissionMask mask);

#endif
