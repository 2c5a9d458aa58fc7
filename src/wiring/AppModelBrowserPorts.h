/*
 * Declares the browser area's access to the app model and the factory that joins the two. The
 * ports only observe the model, and the caller of the factory owns the finished area.
 */
#pragma once

#include "features/browser/BrowserPorts.h"

#include <QPointer>

#include <memory>

namespace zelmor {

class AppModel;
class BrowserArea;

// The browser's ports over the app model.
class AppModelBrowserPorts final : public BrowserPorts {
    Q_OBJECT
public:
    explicit AppModelBrowserPorts(AppModel* model, QObject* parent = nullptr);

    QString originText() const override;
    std::optional<QString> userId() const override;
    std::optional<QString> selectedOrgId() const override;
    bool isDemo() const override;
    std::optional<QString> selectedWorktreeId() const override;
    void showChatTab() override;

private:
    // Turns null when the model is destroyed.
    QPointer<AppModel> m_model;
};

std::unique_ptr<BrowserArea> makeBrowserArea(AppModel& model);

} // namespace zelmor
