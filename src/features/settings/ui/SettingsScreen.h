#pragma once

#include "app/ModelValueTypes.h"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include <optional>

class QScrollArea;
class QVBoxLayout;

namespace zelmor {

class SettingsArea;
class ZelmorText;

// One section of the settings sidebar: its symbol and title, filled while selected.
class SettingsSectionRow : public QAbstractButton {
    Q_OBJECT
public:
    SettingsSectionRow(MacSettingsSection section, QWidget* parent = nullptr);
    MacSettingsSection section() const { return m_section; }
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    MacSettingsSection m_section;
    QString m_symbol;
    bool m_selected = false;
    bool m_hovering = false;
};

// The settings screen, shown in place of the workspace: the twelve sections
// on the left, the selected section's page beside them. Escape and "Back"
// return to what was shown before.
class SettingsScreen : public QWidget {
    Q_OBJECT
public:
    SettingsScreen(SettingsArea* area, std::optional<MacSettingsSection> landing, QWidget* parent = nullptr);

    QWidget* sidebar() const { return m_sidebar; }
    QWidget* page() const { return m_page; }
    QList<SettingsSectionRow*> rows() const { return m_rows; }
    QAbstractButton* backButton() const { return m_back; }
    // Gives the focus to the selected section; false when none is shown.
    bool focusSelectedSection(Qt::FocusReason reason);

protected:
    void focusInEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void showSection();
    QWidget* makeContent(MacSettingsSection section);

    QPointer<SettingsArea> m_area;
    QWidget* m_sidebar;
    QAbstractButton* m_back;
    QList<SettingsSectionRow*> m_rows;
    QScrollArea* m_scroll;
    QWidget* m_page = nullptr;
};

} // namespace zelmor
