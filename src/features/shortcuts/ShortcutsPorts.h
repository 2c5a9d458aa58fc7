#pragma once

#include "models/KeyboardShortcutPreferences.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace zelmor {

class APIClient;

// What the shortcuts need of the rest of the app: the session's client and
// epoch, the signed-in user, the user's shortcut record as the session holds
// it, the clock and the notice. Emits `userChanged` and
// `keyboardShortcutPreferencesChanged` when those change.
class ShortcutsPorts : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~ShortcutsPorts() override = default;

    virtual bool isDemo() const = 0;
    virtual bool hasBearerToken() const = 0;
    virtual std::shared_ptr<const APIClient> api() const = 0;
    virtual quint64 sessionEpoch() const = 0;
    virtual qint64 nowMilliseconds() const = 0;

    virtual std::optional<QString> userId() const = 0;
    virtual std::optional<KeyboardShortcutPreferences> keyboardShortcutPreferences() const = 0;
    virtual void setKeyboardShortcutPreferences(const KeyboardShortcutPreferences& record) = 0;

    virtual void showNotice(const QString& message) = 0;

signals:
    void userChanged();
    void keyboardShortcutPreferencesChanged();
};

} // namespace zelmor
