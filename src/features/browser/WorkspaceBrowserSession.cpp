/*
 * Keeps the state of one browser tab and stands between the user's commands and the page that
 * carries them out. A load turns the text into a URL, makes the page if there is none yet and
 * starts a timeout; the page then reports navigation, loading, title, history, dialogs and
 * downloads through the methods below, which store the values and emit changed(). At most one
 * dialog is open at a time, and replacing it or closing the tab answers it with no value. Closing
 * is final: a closed session makes no new page and ignores further loads.
 */
#include "features/browser/WorkspaceBrowserSession.h"

#include <QDir>

namespace zelmor {

// The temporary directory is only named here, not created, and its random name is unrelated to the
// tab's id. A session given a page for a new window uses that one; otherwise the page stays null
// until page() makes it.
WorkspaceBrowserSession::WorkspaceBrowserSession(QString worktreeId_, QUuid dataStoreIdentifier_, bool nonPersistent_,
    std::unique_ptr<BrowserPage> configuration, BrowserPageFactory makePage, QObject* parent)
    : QObject(parent)
    , id(QUuid::createUuid())
    , worktreeId(std::move(worktreeId_))
    , dataStoreIdentifier(dataStoreIdentifier_)
    , nonPersistent(nonPersistent_)
    , temporaryDirectory(QDir::temp().filePath(
          QStringLiteral("ZelmorBrowser-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()))
    , m_page(std::move(configuration))
    , m_makePage(std::move(makePage))
{
    m_loadTimer.setSingleShot(true);
    m_loadTimer.setInterval(loadTimeout);
    connect(&m_loadTimer, &QTimer::timeout, this, &WorkspaceBrowserSession::loadTimedOut);
    // Comes last, so the page meets a session whose fields and timer are ready.
    if (m_page)
        m_page->adopt(*this);
}

WorkspaceBrowserSession::~WorkspaceBrowserSession()
{
    close();
}

QString WorkspaceBrowserSession::tabID() const
{
    // The UUID in its standard upper-case text, as the terminals' tab ids are.
    return QStringLiteral("browser:") + id.toString(QUuid::WithoutBraces).toUpper();
}

// The check for a closed tab keeps a late caller from starting a new page after close() has
// dropped the old one. If the factory returns none, the next call asks it again.
BrowserPage* WorkspaceBrowserSession::page()
{
    if (!m_page && !m_closed && m_makePage)
        m_page = m_makePage(*this);
    return m_page.get();
}

void WorkspaceBrowserSession::load(const QString& text)
{
    if (m_closed)
        return;
    const std::optional<QUrl> url = normaliseBrowserAddress(text);
    if (!url) {
        setErrorMessage(BrowserMessages::invalidAddress);
        return;
    }
    setErrorMessage(std::nullopt);
    if (BrowserPage* shown = page()) {
        // Both the flag and the timer are set before the page is called, since it may report back
        // from inside load(). If there is no page, neither is touched.
        m_loadAwaitingStart = true;
        m_loadTimer.start();
        shown->load(*url);
    }
}

// Reached when loading has not ended within the timeout; the start of the navigation alone does
// not stop the timer. The message is set last, so it stands whatever the page reports while
// stopping.
void WorkspaceBrowserSession::loadTimedOut()
{
    m_loadAwaitingStart = false;
    if (m_closed || !m_page)
        return;
    m_page->stop();
    setLoading(false);
    setErrorMessage(BrowserMessages::timedOut);
}

void WorkspaceBrowserSession::completeDialog(std::optional<QString> result)
{
    if (!m_dialog)
        return;
    // The dialog is taken out before its handler runs, so the handler can present another one
    // without it being lost, and a nested call cannot answer the same dialog twice.
    const WorkspaceBrowserDialog taken = *std::exchange(m_dialog, std::nullopt);
    emit dialogChanged();
    emit changed();
    if (taken.complete)
        taken.complete(std::move(result));
}

void WorkspaceBrowserSession::close()
{
    if (m_closed)
        return;
    // Set before anything else, because the dialog's handler and the signals below can lead back
    // into this session; a nested close() then returns at once.
    m_closed = true;
    m_loadTimer.stop();
    completeDialog(std::nullopt);
    // The ids are copied and the maps emptied before the page cancels anything, so a failure
    // reported during the cancelling finds no such download and shows no error.
    const QList<quint64> running = m_downloads.keys();
    m_downloads.clear();
    m_destinations.clear();
    if (m_page) {
        for (const quint64 download : running)
            m_page->cancelDownload(download);
        m_page->stop();
        // Comes after the cancelling and stopping, so that the page is silent before it is
        // destroyed.
        m_page->detach();
    }
    openPopup = nullptr;
    closeTab = nullptr;
    QDir(temporaryDirectory).removeRecursively();
    m_page.reset();
    emit changed();
    emit closed();
}

void WorkspaceBrowserSession::setErrorMessage(std::optional<QString> message)
{
    if (m_errorMessage == message)
        return;
    m_errorMessage = std::move(message);
    emit changed();
}

BrowserNavigationPolicy WorkspaceBrowserSession::decideBrowserNavigation(
    const QUrl& url, bool isMainFrame, bool shouldPerformDownload)
{
    // Only a refusal that carries a message touches the error text. An allowed navigation leaves
    // the old message until didStartNavigation clears it.
    const BrowserNavigationDecision decision = browserNavigationDecision(url, isMainFrame, shouldPerformDownload);
    if (decision.errorMessage && !m_closed)
        setErrorMessage(decision.errorMessage);
    return decision.policy;
}

BrowserNavigationPolicy WorkspaceBrowserSession::decideBrowserResponse(bool canShowMimeType) const
{
    return browserResponsePolicy(canShowMimeType);
}

void WorkspaceBrowserSession::didStartNavigation()
{
    // From here on, the end of loading belongs to the new navigation and may stop the timer.
    m_loadAwaitingStart = false;
    setErrorMessage(std::nullopt);
}

void WorkspaceBrowserSession::showNavigationError(const BrowserError& error)
{
    // A cancelled navigation is not a failure to tell the user about.
    if (error.cancelled || m_closed)
        return;
    setErrorMessage(error.description);
}

void WorkspaceBrowserSession::webContentProcessDidTerminate()
{
    setErrorMessage(BrowserMessages::stoppedResponding);
}

// Picks the page's title, else the host, else "Browser". It emits changed() itself when the title
// differs, and the result tells the caller whether that happened.
bool WorkspaceBrowserSession::updateTitle()
{
    QString title = m_pageTitle;
    if (title.isEmpty() && m_url)
        title = m_url->host();
    if (title.isEmpty())
        title = QStringLiteral("Browser");
    if (title == m_title)
        return false;
    m_title = title;
    emit changed();
    return true;
}

void WorkspaceBrowserSession::setPageTitle(const QString& pageTitle)
{
    if (pageTitle == m_pageTitle)
        return;
    m_pageTitle = pageTitle;
    // A page title equal to the host leaves the tab's title as it was, and
    // still changes the session.
    if (!updateTitle())
        emit changed();
}

void WorkspaceBrowserSession::setURL(const std::optional<QUrl>& url)
{
    // An empty URL counts as none, so the title cannot fall back to an empty host.
    const std::optional<QUrl> value = url && !url->isEmpty() ? url : std::nullopt;
    if (value == m_url)
        return;
    m_url = value;
    updateTitle();
    emit urlChanged();
    emit changed();
}

void WorkspaceBrowserSession::setHistory(bool canGoBack, bool canGoForward)
{
    if (canGoBack == m_canGoBack && canGoForward == m_canGoForward)
        return;
    m_canGoBack = canGoBack;
    m_canGoForward = canGoForward;
    emit changed();
}

void WorkspaceBrowserSession::setLoading(bool loading)
{
    // While a new load waits to start, the end of the previous one must not stop its timer. If B
    // is loaded during A, A's end leaves the timer running, B's start clears the flag, and B's end
    // stops it. This comes before the comparison below so that the timer also stops when loading
    // was already false.
    if (!loading && !m_loadAwaitingStart)
        m_loadTimer.stop();
    if (loading == m_isLoading)
        return;
    m_isLoading = loading;
    emit changed();
}

void WorkspaceBrowserSession::setProgress(double progress)
{
    progress = std::clamp(progress, 0.0, 1.0);
    if (progress == m_progress)
        return;
    m_progress = progress;
    emit changed();
}

// The URL only decides whether the window may open; nothing is loaded here. A refused window's
// page is destroyed on return, as this method owns it. Otherwise openPopup makes a tab that adopts
// the page.
WorkspaceBrowserSession* WorkspaceBrowserSession::openNewWindow(std::unique_ptr<BrowserPage> page, const QUrl& url)
{
    if (m_closed || !isAllowedBrowserURL(url) || !openPopup)
        return nullptr;
    return openPopup(std::move(page));
}

void WorkspaceBrowserSession::webViewDidClose()
{
    if (closeTab)
        closeTab();
}

void WorkspaceBrowserSession::presentDialog(WorkspaceBrowserDialog::Kind kind, const QString& frameHost,
    const QString& message, std::function<void(std::optional<QString>)> handler)
{
    present(kind, frameHost, message, QString(), std::move(handler));
}

void WorkspaceBrowserSession::present(WorkspaceBrowserDialog::Kind kind, const QString& frameHost,
    const QString& message, const QString& defaultText, std::function<void(std::optional<QString>)> handler)
{
    // An earlier dialog is answered with no value first, so its handler is not left waiting. That
    // handler may close the tab, which is why m_closed is tested only afterwards. On a closed tab
    // the new handler is answered at once too.
    completeDialog(std::nullopt);
    if (m_closed) {
        if (handler)
            handler(std::nullopt);
        return;
    }
    WorkspaceBrowserDialog dialog;
    dialog.id = QUuid::createUuid();
    dialog.kind = kind;
    dialog.title = frameHost.isEmpty() ? QStringLiteral("Web page") : frameHost;
    dialog.message = message;
    dialog.defaultText = defaultText;
    dialog.complete = std::move(handler);
    m_dialog = std::move(dialog);
    emit dialogChanged();
    emit changed();
}

void WorkspaceBrowserSession::presentPrompt(const QString& frameHost, const QString& prompt,
    const std::optional<QString>& defaultText, std::function<void(std::optional<QString>)> handler)
{
    present(
        WorkspaceBrowserDialog::Kind::prompt, frameHost, prompt, defaultText.value_or(QString()), std::move(handler));
}

void WorkspaceBrowserSession::refuseMediaCapture()
{
    setErrorMessage(BrowserMessages::mediaRefused);
}

void WorkspaceBrowserSession::adoptDownload(quint64 downloadId)
{
    if (m_closed)
        return;
    // The map serves as a set of running downloads; the value carries no meaning.
    m_downloads.insert(downloadId, true);
    emit changed();
}

bool WorkspaceBrowserSession::acceptDownloadDestination(quint64 downloadId, const QString& path)
{
    // Only a running download can be given a destination; a second path for the same download
    // replaces the first.
    if (m_closed || !m_downloads.contains(downloadId) || path.isEmpty())
        return false;
    m_destinations.insert(downloadId, path);
    return true;
}

void WorkspaceBrowserSession::downloadDidFinish(quint64 downloadId)
{
    // A download leaves the map when it ends, so a repeated report, or one after close(), is
    // ignored.
    if (!m_downloads.contains(downloadId))
        return;
    const std::optional<QString> saved
        = m_destinations.contains(downloadId) ? std::optional<QString>(m_destinations.take(downloadId)) : std::nullopt;
    // Without an accepted destination this clears the file remembered from an earlier download.
    m_downloadedFile = saved;
    m_downloads.remove(downloadId);
    emit changed();
}

void WorkspaceBrowserSession::downloadDidFail(quint64 downloadId, const BrowserError& error)
{
    if (!m_downloads.contains(downloadId))
        return;
    // The download is forgotten whatever the reason, but a cancelled one shows no message, since
    // showNavigationError skips it.
    m_destinations.remove(downloadId);
    m_downloads.remove(downloadId);
    emit changed();
    showNavigationError(error);
}

} // namespace zelmor
