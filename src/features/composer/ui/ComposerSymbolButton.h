#pragma once

// A chromeless button that shows one symbol, used for the composer's small
// controls (remove, retry, cancel run). Takes keyboard focus and shows the
// focus ring.

#include "design_system/ZelmorPalette.h"
#include "design_system/ZelmorSymbols.h"

#include <QAbstractButton>

#include <optional>

namespace zelmor {

// A tooltip for text that may come from outside (file names, agent details):
// shown literally even when it looks like markup.
QString plainTextToolTip(const QString& text);

class ComposerSymbolButton : public QAbstractButton {
    Q_OBJECT
public:
    ComposerSymbolButton(const QString& symbol, qreal symbolSize, ZelmorSymbols::Weight weight, ZelmorColor color,
        QSize frame, QWidget* parent = nullptr);

    void setSymbol(const QString& symbol);
    QString symbol() const { return m_symbol; }
    // A rounded backing drawn behind the symbol.
    void setBacking(std::optional<ZelmorColor> fill, qreal radius);
    // Label and help in one.
    void setLabel(const QString& label);

    QSize sizeHint() const override { return m_frame; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_symbol;
    qreal m_symbolSize;
    ZelmorSymbols::Weight m_weight;
    ZelmorColor m_color;
    QSize m_frame;
    std::optional<ZelmorColor> m_backing;
    qreal m_radius = 0;
};

} // namespace zelmor
