#include "features/shortcuts/ui/KeyboardShortcutSync.h"

#include "app/AppModel.h"
#include "core/Cancellation.h"
#include "models/User.h"

namespace zelmor {

namespace {

QCoro::Task<> loadRecord(QPointer<AppModel> model)
{
    if (!model)
        co_return;
    QCoro::Task<std::optional<KeyboardShortcutPreferences>> load = model->loadKeyboardShortcutPreferences();
    co_await std::move(load);
}

} // namespace

ShortcutSaver modelShortcutSaver(AppModel* model)
{
    QPointer<AppModel> guarded(model);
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
    const quint64 revision = store->revision();
    QCoro::Task<std::optional<KeyboardShortcutPreferences>> saving = save(store->overrides());
    const std::optional<KeyboardShortcutPreferences> record = co_await std::move(saving);
    if (store && record)
        store->applyServerRecord(record->bindings, record->updatedAt, revision);
}

void uploadShortcutsIfDirty(ZelmorKeyboardShortcutStore* store, const ShortcutSaver& save)
{
    if (!store || !store->dirty())
        return;
    runDetached(uploadShortcutOverrides(store, save), "shortcut upload");
}

KeyboardShortcutSync::KeyboardShortcutSync(AppModel* model, ZelmorKeyboardShortcutStore* store, QObject* parent)
    : QObject(parent)
    , m_model(model)
    , m_store(store)
{
    connect(model, &AppModel::userChanged, this, &KeyboardShortcutSync::userChanged);
    connect(model, &AppModel::keyboardShortcutPreferencesChanged, this, &KeyboardShortcutSync::recordChanged);
    userChanged();
}

void KeyboardShortcutSync::refresh()
{
    if (m_model)
        runDetached(loadRecord(m_model), "shortcut load");
}

void KeyboardShortcutSync::userChanged()
{
    if (!m_model || !m_store)
        return;
    const std::optional<User>& user = m_model->user();
    const std::optional<QString> userID = user ? std::optional<QString>(user->id) : std::nullopt;
    if (userID == m_userID)
        return;
    m_userID = userID;
    if (!userID) {
        m_store->clearUser();
        return;
    }
    const KeyboardShortcutPreferences record
        = m_model->keyboardShortcutPreferences().value_or(KeyboardShortcutPreferences::empty());
    m_store->setUser(*userID, record.bindings, record.updatedAt);
    uploadShortcutsIfDirty(m_store, modelShortcutSaver(m_model));
}

void KeyboardShortcutSync::recordChanged()
{
    if (!m_model || !m_store || !m_userID)
        return;
    const std::optional<KeyboardShortcutPreferences>& record = m_model->keyboardShortcutPreferences();
    if (!record)
        return;
    m_store->setUser(*m_userID, record->bindings, record->updatedAt);
    uploadShortcutsIfDirty(m_store, modelShortcutSaver(m_model));
}

} // namespace zelmor
