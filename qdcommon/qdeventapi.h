#ifndef QD_QDEVENTAPI_H
#define QD_QDEVENTAPI_H

#include "qdeventdispatcher.h"
#include "qdinstancetracker.h"
#include "qdsd.h"

#include <string>

// A named, documented set of operations, called by posting requests to the
// API's event pump. Every live API is listed by name, so that the set of APIs
// and their operations can be enumerated at run time.
class QDEventAPI : public QDDispatchListener, public QDInstanceTracker<QDEventAPI, std::string>
{
    using tracker = QDInstanceTracker<QDEventAPI, std::string>;

public:
    // A second live API of the same name is fatal.
    QDEventAPI(const std::string& name, const std::string& desc, const std::string& field = "op");
    ~QDEventAPI() override;

    // The name the API is listed under; requests go to getPumpName(), which
    // differs when another pump already had this name.
    std::string getName() const { return getKey(); }
    std::string getDesc() const { return mDesc; }

    // Builds the reply to one request and sends it when destroyed, however
    // the operation ends: the response plus the request's "reqid", posted on
    // the pump named by the request's reply key, when the request has one.
    class Response
    {
    public:
        Response(const QDSD& seed, const QDSD& request, const std::string& replyKey = "reply");
        ~Response();

        Response(const Response&) = delete;
        Response& operator=(const Response&) = delete;

        QDSD& operator[](const std::string& key) { return mResp[key]; }

        // Logged as a warning and appended to the reply's "warnings".
        void warn(const std::string& warning);
        // Logged as a warning and sent as the reply's "error", replacing an
        // earlier one.
        void error(const std::string& error);

        const QDSD& response() const { return mResp; }

    private:
        QDSD mResp;
        QDSD mReq;
        std::string mKey;
    };

private:
    std::string mDesc;
};

#endif
