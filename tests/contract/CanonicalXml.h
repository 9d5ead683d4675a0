#pragma once

// A canonical text of a SOAP envelope for comparing a written request with a hand-written one:
// element names and attribute QName values by namespace URI (prefixes and where they are
// declared do not matter), attributes sorted, whitespace-only text dropped, and every
// href="#id" replaced by the element it points to, so that the id numbers and the order of the
// Body-level multi-ref elements do not matter either. A reference target that is not a direct
// child of Body, a dangling reference or an unreferenced id element shows up in the text.

#include <QByteArray>
#include <string>

std::string canonicalXml(const QByteArray &xml);
