#pragma once

// One status row of the pull-request pane: an icon, a title and an optional
// detail, inline text actions at the trailing end, and, for a row with a
// link, the whole row as a button that opens it.

#include "features/pullrequests/PrStatusRows.h"

#include <QAbstractButton>
#include <QWidget>

#include <functional>
#include <optional>

class QVBoxLayout;

namespace zelmor {

class ZelmorText;

// A small text button of the pull-request pane.
class PrLinkButton final : public QAbstractButton {
    Q_OBJECT
public:
    explicit PrLinkButton(const QString& title, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    bool m_hovering = false;
};

class PrStatusRowView final : public QWidget {
    Q_OBJECT
public:
    PrStatusRowView(
        const PrStatusRow& row, std::function<void(const PrRowCommand&)> perform, QWidget* parent = nullptr);

    const PrStatusRow& row() const { return m_row; }
    QList<PrLinkButton*> actionButtons() const { return m_buttons; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void openLink();

    PrStatusRow m_row;
    QWidget* m_icon = nullptr;
    QList<PrLinkButton*> m_buttons;
    bool m_hovering = false;
};

// The pane's status rows by section ("Git status", "Checks", "Deployments",
// then the bottom rows and the error), one widget a row.
class PrStatusSections final : public QWidget {
    Q_OBJECT
public:
    explicit PrStatusSections(std::function<void(const PrRowCommand&)> perform, QWidget* parent = nullptr);

    // Draws the sections: unchanged rows keep their widgets (and the focus in
    // them); when only rows changed, only those are made again. Whether
    // anything changed.
    bool display(const prRows::Sections& sections);
    // The texts of the rows drawn now, in order (section headers included).
    QStringList visibleRowTitles() const;

private:
    std::function<void(const PrRowCommand&)> m_perform;
    QVBoxLayout* m_layout = nullptr;
    std::optional<prRows::Sections> m_drawn;
    // The row widgets in the order drawn (git, checks, deployments, bottom).
    QList<PrStatusRowView*> m_rows;
};

} // namespace zelmor
