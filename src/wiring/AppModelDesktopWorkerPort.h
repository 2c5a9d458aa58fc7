#pragma once

#include "features/localworker/DesktopWorkerManager.h"

#include <QPointer>

namespace zelmor {

class AppModel;

// The desktop worker manager's view of the model. It holds the model weakly
// and answers as a signed-out model once the model is gone.
class AppModelDesktopWorkerPort final : public DesktopWorkerModelPort {
public:
    explicit AppModelDesktopWorkerPort(AppModel* model);

    // The organisation administration registers this computer's worker;
    // without it no configuration is prepared and no service is started.
    QCoro::Task<std::optional<DesktopWorkerLaunchConfiguration>> prepareDesktopWorker(QString name) override;
    bool isSignedOut() const override;

private:
    QPointer<AppModel> m_model;
};

} // namespace zelmor
