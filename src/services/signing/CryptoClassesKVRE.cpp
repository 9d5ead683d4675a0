/*
 * Builds a certificate's display name from the service's subject and issuer fields and replaces
 * line breaks in it with blanks, so the name always shows on one line.
 */
#include "services/signing/CryptoClassesKVRE.h"

QString CertNameOnOneLine(QString AName)
{
    for (QChar &c : AName) {
        if (c == u'\r' || c == u'\n' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = u' ';
    }
    return AName;
}

QString TCertificateInfo::CertSubjectName() const
{
    QString name = SubjectCommonName;
    // Without an organisation the bracketed part is left out entirely, so no empty parentheses
    // appear.
    if (!SubjectOrganizationName.isEmpty())
        name += QStringLiteral(" (") + SubjectOrganizationName + QLatin1Char(')');
    return CertNameOnOneLine(name + QStringLiteral(" на период с ") + DateToStr(ValidFrom) + QStringLiteral(" по ")
                             + DateToStr(ValidTo) + QLatin1Char(' ') + IssuerCommonName);
}
