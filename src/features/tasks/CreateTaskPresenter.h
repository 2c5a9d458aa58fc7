#pragma once

// The one way to open the create-task modal: whether it is shown, for which
// repository and on which form, and the focus to give back when it closes.

#include <QObject>
#include <QUuid>

#include <functional>
#include <optional>

namespace zelmor {

struct CreateTaskPresentation {
    QUuid id;
    QString repoId; // empty: none chosen
    QString initialKind; // "task" or "repository"
    bool operator==(const CreateTaskPresentation&) const = default;
};

class CreateTaskPresenter final : public QObject {
    Q_OBJECT
public:
    // Remembers where the keyboard focus is; the returned action gives it back.
    using FocusCapture = std::function<std::function<void()>()>;

    using QObject::QObject;

    const std::optional<CreateTaskPresentation>& presentation() const { return m_presentation; }
    bool hasFocusRestoration() const { return static_cast<bool>(m_restoreFocus); }

    // The window installs how focus is captured; none captures nothing.
    void setFocusCapture(FocusCapture capture) { m_capture = std::move(capture); }

    // Opens the modal, or replaces what it shows while it is open (keeping
    // the focus remembered by the first opening).
    void present(const QString& repoId, const QString& initialKind);
    // Closes the modal and gives the focus back.
    void dismiss();

Q_SIGNALS:
    void presentationChanged();

private:
    std::optional<CreateTaskPresentation> m_presentation;
    FocusCapture m_capture;
    std::function<void()> m_restoreFocus;
};

} // namespace zelmor
