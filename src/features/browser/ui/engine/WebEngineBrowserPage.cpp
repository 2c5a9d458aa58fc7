/*
 * Connects a browser tab's session to Qt WebEngine. Calls from the tab become page actions, while
 * the page's signals and overridden hooks go back to the session, which decides navigations, shows
 * dialogs and takes download results. The session pointer is the shared switch: once detach clears
 * it, navigations are refused, dialogs return no answer and signals are dropped. A page created
 * without a session, as for a new window, needs adopt before it can navigate. Downloads arrive
 * through the profile and find their tab by a pointer stored as a property on the page.
 */
#include "features/browser/ui/engine/WebEngineBrowserPage.h"

#include "features/browser/WorkspaceBrowserSession.h"

#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>
#include <QWebEngineCertificateError>
#include <QWebEngineDownloadRequest>
#include <QWebEngineHistory>
#include <QWebEngineLoadingInfo>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineProfile>
#include <QWebEngineView>

namespace zelmor {

namespace {
// The engine's code for a load the user or the page itself stopped.
constexpr int abortedLoadCode = -3;

// Whether a title is only the engine's stand-in for an untitled page: the
// page's address as the engine writes it, which leaves out "http://" and the
// slash after a bare host ("127.0.0.1:8080/docs", "localhost:3000").
bool isAddressTitle(const QString& title, const QUrl& url)
{
    for (const QString& form :
        { url.toString(), url.toDisplayString(), url.toDisplayString(QUrl::StripTrailingSlash) }) {
        if (title == form)
            return true;
        if (url.scheme() == u"http" && form.startsWith(u"http://") && title == form.mid(7))
            return true;
    }
    return false;
}
} // namespace

// ---- the page ---------------------------------------------------------------------------------

WorkspaceWebEnginePage::WorkspaceWebEnginePage(
    QWebEngineProfile* profile, WorkspaceBrowserSession* session, QObject* parent)
    : QWebEnginePage(profile, parent)
    , m_session(session)
{
    connect(this, &QWebEnginePage::certificateError, this, [](const QWebEngineCertificateError& error) {
        // The signal passes a const error and rejectCertificate is not const, so a copy is
        // rejected. Copies share the same underlying error, so this settles the original.
        QWebEngineCertificateError refused = error;
        refused.rejectCertificate();
    });
    connect(this, &QWebEnginePage::featurePermissionRequested, this,
        [this](const QUrl& origin, QWebEnginePage::Feature feature) {
            // The engine gets its refusal first, whether or not a tab is attached. The tab is told
            // only about microphone and camera requests; other features are denied silently.
            setFeaturePermission(origin, feature, QWebEnginePage::PermissionDeniedByUser);
            const bool media
                = feature == MediaAudioCapture || feature == MediaVideoCapture || feature == MediaAudioVideoCapture;
            if (media && m_session)
                m_session->refuseMediaCapture();
        });
}

void WorkspaceWebEnginePage::detach()
{
    // The session is cleared before the signal goes out, so whatever runs while the dialog loops
    // unwind already finds no tab to call.
    m_session = nullptr;
    emit detached();
}

bool WorkspaceWebEnginePage::acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame)
{
    if (!m_session)
        return false;
    // A download answer cancels the navigation and starts the transfer separately. That transfer
    // comes back through the profile's downloadRequested signal to handleDownload, so the current
    // page stays in place.
    switch (m_session->decideBrowserNavigation(url, isMainFrame, false)) {
    case BrowserNavigationPolicy::allow:
        return true;
    case BrowserNavigationPolicy::download:
        download(url);
        return false;
    case BrowserNavigationPolicy::cancel:
        return false;
    }
    // Reached only for a value outside the three cases, which is refused like a cancel.
    return false;
}

// Shows a dialog in the tab and blocks the calling script until it is answered. Returns no value
// when the dialog is dismissed, when there is no tab, or when the page is detached while waiting.
std::optional<QString> WorkspaceWebEnginePage::runDialog(
    int kind, const QUrl& securityOrigin, const QString& message, const std::optional<QString>& defaultText)
{
    if (!m_session)
        return std::nullopt;
    // Shared with the answer callback, which the session may hold longer than this call lasts. The
    // guarded loop pointer becomes null when the local loop is destroyed, so a late answer only
    // writes to the shared state.
    struct Pending {
        std::optional<QString> answer;
        bool done = false;
        QPointer<QEventLoop> loop;
    };
    auto pending = std::make_shared<Pending>();
    auto answer = [pending](std::optional<QString> result) {
        pending->answer = std::move(result);
        pending->done = true;
        if (pending->loop)
            pending->loop->quit();
    };
    const QString host = securityOrigin.host();
    if (WorkspaceBrowserDialog::Kind(kind) == WorkspaceBrowserDialog::Kind::prompt)
        m_session->presentPrompt(host, message, defaultText, answer);
    else
        m_session->presentDialog(WorkspaceBrowserDialog::Kind(kind), host, message, answer);
    // The session may answer before present returns. No loop exists to quit at that point, so done
    // must be checked first; entering the loop anyway would leave nothing to end it but a detach.
    if (!pending->done) {
        // The page waits for the user, as the engine's own dialogs do.
        QEventLoop loop;
        pending->loop = &loop;
        // Closing the tab has to end the wait too. The answer then stays empty, which the callers
        // below treat as a cancel.
        connect(this, &WorkspaceWebEnginePage::detached, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return pending->answer;
}

void WorkspaceWebEnginePage::javaScriptAlert(const QUrl& securityOrigin, const QString& msg)
{
    runDialog(int(WorkspaceBrowserDialog::Kind::alert), securityOrigin, msg, std::nullopt);
}

bool WorkspaceWebEnginePage::javaScriptConfirm(const QUrl& securityOrigin, const QString& msg)
{
    // Only the presence of an answer counts as OK, not its text.
    return runDialog(int(WorkspaceBrowserDialog::Kind::confirm), securityOrigin, msg, std::nullopt).has_value();
}

bool WorkspaceWebEnginePage::javaScriptPrompt(
    const QUrl& securityOrigin, const QString& msg, const QString& defaultValue, QString* result)
{
    const std::optional<QString> answer
        = runDialog(int(WorkspaceBrowserDialog::Kind::prompt), securityOrigin, msg, defaultValue);
    // The result is left untouched on cancel. An empty string is still an answer: the script then
    // gets "" rather than null.
    if (answer && result)
        *result = *answer;
    return answer.has_value();
}

void WorkspaceWebEnginePage::javaScriptConsoleMessage(
    JavaScriptConsoleMessageLevel, const QString&, int, const QString&)
{
    // A page's console text is the page's own business; it is never logged.
}

QStringList WorkspaceWebEnginePage::chooseFiles(
    FileSelectionMode mode, const QStringList& oldFiles, const QStringList& acceptedMimeTypes)
{
    // A detached page gets an empty list, meaning no file was chosen, and no file dialog opens.
    if (!m_session)
        return {};
    return QWebEnginePage::chooseFiles(mode, oldFiles, acceptedMimeTypes);
}

// ---- the tab's page and view --------------------------------------------------------------------

WebEngineBrowserPage::WebEngineBrowserPage(
    QWebEngineProfile* profile, WorkspaceBrowserSession* session, BrowserProfiles* profiles)
    : m_view(new QWebEngineView)
    , m_profiles(profiles)
{
    m_view->setObjectName(QStringLiteral("browserWebView"));
    m_view->setAccessibleName(QStringLiteral("Web page"));
    // The page is a child of the view, so deleting the view deletes both. The members are guarded
    // pointers and become null when that happens.
    m_page = new WorkspaceWebEnginePage(profile, session, m_view);
    // Lets the download handler in installWebEngineBrowser get from an engine page back to this
    // object. It is a bare pointer, so the destructor must clear it: the page lives on until the
    // event loop deletes the view.
    m_page->setProperty("zelmorBrowserPage", QVariant::fromValue(static_cast<void*>(this)));
    m_view->setPage(m_page);
    connectPage();
}

WebEngineBrowserPage::~WebEngineBrowserPage()
{
    detach();
    if (m_page)
        m_page->setProperty("zelmorBrowserPage", QVariant());
    // The page may be the one whose signal is being delivered: it goes with
    // its view from the event loop.
    if (m_view) {
        // Hiding and unparenting take the view out of the tab's widget at once, although its
        // deletion is deferred.
        m_view->hide();
        m_view->setParent(nullptr);
        m_view->deleteLater();
    }
}

void WebEngineBrowserPage::connectPage()
{
    // The handlers capture the page and never this object, because the page can outlive it. The
    // page is also the context of each connection, so none of them runs after the page is
    // destroyed. The session is looked up on each signal, which lets adopt or detach take effect
    // without reconnecting.
    WorkspaceWebEnginePage* page = m_page;
    auto session = [page]() -> WorkspaceBrowserSession* { return page ? page->session() : nullptr; };
    QObject::connect(page, &QWebEnginePage::loadingChanged, page, [session](const QWebEngineLoadingInfo& info) {
        WorkspaceBrowserSession* tab = session();
        if (!tab)
            return;
        switch (info.status()) {
        case QWebEngineLoadingInfo::LoadStartedStatus:
            tab->didStartNavigation();
            tab->setLoading(true);
            break;
        case QWebEngineLoadingInfo::LoadSucceededStatus:
        case QWebEngineLoadingInfo::LoadStoppedStatus:
            tab->setLoading(false);
            break;
        case QWebEngineLoadingInfo::LoadFailedStatus:
            tab->setLoading(false);
            // The flag is true when the load was stopped rather than failed, so the tab can tell
            // the two apart.
            tab->showNavigationError({ info.errorString(), info.errorCode() == abortedLoadCode });
            break;
        }
    });
    QObject::connect(page, &QWebEnginePage::loadProgress, page, [session](int progress) {
        if (WorkspaceBrowserSession* tab = session())
            tab->setProgress(progress / 100.0);
    });
    QObject::connect(page, &QWebEnginePage::titleChanged, page, [session, page](const QString& title) {
        // The engine names an untitled page after its address; the tab names it after its host.
        if (WorkspaceBrowserSession* tab = session())
            tab->setPageTitle(isAddressTitle(title, page->url()) ? QString() : title);
    });
    QObject::connect(page, &QWebEnginePage::urlChanged, page, [session, page](const QUrl& url) {
        if (WorkspaceBrowserSession* tab = session()) {
            // The tab holds no address, rather than an empty one, while the page has none.
            tab->setURL(url.isEmpty() ? std::nullopt : std::optional<QUrl>(url));
            tab->setHistory(page->history()->canGoBack(), page->history()->canGoForward());
        }
    });
    // Back and forward are read again when a load ends, whatever its result.
    QObject::connect(page, &QWebEnginePage::loadFinished, page, [session, page](bool) {
        if (WorkspaceBrowserSession* tab = session())
            tab->setHistory(page->history()->canGoBack(), page->history()->canGoForward());
    });
    QObject::connect(page, &QWebEnginePage::windowCloseRequested, page, [session] {
        if (WorkspaceBrowserSession* tab = session())
            tab->webViewDidClose();
    });
    QObject::connect(page, &QWebEnginePage::renderProcessTerminated, page,
        [session](QWebEnginePage::RenderProcessTerminationStatus status, int) {
            WorkspaceBrowserSession* tab = session();
            // A normal exit of the render process is not reported as a crash.
            if (tab && status != QWebEnginePage::NormalTerminationStatus)
                tab->webContentProcessDidTerminate();
        });
    QPointer<BrowserProfiles> profiles = m_profiles;
    QObject::connect(page, &QWebEnginePage::newWindowRequested, page,
        [session, page, profiles](QWebEngineNewWindowRequest& request) {
            WorkspaceBrowserSession* opener = session();
            // Returning without calling openIn leaves the request unhandled, so no window opens.
            if (!opener || !isAllowedBrowserURL(request.requestedUrl()))
                return;
            // The new page shares the opener's profile, and so its cookies and storage, but starts
            // with no session. Its page pointer is read before the move empties the owner.
            auto made = std::make_unique<WebEngineBrowserPage>(page->profile(), nullptr, profiles);
            WorkspaceWebEnginePage* popup = made->page();
            // The tab is made first because a page without a session refuses every navigation. If
            // no tab was opened, the popup pointer must not be used.
            if (opener->openNewWindow(std::move(made), request.requestedUrl()))
                request.openIn(popup);
        });
}

void WebEngineBrowserPage::adopt(WorkspaceBrowserSession& session)
{
    if (m_page)
        m_page->setSession(&session);
}

void WebEngineBrowserPage::load(const QUrl& url)
{
    if (m_page)
        m_page->load(url);
}

void WebEngineBrowserPage::goBack()
{
    if (m_page)
        m_page->triggerAction(QWebEnginePage::Back);
}

void WebEngineBrowserPage::goForward()
{
    if (m_page)
        m_page->triggerAction(QWebEnginePage::Forward);
}

void WebEngineBrowserPage::reload()
{
    if (m_page)
        m_page->triggerAction(QWebEnginePage::Reload);
}

void WebEngineBrowserPage::stop()
{
    if (m_page)
        m_page->triggerAction(QWebEnginePage::Stop);
}

void WebEngineBrowserPage::cancelDownload(quint64 downloadId)
{
    // The entry is removed before cancelling, so a second call with the same id does nothing. An
    // unknown id, or a request the engine has already deleted, is ignored.
    if (QWebEngineDownloadRequest* request = m_downloads.take(downloadId))
        request->cancel();
}

void WebEngineBrowserPage::detach()
{
    if (m_page)
        m_page->detach();
}

QObject* WebEngineBrowserPage::view() const
{
    return m_view;
}

WebEngineBrowserPage::SaveChooser& WebEngineBrowserPage::saveChooser()
{
    // One chooser serves all tabs. It is returned by reference, so assigning to it replaces the
    // dialog for later downloads.
    static SaveChooser chooser = [](QWidget* window, const QString& proposedName) {
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
        return QFileDialog::getSaveFileName(
            window, QStringLiteral("Save Download"), QDir(folder).filePath(proposedName));
    };
    return chooser;
}

void WebEngineBrowserPage::handleDownload(QWebEngineDownloadRequest* request)
{
    // Guarded because the save dialog runs its own event loop, during which the tab can go away.
    // That is why it is tested again after the path comes back.
    const QPointer<WorkspaceBrowserSession> tab = m_page ? m_page->session() : nullptr;
    if (!tab || tab->isClosed()) {
        request->cancel();
        return;
    }
    const quint64 id = request->id();
    tab->adoptDownload(id);
    const QString name = browserDownloadName(request->suggestedFileName());
    QString path;
    // Without a window to ask in, the download is declined at once.
    if (m_view && m_view->window() && m_view->isVisible())
        path = saveChooser()(m_view->window(), name);
    if (path.isEmpty() || !tab || !tab->acceptDownloadDestination(id, path)) {
        request->cancel();
        // A declined download is reported without a message and with the cancelled flag set, the
        // same form a later cancellation uses.
        if (tab)
            tab->downloadDidFail(id, { QString(), true });
        return;
    }
    const QFileInfo target(path);
    // The engine takes folder and name separately: "/tmp/report.pdf" becomes "/tmp" and
    // "report.pdf". Both must be set before accept, after which changes have no effect.
    request->setDownloadDirectory(target.absolutePath());
    request->setDownloadFileName(target.fileName());
    m_downloads.insert(id, request);
    // Connected before accept so that no state change is missed. An interruption carries its
    // reason and a false flag, unlike a cancellation.
    QObject::connect(request, &QWebEngineDownloadRequest::stateChanged, request,
        [tab, request, id](QWebEngineDownloadRequest::DownloadState state) {
            if (!tab)
                return;
            switch (state) {
            case QWebEngineDownloadRequest::DownloadCompleted:
                tab->downloadDidFinish(id);
                break;
            case QWebEngineDownloadRequest::DownloadCancelled:
                tab->downloadDidFail(id, { QString(), true });
                break;
            case QWebEngineDownloadRequest::DownloadInterrupted:
                tab->downloadDidFail(id, { request->interruptReasonString(), false });
                break;
            default:
                break;
            }
        });
    request->accept();
}

// ---- installing -------------------------------------------------------------------------------

void installWebEngineBrowser(BrowserArea& area, const QString& profilesRoot)
{
    // The engine opens no remote debugging port, whatever the environment says.
    qunsetenv("QTWEBENGINE_REMOTE_DEBUGGING");
    // Owned by the area, so the profiles last no longer than it does.
    auto* profiles = new BrowserProfiles(profilesRoot, &area);
    QObject::connect(profiles, &BrowserProfiles::downloadRequested, profiles, [](QWebEngineDownloadRequest* request) {
        // A download with no page, or whose page has lost its owner, has no tab to report to and
        // is cancelled.
        QWebEnginePage* page = request->page();
        auto* owner
            = page ? static_cast<WebEngineBrowserPage*>(page->property("zelmorBrowserPage").value<void*>()) : nullptr;
        if (owner)
            owner->handleDownload(request);
        else
            request->cancel();
    });
    const QPointer<BrowserProfiles> guard(profiles);
    area.setPageFactory([guard](WorkspaceBrowserSession& session) -> std::unique_ptr<BrowserPage> {
        if (!guard)
            return nullptr;
        QWebEngineProfile* profile = guard->profile(session.dataStoreIdentifier, session.nonPersistent);
        // No profile means its folder could not be made owner-only; the tab then gets no page.
        if (!profile)
            return nullptr;
        return std::make_unique<WebEngineBrowserPage>(profile, &session, guard);
    });
    // Erasing empties the profile tables, so the next page request builds a new profile through
    // the factory above.
    area.setWebsiteDataEraser([guard] {
        if (guard)
            guard->erase();
    });
}

} // namespace zelmor
