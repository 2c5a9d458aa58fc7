#pragma once

#include <QPointer>
#include <QWidget>

class QLineEdit;

namespace zelmor {

class AppModel;
class AuthPrimaryButton;
class ZelmorText;

// The second-factor screen: an authenticator code or a backup code, sent
// exactly as typed; or back to the sign-in screen.
class TwoFactorView : public QWidget {
    Q_OBJECT
public:
    explicit TwoFactorView(AppModel* model, QWidget* parent = nullptr);

    bool backup() const { return m_backup; }
    bool canVerify() const;
    void submit();
    void toggleKind();

    QLineEdit* codeField() const { return m_code; }
    AuthPrimaryButton* primaryButton() const { return m_primary; }
    QWidget* kindSwitchButton() const { return m_kindSwitch; }
    QWidget* backButton() const { return m_back; }
    ZelmorText* instruction() const { return m_instruction; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void applyKind();

    QPointer<AppModel> m_model;
    bool m_backup = false;
    ZelmorText* m_instruction;
    QLineEdit* m_code;
    AuthPrimaryButton* m_primary;
    QWidget* m_kindSwitch;
    QWidget* m_back;
    bool m_focusedOnce = false;
};

} // namespace zelmor
