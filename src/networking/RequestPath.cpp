/*
 * Builds request URLs in two steps: RequestPath::format fills identifiers into a fixed pattern,
 * then makeRequestURL joins the result to a base and settles the query. A bad identifier or count
 * travels as an invalid path and turns into an empty result only in makeRequestURL.
 */
#include "networking/RequestPath.h"

namespace zelmor {

std::optional<QString> RequestPath::encodeIdentifier(const QString& identifier)
{
    // Dots are unreserved, so escaping would leave "." and ".." as they are, and URL handling
    // could resolve them as steps within the path.
    if (identifier.isEmpty() || identifier == QStringLiteral(".") || identifier == QStringLiteral(".."))
        return std::nullopt;
    // Everything but the unreserved characters is escaped, so "/", "?", "#"
    // and "%" stay inside the one segment.
    return QString::fromLatin1(QUrl::toPercentEncoding(identifier));
}

RequestPath RequestPath::format(const QString& pattern, std::initializer_list<QString> identifiers)
{
    return format(pattern, QList<QString>(identifiers));
}

RequestPath RequestPath::format(const QString& pattern, const QList<QString>& identifiers)
{
    static const QString placeholder = QStringLiteral("{}");
    RequestPath invalid;
    invalid.m_valid = false;

    QString text;
    qsizetype from = 0;
    qsizetype next = 0;
    for (;;) {
        const qsizetype at = pattern.indexOf(placeholder, from);
        if (at < 0)
            break;
        // More placeholders than identifiers; the opposite mismatch is caught after the loop.
        if (next >= identifiers.size())
            return invalid;
        const auto segment = encodeIdentifier(identifiers.at(next++));
        if (!segment)
            return invalid;
        text += QStringView(pattern).mid(from, at - from);
        text += *segment;
        // The search continues in the pattern, not in the output, so inserted text is never
        // scanned for placeholders. In "api/orgs/{}/workers/{}" the matches are at 9 and 20, and
        // the search resumes at 11 and 22.
        from = at + placeholder.size();
    }
    if (next != identifiers.size())
        return invalid;
    text += QStringView(pattern).mid(from);
    return RequestPath(text);
}

namespace {

QByteArray encodeQueryComponent(const QString& text)
{
    // Strict: only unreserved characters stay as they are, so "+", "&", "="
    // and "#" can never change the meaning of the query.
    return QUrl::toPercentEncoding(text);
}

} // namespace

std::optional<QUrl> makeRequestURL(const QUrl& base, const RequestPath& path, const QList<QueryItem>& queryItems)
{
    if (!path.isValid() || !base.isValid())
        return std::nullopt;

    const QString& text = path.text();
    const qsizetype question = text.indexOf(QLatin1Char('?'));
    const QString pathPart = question < 0 ? text : text.left(question);
    const QString ownQuery = question < 0 ? QString() : text.mid(question + 1);

    QUrl url = base.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment);
    QString basePath = url.path(QUrl::FullyEncoded);
    // Without the slash, a base path "/v1" and "api/me" would join as "/v1api/me" instead of
    // "/v1/api/me".
    if (!basePath.endsWith(QLatin1Char('/')))
        basePath += QLatin1Char('/');
    // Tolerant mode keeps percent-escapes made by the path builder and
    // escapes what a path may not hold.
    url.setPath(basePath + pathPart, QUrl::TolerantMode);
    if (!url.isValid())
        return std::nullopt;

    if (!queryItems.isEmpty()) {
        QByteArray query;
        for (const QueryItem& item : queryItems) {
            if (!query.isEmpty())
                query += '&';
            query += encodeQueryComponent(item.name);
            // A present but empty value still writes the "=": "q=" as opposed to "q" for no value.
            if (item.value)
                query += '=' + encodeQueryComponent(*item.value);
        }
        query.replace('+', "%2B");
        url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
    } else if (!ownQuery.isEmpty()) {
        url.setQuery(ownQuery, QUrl::TolerantMode);
    }
    if (!url.isValid())
        return std::nullopt;
    return url;
}

} // namespace zelmor
