#pragma once

// The popover panels of the automation editor's repository and schedule
// fields. Each writes every change straight back through its callback; there
// is no confirm step, and closing keeps what was chosen.

#include "features/automations/AutomationScheduleDraft.h"
#include "models/Repo.h"

#include <QAbstractButton>
#include <QSet>
#include <QToolButton>
#include <QWidget>

#include <functional>
#include <optional>

class QLineEdit;
class QPainter;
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

// The "+n" square that stands for the chosen repositories after the first.
void paintRepositoryCountTile(QPainter& painter, const QRectF& square, qint64 count);

// The repository field's trigger: the first chosen repository's tile and, with
// more chosen, a count tile; else a box symbol. Then the title and a chevron.
class AutomationRepositoryTrigger : public QToolButton {
    Q_OBJECT
public:
    static constexpr int labelWidth = 176;
    static constexpr int padding = 8;
    static constexpr int tileSize = 16;

    explicit AutomationRepositoryTrigger(QWidget* parent = nullptr);

    // What the trigger summarises: the offered repositories and the chosen ids.
    void setChoice(const QList<Repo>& repos, const QSet<QString>& selection);
    // Drawn open while its panel is shown.
    void setPresented(bool presented);

    // The repository whose tile leads, when one chosen id is offered.
    const std::optional<Repo>& leadingRepo() const { return m_leading; }
    // The number on the count tile; none when no count tile is drawn.
    std::optional<qint64> countTileValue() const;
    bool hasSelection() const { return m_selectionSize > 0; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    std::optional<Repo> m_leading;
    qsizetype m_selectionSize = 0;
    bool m_presented = false;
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
    void refreshRows();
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
