#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

class QBoxLayout;
class QLineEdit;
class QScrollArea;

namespace zelmor {

class AppModel;
class ZelmorFieldChrome;
class ZelmorPrimaryButton;
class ZelmorText;

// The card the screens before the workspace share: the canvas with one
// surface card, at most 400 wide, centred, rounded 14, padded 20, without
// border or shadow. A scrolling page keeps at least 48 of canvas above and
// below the card; a fixed page pads 24 all round.
class AuthCardPage : public QWidget {
    Q_OBJECT
public:
    enum class Kind { scrolling, fixed };
    static constexpr int cardMaxWidth = 400;
    static constexpr int cardPadding = 20;
    static constexpr qreal cardRadius = 14;

    AuthCardPage(Kind kind, Qt::Alignment cardAlignment, int spacing, QWidget* parent = nullptr);

    // The card's vertical stack; the screen adds its children here.
    QBoxLayout* cardLayout() const { return m_cardLayout; }
    QWidget* card() const { return m_card; }
    Qt::Alignment cardAlignment() const { return m_alignment; }
    // Adds a child to the card with the card's alignment.
    void addToCard(QWidget* widget);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* m_card;
    QBoxLayout* m_cardLayout;
    Qt::Alignment m_alignment;
};

// The primary action of a card: shows a small spinner instead of its title
// while the model is busy, is disabled while its readiness is false and runs
// its action on click and on Ctrl+Return anywhere in the page (only while
// enabled).
class AuthPrimaryButton : public QWidget {
    Q_OBJECT
public:
    AuthPrimaryButton(AppModel* model, QString title, std::function<bool()> ready, std::function<void()> action,
        QWidget* page, QWidget* parent = nullptr);

    ZelmorPrimaryButton* button() const { return m_button; }
    void setTitle(const QString& title);
    // Recomputes readiness and the busy look; call after any input changes.
    void refresh();
    // Runs the action when the button is enabled; true when it ran.
    bool trigger();
    // Also run the action on plain Return anywhere in the page.
    void takeReturnKey(QWidget* page);

private:
    QPointer<AppModel> m_model;
    ZelmorPrimaryButton* m_button;
    std::function<bool()> m_ready;
    std::function<void()> m_action;
    QString m_title;
};

// A label (body, medium weight) over a field, 6 apart.
class AuthFieldGroup : public QWidget {
    Q_OBJECT
public:
    AuthFieldGroup(const QString& label, QLineEdit* field, QWidget* parent = nullptr);
    QLineEdit* field() const { return m_field; }
    ZelmorFieldChrome* chrome() const { return m_chrome; }
    ZelmorText* label() const { return m_label; }

private:
    ZelmorText* m_label;
    QLineEdit* m_field;
    ZelmorFieldChrome* m_chrome;
};

// A borderless text button of the cards ("Create account", "Back to sign in" …).
class AuthTextButton;
QWidget* makeAuthTextButton(const QString& title, bool accent, std::function<void()> action, QWidget* parent);

// A single-line field in the cards' look.
QLineEdit* makeAuthLineEdit(const QString& placeholder, const QString& accessibleName, bool secure = false);

} // namespace zelmor
