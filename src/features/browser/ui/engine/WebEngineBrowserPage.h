#pragma once

#include "features/browser/BrowserArea.h"
#include "features/browser/BrowserPage.h"
#include "features/browser/ui/engine/BrowserProfiles.h"

#include <QHash>
#include <QPointer>
#include <QWebEnginePage>

#include <functional>

class QWebEngineDownloadRequest;
class QWebEngineProfile;
class QWebEngineView;
class QWidget;

namespace zelmor {

class BrowserProfiles;
class WorkspaceBrowserSession;

// The engine's page of one tab: it asks its tab before every navigation of
// the main frame and of frames, turns new windows into tabs, hands
// JavaScript dialogs to the tab and waits for the answer, refuses every
// certificate error and every feature permission, and keeps no console text.
class WorkspaceWebEnginePage final : public QWebEnginePage {
    Q_OBJECT
public:
    WorkspaceWebEnginePage(QWebEngineProfile* profile, WorkspaceBrowserSession* session, QObject* parent);

    WorkspaceBrowserSession* session() const { return m_session; }
    void setSession(WorkspaceBrowserSession* session) { m_session = session; }
    // Every pending dialog is answered and the page asks its tab nothing more.
    void detach();

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    void javaScriptAlert(const QUrl& securityOrigin, const QString& msg) override;
    bool javaScriptConfirm(const QUrl& securityOrigin, const QString& msg) override;
    bool javaScriptPrompt(
        const QUrl& securityOrigin, const QString& msg, const QString& defaultValue, QString* result) override;
    void javaScriptConsoleMessage(
        JavaScriptConsoleMessageLevel level, const QString& message, int lineNumber, const QString& sourceID) override;
    QStringList chooseFiles(
        FileSelectionMode mode, const QStringList& oldFiles, const QStringList& acceptedMimeTypes) override;

signals:
    void detached();

private:
    std::optional<QString> runDialog(
        int kind, const QUrl& securityOrigin, const QString& message, const std::optional<QString>& defaultText);

    QPointer<WorkspaceBrowserSession> m_session;
};

// A tab's page and its view, made on the profile of the tab's data store.
class WebEngineBrowserPage final : public BrowserPage {
public:
    // Where a download is saved: the chosen path, or empty to decline. The
    // default shows a save dialog over `window`.
    using SaveChooser = std::function<QString(QWidget* window, const QString& proposedName)>;

    WebEngineBrowserPage(QWebEngineProfile* profile, WorkspaceBrowserSession* session, BrowserProfiles* profiles);
    ~WebEngineBrowserPage() override;

    void load(const QUrl& url) override;
    void goBack() override;
    void goForward() override;
    void reload() override;
    void stop() override;
    void cancelDownload(quint64 downloadId) override;
    void detach() override;
    QObject* view() const override;

    WorkspaceWebEnginePage* page() const { return m_page; }
    void adopt(WorkspaceBrowserSession& session) override;
    // Saves or declines a download the profile reports for this page.
    void handleDownload(QWebEngineDownloadRequest* request);

    static SaveChooser& saveChooser();

private:
    void connectPage();

    QPointer<QWebEngineView> m_view;
    QPointer<WorkspaceWebEnginePage> m_page;
    QPointer<BrowserProfiles> m_profiles;
    QHash<quint64, QPointer<QWebEngineDownloadRequest>> m_downloads;
};

// Gives the area pages made by the web engine and erases their website data
// when a session ends. The engine itself starts with the first page.
void installWebEngineBrowser(BrowserArea& area, const QString& profilesRoot = BrowserProfiles::defaultRoot());

} // namespace zelmor
