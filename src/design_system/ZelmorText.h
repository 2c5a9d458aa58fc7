#pragma once

#include "design_system/ZelmorPalette.h"

#include <QFont>
#include <QWidget>

#include <array>
#include <optional>

namespace zelmor {

// The foreground colour a widget inherits from its surroundings: the nearest
// ancestor (the widget itself included) that set one with
// setInheritedForeground, else textPrimary.
ZelmorColor inheritedForeground(const QWidget* widget);
void setInheritedForeground(QWidget* widget, const ZelmorColor& color);
void clearInheritedForeground(QWidget* widget);

// Whether a focus change came from the keyboard (Tab, Backtab or a
// shortcut); controls draw their focus ring only then.
bool isKeyboardFocusReason(Qt::FocusReason reason);

// A plain-text label painted in a palette colour, resolved at paint time so
// that it follows the appearance. Never interprets its text as markup.
class ZelmorText : public QWidget {
    Q_OBJECT
public:
    explicit ZelmorText(const QString& text = QString(), QWidget* parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString& text);
    QFont textFont() const { return m_font; }
    void setTextFont(const QFont& font);
    // No colour: the inherited foreground.
    void setColor(std::optional<ZelmorColor> color);
    std::optional<ZelmorColor> colorToken() const { return m_color; }
    QColor resolvedColor() const;
    void setAlignment(Qt::Alignment alignment);
    Qt::Alignment alignment() const { return m_alignment; }
    // Wrapping text grows vertically to show every line.
    void setWordWrap(bool wrap);
    bool wordWrap() const { return m_wrap; }
    // One-line text that does not fit is cut at the tail with an ellipsis.
    void setElided(bool elided);
    // Upper bound of the text's width (wrapping happens within it); 0 means none.
    void setMaximumTextWidth(int width);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return m_wrap; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QRect textRect() const;
    int textFlags() const;
    // Forgets the kept measures; every change of what is measured calls it.
    void invalidateMeasures();

    // Measuring shapes the text anew each time, and layouts ask for the same
    // measures over and over: the last answer of each kind is kept with the
    // width limit it was measured in. Layouts ask a wrapping text's height
    // at several widths in turn (its least, its preferred and its given
    // width), so the last few heights are kept.
    struct Measure {
        int limit = -1;
        QSize size;
    };
    static constexpr int keptHeights = 6;

    QString m_text;
    QFont m_font;
    std::optional<ZelmorColor> m_color;
    Qt::Alignment m_alignment = Qt::AlignLeft | Qt::AlignVCenter;
    bool m_wrap = false;
    bool m_elided = false;
    int m_maxTextWidth = 0;
    mutable Measure m_sizeHint;
    mutable std::array<Measure, keptHeights> m_heightForWidth;
    mutable int m_nextHeight = 0;
};

} // namespace zelmor

Q_DECLARE_METATYPE(zelmor::ZelmorColor)
