/*
 * Turns typed text into a web URL, decides which navigations may go ahead, and derives the names
 * under which website data and downloads are kept. These are free functions that keep no state
 * between calls. Typed text goes through normaliseBrowserAddress, which picks the scheme from the
 * host as written, before the URL parser can rewrite it, and then checks the parsed result.
 * Navigations pass isAllowedBrowserURL first, and browserNavigationDecision turns that answer into
 * a policy and perhaps a message.
 */
#include "features/browser/BrowserAddress.h"

#include <QCryptographicHash>
#include <QRegularExpression>

namespace zelmor {

namespace {

// What lies between "://" and the path, query or fragment.
QStringView authorityOf(const QString& url)
{
    // The result is a view into `url`, so the caller's string must outlive it. Without "://" the
    // view is empty.
    QStringView authority = QStringView(url);
    const qsizetype start = authority.indexOf(u"://");
    authority = start < 0 ? QStringView() : authority.mid(start + 3);
    static const QRegularExpression pathStart(QStringLiteral("[/?#]"));
    const qsizetype end = authority.indexOf(pathStart);
    return end >= 0 ? authority.left(end) : authority;
}

// The host of "http://" + text read straight from the text: Qt's URL
// parser rewrites short IPv4 forms ("10.1.2" becomes "10.1.0.2"), which
// would make them look like full addresses.
QString rawHost(const QString& text)
{
    const QString withScheme = QStringLiteral("http://") + text;
    if (!QUrl(withScheme, QUrl::StrictMode).isValid())
        return {};
    QStringView authority = authorityOf(withScheme);
    const qsizetype at = authority.lastIndexOf(u'@');
    if (at >= 0)
        authority = authority.mid(at + 1);
    // An IPv6 literal loses its brackets and port but keeps its colons: "[::1]:3000" gives "::1".
    if (authority.startsWith(u'[')) {
        const qsizetype close = authority.indexOf(u']');
        return close < 0 ? QString() : authority.mid(1, close - 1).toString().toLower();
    }
    const qsizetype colon = authority.indexOf(u':');
    return (colon >= 0 ? authority.left(colon) : authority).toString().toLower();
}

bool isIPv4(const QString& host)
{
    const QStringList pieces = host.split(u'.', Qt::SkipEmptyParts);
    if (pieces.size() != 4)
        return false;
    for (const QString& piece : pieces) {
        bool ok = false;
        const uint value = piece.toUInt(&ok, 10);
        if (!ok || value > 255 || piece.startsWith(u'+'))
            return false;
    }
    return true;
}

bool isLocalHost(const QString& host)
{
    // rawHost has already cut off any port, so a colon left in the host means an IPv6 literal.
    return host == u"localhost" || host.endsWith(u".localhost") || host.endsWith(u".local") || host.contains(u':')
        || isIPv4(host);
}

} // namespace

std::optional<QUrl> normaliseBrowserAddress(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    static const QRegularExpression schemePrefix(QStringLiteral("^[a-zA-Z][a-zA-Z0-9+.-]*://"));
    const bool hasScheme = schemePrefix.match(trimmed).hasMatch();
    // Only used when no scheme was typed; a typed scheme is kept whatever the host is.
    const QString host = rawHost(trimmed);
    const QString candidate
        = hasScheme ? trimmed : (isLocalHost(host) ? QStringLiteral("http://") : QStringLiteral("https://")) + trimmed;

    const QUrl url(candidate, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme != u"http" && scheme != u"https")
        return std::nullopt;
    const QString parsedHost = url.host();
    if (parsedHost.isEmpty())
        return std::nullopt;
    for (const QChar c : parsedHost) {
        if (c.isSpace())
            return std::nullopt;
    }
    // A user name or password, even an empty one before "@", is refused.
    if (!url.userInfo().isEmpty() || authorityOf(candidate).contains(u'@'))
        return std::nullopt;
    // QUrl reports -1 when no port was written, which is fine; a written port 0 is refused.
    const int port = url.port();
    if (port != -1 && (port < 1 || port > 65535))
        return std::nullopt;
    return url;
}

bool isAllowedBrowserURL(const std::optional<QUrl>& url)
{
    if (!url)
        return false;
    const QString scheme = url->scheme().toLower();
    if (scheme == u"http" || scheme == u"https" || scheme == u"blob")
        return true;
    // The whole URL must match, so other "about:" pages, or "about:blank" with a fragment, are
    // refused.
    return url->toString(QUrl::FullyEncoded) == u"about:blank";
}

BrowserNavigationDecision browserNavigationDecision(const QUrl& url, bool isMainFrame, bool shouldPerformDownload)
{
    // The address is checked before the download flag, so a refused address is never downloaded
    // either. The refusal below relies on the struct's default policy, which is cancel.
    if (isAllowedBrowserURL(url))
        return { shouldPerformDownload ? BrowserNavigationPolicy::download : BrowserNavigationPolicy::allow, {} };
    BrowserNavigationDecision refused;
    if (isMainFrame)
        refused.errorMessage = BrowserMessages::refusedLink;
    return refused;
}

BrowserNavigationPolicy browserResponsePolicy(bool canShowMimeType)
{
    return canShowMimeType ? BrowserNavigationPolicy::allow : BrowserNavigationPolicy::download;
}

// The same scope gives the same identifier on every run. Changing the prefix, the hash or the
// scope's format would therefore point tabs at a different data store. SHA-256 yields 32 bytes and
// a UUID takes the first 16.
QUuid browserDataStoreIdentifier(const QString& scope)
{
    const QByteArray digest
        = QCryptographicHash::hash((QStringLiteral("zelmor-browser|") + scope).toUtf8(), QCryptographicHash::Sha256);
    return QUuid::fromRfc4122(QByteArrayView(digest).first(16));
}

QString browserDataStoreScope(
    const QString& origin, const std::optional<QString>& userId, const std::optional<QString>& orgId)
{
    return origin + u'|' + userId.value_or(QStringLiteral("demo")) + u'|' + orgId.value_or(QStringLiteral("demo"));
}

QString browserDownloadName(const QString& suggestedName)
{
    QString name = suggestedName;
    // Trailing slashes go first, or the last section would be empty: "a/b/" becomes "a/b" and then
    // "b", while "///" ends up as "Download".
    while (name.endsWith(u'/'))
        name.chop(1);
    name = name.section(u'/', -1);
    if (name.isEmpty() || name == u"." || name == u"..")
        return QStringLiteral("Download");
    return name;
}

} // namespace zelmor
