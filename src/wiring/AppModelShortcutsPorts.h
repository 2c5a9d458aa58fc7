#pragma once

#include "features/shortcuts/ShortcutsPorts.h"

#include <QPointer>

namespace zelmor {

class AppModel;

// The shortcuts' ports over the app model.
class AppModelShortcutsPorts final : public ShortcutsPorts {
    Q_OBJECT
public:
    explicit AppModelShortcutsPorts(AppModel* model, QObject* parent = nullptr);

    bool isDemo() const override;
    bool hasBearerToken() const override;
    std::shared_ptr<const APIClient> api() const override;
    quint64 sessionEpoch() const override;
    qint64 nowMilliseconds() const override;
    std::optional<QString> userId() const override;
    std::optional<KeyboardShortcutPreferences> keyboardShortcutPreferences() const override;
    void setKeyboardShortcutPreferences(const KeyboardShortcutPreferences& record) override;
    void showNotice(const QString& message) override;

private:
    QPointer<AppModel> m_model;
};

} // namespace zelmor
