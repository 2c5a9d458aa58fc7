#pragma once

#include <QString>
#include <QUrl>
#include <QUuid>

#include <optional>

namespace zelmor {

// What the in-app browser may load, as pure rules: the text a user types
// becomes an HTTP or HTTPS address (or nothing), and pages may load only
// web addresses, blobs and "about:blank".

// The URL to load for what the user typed, or none when the text is not an
// acceptable HTTP or HTTPS address. Local hosts (localhost, *.localhost,
// *.local, IPv4 and IPv6 literals) get "http://", every other host "https://".
std::optional<QUrl> normaliseBrowserAddress(const QString& text);

// Whether a browser tab may load the URL at all.
bool isAllowedBrowserURL(const std::optional<QUrl>& url);

// What the tab answers when the engine asks whether a navigation may go on.
enum class BrowserNavigationPolicy { cancel, allow, download };

// The answer for a navigation to `url`. A refused navigation of the main
// frame (or of a new window) tells the user why; one inside a frame does not.
struct BrowserNavigationDecision {
    BrowserNavigationPolicy policy = BrowserNavigationPolicy::cancel;
    std::optional<QString> errorMessage;
    bool operator==(const BrowserNavigationDecision&) const = default;
};
BrowserNavigationDecision browserNavigationDecision(const QUrl& url, bool isMainFrame, bool shouldPerformDownload);

// A response the engine cannot show becomes a download.
BrowserNavigationPolicy browserResponsePolicy(bool canShowMimeType);

// The identifier of the website data kept for one origin, user and
// organisation: the first sixteen bytes of SHA-256("zelmor-browser|" + scope).
QUuid browserDataStoreIdentifier(const QString& scope);

// origin + "|" + (user id or "demo") + "|" + (organisation id or "demo").
QString browserDataStoreScope(
    const QString& origin, const std::optional<QString>& userId, const std::optional<QString>& orgId);

// The name a download is saved under: the last path component of the name
// the page suggests; "Download" when that is empty, "." or "..".
QString browserDownloadName(const QString& suggestedName);

namespace BrowserMessages {
inline const QString invalidAddress
    = QStringLiteral("Enter an HTTP or HTTPS address, such as localhost:3000 or example.com.");
inline const QString refusedLink
    = QStringLiteral("This link uses an address Zelmor cannot open. Try opening the page in your browser.");
inline const QString timedOut = QStringLiteral("The request timed out.");
inline const QString stoppedResponding = QStringLiteral("The page stopped responding. Reload it to continue.");
inline const QString mediaRefused = QStringLiteral(
    "Camera and microphone access are not available here. Open this page in your browser to use them.");
} // namespace BrowserMessages

} // namespace zelmor
