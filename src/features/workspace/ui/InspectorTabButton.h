#pragma once

#include <QAbstractButton>

#include <optional>

namespace zelmor {

// One tab button of the inspector's strip: a symbol, the title and an
// optional count badge in a 28-point pill, underlined while active.
class InspectorTabButton final : public QAbstractButton {
    Q_OBJECT
public:
    InspectorTabButton(const QString& symbol, const QString& title, QWidget* parent = nullptr);

    bool isActive() const { return isChecked(); }
    void setActive(bool active);
    // The count badge; none (or below 1) shows no badge.
    void setCount(std::optional<qint64> count);
    std::optional<qint64> count() const { return m_count; }
    QString title() const { return m_title; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }

private:
    QString badgeText() const;
    void updateAccessibleName();

    QString m_symbol;
    QString m_title;
    std::optional<qint64> m_count;
    bool m_hovering = false;
};

} // namespace zelmor
