#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

namespace zelmor {

class WorkspaceBrowserSession;

// The web engine's side of one browser tab: the page, its view and its
// history. The tab owns it, drives it through these calls and hears from it
// through its own delegate methods. Made only when the tab first needs a
// page, so that the engine starts with the first browser tab shown.
class BrowserPage {
public:
    virtual ~BrowserPage() = default;

    virtual void load(const QUrl& url) = 0;
    virtual void goBack() = 0;
    virtual void goForward() = 0;
    virtual void reload() = 0;
    virtual void stop() = 0;
    // Cancels a download in progress, keeping nothing of it.
    virtual void cancelDownload(quint64 downloadId) = 0;
    // From now on the page calls nothing of its tab.
    virtual void detach() = 0;
    // A new window's page taken over by the tab made for it.
    virtual void adopt(WorkspaceBrowserSession& session) { Q_UNUSED(session) }
    // The widget that shows the page (a QWidget in the views' layer).
    virtual QObject* view() const = 0;
};

// Makes the page of a tab; the tab's data store identifier and flag say
// which website data it uses.
using BrowserPageFactory = std::function<std::unique_ptr<BrowserPage>(WorkspaceBrowserSession& session)>;

} // namespace zelmor
