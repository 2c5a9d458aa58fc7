#pragma once

#include "design_system/ZelmorPalette.h"

#include <QWidget>

#include <optional>

namespace zelmor {

// A small coloured dot for the state of a remote object, with an optional
// caption to its right.
class StatusIndicator : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal dotSize = 7;
    static constexpr qreal spacing = 5;

    explicit StatusIndicator(const QString& status, std::optional<QString> label = std::nullopt,
        std::optional<ZelmorColor> tint = std::nullopt, QWidget* parent = nullptr);

    // The one rule from a status string (exact, case-sensitive) to its tint.
    static const ZelmorColor& tintColor(const QString& status);

    QString status() const { return m_status; }
    std::optional<QString> label() const { return m_label; }
    std::optional<ZelmorColor> tint() const { return m_tint; }
    void setStatus(const QString& status);
    void setLabel(std::optional<QString> label);
    void setTint(std::optional<ZelmorColor> tint);

    // The dot's colour: the given tint, else the status rule.
    ZelmorColor dotColor() const;
    // The spoken label: "caption, status", or the status alone.
    QString spokenLabel() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    QString m_status;
    std::optional<QString> m_label;
    std::optional<ZelmorColor> m_tint;
};

} // namespace zelmor
