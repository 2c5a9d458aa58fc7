/*
 * Turns a URL into a route by matching its path components and query against fixed forms, the
 * first match winning. The parser checks the origin, splits the path, reduces the query to a map,
 * then tries integration results, settings tokens, invites and organisation views in that order.
 * The order matters where forms overlap: an organisation's settings path can carry a token or just
 * name the view. Nothing is kept between calls.
 */
#include "app/DeepLinkRoute.h"

#include <QUrlQuery>

namespace zelmor {

namespace {

// Ports are compared as written, with no default filled in: a URL with ":443" has 443, one without
// has -1, and the two do not match.
bool sameLinkOrigin(const QUrl& url, const QUrl& base)
{
    const QString scheme = url.scheme().toLower();
    const QString baseScheme = base.scheme().toLower();
    if (scheme != baseScheme)
        return false;
    // QUrl keeps hosts lowercased already; compare lowercased to be sure.
    if (url.host().toLower() != base.host().toLower())
        return false;
    // -1 stands for a port that is not written out.
    return url.port(-1) == base.port(-1);
}

// Empty parts are dropped, so "/o/abc/" and "/o//abc" both give "o", "abc", and a trailing slash
// changes nothing.
QStringList pathComponents(const QUrl& url)
{
    // Decoding first lets an encoded slash separate components too.
    return url.path(QUrl::FullyDecoded).split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

using QueryItems = QList<QPair<QString, std::optional<QString>>>;

// The query items in order; an item without "=" has no value.
QueryItems queryItems(const QUrl& url)
{
    QueryItems items;
    if (!url.hasQuery())
        return items;
    // The query is split while still encoded, so that an encoded "&" or "=" inside a value does
    // not cut it: "a=1%262" gives "a" with "1&2".
    const QString query = url.query(QUrl::FullyEncoded);
    for (const QString& piece : query.split(QLatin1Char('&'))) {
        // Only the first "=" separates: "a=b=c" gives "a" with "b=c". "a=" has an empty value,
        // while "a" has none.
        const qsizetype equals = piece.indexOf(QLatin1Char('='));
        const auto decode = [](const QString& text) { return QUrl::fromPercentEncoding(text.toUtf8()); };
        if (equals < 0)
            items.append({ decode(piece), std::nullopt });
        else
            items.append({ decode(piece.left(equals)), decode(piece.mid(equals + 1)) });
    }
    return items;
}

// Name to its first value; items without a value are skipped.
QMap<QString, QString> queryMap(const QueryItems& items)
{
    QMap<QString, QString> map;
    for (const auto& [name, value] : items) {
        // An empty value still counts as the first one: "a&a=&a=1" maps "a" to the empty string.
        if (!value || map.contains(name))
            continue;
        map.insert(name, *value);
    }
    return map;
}

DeepLinkRoute integration(DeepLinkRoute::Kind kind, QString result, QString orgId)
{
    DeepLinkRoute route;
    route.kind = kind;
    route.result = std::move(result);
    route.orgId = std::move(orgId);
    return route;
}

DeepLinkRoute organization(
    QString id, DeepLinkRoute::OrganizationDestination::Kind destination, QString worktreeId = {})
{
    DeepLinkRoute route;
    route.kind = DeepLinkRoute::Kind::organization;
    route.id = std::move(id);
    route.destination = { destination, std::move(worktreeId) };
    return route;
}

} // namespace

std::optional<QString> DeepLinkRoute::settingsLinkToken(const QStringList& path, const QUrl& url)
{
    const bool settingsPath = (path.size() == 1 && path.at(0) == QLatin1String("settings"))
        || (path.size() == 3 && path.at(0) == QLatin1String("o") && path.at(2) == QLatin1String("settings"));
    if (!settingsPath)
        return std::nullopt;

    // Walks the item list instead of the map, because the first "link" item decides even when it
    // has no value: "link&link=x" yields nothing here, and the search moves on to the fragment.
    for (const auto& [name, value] : queryItems(url)) {
        if (name != QLatin1String("link"))
            continue;
        if (value && !value->isEmpty())
            return *value;
        break; // later "link" items are not considered
    }

    if (url.hasFragment()) {
        const QString fragment = url.fragment(QUrl::FullyDecoded);
        // For the fragment "tab=1&link=abc&x=2", start is 6, from is 11 (past the five characters
        // of "link=") and end is 14, which leaves "abc". Without a closing "&" the rest of the
        // fragment is taken.
        const qsizetype start = fragment.indexOf(QLatin1String("link="));
        if (start >= 0) {
            const qsizetype from = start + 5;
            const qsizetype end = fragment.indexOf(QLatin1Char('&'), from);
            const QString raw = fragment.mid(from, end < 0 ? -1 : end - from);
            // Decoding once more; text that is not valid percent-encoding stays as it was.
            QString token = raw;
            const QByteArray bytes = QByteArray::fromPercentEncoding(raw.toUtf8());
            const QString decoded = QString::fromUtf8(bytes);
            // Bytes that are not valid UTF-8 become replacement characters and no longer encode
            // back to the same bytes, so a raw "%FF" is kept as those three characters.
            if (decoded.toUtf8() == bytes)
                token = decoded;
            if (!token.isEmpty())
                return token;
        }
    }
    return std::nullopt;
}

std::optional<DeepLinkRoute> DeepLinkRoute::parse(const QUrl& url, const QUrl& base)
{
    if (!url.isValid() || url.isRelative())
        return std::nullopt;
    if (!sameLinkOrigin(url, base))
        return std::nullopt;

    const QStringList path = pathComponents(url);
    const QMap<QString, QString> query = queryMap(queryItems(url));
    // A missing key and an empty value look the same here, unlike with contains(), which accepts
    // an empty value.
    const auto nonEmpty = [&](const QString& key) { return !query.value(key).isEmpty(); };
    // Matches the whole path; the size check comes first so that at() stays in range.
    const auto pathIs = [&](std::initializer_list<const char*> expected) {
        if (path.size() != qsizetype(expected.size()))
            return false;
        qsizetype index = 0;
        for (const char* piece : expected) {
            if (path.at(index++) != QLatin1String(piece))
                return false;
        }
        return true;
    };

    // The result may be empty but the organisation may not. When a condition fails, no later form
    // fits this path either, so the link yields no route.
    if (pathIs({ "github", "connected" }) && query.contains(QStringLiteral("github"))
        && nonEmpty(QStringLiteral("orgId")))
        return integration(Kind::github, query.value(QStringLiteral("github")), query.value(QStringLiteral("orgId")));
    if (pathIs({ "linear", "connected" }) && query.contains(QStringLiteral("linear"))
        && nonEmpty(QStringLiteral("orgId")))
        return integration(Kind::linear, query.value(QStringLiteral("linear")), query.value(QStringLiteral("orgId")));
    // The first component serves as query key and provider alike:
    // "/slack/connected?slack=ok&orgId=o1" gives result "ok" and provider "slack".
    if (path.size() == 2 && path.at(1) == QLatin1String("connected")
        && (path.at(0) == QLatin1String("slack") || path.at(0) == QLatin1String("teams")) && query.contains(path.at(0))
        && nonEmpty(QStringLiteral("orgId"))) {
        DeepLinkRoute route = integration(Kind::channel, query.value(path.at(0)), query.value(QStringLiteral("orgId")));
        route.provider = path.at(0);
        return route;
    }
    // Must run before the organisation views, or "/o/o1/settings?link=t" would open the settings
    // and lose its token. Without a token that path still reaches the settings view below, while a
    // bare "/settings" matches nothing.
    if (const auto token = settingsLinkToken(path, url)) {
        DeepLinkRoute route;
        route.kind = Kind::channelLink;
        route.token = *token;
        return route;
    }
    if (path.size() == 2 && path.at(0) == QLatin1String("invite") && !path.at(1).isEmpty()) {
        DeepLinkRoute route;
        route.kind = Kind::invite;
        route.token = path.at(1);
        return route;
    }
    if (path.size() >= 2 && path.at(0) == QLatin1String("o") && !path.at(1).isEmpty()) {
        using Destination = OrganizationDestination::Kind;
        const QString& orgId = path.at(1);
        if (path.size() == 2)
            return organization(orgId, Destination::worktrees);
        if (path.size() == 3) {
            const QString& view = path.at(2);
            if (view == QLatin1String("repos")) {
                // Here the organisation comes from the path, so an "orgId" in the query is
                // ignored.
                if (query.contains(QStringLiteral("github")))
                    return integration(Kind::github, query.value(QStringLiteral("github")), orgId);
                return organization(orgId, Destination::repos);
            }
            if (view == QLatin1String("workers"))
                return organization(orgId, Destination::workers);
            if (view == QLatin1String("settings"))
                return organization(orgId, Destination::settings);
            // An unknown view gives no route instead of falling back to the worktree list.
            return std::nullopt;
        }
        if (path.size() == 4 && path.at(2) == QLatin1String("wt") && !path.at(3).isEmpty())
            return organization(orgId, Destination::worktree, path.at(3));
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace zelmor
