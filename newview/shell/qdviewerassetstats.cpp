/*
 * Counts asset requests and records their response times and sizes, separately for each asset
 * category. The record functions turn asset type, transport and temporary flag into a category,
 * which picks a handle from one of four static arrays. The accessors at the end return references
 * to those same handles.
 */
#include "qdviewerassetstats.h"

#include <array>
#include <cstdio>
#include <memory>
#include <string>

namespace QDViewerAssetStatsFF
{
namespace
{

// Statistic names only need to be unique; numbered in construction order.
int sAutoNameCounter = 0;

// The arrays below are built in order of declaration, so sEnqueued takes numbers 0 to EVACCount -
// 1 and sDequeued continues from EVACCount.
std::string makeNewAutoName()
{
    char buffer[64];
    std::snprintf(buffer, sizeof(buffer), "auto_name_%d", sAutoNameCounter++);
    return buffer;
}

template <typename HANDLE> struct HandleArray
{
    HandleArray()
    {
        for (auto& handle : handles)
        {
            const std::string name = makeNewAutoName();
            handle = std::make_unique<HANDLE>(name.c_str());
        }
    }
    ~HandleArray()
    {
        for (auto it = handles.rbegin(); it != handles.rend(); ++it)
        {
            it->reset();
        }
    }
    // There is no range check, so the category must be below EVACCount.
    HANDLE& operator[](EViewerAssetCategories category) { return *handles[category]; }

    std::array<std::unique_ptr<HANDLE>, EVACCount> handles;
};

HandleArray<QDTrace::CountStatHandle<double>> sEnqueued;
HandleArray<QDTrace::CountStatHandle<double>> sDequeued;
HandleArray<QDTrace::EventStatHandle<double>> sBytesFetched;
HandleArray<QDTrace::EventStatHandle<QDUnit<double, QDUnits::Seconds>>> sResponse;

} // namespace

// Relies on the enumeration listing the non-HTTP category directly after its HTTP partner: a sound
// fetched without HTTP is EVACSoundHTTPGet + 1. An enumerator inserted between the two would
// misfile the counts. The is_temp flag matters only for textures, and unlisted types count as
// "other".
EViewerAssetCategories asset_type_to_category(QDAssetType::EType at, bool via_http, bool is_temp)
{
    int base = EVACOtherHTTPGet;
    switch (at)
    {
    case QDAssetType::AT_TEXTURE:
        base = is_temp ? EVACTextureTempHTTPGet : EVACTextureNonTempHTTPGet;
        break;
    case QDAssetType::AT_CLOTHING:
    case QDAssetType::AT_BODYPART:
        base = EVACWearableHTTPGet;
        break;
    case QDAssetType::AT_SOUND:
    case QDAssetType::AT_SOUND_WAV:
        base = EVACSoundHTTPGet;
        break;
    case QDAssetType::AT_ANIMATION:
    case QDAssetType::AT_GESTURE:
        base = EVACGestureHTTPGet;
        break;
    case QDAssetType::AT_LANDMARK:
        base = EVACLandmarkHTTPGet;
        break;
    default:
        break;
    }
    return static_cast<EViewerAssetCategories>(via_http ? base : base + 1);
}

void record_enqueue(QDAssetType::EType at, bool with_http, bool is_temp)
{
    QDTrace::addCount(sEnqueued[asset_type_to_category(at, with_http, is_temp)], 1);
}

// Needs the same three arguments as the matching record_enqueue(), or the two counts end up in
// different categories.
void record_dequeue(QDAssetType::EType at, bool with_http, bool is_temp)
{
    QDTrace::addCount(sDequeued[asset_type_to_category(at, with_http, is_temp)], 1);
}

void record_response(QDAssetType::EType at, bool with_http, bool is_temp,
                     QDUnit<unsigned long long, QDUnits::Microseconds> duration, double bytes)
{
    const EViewerAssetCategories category = asset_type_to_category(at, with_http, is_temp);
    // Converted to double before dividing, so fractions of a second survive: 2500000 microseconds
    // are recorded as 2.5.
    QDTrace::record(sResponse[category], static_cast<double>(duration.value()) / 1000000.0);
    QDTrace::record(sBytesFetched[category], bytes);
}

QDTrace::CountStatHandle<double>& enqueued_stat(EViewerAssetCategories category)
{
    return sEnqueued[category];
}

QDTrace::CountStatHandle<double>& dequeued_stat(EViewerAssetCategories category)
{
    return sDequeued[category];
}

QDTrace::EventStatHandle<double>& bytes_fetched_stat(EViewerAssetCategories category)
{
    return sBytesFetched[category];
}

QDTrace::EventStatHandle<QDUnit<double, QDUnits::Seconds>>& response_stat(EViewerAssetCategories category)
{
    return sResponse[category];
}

} // namespace QDViewerAssetStatsFF
