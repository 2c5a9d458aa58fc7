/*
 * Holds the one create-task modal being shown and pairs the focus captured at its first opening
 * with a single restore on closing.
 */
#include "features/tasks/CreateTaskPresenter.h"

namespace zelmor {

void CreateTaskPresenter::present(const QString& repoId, const QString& initialKind)
{
    if (!m_presentation && m_capture)
        m_restoreFocus = m_capture();
    // The fresh id makes reopening with the same arguments a distinct presentation.
    m_presentation = CreateTaskPresentation { QUuid::createUuid(), repoId, initialKind };
    emit presentationChanged();
}

void CreateTaskPresenter::dismiss()
{
    const bool wasOpen = m_presentation.has_value();
    m_presentation.reset();
    // Emptied before anyone is notified, so a listener that calls present() or dismiss() does not
    // meet the old action.
    std::function<void()> restore = std::exchange(m_restoreFocus, nullptr);
    if (wasOpen)
        emit presentationChanged();
    if (restore)
        restore();
}

} // namespace zelmor
