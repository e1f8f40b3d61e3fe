#ifndef QD_QDAPPCOREHTTP_H
#define QD_QDAPPCOREHTTP_H

#include "httpcommon.h"
#include "httphandler.h"
#include "httprequest.h"

#include <boost/signals2/connection.hpp>

#include <cstdint>
#include <memory>
#include <string>

// The application's set-up of the HTTP service: global options, the
// certificate check, the ten policy classes with their limits from the
// settings, and the service thread's start and stop.
class QDAppCoreHttp : public QDCore::HttpHandler
{
public:
    static const long PIPELINING_DEPTH;

    enum EAppHttpClass
    {
        AP_OTHER,
        AP_TEXTURE_FETCH,
        AP_MESH_FETCH,
        AP_MESH2_FETCH,
        AP_LARGE_MESH_FETCH,
        AP_ASSET_UPLOAD,
        AP_LONG_POLL,
        AP_INVENTORY,
        AP_MATERIALS,
        AP_AGENT,
        AP_COUNT
    };

    QDAppCoreHttp();
    ~QDAppCoreHttp() override;
    QDAppCoreHttp(const QDAppCoreHttp&) = delete;
    QDAppCoreHttp& operator=(const QDAppCoreHttp&) = delete;

    // Once at start-up, after the saved settings are loaded.
    void init();
    // Applies the built-in table and the settings to the classes; pipelining
    // and throttles only on the first pass.
    void refreshSettings(bool initial);
    void requestStop();
    // Waits (at most 10 s) for the stop and destroys the service.
    void cleanup();

    QDCore::HttpRequest::policy_t getPolicyClass(EAppHttpClass policy) const
    {
        return mClasses[policy].mPolicyId;
    }
    bool isClassPipelined(EAppHttpClass policy) const { return mClasses[policy].mPipelining; }
    std::uint32_t getConnectionLimit(EAppHttpClass policy) const { return mClasses[policy].mConnectionLimit; }

    // The TLS peer check, on the HTTP service thread.
    static QDCore::HttpStatus sslVerify(const std::string& uri, const QDCore::HttpHandler::ptr_t& handler,
                                        void* appdata);

    void onCompleted(QDCore::HttpHandle handle, QDCore::HttpResponse* response) override;

private:
    struct AppHttpClass
    {
        QDCore::HttpRequest::policy_t mPolicyId = 0;
        std::uint32_t mConnectionLimit = 0;
        bool mPipelining = false;
        boost::signals2::connection mSettingConnection;
    };

    std::unique_ptr<QDCore::HttpRequest> mRequest;
    QDCore::HttpHandle mStopOpHandle = QDCore::HTTP_HANDLE_INVALID;
    double mStopRequestTime = 0.0;
    bool mStopCompleted = false;
    AppHttpClass mClasses[AP_COUNT];
    bool mPipeliningEnabled = true;
    boost::signals2::connection mSslVerifyConnection;
};

#endif
