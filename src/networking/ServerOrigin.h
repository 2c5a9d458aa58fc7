#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace zelmor {

// The service's web origin in normalised form: lower-case scheme, host (an
// IPv6 literal as parsed), the port when one was given, and nothing else.
// Credentials and per-origin state are keyed by `string`.
struct ServerOrigin {
    QUrl url;
    QString string; // the absolute text of `url`, without a trailing "/"

    // The one origin of the program, built on first use from the origin fixed
    // at build time. An origin that cannot serve (see `fromText`) stops the
    // program: it is a defect of the build.
    static const ServerOrigin& shared();

    // Normalises an origin text: white space and line breaks trimmed, scheme
    // and host lower-cased, path, query and fragment dropped. Nothing (with
    // the reason in `whyNot`) when the text has no scheme or host, carries a
    // user name or password, or is not https (plain http only for a loopback
    // host).
    static std::optional<ServerOrigin> fromText(const QString& text, QString* whyNot = nullptr);

    bool operator==(const ServerOrigin&) const = default;
};

size_t qHash(const ServerOrigin& origin, size_t seed = 0);

// "localhost" or a loopback address: the only hosts plain http and ws may reach.
bool isLoopbackHost(const QString& host);

} // namespace zelmor
