#pragma once

#include <QString>
#include <QUrl>

namespace zelmor {

// The target URL a device proof is bound to: "ws"/"wss" become "http"/"https",
// the fragment is dropped and the query items are sorted and form-encoded;
// everything else stays as the request carries it. Throws the bad-URL error
// when the URL has no usable scheme or cannot be taken apart.
QString dpopTargetURI(const QUrl& url);

// application/x-www-form-urlencoded serialisation of the text's UTF-8 bytes:
// letters, digits and "*-._" as they are, space as "+", every other byte as
// "%" and two upper-case hexadecimal digits.
QString formEncodedComponent(const QString& text);

} // namespace zelmor
