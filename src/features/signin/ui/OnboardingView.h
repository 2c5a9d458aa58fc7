#pragma once

#include <QPointer>
#include <QWidget>

class QLineEdit;

namespace zelmor {

class AppModel;
class AuthPrimaryButton;

// The first-organisation screen: name an organisation and create it, or sign
// out. While a creation runs the button stays disabled, so pressing it twice
// never creates two organisations.
class OnboardingView : public QWidget {
    Q_OBJECT
public:
    explicit OnboardingView(AppModel* model, QWidget* parent = nullptr);

    bool canCreate() const;
    void create();

    QLineEdit* nameField() const { return m_name; }
    AuthPrimaryButton* primaryButton() const { return m_primary; }
    QWidget* signOutButton() const { return m_signOut; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QPointer<AppModel> m_model;
    QLineEdit* m_name;
    AuthPrimaryButton* m_primary;
    QWidget* m_signOut;
    bool m_creating = false;
    bool m_focusedOnce = false;
};

} // namespace zelmor
