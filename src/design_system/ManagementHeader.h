#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

namespace zelmor {

// Where a full page shows the control that re-opens a collapsed sidebar. The
// workspace hands it the way to make that control (the expand action and the
// history's back and forward) once, then tells it whether the sidebar
// ("ZelmorSidebarCollapsed") is collapsed; it shows only then.
class SidebarExpandSlot : public QWidget {
    Q_OBJECT
public:
    explicit SidebarExpandSlot(QWidget* parent = nullptr);

    // Builds the control, made by `makeControl` with the slot as its parent,
    // on first call; later calls change nothing.
    void attach(const std::function<QWidget*(QWidget* parent)>& makeControl);
    void setSidebarCollapsed(bool collapsed);
    bool isAttached() const { return m_control != nullptr; }
    QWidget* control() const { return m_control; }

private:
    QWidget* m_control = nullptr;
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
