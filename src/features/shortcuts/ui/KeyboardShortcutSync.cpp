/*
 * Carries shortcut overrides between the local store and the service by way of the shortcuts area.
 * A change of user or of the session's record arrives as a signal and goes into the store with
 * setUser; if the store is then dirty, its overrides are saved in a detached coroutine, and the
 * returned record goes back with the revision they were read at. The coroutines hold area and
 * store by QPointer, since either may be destroyed while a task is suspended.
 */
#include "features/shortcuts/ui/KeyboardShortcutSync.h"

#include "core/Cancellation.h"
#include "features/shortcuts/ShortcutsArea.h"

namespace zelmor {

namespace {

QCoro::Task<> loadRecord(QPointer<ShortcutsArea> shortcuts)
{
    if (!shortcuts)
        co_return;
    QCoro::Task<std::optional<KeyboardShortcutPreferences>> load = shortcuts->loadKeyboardShortcutPreferences();
    co_await std::move(load);
}

} // namespace

ShortcutSaver shortcutSaver(ShortcutsArea* shortcuts)
{
    QPointer<ShortcutsArea> guarded(shortcuts);
    return
        [guarded](
            QMap<QString, ZelmorShortcutBinding> bindings) -> QCoro::Task<std::optional<KeyboardShortcutPreferences>> {
            if (!guarded)
                co_return std::nullopt;
            QCoro::Task<std::optional<KeyboardShortcutPreferences>> save
                = guarded->saveKeyboardShortcutPreferences(std::move(bindings));
            co_return co_await std::move(save);
        };
}

QCoro::Task<> uploadShortcutOverrides(QPointer<ZelmorKeyboardShortcutStore> store, ShortcutSaver save)
{
    if (!store)
        co_return;
    // Read before the task suspends, so that revision and overrides describe the same state; after
    // the save, the revision could already belong to later edits.
    const quint64 revision = store->revision();
    QCoro::Task<std::optional<KeyboardShortcutPreferences>> saving = save(store->overrides());
    const std::optional<KeyboardShortcutPreferences> record = co_await std::move(saving);
    // The store may have been destroyed during the save, so it is checked a second time.
    if (store && record)
        store->applyServerRecord(record->bindings, record->updatedAt, revision);
}

void uploadShortcutsIfDirty(ZelmorKeyboardShortcutStore* store, const ShortcutSaver& save)
{
    if (!store || !store->dirty())
        return;
    runDetached(uploadShortcutOverrides(store, save), "shortcut upload");
}

KeyboardShortcutSync::KeyboardShortcutSync(
    ShortcutsArea* shortcuts, ZelmorKeyboardShortcutStore* store, QObject* parent)
    : QObject(parent)
    , m_shortcuts(shortcuts)
    , m_store(store)
{
    connect(shortcuts, &ShortcutsArea::userChanged, this, &KeyboardShortcutSync::userChanged);
    connect(shortcuts, &ShortcutsArea::keyboardShortcutPreferencesChanged, this, &KeyboardShortcutSync::recordChanged);
    // The signals report later changes only, so a user who is already signed in is picked up here.
    userChanged();
}

void KeyboardShortcutSync::refresh()
{
    if (m_shortcuts)
        runDetached(loadRecord(m_shortcuts), "shortcut load");
}

void KeyboardShortcutSync::userChanged()
{
    if (!m_shortcuts || !m_store)
        return;
    const std::optional<QString> userID = m_shortcuts->userId();
    if (userID == m_userID)
        return;
    m_userID = userID;
    if (!userID) {
        m_store->clearUser();
        return;
    }
    // With no record in the session yet, the user starts from an empty one; recordChanged passes
    // on the real one when it arrives.
    const KeyboardShortcutPreferences record
        = m_shortcuts->keyboardShortcutPreferences().value_or(KeyboardShortcutPreferences::empty());
    m_store->setUser(*userID, record.bindings, record.updatedAt);
    uploadShortcutsIfDirty(m_store, shortcutSaver(m_shortcuts));
}

void KeyboardShortcutSync::recordChanged()
{
    if (!m_shortcuts || !m_store || !m_userID)
        return;
    // A missing record leaves the store as it is, unlike a change of user, which substitutes an
    // empty record.
    const std::optional<KeyboardShortcutPreferences> record = m_shortcuts->keyboardShortcutPreferences();
    if (!record)
        return;
    m_store->setUser(*m_userID, record->bindings, record->updatedAt);
    uploadShortcutsIfDirty(m_store, shortcutSaver(m_shortcuts));
}

} // namespace zelmor
