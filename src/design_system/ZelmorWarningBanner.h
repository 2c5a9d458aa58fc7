#pragma once

#include "design_system/ZelmorPalette.h"

#include <QWidget>

namespace zelmor {

class ZelmorText;

// A tinted banner: a warning triangle, a semibold title, a message and an
// optional detail widget, drawn in one tone on a 0.08 wash of that tone.
class ZelmorWarningBanner : public QWidget {
    Q_OBJECT
public:
    static constexpr int padding = 11;
    static constexpr qreal cornerRadius = 8;
    static constexpr qreal fillOpacity = 0.08;
    static constexpr qreal strokeOpacity = 0.24;

    // detail may be null; the banner takes ownership and draws it in
    // textTertiary unless it chooses its own colours.
    ZelmorWarningBanner(const QString& title, const QString& message, const ZelmorColor& tone,
        QWidget* detail = nullptr, QWidget* parent = nullptr);

    ZelmorColor tone() const { return m_tone; }
    ZelmorText* titleLabel() const { return m_title; }
    ZelmorText* messageLabel() const { return m_message; }
    QWidget* detail() const { return m_detail; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ZelmorColor m_tone;
    ZelmorText* m_title;
    ZelmorText* m_message;
    QWidget* m_detail;
};

} // namespace zelmor
