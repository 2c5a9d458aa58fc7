#pragma once

#include <QList>
#include <QString>
#include <QUrl>

#include <initializer_list>
#include <optional>

namespace zelmor {

// One query item; an item without a value is written as its name alone.
struct QueryItem {
    QString name;
    std::optional<QString> value;

    bool operator==(const QueryItem&) const = default;
};

// A request path relative to the service origin, without a leading "/", such
// as "api/me"; it may carry its own, already percent-encoded query after the
// first "?". Fixed text is taken as written. Identifiers (organisations,
// chats, tokens …) go in only through `RequestPath::format`, which
// percent-encodes each as exactly one path segment; an identifier that is
// empty, "." or ".." makes the path invalid, and an invalid path never
// reaches the network: the request fails as one whose URL cannot be formed.
class RequestPath {
public:
    RequestPath(const QString& text)
        : m_text(text)
    { }
    RequestPath(const char* text)
        : m_text(QString::fromUtf8(text))
    { }

    // Replaces each "{}" of `pattern`, in order, with the next identifier,
    // percent-encoded as one segment: "api/orgs/{}/workers/{}" with "o 1" and
    // "w/2" gives "api/orgs/o%201/workers/w%2F2". A count that does not match
    // the placeholders also makes the path invalid.
    static RequestPath format(const QString& pattern, std::initializer_list<QString> identifiers);
    static RequestPath format(const QString& pattern, const QList<QString>& identifiers);

    // Percent-encodes one identifier as one segment; nothing when it is empty, "." or "..".
    static std::optional<QString> encodeIdentifier(const QString& identifier);

    bool isValid() const { return m_valid; }
    const QString& text() const { return m_text; }

    bool operator==(const RequestPath&) const = default;

private:
    RequestPath() = default;

    QString m_text;
    bool m_valid = true;
};

// The URL of `path` under `base`: the part of the path before the first "?"
// is appended to the base as path segments; with query items, the query is
// made of them (names and values percent-encoded, "+" always as "%2B") and
// the path's own query is dropped; without, the path's own query is used as
// written, and an empty one gives no query. Nothing when the path is invalid
// or no valid URL results.
std::optional<QUrl> makeRequestURL(const QUrl& base, const RequestPath& path, const QList<QueryItem>& queryItems);

} // namespace zelmor
