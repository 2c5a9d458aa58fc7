/*
 * Loads and saves the user's keyboard shortcut overrides through APIClient and puts the resulting
 * record into ShortcutsPorts; the area itself keeps no copy. Both coroutines note the session
 * epoch before they wait and compare it afterwards, so an answer meant for one session is not
 * stored in the next. Change signals of the ports are passed on as the area's own.
 */
#include "features/shortcuts/ShortcutsArea.h"

#include "app/ModelErrors.h"
#include "core/GuiThread.h"
#include "networking/APIClient.h"
#include "networking/EndpointCatalogue.h"

namespace zelmor {

ShortcutsArea::ShortcutsArea(ShortcutsPorts* ports, QObject* parent)
    : QObject(parent)
    , m_ports(ports)
{
    ZELMOR_ASSERT_GUI_THREAD();
    Q_ASSERT(ports);
    // Ownership passes to the area, so the ports end with it at the latest; m_ports turns null if
    // they go earlier.
    ports->setParent(this);
    connect(ports, &ShortcutsPorts::userChanged, this, &ShortcutsArea::userChanged);
    connect(ports, &ShortcutsPorts::keyboardShortcutPreferencesChanged, this,
        &ShortcutsArea::keyboardShortcutPreferencesChanged);
}

ShortcutsArea::~ShortcutsArea() = default;

std::optional<QString> ShortcutsArea::userId() const
{
    return m_ports ? m_ports->userId() : std::nullopt;
}

std::optional<KeyboardShortcutPreferences> ShortcutsArea::keyboardShortcutPreferences() const
{
    return m_ports ? m_ports->keyboardShortcutPreferences() : std::nullopt;
}

QCoro::Task<std::optional<KeyboardShortcutPreferences>> ShortcutsArea::loadKeyboardShortcutPreferences()
{
    ZELMOR_ASSERT_GUI_THREAD();
    if (!m_ports || m_ports->isDemo() || !m_ports->hasBearerToken())
        co_return keyboardShortcutPreferences();
    const QPointer<ShortcutsArea> self(this);
    const quint64 epoch = m_ports->sessionEpoch();
    // A shared copy keeps the client alive through the wait even if the area goes.
    const std::shared_ptr<const APIClient> api = m_ports->api();
    std::optional<KeyboardShortcutPreferences> loaded;
    QCoro::Task<KeyboardShortcutPreferencesResponse> call
        = api->send<KeyboardShortcutPreferencesResponse>(endpoints::keyboardShortcutPreferences());
    try {
        loaded = (co_await std::move(call)).keyboardShortcuts;
    } catch (...) {
        // Left as it was; the store keeps what it holds.
    }
    // A failed load answers nothing: the record held before is not the
    // service's answer.
    if (!self || !m_ports || !loaded)
        co_return std::nullopt;
    // After a change of session the loaded record is not stored, and the caller gets the one the
    // ports hold now.
    if (m_ports->sessionEpoch() == epoch)
        m_ports->setKeyboardShortcutPreferences(*loaded);
    co_return keyboardShortcutPreferences();
}

QCoro::Task<std::optional<KeyboardShortcutPreferences>> ShortcutsArea::saveKeyboardShortcutPreferences(
    QMap<QString, ZelmorShortcutBinding> bindings)
{
    ZELMOR_ASSERT_GUI_THREAD();
    if (!m_ports)
        co_return std::nullopt;
    if (m_ports->isDemo()) {
        // No service answers in demo mode, so the record is built here with the ports' own time.
        const KeyboardShortcutPreferences record { std::move(bindings), m_ports->nowMilliseconds() };
        m_ports->setKeyboardShortcutPreferences(record);
        co_return record;
    }
    const QPointer<ShortcutsArea> self(this);
    const quint64 epoch = m_ports->sessionEpoch();
    const std::shared_ptr<const APIClient> api = m_ports->api();
    std::optional<KeyboardShortcutPreferences> saved;
    std::exception_ptr failure;
    QCoro::Task<KeyboardShortcutPreferences> call = api->updateKeyboardShortcuts(std::move(bindings));
    try {
        saved = co_await std::move(call);
    } catch (...) {
        // Kept for later so that the session check comes first: a save that fails after the
        // session has changed shows no notice in the new one.
        failure = std::current_exception();
    }
    if (!self || !m_ports || m_ports->sessionEpoch() != epoch)
        co_return std::nullopt; // another session owns the model now
    if (failure) {
        if (!isCancellationError(failure))
            m_ports->showNotice(localizedDescription(failure));
        co_return std::nullopt;
    }
    m_ports->setKeyboardShortcutPreferences(*saved);
    co_return saved;
}

} // namespace zelmor
