#pragma once

#include "design_system/ZelmorPalette.h"

#include <QFont>
#include <QWidget>

#include <optional>

namespace zelmor {

// A one-line label that switches between regular and semibold without
// changing its width: its size is always that of the semibold title.
class StableWeightLabel : public QWidget {
    Q_OBJECT
public:
    // font: the caption text style when not given.
    explicit StableWeightLabel(const QString& title = QString(), bool active = false, bool italic = false,
        std::optional<QFont> font = std::nullopt, bool truncates = false, QWidget* parent = nullptr);

    QString title() const { return m_title; }
    bool isActive() const { return m_active; }
    void setTitle(const QString& title);
    void setActive(bool active);
    void setItalic(bool italic);
    void setTruncates(bool truncates);
    void setLabelFont(const QFont& font);
    // No colour: the inherited foreground.
    void setColor(std::optional<ZelmorColor> color);

    // The font of the reserved copy and the one currently drawn.
    QFont reservedFont() const;
    QFont visibleFont() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_title;
    bool m_active;
    bool m_italic;
    QFont m_font;
    bool m_truncates;
    std::optional<ZelmorColor> m_color;
};

} // namespace zelmor
