#pragma once

// The list behind every menu: one level of an option tree at a time, filtered
// by an optional search field, grouped into sections, with submenus and a
// keyboard highlight. It reports a choice through `onSelect` and a request to
// close through `onDismiss`; closing is its owner's business. All its state
// (search text, submenu path, highlight) lives and dies with the panel.

#include "design_system/ZelmorMenuOption.h"

#include <QFont>
#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLineEdit;
class QScrollArea;

namespace zelmor {

class ZelmorMenuPanelList;

struct ZelmorMenuPanelMetrics {
    qreal searchHeight = 32;
    qreal rowHeight = 28;
    QFont searchFont;
    QFont rowFont;
    bool framed = true;

    // Every menu popover.
    static const ZelmorMenuPanelMetrics& popover();
    // The command palette: larger and without a frame.
    static const ZelmorMenuPanelMetrics& palette();
};

// One group of the visible options: those sharing a section name, in the order
// the name first occurs.
struct ZelmorMenuSection {
    QString id; // the section name, "" for none
    std::optional<QString> title; // absent for the group without a name
    QList<ZelmorMenuOption> options;
};

class ZelmorMenuPanel : public QWidget {
    Q_OBJECT
public:
    using SelectHandler = std::function<void(const ZelmorMenuOption&)>;
    using DismissHandler = std::function<void()>;

    struct Inputs {
        QList<ZelmorMenuOption> options;
        QString selectedId;
        std::optional<QString> searchPlaceholder;
        QString emptyMessage;
        qreal maxListHeight = 320;
        ZelmorMenuPanelMetrics metrics = ZelmorMenuPanelMetrics::popover();
        SelectHandler onSelect;
        DismissHandler onDismiss;
    };

    explicit ZelmorMenuPanel(Inputs inputs, QWidget* parent = nullptr);
    ~ZelmorMenuPanel() override;

    const Inputs& inputs() const { return m_inputs; }

    // State.
    QString search() const { return m_search; }
    void setSearch(const QString& text);
    const QList<ZelmorMenuOption>& path() const { return m_path; }
    std::optional<QString> highlightedId() const { return m_highlightedId; }
    bool isCommitted() const { return m_committed; }
    int scrollNudge() const { return m_scrollNudge; }

    // Derived lists.
    const QList<ZelmorMenuOption>& currentLevelOptions() const;
    QString query() const;
    QList<ZelmorMenuOption> visibleOptions() const;
    QList<ZelmorMenuOption> navigableOptions() const;
    QList<ZelmorMenuSection> optionSections() const;
    std::optional<qreal> leadingColumnWidth() const;
    // The list's exact height, when it has one.
    std::optional<qreal> exactListHeight() const;

    // Operations.
    void openSubmenu(const ZelmorMenuOption& option);
    bool goBack();
    void moveHighlight(int delta);
    void activateHighlighted();
    bool openHighlightedSubmenu();
    void highlightOnHover(const ZelmorMenuOption& option, bool hovering);

    // One key of the panel's keyboard table; true when the key was consumed.
    bool handleKey(int key);

    QLineEdit* searchField() const { return m_searchField; }
    QScrollArea* scrollArea() const { return m_scroll; }
    // The rectangle of an option's row (in the panel's coordinates, as laid out;
    // it may be scrolled out of view), or an empty one.
    QRect rowRect(const QString& optionId) const;
    // The back row's rectangle in a submenu.
    QRect backRowRect() const;
    // Whether an option's row is inside the visible part of the list.
    bool isRowVisible(const QString& optionId) const;

    QSize sizeHint() const override;

signals:
    // The layout of the list changed (search, submenu), e.g. for the owner to
    // resize its window.
    void listChanged();

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    friend class ZelmorMenuPanelList;

    struct Derived {
        QList<int> visible; // indexes into the current level
        QList<int> navigable; // indexes into the current level
        QList<QPair<QString, QList<int>>> sections;
    };

    // An option's searched texts, case-folded once for the level.
    struct SearchText {
        QString title;
        QString detail;
        QString section;
        QString aliases;
        static SearchText of(const ZelmorMenuOption& option);
        bool matches(const QString& foldedQuery) const;
    };
    // The last search: its folded query and the level's options it matched.
    struct Match {
        QString query;
        QList<int> indexes;
    };

    const Derived& derived() const;
    void invalidate();
    void levelChanged();
    bool isNavigable(const QString& id) const;
    std::optional<QString> firstNavigableId() const;
    void onQueryChanged();
    void onPathChanged();
    void setSearchSilently(const QString& text);
    void relayoutList();
    void nudgeScroll();
    void scrollToCentre(const QString& optionId);
    void applyColours();
    void chooseByClick(int levelIndex);

    Inputs m_inputs;
    QString m_search;
    QString m_lastQuery;
    QList<ZelmorMenuOption> m_path;
    std::optional<QString> m_highlightedId;
    std::optional<QString> m_restoreHighlightId;
    int m_scrollNudge = 0;
    bool m_committed = false;
    bool m_updatingField = false;

    mutable std::optional<Derived> m_derived;
    mutable std::optional<QList<SearchText>> m_searchTexts;
    mutable std::optional<Match> m_lastMatch;
    // The level's leading column, kept until the level changes.
    mutable std::optional<std::optional<qreal>> m_leadingColumn;

    QWidget* m_searchRow = nullptr;
    QLineEdit* m_searchField = nullptr;
    QWidget* m_divider = nullptr;
    QScrollArea* m_scroll = nullptr;
    ZelmorMenuPanelList* m_list = nullptr;
};

} // namespace zelmor
