#pragma once

// One line of the automations list: the name, a one-line status (or the last
// row error) and the switch that pauses or resumes the automation. A click
// outside the switch asks to select or deselect the row.

#include "models/Automation.h"

#include <QWidget>

namespace zelmor {

class ZelmorSwitch;
class ZelmorText;

class AutomationRow : public QWidget {
    Q_OBJECT
public:
    static constexpr int rowHeight = 44;
    static constexpr int trailingMax = 214;
    static constexpr int leadingMin = 96;
    static constexpr int columnSpacing = 12;

    explicit AutomationRow(QWidget* parent = nullptr);

    void setContent(const Automation& automation, const std::optional<QString>& failure, bool selected, bool busy);
    const Automation& automation() const { return m_automation; }
    bool isSelected() const { return m_selected; }
    ZelmorSwitch* enabledSwitch() const { return m_switch; }
    ZelmorText* statusLabel() const { return m_status; }

    // The widths of the name and status columns in `width`, given the status text's ideal width.
    static QPair<int, int> columnWidths(int width, int statusIdeal);

Q_SIGNALS:
    void openRequested();
    void enabledToggled(bool enabled);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void layoutColumns();

    Automation m_automation;
    bool m_selected = false;
    bool m_hovered = false;
    bool m_keyboardFocus = false;
    ZelmorText* m_name = nullptr;
    ZelmorText* m_status = nullptr;
    ZelmorSwitch* m_switch = nullptr;
};

} // namespace zelmor
