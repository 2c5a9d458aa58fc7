#pragma once

// The status rows of the pull-request pane, drawn by one widget: an icon, a
// title and an optional detail per row, inline text actions at the trailing
// end, and, for a row with a link, the whole row as a press that opens it.
// Only the rows on screen have their text laid out; the others keep an
// estimate of their height until they are drawn.

#include "features/pullrequests/PrStatusRows.h"

#include <QAbstractButton>
#include <QBasicTimer>
#include <QHash>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QAccessibleInterface;

namespace zelmor {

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

// The pane's status rows by section ("Git status", "Checks", "Deployments",
// then the bottom rows and the error). Tab and Shift+Tab (or Up and Down)
// walk the rows' links and enabled actions; Return or Space presses the one
// with the focus. Screen readers see a list whose items are the headers, the
// rows (each with its actions as buttons) and the error.
class PrStatusSections final : public QWidget {
    Q_OBJECT
public:
    explicit PrStatusSections(std::function<void(const PrRowCommand&)> perform, QWidget* parent = nullptr);
    ~PrStatusSections() override;

    // Draws the sections: rows equal to the ones in their place keep their
    // laid-out text, and the keyboard keeps its place. Whether anything changed.
    bool display(const prRows::Sections& sections);
    // The texts of the rows drawn now, in order (section headers included).
    QStringList visibleRowTitles() const;

    // A place the keyboard stops at: a row's link (`action` -1) or one of its actions.
    struct Place {
        int entry = -1;
        int action = -1;
        bool operator==(const Place&) const = default;
    };

    // The items in order: headers, rows and the error.
    int entryCount() const;
    // The row of an item, or null for a header or the error.
    const PrStatusRow* rowAt(int entry) const;
    // What a screen reader reads for an item.
    QString entryName(int entry) const;
    bool isHeader(int entry) const;
    // Where an item, or one of its actions, is drawn (its text laid out on demand).
    QRect placeRect(Place place) const;
    // Where the first enabled action of this title is drawn; empty when none.
    QRect actionRect(const QString& title) const;
    // The keyboard's place, while there is one.
    std::optional<Place> currentPlace() const;
    // Moves the keyboard's place there (and the focus, when `focus`).
    void setCurrentPlace(Place place, bool focus = true);
    // Presses a row's link or one of its enabled actions.
    void activate(Place place);
    // How many rows have their text laid out now (the others are estimated).
    int laidOutRowCount() const;
    // The screen reader's object for an item (or one of its actions).
    QAccessibleInterface* accessibleItem(int entry, int action) const;
    // Why the actions that are off are off, when one reason holds for all
    // (demo data); empty otherwise.
    void setUnavailableReason(const QString& reason);
    // What a pointer's tooltip and a screen reader say of an action: its
    // help, then, while it is off, the reason.
    QString actionHelp(int entry, int action) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    struct Entry;

    QList<Place> places() const;
    std::optional<Place> placeAt(const QPoint& point) const;
    int entryAt(int y) const;
    void layOut(int entry) const;
    int estimatedHeight(const Entry& entry, int width) const;
    int heightAt(const Entry& entry, int width) const;
    void placeEntries() const;
    void layOutArea(const QRect& area) const;
    void paintEntry(QPainter& painter, const Entry& entry, int index) const;
    void setHovered(std::optional<Place> place);
    void revealCurrent();
    void announceFocus();
    void openLink(const PrStatusRow& row);
    void dropAccessibleItems();
    void syncSpinnerTimer();

    std::function<void(const PrRowCommand&)> m_perform;
    std::optional<prRows::Sections> m_drawn;
    // Mutable: text is laid out when it is first drawn or asked for.
    mutable std::vector<Entry> m_entries;
    mutable int m_placedWidth = -1;
    mutable int m_totalHeight = 0;
    mutable int m_reportedHeight = -1;
    int m_trailingSpace = 0;
    std::optional<Place> m_current;
    std::optional<Place> m_hovered;
    std::optional<Place> m_pressed;
    QBasicTimer m_spinnerTimer;
    int m_spinnerPhase = 0;
    mutable QHash<qint64, unsigned> m_accessibleItems;
    QString m_unavailableReason;
};

} // namespace zelmor
