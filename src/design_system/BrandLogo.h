#pragma once

// The product mark, optionally followed by the word mark "Zelmor".

#include <QFont>
#include <QWidget>

#include <algorithm>

namespace zelmor {

class BrandLogo : public QWidget {
    Q_OBJECT
public:
    // Design of the word mark's font.
    enum class FontDesign { defaultDesign, rounded, monospaced, serif };

    BrandLogo(qreal markSize, bool showsWordmark, FontDesign wordmarkDesign = FontDesign::defaultDesign,
        QWidget* parent = nullptr);

    qreal markSize() const { return m_markSize; }
    bool showsWordmark() const { return m_showsWordmark; }
    // Gap between the mark and the word mark.
    qreal spacing() const;
    // Size of the word mark's font, in points.
    qreal wordmarkSize() const { return std::max(0.78 * m_markSize, 14.0); }
    QFont wordmarkFont() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal m_markSize;
    bool m_showsWordmark;
    FontDesign m_design;
};

} // namespace zelmor
