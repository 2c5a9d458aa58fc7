#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

namespace zelmor {

class NavigationHistory;
class SidebarExpandControl;

// Where a full page shows the control that re-opens a collapsed sidebar. The
// workspace hands it the expand action and the history once, then tells it
// whether the sidebar ("ZelmorSidebarCollapsed") is collapsed; it shows only
// then.
class SidebarExpandSlot : public QWidget {
    Q_OBJECT
public:
    explicit SidebarExpandSlot(QWidget* parent = nullptr);

    // Builds the control on first call; later calls change nothing.
    void attach(std::function<void()> expand, NavigationHistory* history);
    void setSidebarCollapsed(bool collapsed);
    bool isAttached() const { return m_control != nullptr; }
    SidebarExpandControl* control() const { return m_control; }

private:
    SidebarExpandControl* m_control = nullptr;
    bool m_collapsed = false;
};

// The top of a full-page management screen, as two views the page stacks in
// its own vertical layout: first the sidebar's expand control, then the row
// with the title, the subtitle under it and the page's trailing actions.
struct ManagementHeader {
    SidebarExpandSlot* expand = nullptr;
    QWidget* row = nullptr;
};

ManagementHeader managementHeader(const QString& title, const QString& subtitle, QWidget* trailing);

} // namespace zelmor
