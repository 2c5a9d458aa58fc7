#pragma once

#include "models/ZelmorShortcutBinding.h"

#include <QFont>
#include <QStringList>
#include <QWidget>

namespace zelmor {

// A row of rounded key caps, one per label, small in list rows and large in
// the recorder. Decorative to assistive technologies beyond its name, which
// reads the labels joined by "+".
class ShortcutKeycapLabels : public QWidget {
    Q_OBJECT
public:
    struct Metrics {
        qreal fontPixels;
        qreal minimumWidth;
        qreal minimumHeight;
        qreal padding; // each side, for labels of two or more characters
        qreal cornerRadius;
        qreal gap;
    };
    static Metrics metrics(bool large);

    explicit ShortcutKeycapLabels(const QStringList& labels = {}, bool large = false, QWidget* parent = nullptr);

    QStringList labels() const { return m_labels; }
    void setLabels(const QStringList& labels);
    bool isLarge() const { return m_large; }

    // The caps' rectangles in widget coordinates, in label order.
    QList<QRectF> capRects() const;
    static QFont capFont(bool large);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QList<qreal> capWidths() const;

    QStringList m_labels;
    bool m_large;
};

// The caps of one binding.
class ShortcutKeycaps : public ShortcutKeycapLabels {
    Q_OBJECT
public:
    explicit ShortcutKeycaps(const ZelmorShortcutBinding& binding, bool large = false, QWidget* parent = nullptr);

    ZelmorShortcutBinding binding() const { return m_binding; }
    void setBinding(const ZelmorShortcutBinding& binding);

private:
    ZelmorShortcutBinding m_binding;
};

} // namespace zelmor
