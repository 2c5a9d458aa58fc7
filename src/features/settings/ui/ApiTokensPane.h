#pragma once

#include <QMap>
#include <QPointer>
#include <QWidget>

class QLineEdit;
class QVBoxLayout;

namespace zelmor {

class ApiTokensEditor;
class SettingsPorts;
class ZelmorCompactButton;
class ZelmorSwitch;

// The API tokens section: the MCP hint, the one-time secret of the token
// just made, the form for a new token and the list with its revocations.
class ApiTokensSettingsPane : public QWidget {
    Q_OBJECT
public:
    explicit ApiTokensSettingsPane(SettingsPorts* ports, QWidget* parent = nullptr);

    ApiTokensEditor* editor() const { return m_editor; }
    QLineEdit* nameField() const { return m_name; }
    QLineEdit* expiryField() const { return m_expiry; }
    ZelmorCompactButton* createButton() const { return m_create; }
    ZelmorSwitch* scopeSwitch(const QString& scope) const { return m_scopes.value(scope); }

private:
    void rebuild();
    void scheduleRebuild();
    void presentRevokeConfirmation();

    ApiTokensEditor* m_editor;
    QVBoxLayout* m_top;
    QVBoxLayout* m_list;
    QLineEdit* m_name;
    QLineEdit* m_expiry;
    QMap<QString, ZelmorSwitch*> m_scopes;
    ZelmorCompactButton* m_create;
    QWidget* m_spinner;
    bool m_pending = false;
    bool m_confirming = false;
};

} // namespace zelmor
