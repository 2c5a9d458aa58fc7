/*
 * Turns a request URL into one canonical text for a device proof to name as its target.
 * dpopTargetURI maps the scheme, splits and decodes the query, sorts the items and writes them
 * back form-encoded, so that differently escaped spellings of one query give the same text.
 * formEncodedComponent applies the same encoding to a single text. No state is kept between calls.
 */
#include "auth/DpopTargetURI.h"

#include "core/BadURLError.h"

#include <QByteArrayList>
#include <QList>

#include <algorithm>
#include <optional>

namespace zelmor {

namespace {

struct DecodedQueryItem {
    QByteArray name; // decoded, UTF-8
    QByteArray value; // decoded, UTF-8; empty when absent
};

// The query items as the URL carries them: each "&"-separated piece is a name
// and, after its first "=", a value; both are percent-decoded ("+" stays "+").
QList<DecodedQueryItem> decodedQueryItems(const QUrl& url)
{
    QList<DecodedQueryItem> items;
    if (!url.hasQuery())
        return items;
    const QByteArray query = url.query(QUrl::FullyEncoded).toLatin1();
    if (query.isEmpty())
        return items;
    for (const QByteArray& piece : query.split('&')) {
        // Only the first "=" splits, so "a=b=c" gives the name "a" and the value "b=c". A piece
        // without "=" gets an empty value and is later written as "a=".
        const qsizetype equals = piece.indexOf('=');
        const QByteArray name = equals < 0 ? piece : piece.left(equals);
        const QByteArray value = equals < 0 ? QByteArray() : piece.mid(equals + 1);
        // After this decoding, formEncoded turns a "%20" of the URL into "+" and a literal "+"
        // into "%2B".
        items.append({ QByteArray::fromPercentEncoding(name), QByteArray::fromPercentEncoding(value) });
    }
    return items;
}

QByteArray formEncoded(const QByteArray& utf8)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    QByteArray out;
    out.reserve(utf8.size() * 3);
    for (const char c : utf8) {
        // The unsigned type keeps bytes from 0x80 up positive; a negative one would index outside
        // `hex`. The byte 0xC3 gives the digits 12 and 3, hence "%C3".
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') || byte == '*'
            || byte == '-' || byte == '.' || byte == '_') {
            out.append(c);
        } else if (byte == ' ') {
            out.append('+');
        } else {
            out.append('%');
            out.append(hex[byte >> 4]);
            out.append(hex[byte & 0x0F]);
        }
    }
    return out;
}

} // namespace

QString formEncodedComponent(const QString& text)
{
    return QString::fromLatin1(formEncoded(text.toUtf8()));
}

QString dpopTargetURI(const QUrl& url)
{
    if (!url.isValid() || url.isRelative())
        throw BadURLError();
    const QString scheme = url.scheme().toLower();
    QString targetScheme;
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        targetScheme = scheme;
    else if (scheme == QLatin1String("ws"))
        targetScheme = QStringLiteral("http");
    else if (scheme == QLatin1String("wss"))
        targetScheme = QStringLiteral("https");
    else
        throw BadURLError();

    QList<DecodedQueryItem> items = decodedQueryItems(url);
    // Byte order of UTF-8 is code point order.
    std::stable_sort(items.begin(), items.end(), [](const DecodedQueryItem& a, const DecodedQueryItem& b) {
        // Equal names fall back to their values: "b=1&a=2&a=1" becomes "a=1&a=2&b=1".
        if (a.name != b.name)
            return a.name < b.name;
        return a.value < b.value;
    });

    QString target = targetScheme + QLatin1Char(':');
    if (!url.authority().isEmpty() || !url.host().isNull())
        target += QStringLiteral("//") + url.authority(QUrl::FullyEncoded);
    target += url.path(QUrl::FullyEncoded);
    // A URL that ends in a bare "?" has no items, so it gives the same target as one without a
    // query.
    if (!items.isEmpty()) {
        QByteArrayList pieces;
        pieces.reserve(items.size());
        for (const DecodedQueryItem& item : items)
            pieces.append(formEncoded(item.name) + '=' + formEncoded(item.value));
        target += QLatin1Char('?') + QString::fromLatin1(pieces.join('&'));
    }
    if (!QUrl(target, QUrl::StrictMode).isValid())
        throw BadURLError();
    return target;
}

} // namespace zelmor
