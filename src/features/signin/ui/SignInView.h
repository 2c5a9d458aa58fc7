#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

class QLineEdit;

namespace zelmor {

class AppModel;
class AuthCardPage;
class AuthFieldGroup;
class AuthPrimaryButton;
class ZelmorText;

// The signed-out screen: sign in to an account, or create one. It checks only
// that the fields are filled (and, creating, that the password has at least 8
// characters); the model reports every failure through its notice.
class SignInView : public QWidget {
    Q_OBJECT
public:
    enum class Field { name, email, password };

    explicit SignInView(AppModel* model, QWidget* parent = nullptr);

    bool creatingAccount() const { return m_creatingAccount; }
    void setCreatingAccount(bool creating);
    bool canSubmit() const;
    void submit();

    QLineEdit* nameField() const { return m_name; }
    QLineEdit* emailField() const { return m_email; }
    QLineEdit* passwordField() const { return m_password; }
    AuthPrimaryButton* primaryButton() const { return m_primary; }
    QWidget* modeSwitchButton() const { return m_modeSwitch; }
    QWidget* forgotPasswordLink() const { return m_forgot; }
    ZelmorText* passwordHint() const { return m_hint; }

    // Opens a URL for the "Forgot password?" link; the desktop's browser by default.
    void setUrlOpener(std::function<void(const QUrl&)> opener) { m_openUrl = std::move(opener); }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void applyMode();

    QPointer<AppModel> m_model;
    bool m_creatingAccount = false;
    AuthCardPage* m_page;
    ZelmorText* m_title;
    ZelmorText* m_subtitle;
    AuthFieldGroup* m_nameGroup;
    QLineEdit* m_name;
    QLineEdit* m_email;
    QLineEdit* m_password;
    QWidget* m_forgot;
    ZelmorText* m_hint;
    AuthPrimaryButton* m_primary;
    ZelmorText* m_footerText;
    QWidget* m_modeSwitch;
    QWidget* m_signInSwitch;
    std::function<void(const QUrl&)> m_openUrl;
    bool m_focusedOnce = false;
};

} // namespace zelmor
