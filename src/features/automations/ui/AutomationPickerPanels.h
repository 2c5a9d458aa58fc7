#pragma once

// The popover panels of the automation editor's repository and schedule
// fields. Each writes every change straight back through its callback; there
// is no confirm step, and closing keeps what was chosen.

#include "features/automations/AutomationScheduleDraft.h"
#include "models/Repo.h"

#include <QAbstractButton>
#include <QSet>
#include <QWidget>

#include <functional>

class QLineEdit;
class QVBoxLayout;

namespace zelmor {

class ZelmorCompactButton;
class ZelmorMenu;
class ZelmorSegmentedControl;
class ZelmorText;

// One repository of the checklist: a check box, the name and the GitHub full name.
class AutomationRepositoryRow : public QAbstractButton {
    Q_OBJECT
public:
    AutomationRepositoryRow(const Repo& repo, bool chosen, bool enabled, QWidget* parent = nullptr);
    const QString& repoId() const { return m_repo.id; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    Repo m_repo;
    bool m_hovering = false;
};

// A search field, the checklist of offered repositories (at most twenty
// chosen) and a footer with the count and "Clear".
class AutomationRepositoryPanel : public QWidget {
    Q_OBJECT
public:
    struct Inputs {
        QList<Repo> repos;
        QSet<QString> selection;
        QString emptyMessage;
        std::function<void(const QSet<QString>&)> onChange;
        std::function<void()> onDismiss;
    };
    static constexpr int panelWidth = 320;
    static constexpr int listHeight = 280;

    explicit AutomationRepositoryPanel(Inputs inputs, QWidget* parent = nullptr);

    QLineEdit* searchField() const { return m_search; }
    QList<AutomationRepositoryRow*> rows() const;
    ZelmorText* summary() const { return m_summary; }
    ZelmorCompactButton* clearButton() const { return m_clear; }
    QString listMessage() const;
    const QSet<QString>& selection() const { return m_inputs.selection; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuild();
    void toggle(const QString& repoId);

    Inputs m_inputs;
    QLineEdit* m_search;
    QWidget* m_list;
    QVBoxLayout* m_listColumn;
    ZelmorText* m_message = nullptr;
    ZelmorText* m_summary;
    ZelmorCompactButton* m_clear;
};

// Frequency, the days of a weekly schedule, the hour and minute (or the
// minute past the hour) and the schedule's time zone.
class AutomationSchedulePanel : public QWidget {
    Q_OBJECT
public:
    struct Inputs {
        AutomationScheduleDraft draft;
        std::function<void(const AutomationScheduleDraft&)> onChange;
        std::function<void()> onDismiss;
    };
    static constexpr int panelWidth = 320;

    explicit AutomationSchedulePanel(Inputs inputs, QWidget* parent = nullptr);

    const AutomationScheduleDraft& draft() const { return m_inputs.draft; }
    ZelmorSegmentedControl* frequency() const { return m_frequency; }
    // The day buttons, Monday first; empty unless weekly.
    QList<QAbstractButton*> dayButtons() const { return m_days; }
    ZelmorMenu* hourMenu() const { return m_hour; }
    ZelmorMenu* minuteMenu() const { return m_minute; }
    QString timeSectionTitle() const;
    QString timezoneText() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void rebuild();
    void apply(const AutomationScheduleDraft& draft);

    Inputs m_inputs;
    QVBoxLayout* m_column;
    QWidget* m_body = nullptr;
    ZelmorSegmentedControl* m_frequency = nullptr;
    QList<QAbstractButton*> m_days;
    ZelmorMenu* m_hour = nullptr;
    ZelmorMenu* m_minute = nullptr;
    ZelmorText* m_zone = nullptr;
};

} // namespace zelmor
