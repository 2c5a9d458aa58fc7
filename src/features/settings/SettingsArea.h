#pragma once

#include "features/settings/SettingsPorts.h"

#include <QObject>
#include <QPointer>

#include <optional>

namespace zelmor {

// The settings screen's state: the page shown, the invitation form, the
// worker sheets and confirmation, and the six persisted settings its own
// panes share; with the operations its panes start. A screen's state starts
// afresh each time settings is shown (`beginScreen`) and when a session ends.
class SettingsArea : public QObject {
    Q_OBJECT
public:
    static inline const QString appearanceKey = QStringLiteral("ZelmorAppearance");
    static inline const QString preferredEditorKey = QStringLiteral("ZelmorPreferredEditor");
    static inline const QString pushEnabledKey = QStringLiteral("ZelmorPushNotificationsEnabled");
    static inline const QString desktopWorkerEnabledKey = QStringLiteral("ZelmorDesktopWorkerEnabled");
    static inline const QString desktopWorkerCountKey = QStringLiteral("ZelmorDesktopWorkerCount");
    static inline const QString sidebarWidthKey = QStringLiteral("ZelmorSidebarPaneWidth");
    static constexpr double sidebarMin = 240;
    static constexpr double sidebarMax = 360;
    static constexpr double sidebarDefault = 280;
    static constexpr int workerCountMin = 1;
    static constexpr int workerCountMax = 32;
    static constexpr int workerCountDefault = 12;

    explicit SettingsArea(SettingsPorts* ports, QObject* parent = nullptr);

    SettingsPorts* ports() const { return m_ports; }

    // ---- the screen ----
    // A new screen: every view state back to its start, on General.
    void beginScreen();
    // The screen appeared: the landing page if one was asked for, then the
    // trusted devices and the preferences load (neither awaited).
    void appear(std::optional<MacSettingsSection> landing);
    MacSettingsSection section() const { return m_screen.section; }
    void selectSection(MacSettingsSection section);
    void close();
    // The stored sidebar width held between its limits (the store keeps its value).
    double sidebarWidth() const;

    // ---- general ----
    // "dark", "light" or "auto" (anything else stored, or nothing, follows the system).
    QString appearance() const;
    void setAppearance(const QString& value);
    QString preferredEditorID() const;
    void setPreferredEditorID(const QString& id);
    void chooseSubmitShortcut(SubmitShortcut shortcut);
    void chooseWhileWorking(WhileWorkingBehavior behavior);

    // ---- agents ----
    void chooseDefaultAgent(const QString& agent);
    void chooseDefaultModel(const QString& model);
    void chooseDefaultEffort(const QString& effort);

    // ---- members ----
    QString inviteEmail() const { return m_screen.inviteEmail; }
    void setInviteEmail(const QString& email);
    bool inviting() const { return m_screen.inviting; }
    std::optional<QString> inviteError() const { return m_screen.inviteError; }
    std::optional<QString> inviteNotice() const { return m_screen.inviteNotice; }
    bool canSendInvite() const;
    QCoro::Task<> sendInvite();
    // The Members page showed, or the organisation changed while it shows.
    void refreshMembers();

    // ---- workers ----
    bool addingWorker() const { return m_screen.addingWorker; }
    void setAddingWorker(bool adding);
    const std::optional<WorkerInfo>& pendingWorkerRemoval() const { return m_screen.pendingWorkerRemoval; }
    // Asks for the confirmation; only an administrator can.
    void requestWorkerRemoval(const WorkerInfo& worker);
    // The confirmation closed: removes the worker when confirmed, and forgets it in every case.
    void finishWorkerRemoval(bool confirmed);

    // ---- this computer ----
    bool desktopWorkerEnabled() const;
    void setDesktopWorkerEnabled(bool enabled);
    int desktopWorkerCount() const;
    void setDesktopWorkerCount(int count);

    // ---- notifications ----
    bool pushEnabled() const;
    void setPushEnabled(bool enabled);

signals:
    void sectionChanged();
    // Any of the screen's own fields changed.
    void screenChanged();
    void appearanceChanged();

private:
    struct Screen {
        MacSettingsSection section = MacSettingsSection::general;
        QString inviteEmail;
        bool inviting = false;
        std::optional<QString> inviteError;
        std::optional<QString> inviteNotice;
        bool addingWorker = false;
        std::optional<WorkerInfo> pendingWorkerRemoval;
    };

    void savePreferences(SettingsPorts::PreferencesEdit edit);

    QPointer<SettingsPorts> m_ports;
    Screen m_screen;
    quint64 m_screenGeneration = 0;
};

} // namespace zelmor
