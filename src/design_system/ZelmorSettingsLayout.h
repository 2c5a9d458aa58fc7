#pragma once

#include "design_system/ZelmorPalette.h"

#include <QWidget>

namespace zelmor {

class ZelmorText;

// A label column exactly 140 wide (textSecondary, wrapping) and the control
// at its natural size 20 to its right, the rest of the width left empty.
class ZelmorSettingsRow : public QWidget {
    Q_OBJECT
public:
    static constexpr int labelWidth = 140;
    static constexpr int spacing = 20;

    // alignment: the vertical alignment of the row (top, centre or bottom).
    ZelmorSettingsRow(const QString& label, Qt::Alignment alignment, QWidget* content, QWidget* parent = nullptr);

    ZelmorText* label() const { return m_label; }
    QWidget* content() const { return m_content; }

private:
    ZelmorText* m_label;
    QWidget* m_content;
};

// A wrapping note under a setting, callout text in the caller's tone, never
// truncated.
class ZelmorSettingsNote : public QWidget {
    Q_OBJECT
public:
    ZelmorSettingsNote(const QString& text, const ZelmorColor& tone, QWidget* parent = nullptr);

    ZelmorText* label() const { return m_label; }

private:
    ZelmorText* m_label;
};

// A label (body, medium, foreground) above its control, 8 apart; the control
// takes the full width.
class ZelmorSheetField : public QWidget {
    Q_OBJECT
public:
    static constexpr int spacing = 8;

    ZelmorSheetField(const QString& label, QWidget* content, QWidget* parent = nullptr);

    ZelmorText* label() const { return m_label; }
    QWidget* content() const { return m_content; }

private:
    ZelmorText* m_label;
    QWidget* m_content;
};

} // namespace zelmor
