#ifndef QD_QDVIEWERASSETSTATS_H
#define QD_QDVIEWERASSETSTATS_H

#include "qdassettype.h"
#include "qdtrace.h"
#include "qdunits.h"

#include <cstdint>

// Counts and times asset requests per category of asset and transport. The
// record functions may be called from any thread: they only write the calling
// thread's accumulators.
namespace QDViewerAssetStatsFF
{

// Even values are requests over HTTP, odd ones over the UDP transfer path.
enum EViewerAssetCategories
{
    EVACTextureTempHTTPGet,
    EVACTextureTempUDPGet,
    EVACTextureNonTempHTTPGet,
    EVACTextureNonTempUDPGet,
    EVACWearableHTTPGet,
    EVACWearableUDPGet,
    EVACSoundHTTPGet,
    EVACSoundUDPGet,
    EVACGestureHTTPGet,
    EVACGestureUDPGet,
    EVACLandmarkHTTPGet,
    EVACLandmarkUDPGet,
    EVACOtherHTTPGet,
    EVACOtherUDPGet,

    EVACCount
};

// Whether temporary matters for textures only.
EViewerAssetCategories asset_type_to_category(QDAssetType::EType at, bool via_http, bool is_temp);

void record_enqueue(QDAssetType::EType at, bool with_http, bool is_temp);
void record_dequeue(QDAssetType::EType at, bool with_http, bool is_temp);
void record_response(QDAssetType::EType at, bool with_http, bool is_temp,
                     QDUnit<unsigned long long, QDUnits::Microseconds> duration, double bytes);

// The statistics of one category, for the report and for tests.
QDTrace::CountStatHandle<double>& enqueued_stat(EViewerAssetCategories category);
QDTrace::CountStatHandle<double>& dequeued_stat(EViewerAssetCategories category);
QDTrace::EventStatHandle<double>& bytes_fetched_stat(EViewerAssetCategories category);
QDTrace::EventStatHandle<QDUnit<double, QDUnits::Seconds>>& response_stat(EViewerAssetCategories category);

} // namespace QDViewerAssetStatsFF

#endif
