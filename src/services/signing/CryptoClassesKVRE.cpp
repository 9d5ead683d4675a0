#include "services/signing/CryptoClassesKVRE.h"

QString TCertificateInfo::CertSubjectName() const
{
    QString name = SubjectCommonName;
    if (!SubjectOrganizationName.isEmpty())
        name += QStringLiteral(" (") + SubjectOrganizationName + QLatin1Char(')');
    return name + QStringLiteral(" на период с ") + DateToStr(ValidFrom) + QStringLiteral(" по ") + DateToStr(ValidTo)
           + QLatin1Char(' ') + IssuerCommonName;
}
