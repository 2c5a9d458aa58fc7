/*
 * Lets the worker manager ask the app model about sign-in; without a model, the answer is that the
 * user is signed out.
 */
#include "features/localworker/AppModelDesktopWorkerPort.h"

#include "app/AppModel.h"

namespace zelmor {

AppModelDesktopWorkerPort::AppModelDesktopWorkerPort(AppModel* model)
    : m_model(model)
{ }

QCoro::Task<std::optional<DesktopWorkerLaunchConfiguration>> AppModelDesktopWorkerPort::prepareDesktopWorker(QString)
{
    co_return std::nullopt;
}

bool AppModelDesktopWorkerPort::isSignedOut() const
{
    return !m_model || m_model->phase() == AppPhase::signedOut;
}

} // namespace zelmor
