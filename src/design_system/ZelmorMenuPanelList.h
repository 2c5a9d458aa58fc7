#pragma once

// The painted list of a menu panel: back row, separators, the empty row,
// section headers and option rows, laid out as one column. Only the rows that
// intersect the exposed area are drawn, so long levels stay cheap.

#include "design_system/ZelmorPanelPainting.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QWidget>

namespace zelmor {

class ZelmorMenuPanel;
struct ZelmorMenuOption;

class ZelmorMenuPanelList : public QWidget {
    Q_OBJECT
public:
    struct Item {
        enum class Kind { back, separator, empty, header, option };
        Kind kind;
        int levelIndex = -1; // option rows: index into the current level
        QString text; // headers: the section name
        qreal y = 0;
        qreal height = 0;
    };

    explicit ZelmorMenuPanelList(ZelmorMenuPanel* panel);

    // Rebuilds the items from the panel's state.
    void rebuild();
    const QList<Item>& items() const { return m_items; }
    qreal contentHeight() const { return m_contentHeight; }
    qreal padding() const;
    // The row rectangle of the item (full content width).
    QRectF itemRect(const Item& item) const;
    const Item* optionItem(const QString& optionId) const;
    const Item* backItem() const;

    // The rows assistive technologies see, in order: every item but the
    // separators (back row, empty row, section headers and option rows), as
    // indexes into items().
    QList<int> accessibleRows() const;
    // What a row says about itself.
    struct RowDescription {
        QString name;
        QString value; // the detail text when it is drawn
        QString hint; // "Opens a list", or the shortcut's label
        QString shortcut; // the shortcut text as drawn
        bool enabled = true;
        bool highlighted = false;
        bool checked = false; // the selected option
        bool checkable = false; // the level shows a checkmark column
    };
    RowDescription describe(const Item& item) const;
    // Runs a row as a click would (choose, open its submenu or go back).
    void activateItem(int itemIndex);
    // Tells assistive technologies which row the highlight is on: the focused
    // row while the list holds the focus, else (the search field holds it)
    // the selected one.
    void announceHighlight();
    ZelmorMenuPanel* panel() const { return m_panel; }

    static constexpr qreal itemSpacing = 1;
    static constexpr qreal separatorHeight = 9;
    static qreal headerHeight();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    int itemIndexAt(qreal y) const;
    void paintOption(QPainter& painter, const Item& item, const ZelmorMenuOption& option);
    void paintBack(QPainter& painter, const Item& item);
    void paintLeading(QPainter& painter, const QRectF& frame, const ZelmorMenuOption& option);

    ZelmorMenuPanel* m_panel;
    QList<Item> m_items;
    qreal m_contentHeight = 0;
    int m_pressedItem = -1;
    QSet<QUrl> m_requestedPictures;
    // The rows' texts, shaped once: a keystroke that narrows the list
    // repaints rows whose texts were already measured.
    ElidedTextMeasures m_texts;
};

} // namespace zelmor
