#pragma once

#include "features/browser/WorkspaceBrowserSession.h"

#include <QPointer>
#include <QString>
#include <QUuid>
#include <QWidget>

#include <functional>

class QLineEdit;
class QMenu;
class QMessageBox;
class QProgressBar;
class QStackedLayout;
class QToolButton;

namespace zelmor {

class DesktopLauncher;
class ZelmorText;

// A browser tab in the workspace: its toolbar (back, forward, reload or
// stop, the address field, go and the actions menu), the loading bar, the
// error banner, the downloads line and the page, with a welcome page while
// nothing is loaded. Everything it shows lives in the tab; the view keeps
// only the typed address and the prompt text. It asks the tab for its page
// when it is first shown, which is when the web engine starts.
class WorkspaceBrowserView : public QWidget {
    Q_OBJECT
public:
    struct Options {
        // Opens addresses in the desktop's browser and shows files; none in tests.
        DesktopLauncher* launcher = nullptr;
    };

    WorkspaceBrowserView(WorkspaceBrowserSession* session, Options options, QWidget* parent = nullptr);
    ~WorkspaceBrowserView() override;

    WorkspaceBrowserSession* session() const { return m_session; }

    void submitAddress();
    void reloadOrStop();
    // "Open in default browser": hands an http or https address to the desktop.
    void openInDefaultBrowser();

    QLineEdit* addressField() const { return m_address; }
    QToolButton* backButton() const { return m_back; }
    QToolButton* forwardButton() const { return m_forward; }
    QToolButton* reloadButton() const { return m_reload; }
    QToolButton* goButton() const { return m_go; }
    QToolButton* actionsButton() const { return m_actions; }
    QWidget* errorBanner() const { return m_banner; }
    QString errorText() const;
    QWidget* downloadsLine() const { return m_downloads; }
    QWidget* welcomePage() const { return m_welcome; }
    QProgressBar* progressBar() const { return m_progress; }
    QMessageBox* dialogBox() const { return m_dialogBox; }
    // The actions menu as it would open now.
    QMenu* buildActionsMenu(QWidget* parent);

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    void urlChanged();
    // The path of Chrome on this computer, or empty.
    QString chromeProgram() const;
    void showDialog();
    void attachPage();
    // Names the page, and the widget that takes its focus, after the page's title.
    void namePage();
    void applyPalette();

    QPointer<WorkspaceBrowserSession> m_session;
    Options m_options;
    QToolButton* m_back;
    QToolButton* m_forward;
    QToolButton* m_reload;
    QLineEdit* m_address;
    QToolButton* m_go;
    QToolButton* m_actions;
    QProgressBar* m_progress;
    QWidget* m_banner;
    ZelmorText* m_bannerText;
    QWidget* m_downloads;
    QWidget* m_pageArea;
    QStackedLayout* m_pageStack;
    QWidget* m_welcome;
    QPointer<QWidget> m_webView;
    QPointer<QMessageBox> m_dialogBox;
    QUuid m_shownDialog;
    bool m_attached = false;
};

} // namespace zelmor
