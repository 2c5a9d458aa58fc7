#pragma once

#include "app/ModelValueTypes.h"

#include <QMap>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QScrollArea;
class QStackedWidget;

namespace zelmor {

class AppModel;
class InspectorTabButton;

// Makes the page of one inspector tab; the terminal's page is the section
// under the tab pane.
using InspectorPageFactory = std::function<QWidget*(AppModel* model, QWidget* parent)>;
using InspectorPages = QMap<InspectorTab, InspectorPageFactory>;

// The inspector pane: a header strip, the Files, Changes and Checks tab
// buttons, the displayed tab's page and the terminal section. The pages come
// from the composition root; a tab without one shows that it is not there.
class WorkspaceInspector final : public QWidget {
    Q_OBJECT
public:
    WorkspaceInspector(AppModel* model, InspectorPages pages, QWidget* parent = nullptr);

    // The tab whose page shows: the model's tab, with the terminal and
    // preview tabs showing the changes.
    InspectorTab displayedTab() const;
    QWidget* displayedPage() const;
    InspectorTabButton* tabButton(InspectorTab tab) const { return m_buttons.value(tab); }
    QScrollArea* tabStrip() const { return m_strip; }
    QWidget* terminalSection() const { return m_terminal; }

    static inline const QString terminalHeightKey = QStringLiteral("ZelmorInspectorTerminalHeight");
    static constexpr double terminalMinimum = 140, terminalIdeal = 320, tabPaneRoom = 200;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void syncTabs();
    void syncBadge();
    void syncFilesPage();
    QWidget* pageFor(InspectorTab tab);
    QWidget* missingPage(InspectorTab tab);
    void layoutTerminal();

    QPointer<AppModel> m_model;
    InspectorPages m_pages;
    QMap<InspectorTab, InspectorTabButton*> m_buttons;
    QMap<InspectorTab, QWidget*> m_built;
    QScrollArea* m_strip = nullptr;
    QStackedWidget* m_stack = nullptr;
    QWidget* m_body = nullptr;
    QWidget* m_terminal = nullptr;
    // What the files page was made for: the worktree's id while it can show files.
    std::optional<QString> m_filesWorktree;
    bool m_filesBuilt = false;
};

} // namespace zelmor
