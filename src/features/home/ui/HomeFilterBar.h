#pragma once

#include "design_system/ZelmorMenuOption.h"
#include "models/Repo.h"

#include <QAbstractButton>
#include <QWidget>

class QBoxLayout;
class QLineEdit;

namespace zelmor {

class ZelmorAnimatedValue;

class ZelmorMenu;
class ZelmorRuntimeControlLabel;
class ZelmorStyledButton;
class ZelmorText;

// The search field of the home list: a magnifier, the text field and, while
// there is text, a clear button. A click anywhere in it focuses the text.
class HomeSearchField : public QWidget {
    Q_OBJECT
public:
    static constexpr int maximumRegularWidth = 360;

    explicit HomeSearchField(QWidget* parent = nullptr);

    QLineEdit* lineEdit() const { return m_edit; }
    QAbstractButton* clearButton() const { return m_clear; }
    QString text() const;
    void setText(const QString& text);

    QSize sizeHint() const override;

signals:
    void textEdited(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refreshClear();
    void applyColours();

    QLineEdit* m_edit;
    QAbstractButton* m_clear;
};

// The bar above the home list: search, project menu and archived toggle. It
// shows the caller's values and reports each change the user makes.
class HomeFilterBar : public QWidget {
    Q_OBJECT
public:
    static inline const QString allProjectsId = QStringLiteral("__all_projects__");

    explicit HomeFilterBar(QWidget* parent = nullptr);

    void setValues(
        const QString& query, const QString& projectId, bool showArchived, const QList<Repo>& repos, bool compact);

    // The first repository whose id is the project id, or none.
    std::optional<Repo> selectedRepo() const;
    QList<ZelmorMenuOption> projectOptions() const;
    void selectProject(const ZelmorMenuOption& option);

    HomeSearchField* searchField() const { return m_search; }
    ZelmorMenu* projectMenu() const { return m_project; }
    ZelmorStyledButton* archivedToggle() const { return m_archived; }
    ZelmorRuntimeControlLabel* projectLabel() const { return m_projectLabel; }
    ZelmorRuntimeControlLabel* archivedLabel() const { return m_archivedLabel; }
    bool isCompact() const { return m_compact; }

signals:
    void queryEdited(const QString& query);
    void projectChosen(const QString& projectId);
    void showArchivedToggled(bool showArchived);

private:
    void relayout();

    HomeSearchField* m_search;
    ZelmorMenu* m_project;
    ZelmorRuntimeControlLabel* m_projectLabel;
    ZelmorStyledButton* m_archived;
    ZelmorRuntimeControlLabel* m_archivedLabel;
    QBoxLayout* m_layout = nullptr;
    QWidget* m_controls;
    QString m_projectId;
    bool m_showArchived = true;
    QList<Repo> m_repos;
    bool m_compact = false;
    bool m_laidOut = false;
};

// The header of one day section: chevron, title and count; a click toggles it.
class HomeSectionHeader : public QAbstractButton {
    Q_OBJECT
public:
    HomeSectionHeader(const QString& title, int count, bool expanded, int topPadding, QWidget* parent = nullptr);

    QString title() const { return m_title; }
    int count() const { return m_count; }
    bool isExpanded() const { return m_expanded; }
    int topPadding() const { return m_topPadding; }
    void setValues(int count, bool expanded, int topPadding);
    // The chevron's quarter turn, 0 collapsed to 1 expanded; it turns with
    // the section's toggle.
    qreal chevronTurn() const;

    QSize sizeHint() const override;

signals:
    void expandedToggled(bool expanded);

protected:
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void refreshAccessibility();

    QString m_title;
    int m_count;
    bool m_expanded;
    int m_topPadding;
    bool m_keyboardFocus = false;
    ZelmorAnimatedValue* m_turn;
};

} // namespace zelmor
