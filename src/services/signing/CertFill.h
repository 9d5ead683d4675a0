#pragma once

// Filling a TCertInfo: from a certificate (the crypto API's certificate context) and from the
// local signing service's description of one.

#include "crypto/CryptoApi.h"
#include "services/signing/CertRecords.h"

class TCertificateInfo;
class TVerifyInfo;

// Raises ECryptoError when a checked step fails, leaving certInfo partly filled.
void FillCertInfoFromContext(const Crypto::TCertContext &cert, TCertInfo &certInfo);
// Does not fail. With a verification result, SigningTime is its signing date.
void FillCertInfoFromServiceCert(TCertInfo &certInfo, const TCertificateInfo &description, const TVerifyInfo *verifyInfo);

// The display name: "<holder> на период с <from> по <to> выдан <issuer>", on one line.
QString CertDisplayName(const TCertInfo &certInfo, const QString &validFromText, const QString &validToText);
