#ifndef QD_NOUPLOADSTORAGE_H
#define QD_NOUPLOADSTORAGE_H

#include "qdassetstorage.h"

#include <string>

namespace qdaudiotest
{

// An asset store with no upstream, whose uploads go nowhere; free of the test
// framework, so that benchmarks can use it too.
class NoUploadStorage : public QDAssetStorage
{
public:
    NoUploadStorage() : QDAssetStorage(nullptr, nullptr) {}

    void storeAssetData(const QDTransactionID&, QDAssetType::EType, QDStoreAssetCallback, void*, bool, bool,
                        bool, bool, F64) override
    {
    }
    void storeAssetData(const std::string&, const QDTransactionID&, QDAssetType::EType, QDStoreAssetCallback,
                        void*, bool, bool, bool, F64) override
    {
    }
    void logAssetStorageInfo() override {}
};

} // namespace qdaudiotest

#endif
