#pragma once

// The compact chips with which a user picks how an agent runs: the label with
// its leading mark (provider logo, effort gauge, neutral dot or symbol), the
// five-bar effort gauge, and the effort control that cycles on each click.

#include "design_system/ZelmorStyledButton.h"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>
#include <variant>

namespace zelmor {

// The leading mark of a runtime label.
struct ZelmorControlMark {
    struct Provider {
        QString providerId; // raw provider id
        bool operator==(const Provider&) const = default;
    };
    struct Effort {
        int level = 0;
        int total = 1;
        bool operator==(const Effort&) const = default;
    };
    struct Neutral {
        bool operator==(const Neutral&) const = default;
    };
    struct None {
        bool operator==(const None&) const = default;
    };

    std::variant<Provider, Effort, Neutral, None> value = None {};

    static ZelmorControlMark provider(QString providerId) { return { Provider { std::move(providerId) } }; }
    static ZelmorControlMark effort(int level, int total) { return { Effort { level, total } }; }
    static ZelmorControlMark neutral() { return { Neutral {} }; }
    static ZelmorControlMark none() { return { None {} }; }

    bool operator==(const ZelmorControlMark&) const = default;
};

// The five-bar effort gauge, 16 × 11 points, bars aligned at their bottoms.
class ZelmorEffortBars : public QWidget {
    Q_OBJECT
public:
    ZelmorEffortBars(int level, int total, QWidget* parent = nullptr);

    void setLevel(int level, int total);
    int level() const { return m_level; }
    int total() const { return m_total; }

    // Number of filled bars, 0 … 5.
    static int filledBarCount(int level, int total);
    // Bar i (0 … 4) inside a 16 × 11 gauge whose top left is `origin`.
    static QRectF barRect(int index, QPointF origin = {});
    static void paintBars(QPainter& painter, QPointF origin, int level, int total);

    static constexpr QSizeF gaugeSize { 16, 11 };

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_level;
    int m_total;
};

// A chip's label: mark, title and optional chevron, 24 points high and inset 8
// points on each side.
class ZelmorRuntimeControlLabel : public QWidget {
    Q_OBJECT
public:
    struct Fields {
        QString title;
        std::optional<QString> symbol;
        ZelmorControlMark mark;
        std::optional<qreal> contentWidth;
        std::optional<qreal> maxTitleWidth;
        bool showsChevron = false;
    };

    explicit ZelmorRuntimeControlLabel(Fields fields, QWidget* parent = nullptr);

    const Fields& fields() const { return m_fields; }
    void setFields(Fields fields);

    // Where each part lands for the label's current width (empty rectangles for
    // absent parts), in the label's coordinates.
    struct Geometry {
        QRectF mark;
        QRectF title;
        QRectF chevron;
    };
    Geometry partGeometry() const;

    static constexpr qreal labelHeight = 24;
    static constexpr qreal labelInset = 8;
    static constexpr qreal labelSpacing = 5;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal markWidth() const;
    qreal naturalTitleWidth() const;
    qreal chevronWidth() const;

    Fields m_fields;
};

// The reasoning-effort chip: shows the selected effort and steps to the next
// one the model offers on each click. The selected effort is the caller's
// value, written back only by a click (`effortChanged`).
class ZelmorEffortCycleControl : public ZelmorStyledButton {
    Q_OBJECT
public:
    explicit ZelmorEffortCycleControl(QWidget* parent = nullptr);

    QStringList efforts() const { return m_efforts; }
    void setEfforts(const QStringList& efforts);
    QString effort() const { return m_effort; }
    void setEffort(const QString& effort);

    // `effort`, else the first offered effort, else "".
    QString currentEffort() const;
    // "Default" for no effort, else the effort capitalised word by word.
    QString displayTitle() const;
    // The effort that follows the current one.
    QString nextEffort() const;

    ZelmorRuntimeControlLabel* label() const { return m_label; }

    static QString capitalized(const QString& text);

signals:
    void effortChanged(const QString& effort);

private:
    void refreshLabel();

    QStringList m_efforts;
    QString m_effort;
    ZelmorRuntimeControlLabel* m_label;
};

} // namespace zelmor
