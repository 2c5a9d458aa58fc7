// The app model's side of keyboard shortcuts: loading and saving the user's
// record of rebindings. The shortcut store decides what to do with it.

#include "app/AppModel.h"
#include "app/ModelErrors.h"
#include "app/SessionScope.h"
#include "app/SignInArea.h"
#include "core/Clock.h"
#include "networking/APIClient.h"
#include "networking/EndpointCatalogue.h"
#include "networking/SessionEpochBox.h"
#include "networking/TokenBox.h"

#include <QPointer>

namespace zelmor {

namespace {

// A copy of the record: g++ 12 moves from a member named in `co_return`.
std::optional<KeyboardShortcutPreferences> heldKeyboardShortcutPreferences(const AppModel* model)
{
    return model->keyboardShortcutPreferences();
}

} // namespace

QCoro::Task<std::optional<KeyboardShortcutPreferences>> AppModel::loadKeyboardShortcutPreferences()
{
    if (m_isDemo || !m_tokenBox->read())
        co_return heldKeyboardShortcutPreferences(this);
    const QPointer<AppModel> self(this);
    const quint64 epoch = m_epochBox->read();
    const std::shared_ptr<const APIClient> api = m_api;
    std::optional<KeyboardShortcutPreferences> loaded;
    QCoro::Task<KeyboardShortcutPreferencesResponse> call
        = api->send<KeyboardShortcutPreferencesResponse>(endpoints::keyboardShortcutPreferences());
    try {
        loaded = (co_await std::move(call)).keyboardShortcuts;
    } catch (...) {
        // Left as it was; the store keeps what it holds.
    }
    if (!self)
        co_return std::nullopt;
    if (loaded && m_epochBox->read() == epoch)
        m_scope->session.keyboardShortcutPreferences.set(loaded);
    co_return heldKeyboardShortcutPreferences(this);
}

QCoro::Task<std::optional<KeyboardShortcutPreferences>> AppModel::saveKeyboardShortcutPreferences(
    QMap<QString, ZelmorShortcutBinding> bindings)
{
    if (m_isDemo) {
        const KeyboardShortcutPreferences record { std::move(bindings), m_clock->nowMilliseconds() };
        m_scope->session.keyboardShortcutPreferences.set(record);
        co_return record;
    }
    const QPointer<AppModel> self(this);
    const quint64 epoch = m_epochBox->read();
    const std::shared_ptr<const APIClient> api = m_api;
    std::optional<KeyboardShortcutPreferences> saved;
    std::exception_ptr failure;
    QCoro::Task<KeyboardShortcutPreferences> call = api->updateKeyboardShortcuts(std::move(bindings));
    try {
        saved = co_await std::move(call);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || m_epochBox->read() != epoch)
        co_return std::nullopt; // another session owns the model now
    if (failure) {
        if (!isCancellationError(failure))
            m_signIn->notice.set(AppNotice::make(localizedDescription(failure)));
        co_return std::nullopt;
    }
    m_scope->session.keyboardShortcutPreferences.set(saved);
    co_return saved;
}

} // namespace zelmor
