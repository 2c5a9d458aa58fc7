/*
 * Forwards a desktop worker's launch preparation to the organisation admin area and reports
 * whether the model is signed out, counting a missing model as signed out.
 */
#include "wiring/AppModelDesktopWorkerPort.h"

#include "app/AppModel.h"
#include "features/orgadmin/OrganizationAdminArea.h"

namespace zelmor {

AppModelDesktopWorkerPort::AppModelDesktopWorkerPort(AppModel* model)
    : m_model(model)
{ }

QCoro::Task<std::optional<DesktopWorkerLaunchConfiguration>> AppModelDesktopWorkerPort::prepareDesktopWorker(
    QString name)
{
    // Registering this computer's worker belongs to the organisation's administration.
    OrganizationAdminArea* admin = m_model ? m_model->areaRegistry().find<OrganizationAdminArea>() : nullptr;
    // A missing admin area and a missing model look the same to the caller: both give nullopt.
    if (!admin)
        co_return std::nullopt;
    QCoro::Task<std::optional<DesktopWorkerLaunchConfiguration>> preparing = admin->prepareDesktopWorker(name);
    co_return co_await std::move(preparing);
}

bool AppModelDesktopWorkerPort::isSignedOut() const
{
    return !m_model || m_model->phase() == AppPhase::signedOut;
}

} // namespace zelmor
