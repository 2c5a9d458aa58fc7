#pragma once

#include "features/terminals/TerminalsArea.h"

#include <QHash>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

class QComboBox;
class QHBoxLayout;
class QStackedLayout;
class QToolButton;

namespace zelmor {

class AppModel;
class TerminalSessionPane;
class ZelmorPinnedTabStrip;
class ZelmorSplitButton;
class ZelmorTabStripAddButton;

// The inspector's terminal section: a tab strip of the worktree's script and
// shell terminals with the controls to open, pick, interrupt, close and run
// them, above the selected session's pane or an empty state. While shown it
// prepares the selected worktree's terminals; when it goes it detaches them.
class TerminalInspectorSection : public QWidget {
    Q_OBJECT
public:
    // Narrower than this the header is compact: a picker instead of tabs.
    static constexpr int compactWidth = 360;

    // `collapsed` / `setCollapsed`: present when the host can collapse the section.
    struct Options {
        bool focusesOnOpen = false;
        std::function<bool()> collapsed;
        std::function<void(bool)> setCollapsed;
    };

    TerminalInspectorSection(TerminalsArea* area, Options options, QWidget* parent = nullptr);

    TerminalsArea* area() const { return m_area; }
    // Whether the new-terminal controls are enabled.
    bool canOpenTerminal() const;
    // The pane shown, if a session is selected.
    TerminalSessionPane* currentPane() const;
    // The text of the empty state shown, empty while a pane shows.
    QString emptyTitle() const { return m_emptyTitle; }
    QList<QWidget*> tabButtons() const { return m_tabs; }
    ZelmorTabStripAddButton* addButton() const { return m_add; }
    ZelmorSplitButton* scriptRunControl() const { return m_scriptControl; }
    // Whether the compact header shows (the picker, the plus button and the script control).
    bool isCompact() const { return m_compact; }
    QComboBox* picker() const { return m_picker; }
    QToolButton* compactAddButton() const { return m_compactAdd; }
    // The identity of the preparation task: worktree id, connection state, provisioning.
    QString setupTaskID() const;
    // Prepares the terminals again when the worktree, the connection or provisioning changed.
    void refreshSetup();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void applyHeaderMode();
    void themeCompactHeader();
    void refreshPicker();
    void rebuildTabs();
    void refreshBody();
    void refreshScriptControl();
    void openNewTerminal();
    // Lets go of the panes whose session left the area (or is gone).
    void dropStalePanes();

    QPointer<TerminalsArea> m_area;
    Options m_options;
    bool m_userPickedTerminal = false;
    QToolButton* m_collapse = nullptr;
    QWidget* m_stripHeader = nullptr;
    QHBoxLayout* m_stripLayout = nullptr;
    QWidget* m_compactHeader = nullptr;
    QHBoxLayout* m_compactLayout = nullptr;
    QComboBox* m_picker = nullptr;
    QToolButton* m_compactAdd = nullptr;
    bool m_compact = false;
    ZelmorPinnedTabStrip* m_strip = nullptr;
    ZelmorTabStripAddButton* m_add = nullptr;
    ZelmorSplitButton* m_scriptControl = nullptr;
    QList<QWidget*> m_tabs;
    QStackedLayout* m_body = nullptr;
    QPointer<QWidget> m_empty;
    QString m_emptyTitle;
    // A pane outlives neither its session nor its place in the body; the
    // weak pointers read null once a pane is deleted.
    QHash<QUuid, QPointer<TerminalSessionPane>> m_panes;
    QString m_setupTaskID;
};

// The section as the inspector frame hosts it; none while no terminals area is registered.
QWidget* makeTerminalInspectorSection(AppModel* model, QWidget* parent);

} // namespace zelmor
