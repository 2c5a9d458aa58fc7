#include "wiring/AppModelShortcutsPorts.h"

#include "app/AppModel.h"
#include "core/Clock.h"
#include "features/shortcuts/ShortcutsArea.h"
#include "models/KeyboardShortcutPreferences.h"
#include "models/User.h"
#include "networking/SessionEpochBox.h"
#include "networking/TokenBox.h"

namespace zelmor {

AppModelShortcutsPorts::AppModelShortcutsPorts(AppModel* model, QObject* parent)
    : ShortcutsPorts(parent)
    , m_model(model)
{
    if (!model)
        return;
    connect(model, &AppModel::userChanged, this, &ShortcutsPorts::userChanged);
    connect(model, &AppModel::keyboardShortcutPreferencesChanged, this,
        &ShortcutsPorts::keyboardShortcutPreferencesChanged);
}

bool AppModelShortcutsPorts::isDemo() const
{
    return m_model && m_model->isDemo();
}

bool AppModelShortcutsPorts::hasBearerToken() const
{
    return m_model && m_model->tokenBox() && m_model->tokenBox()->read().has_value();
}

std::shared_ptr<const APIClient> AppModelShortcutsPorts::api() const
{
    return m_model ? m_model->api() : nullptr;
}

quint64 AppModelShortcutsPorts::sessionEpoch() const
{
    return m_model ? m_model->epochBox()->read() : 0;
}

qint64 AppModelShortcutsPorts::nowMilliseconds() const
{
    return m_model ? m_model->clock().nowMilliseconds() : 0;
}

std::optional<QString> AppModelShortcutsPorts::userId() const
{
    if (!m_model || !m_model->user())
        return std::nullopt;
    return m_model->user()->id;
}

std::optional<KeyboardShortcutPreferences> AppModelShortcutsPorts::keyboardShortcutPreferences() const
{
    return m_model ? m_model->keyboardShortcutPreferences() : std::nullopt;
}

void AppModelShortcutsPorts::setKeyboardShortcutPreferences(const KeyboardShortcutPreferences& record)
{
    // The record belongs to the session the model holds; it is replaced with the session.
    if (m_model)
        m_model->setKeyboardShortcutPreferences(record);
}

void AppModelShortcutsPorts::showNotice(const QString& message)
{
    if (m_model)
        m_model->setNoticeMessage(message);
}

std::unique_ptr<ShortcutsArea> makeShortcutsArea(AppModel& model)
{
    return std::make_unique<ShortcutsArea>(new AppModelShortcutsPorts(&model));
}

} // namespace zelmor
