/*
 * Brings the HTTP service up, keeps its connection limits in step with the saved settings, and
 * takes it down. init() creates the service, sets global options, makes the policy classes,
 * applies their limits and starts the thread; later setting changes come back through
 * refreshSettings(false). The table init_data and the member array mClasses share one index,
 * EAppHttpClass. At shutdown requestStop() asks the thread to end, onCompleted() records that it
 * did, and cleanup() waits for this before destroying the service.
 */
#include "qdappcorehttp.h"

#include "httpoptions.h"
#include "httpstats.h"
#include "qdappviewer.h"
#include "qdcorehttputil.h"
#include "qddir.h"
#include "qderror.h"
#include "qdfile.h"
#include "qdsecapi.h"
#include "qdsettingsgroups.h"
#include "qdtimer.h"
#include "qduri.h"

#include <curl/curl.h>

// Sent for classes that pipeline; a class that stops pipelining is sent 0.
const long QDAppCoreHttp::PIPELINING_DEPTH = 5;

namespace
{

// The fixed limits of one policy class, read by init() and refreshSettings().
struct InitData
{
    std::uint32_t mDefaultConnections;
    std::uint32_t mMinConnections;
    std::uint32_t mMaxConnections;
    // Zero leaves the class without a throttle option, as in all present rows.
    std::uint32_t mThrottleRate;
    // Permission only: the class pipelines when mPipeliningEnabled is set as well.
    bool mAllowPipelining;
    // The saved setting that overrides the default connection count. An empty name keeps the class
    // at its default and gives it no change signal.
    const char* mSettingName;
    const char* mDescription;
};

// Rows are found by position, so their order must match EAppHttpClass; a row added or moved in one
// place needs the same change in the other.
const InitData init_data[QDAppCoreHttp::AP_COUNT] = {
    {8, 8, 8, 0, false, "", "other"},
    {8, 1, 12, 0, true, "TextureFetchConcurrency", "texture fetch"},
    {32, 1, 128, 0, false, "MeshMaxConcurrentRequests", "mesh fetch"},
    {8, 1, 32, 0, true, "Mesh2MaxConcurrentRequests", "mesh2 fetch"},
    {2, 1, 8, 0, false, "", "large mesh fetch"},
    {2, 1, 8, 0, false, "", "asset upload"},
    {32, 32, 32, 0, false, "", "long poll"},
    {4, 1, 4, 0, false, "", "inventory"},
    {2, 1, 8, 0, false, "RenderMaterials", "material manager requests"},
    {2, 1, 32, 0, false, "Agent", "Agent requests"},
};

// Certificate checks see this validation policy.
constexpr int VALIDATION_POLICY = 59;
constexpr double STOP_WAIT_SECS = 10.0;

// Any one limit setting refreshes all classes; those whose value did not change are skipped there.
// The application object may be absent when a setting is committed, hence the test.
void setting_changed()
{
    if (QDAppViewer::sInstance)
    {
        QDAppViewer::sInstance->getAppCoreHttp().refreshSettings(false);
    }
}

// The setting is worded as a negative, so it is inverted here: true turns peer verification off by
// default.
void ssl_verification_changed()
{
    QDCore::HttpOptions::setDefaultSSLVerifyPeer(!gSavedSettings.getBOOL("NoVerifySSLCert"));
}

// Lets a shared pointer refer to a handler it does not own. With the normal deleter, the last copy
// to go would delete the QDAppCoreHttp object itself.
struct NoOpDeletor
{
    void operator()(QDCore::HttpHandler*) const {}
};

} // namespace

QDAppCoreHttp::QDAppCoreHttp() = default;

QDAppCoreHttp::~QDAppCoreHttp()
{
    mRequest.reset();
}

// The order matters: the service exists before options are set on it, classes have their ids
// before limits are applied, and mRequest exists before refreshSettings() uses it. Most failures
// are logged and set-up goes on to the next step.
void QDAppCoreHttp::init()
{
    // The HTTP utilities reach the saved settings through these two callbacks, one reading a
    // boolean and one declaring it with a default.
    QDCoreHttpUtil::setPropertyMethods(
        [](const std::string& name) { return gSavedSettings.getBOOL(name); },
        [](const std::string& name, bool value, const std::string& comment)
        { gSavedSettings.declareBOOL(name, value, comment, QDControlVariable::PERSIST_NONDFT); });

    QDCore::QDHttp::initialize();

    QDCore::HttpStatus status = QDCore::HttpRequest::createService();
    if (!status)
    {
        QD_LOG_ERROR("Init") << "Failed to initialize HTTP services.  Reason:  " << status.toString();
    }

    const std::string ca_file = gDirUtilp->getCAFile();
    if (QDFile::isfile(ca_file))
    {
        QD_LOG_DEBUG("Init") << "Setting CA File to " << ca_file;
        status = QDCore::HttpRequest::setStaticPolicyOption(QDCore::HttpRequest::OPT_CA_FILE,
                                                            QDCore::GLOBAL_CLASS_ID, ca_file, nullptr);
        if (!status)
        {
            QD_LOG_ERROR("Init") << "Failed to set CA File for HTTP services.  Reason:  "
                                 << status.toString();
        }
    }
    else
    {
        QD_LOG_ERROR("Init") << "Missing CA File; should be at " << ca_file;
    }

    status = QDCore::HttpRequest::setStaticPolicyOption(QDCore::HttpRequest::OPT_USE_QDPROXY,
                                                        QDCore::GLOBAL_CLASS_ID, 1L, nullptr);
    if (!status)
    {
        QD_LOG_WARN("Init") << "Failed to set HTTP proxy for HTTP services.  Reason:  " << status.toString();
    }

    // Registered for the global class, with a static method because the callback carries no object
    // of ours.
    status = QDCore::HttpRequest::setStaticPolicyOption(QDCore::HttpRequest::OPT_SSL_VERIFY_CALLBACK,
                                                        QDCore::GLOBAL_CLASS_ID, &QDAppCoreHttp::sslVerify,
                                                        nullptr);
    if (!status)
    {
        QD_LOG_WARN("Init") << "Failed to set SSL Verification.  Reason:  " << status.toString();
    }

    const std::string ssl_setting("NoVerifySSLCert");
    if (gSavedSettings.controlExists(ssl_setting))
    {
        QDControlVariablePtr control = gSavedSettings.getControl(ssl_setting);
        if (control.isNull())
        {
            QD_LOG_WARN("Init") << "Unable to set signal on global setting '" << ssl_setting << "'";
        }
        else
        {
            // The connection is kept so that cleanup() can cut it.
            mSslVerifyConnection = control->getCommitSignal()->connect(
                [](QDControlVariable*, const QDSD&, const QDSD&) { ssl_verification_changed(); });
            // The signal reports only later commits, so the present value is applied by hand.
            QDCore::HttpOptions::setDefaultSSLVerifyPeer(!gSavedSettings.getBOOL(ssl_setting));
        }
    }

    const std::string trace_setting("QAModeHttpTrace");
    if (gSavedSettings.controlExists(trace_setting))
    {
        const long trace_level = static_cast<long>(gSavedSettings.getU32(trace_setting));
        QDCore::HttpRequest::setStaticPolicyOption(QDCore::HttpRequest::OPT_TRACE, QDCore::GLOBAL_CLASS_ID,
                                                   trace_level, nullptr);
    }

    // AP_OTHER uses the service's default class, id 0, so creation starts at the class after it.
    mClasses[AP_OTHER].mPolicyId = 0;
    for (int i = AP_OTHER + 1; i < AP_COUNT; ++i)
    {
        mClasses[i].mPolicyId = QDCore::HttpRequest::createPolicyClass();
        // An id of 0 means creation failed. The class then shares the default policy, and
        // getPolicyClass() still returns a usable id.
        if (!mClasses[i].mPolicyId)
        {
            QD_LOG_WARN("Init") << "Failed to create HTTP policy class for " << init_data[i].mDescription
                                << ".  Using default policy.";
            mClasses[i].mPolicyId = mClasses[AP_OTHER].mPolicyId;
        }
    }

    mRequest = std::make_unique<QDCore::HttpRequest>();
    refreshSettings(true);

    status = QDCore::HttpRequest::startThread();
    if (!status)
    {
        QD_LOG_ERROR("Init") << "Failed to start HTTP servicing thread.  Reason:  " << status.toString();
    }

    if (gSavedSettings.controlExists("HttpPipelining"))
    {
        mPipeliningEnabled = gSavedSettings.getBOOL("HttpPipelining");
        QD_LOG_INFO("Init") << "HTTP Pipelining " << (mPipeliningEnabled ? "enabled" : "disabled") << "!";
    }

    for (int i = 0; i < AP_COUNT; ++i)
    {
        const std::string setting(init_data[i].mSettingName);
        // Classes without a setting have nothing to listen to and keep the limit from the first
        // pass.
        if (setting.empty() || !gSavedSettings.controlExists(setting))
        {
            continue;
        }
        QDControlVariablePtr control = gSavedSettings.getControl(setting);
        if (control.isNull())
        {
            QD_LOG_WARN("Init") << "Unable to set signal on global setting '" << setting << "'";
            continue;
        }
        mClasses[i].mSettingConnection = control->getCommitSignal()->connect(
            [](QDControlVariable*, const QDSD&, const QDSD&) { setting_changed(); });
    }
}

// Goes through the table once, sending each class its options and remembering in mClasses what was
// accepted. A failure for one class is logged and does not stop the others.
void QDAppCoreHttp::refreshSettings(bool initial)
{
    // Deliberately empty: onCompleted() takes any completion as the end of the service thread, so
    // option requests must not name this object as their handler.
    const QDCore::HttpHandler::ptr_t no_handler;
    for (int i = 0; i < AP_COUNT; ++i)
    {
        const InitData& row = init_data[i];
        AppHttpClass& cls = mClasses[i];
        if (initial && row.mThrottleRate)
        {
            const QDCore::HttpStatus status = QDCore::HttpRequest::setStaticPolicyOption(
                QDCore::HttpRequest::OPT_THROTTLE_RATE, cls.mPolicyId, static_cast<long>(row.mThrottleRate),
                nullptr);
            if (!status)
            {
                QD_LOG_WARN("Init") << "Unable to set " << row.mDescription
                                    << " throttle rate.  Reason:  " << status.toString();
            }
        }
        if (initial)
        {
            const bool to_pipeline = mPipeliningEnabled && row.mAllowPipelining;
            // mPipelining starts false, so a class that may not pipeline sends nothing here.
            if (to_pipeline != cls.mPipelining)
            {
                const long new_depth = to_pipeline ? PIPELINING_DEPTH : 0;
                const QDCore::HttpHandle handle = mRequest->setPolicyOption(
                    QDCore::HttpRequest::OPT_PIPELINING_DEPTH, cls.mPolicyId, new_depth, no_handler);
                if (handle == QDCore::HTTP_HANDLE_INVALID)
                {
                    QD_LOG_WARN("Init") << "Unable to set " << row.mDescription
                                        << " pipelining.  Reason:  " << mRequest->getStatus().toString();
                }
                else
                {
                    QD_LOG_DEBUG("Init")
                        << "Changed " << row.mDescription << " pipelining.  New value:  " << new_depth;
                    // Recorded only on success, because the connection limit below is doubled on
                    // the strength of this flag.
                    cls.mPipelining = to_pipeline;
                }
            }
        }

        std::uint32_t setting = row.mDefaultConnections;
        const std::string setting_name(row.mSettingName);
        if (!setting_name.empty() && gSavedSettings.controlExists(setting_name))
        {
            const std::uint32_t value = gSavedSettings.getU32(setting_name);
            // A setting of 0 means "use the default", not "no connections".
            if (value)
            {
                // Clamps to the row's range: a TextureFetchConcurrency of 20 becomes 12, and a
                // Mesh2MaxConcurrentRequests of 100 becomes 32.
                setting = value < row.mMinConnections
                              ? row.mMinConnections
                              : (value > row.mMaxConnections ? row.mMaxConnections : value);
            }
        }
        // The first pass sends the limit even when it equals the default, since the service has
        // not been told yet.
        if (!initial && setting == cls.mConnectionLimit)
        {
            continue;
        }

        // A pipelined class gets twice the total but the plain value per host: a texture setting
        // of 8 gives 16 connections in all and 8 to any one host.
        QDCore::HttpHandle handle =
            mRequest->setPolicyOption(QDCore::HttpRequest::OPT_CONNECTION_LIMIT, cls.mPolicyId,
                                      static_cast<long>(cls.mPipelining ? 2 * setting : setting), no_handler);
        if (handle == QDCore::HTTP_HANDLE_INVALID)
        {
            QD_LOG_WARN("Init") << "Unable to set " << row.mDescription
                                << " concurrency.  Reason:  " << mRequest->getStatus().toString();
            // Leaves mConnectionLimit as it was, so a later refresh sees a difference and tries
            // again.
            continue;
        }
        handle = mRequest->setPolicyOption(QDCore::HttpRequest::OPT_PER_HOST_CONNECTION_LIMIT, cls.mPolicyId,
                                           static_cast<long>(setting), no_handler);
        if (handle == QDCore::HTTP_HANDLE_INVALID)
        {
            QD_LOG_WARN("Init") << "Unable to set " << row.mDescription
                                << " per-host concurrency.  Reason:  " << mRequest->getStatus().toString();
            continue;
        }
        QD_LOG_DEBUG("Init") << "Changed " << row.mDescription << " concurrency.  New value:  " << setting;
        // Stored once both limits are accepted, and undoubled, so that it compares directly with
        // the next clamped setting.
        cls.mConnectionLimit = setting;
        if (initial && setting != row.mDefaultConnections)
        {
            QD_LOG_INFO("Init") << "Application settings overriding default " << row.mDescription
                                << " concurrency.  New value:  " << setting;
        }
    }
}

// Hands the server's chain to the certificate store and turns the outcome into a status. The store
// signals failure by throwing, so result keeps its initial value when validate() returns; each
// kind of exception is mapped to its own curl code, and certificate failures also carry message
// and certificate data.
QDCore::HttpStatus QDAppCoreHttp::sslVerify(const std::string& url, const QDCore::HttpHandler::ptr_t&,
                                            void* appdata)
{
    if (gDisconnected)
    {
        // During a disconnect the check is not made at all; the connection is refused with a
        // time-out status.
        return QDCore::HttpStatus(QDCore::HttpStatus::TYPE_CURL_EASY, CURLE_OPERATION_TIMEDOUT);
    }
    QDCore::HttpStatus result;
    try
    {
        // Without a secure store nothing can vouch for the chain.
        if (gSecAPIHandler.isNull())
        {
            throw QDCertException(QDSD(), "no certificate store");
        }
        QDPointer<QDCertificateStore> store = gSecAPIHandler->getCertificateStore("");
        // For this callback appdata is the OpenSSL verification context from which the chain is
        // read.
        QDPointer<QDCertificateChain> chain =
            gSecAPIHandler->getCertificateChain(static_cast<x509_store_ctx_st*>(appdata));
        if (store.isNull())
        {
            throw QDCertException(QDSD(), "no certificate store");
        }
        QDSD validation_params;
        // The host comes from the request URL, not from the certificate, so the store can compare
        // the two.
        validation_params["hostname"] = QDURI(url).hostName();
        store->validate(VALIDATION_POLICY, chain, validation_params);
    }
    catch (const QDCertValidationTrustException& cert_exception)
    {
        // The trust exception derives from QDCertException, so it has to be caught first; in the
        // other order it would be reported as 51.
        result = QDCore::HttpStatus(QDCore::HttpStatus::TYPE_CURL_EASY, 60);
        result.setMessage(cert_exception.what());
        result.setErrorInfo(cert_exception.getCertData());
    }
    catch (const QDCertException& cert_exception)
    {
        result = QDCore::HttpStatus(QDCore::HttpStatus::TYPE_CURL_EASY, 51);
        result.setMessage(cert_exception.what());
        result.setErrorInfo(cert_exception.getCertData());
    }
    catch (...)
    {
        QD_LOG_UNHANDLED_EXCEPTION("('" + url + "')");
        // Any other exception also becomes a failed status, so it neither passes for success nor
        // escapes into the calling HTTP code.
        result = QDCore::HttpStatus(QDCore::HttpStatus::TYPE_CURL_EASY, CURLE_SSL_CONNECT_ERROR);
    }
    return result;
}

void QDAppCoreHttp::requestStop()
{
    if (!mRequest)
    {
        QD_LOG_ERROR("Init") << "HTTP services stopped before they were started";
        return;
    }
    // A non-owning pointer to this object, which therefore has to outlive the stop request.
    QDCore::HttpHandler::ptr_t self(this, NoOpDeletor());
    mStopOpHandle = mRequest->requestStopThread(self);
    if (mStopOpHandle != QDCore::HTTP_HANDLE_INVALID)
    {
        // cleanup() measures its limit from here, not from its own start: if it is called 4
        // seconds later, it waits about 6 more.
        mStopRequestTime = QDTimer::getTotalSeconds();
    }
}

// Can be called with or without an earlier requestStop(), and goes on with the teardown even if
// the thread has not confirmed its end.
void QDAppCoreHttp::cleanup()
{
    QDCore::HTTPStats::getInstance()->dumpStats();
    if (mStopOpHandle == QDCore::HTTP_HANDLE_INVALID && mRequest)
    {
        // Asks for the stop itself if nobody has. Without mRequest there is no one to ask, and the
        // wait is skipped.
        requestStop();
    }
    if (mStopOpHandle == QDCore::HTTP_HANDLE_INVALID)
    {
        QD_LOG_WARN("Cleanup") << "Attempting to cleanup HTTP services without thread shutdown";
    }
    else
    {
        while (!mStopCompleted)
        {
            if (QDTimer::getTotalSeconds() - mStopRequestTime < STOP_WAIT_SECS)
            {
                // The request is pumped between checks while waiting for onCompleted() to set
                // mStopCompleted.
                mRequest->update(200000);
                ms_sleep(50);
            }
            else
            {
                QD_LOG_WARN("Cleanup")
                    << "Attempting to cleanup HTTP services with thread shutdown incomplete";
                break;
            }
        }
    }
    // Signals are cut before mRequest goes, because a setting committed afterwards would lead
    // refreshSettings() to a null request.
    for (AppHttpClass& cls : mClasses)
    {
        cls.mSettingConnection.disconnect();
    }
    mSslVerifyConnection.disconnect();
    mRequest.reset();

    const QDCore::HttpStatus status = QDCore::HttpRequest::destroyService();
    if (!status)
    {
        QD_LOG_WARN("Cleanup") << "Failed to shutdown HTTP services, continuing.  Reason:  "
                               << status.toString();
    }
}

// The arguments need no check, since the stop request is the only operation given this object as
// handler.
void QDAppCoreHttp::onCompleted(QDCore::HttpHandle, QDCore::HttpResponse*)
{
    mStopCompleted = true;
}
