#ifndef QD_QDSECAPI_H
#define QD_QDSECAPI_H

#include "qdexception.h"
#include "qdpointer.h"
#include "qdrefcount.h"
#include "qdsd.h"

#include <string>

struct x509_store_ctx_st;

// The certificates a server showed in its TLS handshake.
class QDCertificateChain : public QDThreadSafeRefCount
{
public:
    virtual ~QDCertificateChain() = default;
};

// Trusted certificates against which server chains are validated.
class QDCertificateStore : public QDThreadSafeRefCount
{
public:
    virtual ~QDCertificateStore() = default;

    // Returns when the chain is acceptable under the policy; throws
    // QDCertValidationTrustException when it is not trusted and
    // QDCertException for any other certificate failure.
    virtual void validate(int validation_policy, QDPointer<QDCertificateChain> cert_chain,
                          const QDSD& validation_params) = 0;
};

// The secure store through which credentials and certificates are reached.
class QDSecAPIHandler : public QDThreadSafeRefCount
{
public:
    virtual ~QDSecAPIHandler() = default;

    // An empty id gives the default store.
    virtual QDPointer<QDCertificateStore> getCertificateStore(const std::string& store_id) = 0;
    virtual QDPointer<QDCertificateChain> getCertificateChain(x509_store_ctx_st* context) = 0;
};

extern QDPointer<QDSecAPIHandler> gSecAPIHandler;

// A certificate failure, with the certificate's details.
class QDCertException : public QDException
{
public:
    QDCertException(const QDSD& cert_data, const std::string& msg);
    const QDSD& getCertData() const { return mCertData; }

private:
    QDSD mCertData;
};

// The chain does not lead to a trusted certificate.
class QDCertValidationTrustException : public QDCertException
{
public:
    explicit QDCertValidationTrustException(const QDSD& cert_data);
};

#endif
