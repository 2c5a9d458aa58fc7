/*
 * Holds the running version and answers a check at once: `checked` is emitted from inside the
 * call, with no network access, and whether `start` ran makes no difference.
 */
#include "platform/Updater.h"

namespace zelmor {

Updater::Updater(QString currentVersion, QObject* parent)
    : QObject(parent)
    , m_currentVersion(std::move(currentVersion))
{ }

void Updater::start()
{
    m_started = true;
}

void Updater::checkForUpdates()
{
    Q_EMIT checked(QStringLiteral("Check for Updates"),
        QStringLiteral("You are running Zelmor %1. This build does not check for newer releases on its own; "
                       "install updates through your package manager.")
            .arg(m_currentVersion));
}

} // namespace zelmor
