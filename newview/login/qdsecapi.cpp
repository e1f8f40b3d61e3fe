/*
 * Holds the shared secure-store pointer and builds the certificate exceptions, which carry
 * certificate data with the message.
 */
#include "qdsecapi.h"

QDPointer<QDSecAPIHandler> gSecAPIHandler;

QDCertException::QDCertException(const QDSD& cert_data, const std::string& msg)
    : QDException(msg), mCertData(cert_data)
{
}

QDCertValidationTrustException::QDCertValidationTrustException(const QDSD& cert_data)
    : QDCertException(cert_data, "Cert not trusted")
{
}
