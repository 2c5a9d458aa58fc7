#pragma once

#include <QLayout>
#include <QList>
#include <QPointF>
#include <QSizeF>

#include <limits>

namespace zelmor {

// Chips laid out left to right, wrapping onto further rows like words; each
// child keeps its own ideal size. `spacing` is both the gap between chips and
// the gap between rows.
class ChipFlowLayout : public QLayout {
    Q_OBJECT
public:
    struct Arrangement {
        QList<QPointF> origins;
        QSizeF size;
    };

    // One pass over the children's ideal sizes within a width limit: the
    // origin of each and the size of the whole flow. A chip that is first on
    // its row never wraps; an exact fit stays on the row.
    static Arrangement arrange(const QList<QSizeF>& sizes, qreal widthLimit, qreal spacing);

    explicit ChipFlowLayout(qreal spacing, QWidget* parent = nullptr);
    ~ChipFlowLayout() override;

    qreal chipSpacing() const { return m_spacing; }
    void setChipSpacing(qreal spacing);

    void addItem(QLayoutItem* item) override;
    int count() const override { return int(m_items.size()); }
    QLayoutItem* itemAt(int index) const override { return m_items.value(index); }
    QLayoutItem* takeAt(int index) override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    void setGeometry(const QRect& rect) override;

private:
    QList<QSizeF> childSizes() const;

    QList<QLayoutItem*> m_items;
    qreal m_spacing;
};

} // namespace zelmor
