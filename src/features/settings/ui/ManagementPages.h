#pragma once

#include <QPointer>
#include <QWidget>

class QVBoxLayout;

namespace zelmor {

class SettingsArea;
class ZelmorCompactButton;

// The main window's Workers page: the organisation's workers, adding and removing them.
class WorkersView : public QWidget {
    Q_OBJECT
public:
    explicit WorkersView(SettingsArea* area, QWidget* parent = nullptr);
    ZelmorCompactButton* addButton() const { return m_add; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuild();
    QPointer<SettingsArea> m_area;
    ZelmorCompactButton* m_add;
    QWidget* m_list;
    QWidget* m_empty;
};

// The main window's Repositories page: the organisation's repositories and its GitHub connection.
class RepositoriesView : public QWidget {
    Q_OBJECT
public:
    explicit RepositoriesView(SettingsArea* area, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void scheduleRebuild();
    void rebuild();
    void openAddSheet();

    QPointer<SettingsArea> m_area;
    QVBoxLayout* m_actions;
    QVBoxLayout* m_body;
    bool m_pending = false;
};

} // namespace zelmor
