#pragma once

// The shared split button: one rounded, outlined control whose left part runs
// a main action (a symbol or a spinner, then a title) and whose right part,
// behind a 1-point rule, is a square chevron that pops up a menu of
// alternatives under the control's right edge.

#include <QAbstractButton>
#include <QList>
#include <QMenu>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QVariantAnimation;

namespace zelmor {

class ZelmorAnimatedValue;

// One alternative of a split button's menu; identified by its title.
struct ZelmorMenuEntry {
    QString title;
    QString symbol;
    bool enabled = true;
    std::function<void()> perform;

    QString id() const { return title; }
};

class ZelmorSplitButton : public QWidget {
    Q_OBJECT
public:
    struct Fields {
        QString title;
        QString symbol;
        bool working = false;
        bool dimmed = false;
        bool emphasized = false;
        qreal height = 28;
        bool showsEmptyMenu = false;
        std::optional<QString> primaryLabel;
        QString primaryIdentifier;
        QString menuLabel;
        QString menuIdentifier;
    };

    ZelmorSplitButton(
        Fields fields, std::function<void()> primary, QList<ZelmorMenuEntry> menu, QWidget* parent = nullptr);
    ~ZelmorSplitButton() override;

    const Fields& fields() const { return m_fields; }
    void setFields(Fields fields);
    void setPrimary(std::function<void()> primary) { m_primary = std::move(primary); }
    QList<ZelmorMenuEntry> menu() const { return m_menu; }
    void setMenu(QList<ZelmorMenuEntry> menu);

    // Whether the divider and chevron are shown.
    bool showsMenuPart() const { return !m_menu.isEmpty() || m_fields.showsEmptyMenu; }

    // The two buttons (for input and assistive technologies; the control
    // draws them itself).
    QAbstractButton* primaryButton() const { return m_primaryButton; }
    QAbstractButton* menuButton() const { return m_menuButton; }

    QRectF primaryRect() const;
    QRectF dividerRect() const;
    QRectF chevronRect() const;

    // Colours of the two labels for the current state.
    QColor primaryForeground() const;
    QColor chevronForeground() const;

    // The pop-up menu while it is open.
    QMenu* activeMenu() const { return m_activeMenu; }
    // Pops up the menu for `entries`: nothing when the list is empty.
    void popUpMenu(const QList<ZelmorMenuEntry>& entries);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QFont titleFont() const;
    qreal primaryWidth() const;
    void refresh();
    void updateSpinner();

    Fields m_fields;
    std::function<void()> m_primary;
    QList<ZelmorMenuEntry> m_menu;
    QAbstractButton* m_primaryButton;
    QAbstractButton* m_menuButton;
    ZelmorAnimatedValue* m_hoverPrimary;
    ZelmorAnimatedValue* m_hoverMenu;
    QVariantAnimation* m_spinner;
    QPointer<QMenu> m_activeMenu;
};

} // namespace zelmor
