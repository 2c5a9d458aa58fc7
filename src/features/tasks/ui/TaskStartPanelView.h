#pragma once

// The task start panel: tabs for pull requests, branches and issues, one
// search field, and the rows to pick from, driven by keys or the pointer.

#include "features/tasks/TaskStartPanelModel.h"

#include <QAbstractButton>
#include <QGlyphRun>
#include <QPointer>
#include <QWidget>

class QLineEdit;
class QScrollArea;
class QVBoxLayout;
class QLabel;

namespace zelmor {

class ZelmorSegmentTab;
class ZelmorText;

// One candidate start point. The list keeps its rows from one search to the
// next and hands each the row it now shows; a row whose content is unchanged
// keeps its laid-out text.
class TaskStartRowButton final : public QAbstractButton {
    Q_OBJECT
public:
    TaskStartRowButton(TaskStartPanelModel::Row row, bool selected, bool highlighted, QWidget* parent = nullptr);
    const TaskStartPanelModel::Row& row() const { return m_row; }
    bool isHighlighted() const { return m_highlighted; }
    bool isSelected() const { return m_selected; }
    // Shows another row, or the same one selected or highlighted otherwise.
    void setRow(const TaskStartPanelModel::Row& row, bool selected, bool highlighted);
    QSize sizeHint() const override;

Q_SIGNALS:
    void hovered(const QString& id);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    enum class Tone { primary, secondary, tertiary };
    // One run of text, elided and shaped for the row's width.
    struct TextPiece {
        QList<QGlyphRun> glyphs;
        QPointF topLeft;
        Tone tone;
    };
    void describe();
    void layOutText();

    TaskStartPanelModel::Row m_row;
    bool m_selected;
    bool m_highlighted;
    QList<TextPiece> m_pieces;
    bool m_laidOut = false;
};

class TaskStartPanelView final : public QWidget {
    Q_OBJECT
public:
    static constexpr int panelWidth = 440;
    static constexpr int listHeight = 320;

    // Rows are built a page at a time, as the list scrolls or the highlight moves.
    static constexpr qsizetype rowPage = 24;

    explicit TaskStartPanelView(TaskStartPanelModel* model, QWidget* parent = nullptr);

    TaskStartPanelModel* model() const { return m_model; }
    QLineEdit* searchField() const { return m_search; }
    // The rows built and showing, in list order.
    QList<TaskStartRowButton*> rowButtons() const;
    // Every row the list holds now, built or not.
    qsizetype rowCount() const { return m_shownRows.size(); }
    // The list of rows (or its message), as tall as its content up to `listHeight`.
    QWidget* list() const { return m_list; }
    int listViewHeight() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();
    // The search field's colours follow light and dark.
    void applySearchColours();
    void buildRows(qsizetype count);
    void showRow(qsizetype index);
    void buildMoreWhenNearTheEnd();
    // The list takes the height of its content, up to `listHeight`.
    void fitListHeight();
    // Tells assistive technologies which row the arrow keys now stand on.
    void announceHighlight();

    QPointer<TaskStartPanelModel> m_model;
    QList<ZelmorSegmentTab*> m_tabs;
    QLabel* m_refreshing;
    QLineEdit* m_search;
    QScrollArea* m_scroll;
    QWidget* m_list;
    QVBoxLayout* m_rows;
    ZelmorText* m_message;
    // Every row widget built, in list order; the first m_inUse show rows.
    QList<TaskStartRowButton*> m_buttons;
    qsizetype m_inUse = 0;
    QList<TaskStartPanelModel::Row> m_shownRows;
    std::optional<QString> m_selectedId;
    std::optional<QString> m_announcedId;
};

} // namespace zelmor
