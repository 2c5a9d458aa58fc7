#pragma once

#include "features/browser/BrowserPage.h"

#include <QList>
#include <QPointer>
#include <QStringList>
#include <QUrl>

#include <memory>

namespace zelmor::test {

// A page that records what its tab asks of it; `log` outlives the page.
struct FakePageLog {
    QList<QUrl> loads;
    QStringList calls;
    QList<quint64> cancelledDownloads;
    int pagesMade = 0;
    int pagesDestroyed = 0;
    // The widget the pages show, made and owned by the test; none by default.
    QPointer<QObject> view;
};

class FakeBrowserPage final : public BrowserPage {
public:
    explicit FakeBrowserPage(std::shared_ptr<FakePageLog> log)
        : m_log(std::move(log))
    {
        ++m_log->pagesMade;
    }
    ~FakeBrowserPage() override { ++m_log->pagesDestroyed; }

    void load(const QUrl& url) override { m_log->loads.append(url); }
    void goBack() override { m_log->calls.append(QStringLiteral("back")); }
    void goForward() override { m_log->calls.append(QStringLiteral("forward")); }
    void reload() override { m_log->calls.append(QStringLiteral("reload")); }
    void stop() override { m_log->calls.append(QStringLiteral("stop")); }
    void cancelDownload(quint64 id) override { m_log->cancelledDownloads.append(id); }
    void detach() override { m_log->calls.append(QStringLiteral("detach")); }
    QObject* view() const override { return m_log->view; }

private:
    std::shared_ptr<FakePageLog> m_log;
};

inline BrowserPageFactory fakePageFactory(std::shared_ptr<FakePageLog> log)
{
    return [log](WorkspaceBrowserSession&) -> std::unique_ptr<BrowserPage> {
        return std::make_unique<FakeBrowserPage>(log);
    };
}

} // namespace zelmor::test
