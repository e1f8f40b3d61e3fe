/*
 * Turns uploads and fetches into heap-allocated requests in the inherited pending lists and runs
 * no callback itself. The upload overload that takes a string forwards to the other one, so both
 * queue alike. Derived classes put their fetches in line through queueDownload.
 */
#ifndef QD_QUEUEINGSTORAGE_H
#define QD_QUEUEINGSTORAGE_H

#include "qdassetstorage.h"

#include <utility>

namespace qdtest
{

// An asset storage that only queues: uploads wait in the pending lists (a
// priority one in front) and fetches wait until the test answers them.
class QueueingStorage : public QDAssetStorage
{
public:
    explicit QueueingStorage(QDMessageSystem* msg) : QDAssetStorage(msg, nullptr) {}

    void storeAssetData(const QDTransactionID& tid, QDAssetType::EType type, QDStoreAssetCallback callback,
                        void* user_data, bool, bool is_priority, bool, bool, F64) override
    {
        auto* req = new QDAssetRequest(tid, type);
        req->mUploadCallback = std::move(callback);
        req->mUserData = user_data;
        // Each priority upload goes to the very front, so a plain C followed by priority A and B
        // stands as B, A, C.
        if (is_priority)
        {
            mPendingUploads.push_front(req);
        }
        else
        {
            mPendingUploads.push_back(req);
        }
    }
    void storeAssetData(const std::string&, const QDTransactionID& tid, QDAssetType::EType type,
                        QDStoreAssetCallback callback, void* user_data, bool temp_file, bool is_priority,
                        bool, F64 timeout) override
    {
        storeAssetData(tid, type, std::move(callback), user_data, temp_file, is_priority, false, false,
                       timeout);
    }
    void logAssetStorageInfo() override {}

protected:
    // The returned request is already in the pending list; a caller may still set fields on it, as
    // TransferTestStorage does with mIsPriority.
    QDAssetRequest* queueDownload(const QDUUID& uuid, QDAssetType::EType type, QDGetAssetCallback callback,
                                  void* user_data)
    {
        auto* req = new QDAssetRequest(uuid, type);
        req->mDownloadCallback = std::move(callback);
        req->mUserData = user_data;
        mPendingDownloads.push_back(req);
        return req;
    }
};

} // namespace qdtest

#endif
