#ifndef QD_QDVOLUMEMESSAGE_H
#define QD_QDVOLUMEMESSAGE_H

#include <cstdint>

#include "qdvolumeparams.h"

class QDDataPacker;
class QDMessageSystem;

// Carries a prim's shape through messages and data packers: floats are
// quantised to small integers for sending, turned back on receipt and then
// forced into the valid ranges.
class QDVolumeMessage
{
public:
    static bool packVolumeParams(const QDVolumeParams* params, QDMessageSystem* mesgsys);
    static bool packPathParams(const QDPathParams* params, QDMessageSystem* mesgsys);
    static bool packProfileParams(const QDProfileParams* params, QDMessageSystem* mesgsys);

    static bool unpackVolumeParams(QDVolumeParams* params, QDMessageSystem* mesgsys, const char* block_name,
                                   std::int32_t block_num = 0);
    static bool unpackPathParams(QDPathParams* params, QDMessageSystem* mesgsys, const char* block_name,
                                 std::int32_t block_num = 0);
    static bool unpackProfileParams(QDProfileParams* params, QDMessageSystem* mesgsys, const char* block_name,
                                    std::int32_t block_num = 0);

    static bool unpackVolumeParams(QDVolumeParams* params, QDDataPacker& dp);
    static bool unpackPathParams(QDPathParams* params, QDDataPacker& dp);
    static bool unpackProfileParams(QDProfileParams* params, QDDataPacker& dp);

    // True when nothing had to change.
    static bool constrainVolumeParams(QDVolumeParams& params);
};

#endif
