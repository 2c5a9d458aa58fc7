#pragma once

// The detail screen of one automation: its name (renamed in place), status,
// schedule switch, run now, edit and delete, the prompt, the settings summary
// and the run history, which reloads every 10 s while a run is in progress.

#include "core/Cancellation.h"
#include "design_system/ZelmorRefreshGlyph.h"
#include "features/automations/AutomationTexts.h"

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <chrono>
#include <functional>

class QAbstractButton;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QScrollArea;
class QVBoxLayout;

namespace zelmor {

class AutomationsStore;
class ZelmorCompactButton;
class ZelmorMenu;
class ZelmorSwitch;
class ZelmorText;

class AutomationDetailView : public QWidget {
    Q_OBJECT
public:
    AutomationDetailView(AutomationsStore& store, QString automationId, std::function<void()> edit,
        std::function<void()> remove, QWidget* parent = nullptr);
    ~AutomationDetailView() override;

    const QString& automationId() const { return m_automationId; }
    const QList<AutomationOccurrence>& occurrences() const { return m_occurrences; }
    bool runsLoaded() const { return m_runsLoaded; }
    bool isPolling() const { return m_pollKey.has_value(); }
    std::optional<QString> historyFailure() const { return m_historyFailure; }
    // Short intervals in tests.
    void setPollInterval(std::chrono::milliseconds interval) { m_pollInterval = interval; }

    QLineEdit* nameField() const { return m_name; }
    ZelmorSwitch* scheduleSwitch() const { return m_switch; }
    ZelmorCompactButton* runNowButton() const { return m_runNow; }
    ZelmorCompactButton* editButton() const { return m_edit; }
    ZelmorMenu* moreActionsMenu() const { return m_more; }
    // The title row's progress indicator, shown while an action for the automation runs.
    QWidget* busyIndicator() const
    {
        return m_busyIndicator && !m_busyIndicator->isHidden() ? m_busyIndicator : nullptr;
    }
    // The run history's refresh glyph as drawn now.
    ZelmorRefreshGlyph* refreshGlyph() const { return m_refreshGlyph; }
    // The shortest time the glyph turns for one refresh.
    static constexpr qint64 minimumRefreshMs = 900;

    QCoro::Task<> loadRuns();

private:
    // What the page shows of the store: the page changes only where this does.
    struct Content {
        bool found = false;
        bool canManage = false;
        QString name;
        QString status;
        bool attention = false;
        std::optional<QString> failure;
        bool enabled = false;
        QString prompt;
        QStringList settingValues;
        QStringList settingDetails;
        QString timezone;
        bool operator==(const Content&) const = default;
    };
    struct SettingLine {
        ZelmorText* value = nullptr;
        ZelmorText* detail = nullptr;
    };

    Content currentContent() const;
    void scheduleRefresh();
    // Brings the page up to the store: nothing when nothing it shows changed,
    // the texts and states in place when only they did, a new page when the
    // automation went or came, or its controls did.
    void refreshPage();
    QWidget* buildPage(const Content& content);
    void fillPage(const Content& content);
    void showName(const QString& name);
    // Shows `page` in place of the one shown; the control with the focus on
    // the old page hands it to its namesake on the new one first.
    void swapPage(QWidget* page);
    void applyBusy();
    // What the run history shows of its state.
    struct History {
        QList<AutomationOccurrence> occurrences;
        QSet<qint64> expanded;
        bool loaded = false;
        std::optional<QString> failure;
        bool operator==(const History&) const = default;
    };
    History currentHistory() const;
    // Brings the run history up to its state in place: what stays (the
    // header, a slot, a run) keeps its control, changed only where what it
    // shows changed, so the focus stays on it; what came is added and what
    // went goes.
    void showHistory();
    // The header's refresh button, its glyph turning while a refresh runs.
    void showRefreshing();
    QPushButton* makeSlot(qint64 slot);
    QPushButton* makeRunRow(const QString& runId);
    static void setIfChanged(
        QAbstractButton* button, const QString& text, const QString& name, const QString& description);
    void startHistoryTask();
    void updatePolling();
    void commitName();
    QCoro::Task<> refreshRuns();

    AutomationsStore& m_store;
    QString m_automationId;
    std::function<void()> m_onEdit;
    std::function<void()> m_onRemove;

    QList<AutomationOccurrence> m_occurrences;
    QSet<qint64> m_expanded;
    bool m_runsLoaded = false;
    int m_runRefreshes = 0;
    std::optional<QString> m_historyFailure;
    std::chrono::milliseconds m_pollInterval { 10'000 };
    std::optional<QString> m_pollKey;
    CancellationSource m_historyCancel;
    CancellationSource m_pollCancel;

    QScrollArea* m_scroll = nullptr;
    QVBoxLayout* m_pages = nullptr;
    QWidget* m_page = nullptr;
    std::optional<Content> m_shown;
    QLineEdit* m_name = nullptr;
    ZelmorText* m_status = nullptr;
    ZelmorText* m_failure = nullptr;
    QLabel* m_prompt = nullptr;
    QList<SettingLine> m_settings;
    ZelmorSwitch* m_switch = nullptr;
    ZelmorCompactButton* m_runNow = nullptr;
    ZelmorCompactButton* m_edit = nullptr;
    ZelmorMenu* m_more = nullptr;
    QPointer<QWidget> m_busyIndicator;
    bool m_refreshPending = false;
    // The control that held the focus when the automation became busy.
    QString m_focusBeforeBusy;
    QVBoxLayout* m_historyBox = nullptr;
    QWidget* m_history = nullptr;
    // The history's parts below its header, by what they show.
    QHash<QString, QWidget*> m_historyItems;
    std::optional<History> m_historyShown;
    QPointer<QToolButton> m_refreshButton;
    QPointer<ZelmorRefreshGlyph> m_refreshGlyph;
};

} // namespace zelmor
