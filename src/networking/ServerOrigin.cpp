/*
 * Reduces an origin text to scheme, host and port, and holds the program's single origin built
 * that way. fromText rejects step by step, each time with a reason, and then composes a fresh URL
 * from the accepted parts; shared runs it once on the compiled-in text.
 */
#include "networking/ServerOrigin.h"

#include "models/JsonCoding.h"

#include <QHostAddress>

namespace zelmor {

bool isLoopbackHost(const QString& host)
{
    if (host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    // Parses numeric addresses only, with no name lookup: any other host name gives a null address
    // and counts as not loopback.
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

std::optional<ServerOrigin> ServerOrigin::fromText(const QString& text, QString* whyNot)
{
    const auto fail = [whyNot](const char* reason) -> std::optional<ServerOrigin> {
        // Written only on failure; on success the caller's string keeps its old content.
        if (whyNot)
            *whyNot = QString::fromUtf8(reason);
        return std::nullopt;
    };

    const QUrl parsed(text.trimmed(), QUrl::StrictMode);
    if (!parsed.isValid())
        return fail("the origin is not a valid URL");
    const QString scheme = parsed.scheme().toLower();
    if (scheme.isEmpty())
        return fail("the origin has no scheme");
    const QString parsedHost = parsed.host(QUrl::FullyEncoded);
    if (parsedHost.isEmpty())
        return fail("the origin has no host");
    const QString host = parsedHost.contains(QLatin1Char(':')) ? parsedHost : parsedHost.toLower();
    if (!parsed.userInfo().isEmpty())
        return fail("the origin must not carry a user name or password");
    if (scheme != QStringLiteral("https") && !(scheme == QStringLiteral("http") && isLoopbackHost(host)))
        return fail("the origin must be https (plain http only for a loopback host)");

    QUrl url;
    url.setScheme(scheme);
    url.setHost(host, QUrl::StrictMode);
    // The port is -1 when none was given, which leaves it unset. An explicit 443 stays in the
    // text, so it makes a different key from the same host without a port.
    url.setPort(parsed.port());
    if (!url.isValid() || url.host().isEmpty())
        return fail("the origin cannot be composed");

    ServerOrigin origin;
    origin.url = url;
    origin.string = url.toString(QUrl::FullyEncoded);
    return origin;
}

const ServerOrigin& ServerOrigin::shared()
{
    // A function-local static: built once, whichever thread comes first.
    static const ServerOrigin origin = [] {
        QString whyNot;
        const auto made = fromText(QStringLiteral(ZELMOR_SERVER_ORIGIN), &whyNot);
        if (!made)
            qFatal("The compiled-in service origin cannot be used: %s.", qPrintable(whyNot));
        return *made;
    }();
    return origin;
}

size_t qHash(const ServerOrigin& origin, size_t seed)
{
    // Hashes the same two fields that equality compares, so equal origins get equal hashes.
    return coding::hashFields(seed, origin.url, origin.string);
}

} // namespace zelmor
