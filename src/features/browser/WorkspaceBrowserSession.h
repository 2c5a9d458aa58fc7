#pragma once

#include "features/browser/BrowserAddress.h"
#include "features/browser/BrowserPage.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QUuid>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace zelmor {

// A JavaScript alert, confirm or prompt waiting for the user.
struct WorkspaceBrowserDialog {
    enum class Kind { alert, confirm, prompt };

    QUuid id;
    Kind kind = Kind::alert;
    QString title;
    QString message;
    QString defaultText;
    // Answers the page: for a confirm, any text is "OK" and none is
    // "Cancel"; for a prompt, the text or none; an alert ignores it.
    std::function<void(std::optional<QString> result)> complete;
};

// What the engine reports of a failed navigation or download.
struct BrowserError {
    QString description;
    bool cancelled = false; // a cancelled load or a declined download: nothing is shown
};

// One in-app browser tab of a worktree: it owns the page, publishes what the
// page shows (title, address, history, loading, an error, a pending dialog,
// downloads) and decides, for the page, what may load, what becomes a new
// tab and where downloads go. Lives on the GUI thread.
class WorkspaceBrowserSession final : public QObject {
    Q_OBJECT
public:
    // `configuration` is the page of a new window, already made by the
    // opener's page (it shares the opener's website data); otherwise the
    // page is made by `makePage` when first needed.
    WorkspaceBrowserSession(QString worktreeId, QUuid dataStoreIdentifier, bool nonPersistent,
        std::unique_ptr<BrowserPage> configuration, BrowserPageFactory makePage, QObject* parent = nullptr);
    ~WorkspaceBrowserSession() override;

    const QUuid id;
    const QString worktreeId;
    const QUuid dataStoreIdentifier;
    const bool nonPersistent;
    // A scratch folder reserved for the tab; never made here, deleted on close.
    const QString temporaryDirectory;

    // "browser:" + the id without braces.
    QString tabID() const;

    const QString& title() const { return m_title; }
    // The page's own title; empty while it has none (the tab's title then
    // names the host).
    const QString& pageTitle() const { return m_pageTitle; }
    const std::optional<QUrl>& url() const { return m_url; }
    bool canGoBack() const { return m_canGoBack; }
    bool canGoForward() const { return m_canGoForward; }
    bool isLoading() const { return m_isLoading; }
    double progress() const { return m_progress; }
    const std::optional<QString>& errorMessage() const { return m_errorMessage; }
    const std::optional<WorkspaceBrowserDialog>& dialog() const { return m_dialog; }
    const std::optional<QString>& downloadedFile() const { return m_downloadedFile; }
    int downloadCount() const { return int(m_downloads.size()); }
    bool isClosed() const { return m_closed; }

    // Installed by the creator: makes the tab that hosts a new window's page.
    std::function<WorkspaceBrowserSession*(std::unique_ptr<BrowserPage> page)> openPopup;
    // Installed by the creator: closes this tab through the model.
    std::function<void()> closeTab;

    // The page, made on first use; none once the tab is closed.
    BrowserPage* page();
    bool hasPage() const { return bool(m_page); }

    // How long a typed address may take to start answering before the
    // load is stopped and the tab says it timed out.
    static constexpr std::chrono::milliseconds loadTimeout { 60'000 };
    void setLoadTimeout(std::chrono::milliseconds timeout) { m_loadTimer.setInterval(timeout); }

    // ---- operations ----
    // Navigates to what the user typed, or says why it cannot.
    void load(const QString& text);
    // Answers the pending dialog, if any, exactly once.
    void completeDialog(std::optional<QString> result);
    // Tears the tab down; a second call does nothing.
    void close();
    void setErrorMessage(std::optional<QString> message);

    // ---- what the page reports and asks ----
    // Whether a navigation of the main frame (or a sub-frame) to `url` may go on.
    BrowserNavigationPolicy decideBrowserNavigation(const QUrl& url, bool isMainFrame, bool shouldPerformDownload);
    BrowserNavigationPolicy decideBrowserResponse(bool canShowMimeType) const;
    void didStartNavigation();
    void showNavigationError(const BrowserError& error);
    void webContentProcessDidTerminate();
    void setPageTitle(const QString& pageTitle);
    void setURL(const std::optional<QUrl>& url);
    void setHistory(bool canGoBack, bool canGoForward);
    void setLoading(bool loading);
    void setProgress(double progress);
    // A new window's page whose first navigation goes to `url`: it becomes
    // a tab of the same worktree when the address may load, else it is
    // dropped without a word. The new tab, or none.
    WorkspaceBrowserSession* openNewWindow(std::unique_ptr<BrowserPage> page, const QUrl& url);
    // The page ran its window-close script.
    void webViewDidClose();
    void presentDialog(WorkspaceBrowserDialog::Kind kind, const QString& frameHost, const QString& message,
        std::function<void(std::optional<QString>)> handler);
    void presentPrompt(const QString& frameHost, const QString& prompt, const std::optional<QString>& defaultText,
        std::function<void(std::optional<QString>)> handler);
    // Camera and microphone are refused, with a word to the user.
    void refuseMediaCapture();

    // ---- downloads ----
    void adoptDownload(quint64 downloadId);
    // Records where the user chose to save; false (nothing saved) when the
    // tab was closed meanwhile or the download is not the tab's.
    bool acceptDownloadDestination(quint64 downloadId, const QString& path);
    void downloadDidFinish(quint64 downloadId);
    void downloadDidFail(quint64 downloadId, const BrowserError& error);

signals:
    // Any published field changed.
    void changed();
    void urlChanged();
    void dialogChanged();
    void closed();

private:
    // Whether the title changed (and `changed` was sent).
    bool updateTitle();
    void present(WorkspaceBrowserDialog::Kind kind, const QString& frameHost, const QString& message,
        const QString& defaultText, std::function<void(std::optional<QString>)> handler);

    void loadTimedOut();

    std::unique_ptr<BrowserPage> m_page;
    BrowserPageFactory m_makePage;
    // Runs from a typed load until that load ends.
    QTimer m_loadTimer;
    // The typed load has not been reported as started yet: an earlier
    // load ending now does not end its timer.
    bool m_loadAwaitingStart = false;
    QString m_pageTitle;
    QString m_title = QStringLiteral("Browser");
    std::optional<QUrl> m_url;
    bool m_canGoBack = false;
    bool m_canGoForward = false;
    bool m_isLoading = false;
    double m_progress = 0;
    std::optional<QString> m_errorMessage;
    std::optional<WorkspaceBrowserDialog> m_dialog;
    std::optional<QString> m_downloadedFile;
    QHash<quint64, bool> m_downloads;
    QHash<quint64, QString> m_destinations;
    bool m_closed = false;
};

} // namespace zelmor
