#pragma once

#include "features/settings/IntegrationSettings.h"

#include <QPointer>
#include <QWidget>

class QLineEdit;
class QVBoxLayout;

namespace zelmor {

class SettingsPorts;
class ZelmorCompactButton;
class ZelmorSelect;

// One chat provider's app in the organisation's chat workspace, and whether
// the user's own chat account is linked.
class ChannelSettingsPane : public QWidget {
    Q_OBJECT
public:
    ChannelSettingsPane(SettingsPorts* ports, ChannelProvider provider, QWidget* parent = nullptr);

    bool busy() const { return m_busy; }
    bool awaitingInstall() const { return m_awaitingInstall; }
    // The window became active again (after the install page, a refresh).
    void windowActivated();
    // The uninstall confirmation answered.
    void confirmUninstall(bool confirmed);

signals:
    // Asks for the uninstall confirmation with its title and message.
    void uninstallConfirmationRequested(const QString& title, const QString& message);

private:
    void refresh();
    void install();
    void scheduleRebuild();
    void rebuild();

    QPointer<SettingsPorts> m_ports;
    ChannelProvider m_provider;
    bool m_busy = false;
    bool m_awaitingInstall = false;
    QVBoxLayout* m_state;
    QWidget* m_ownerNote;
    bool m_pending = false;
};

// The Linear connection and the defaults of the tasks it creates.
class LinearSettingsPane : public QWidget {
    Q_OBJECT
public:
    explicit LinearSettingsPane(SettingsPorts* ports, QWidget* parent = nullptr);

    const LinearDefaultsForm& form() const { return m_form; }
    bool saving() const { return m_saving; }
    void saveTaskDefaults();
    void disconnect();

private:
    void statusChanged();
    void scheduleRebuild();
    void rebuild();
    void buildConnected(const IntegrationStatusResponse& status, bool owner);

    QPointer<SettingsPorts> m_ports;
    LinearDefaultsForm m_form;
    std::optional<IntegrationStatusResponse> m_seenStatus;
    bool m_saving = false;
    QVBoxLayout* m_state;
    QWidget* m_ownerNote;
    bool m_pending = false;
};

// The Integrations section: Linear, then Slack.
class IntegrationsSettingsPane : public QWidget {
    Q_OBJECT
public:
    explicit IntegrationsSettingsPane(SettingsPorts* ports, QWidget* parent = nullptr);
};

} // namespace zelmor
