#pragma once

#include "features/settings/ProviderUsage.h"
#include "models/WorkerInfo.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class QLineEdit;
class QVBoxLayout;

namespace zelmor {

class ProviderUsageWorkerSection;
class RowDivider;
class SettingsArea;
class WorkerSettingsRow;
class ZelmorCompactButton;
class ZelmorSegmentedControl;
class ZelmorSelect;
class ZelmorSwitch;
class ZelmorSettingsNote;
class ZelmorText;

// A pane that lays out its content again whenever what it shows changes.
class SettingsPaneBase : public QWidget {
    Q_OBJECT
public:
    explicit SettingsPaneBase(SettingsArea* area, QWidget* parent = nullptr);

protected:
    // Called once built and again on every change; fills `dynamicLayout()`.
    virtual void rebuild() = 0;
    QVBoxLayout* dynamicLayout() const { return m_dynamic; }
    QVBoxLayout* staticLayout() const { return m_static; }
    void scheduleRebuild();

    QPointer<SettingsArea> m_area;

private:
    QVBoxLayout* m_static;
    QVBoxLayout* m_dynamic;
    bool m_pending = false;
};

// Appearance, the code editor, the two composer preferences and the version.
class GeneralSettingsPane : public SettingsPaneBase {
    Q_OBJECT
public:
    explicit GeneralSettingsPane(SettingsArea* area, QWidget* parent = nullptr);
    ZelmorSegmentedControl* appearanceControl() const { return m_appearance; }
    ZelmorSelect* editorSelect() const { return m_editor; }

protected:
    void rebuild() override;

private:
    ZelmorSegmentedControl* m_appearance;
    ZelmorSelect* m_editor;
};

// "Send with" and "While working".
class ComposerPreferencesPane : public SettingsPaneBase {
    Q_OBJECT
public:
    explicit ComposerPreferencesPane(SettingsArea* area, QWidget* parent = nullptr);
    ZelmorSegmentedControl* submitControl() const { return m_submit; }
    ZelmorSegmentedControl* whileWorkingControl() const { return m_whileWorking; }

protected:
    void rebuild() override;

private:
    ZelmorSegmentedControl* m_submit;
    ZelmorSegmentedControl* m_whileWorking;
    ZelmorSettingsNote* m_submitNote;
    ZelmorSettingsNote* m_whileWorkingNote;
};

// The user, the organisation, both pictures, the trusted devices and "Sign out".
class AccountSettingsPane : public SettingsPaneBase {
    Q_OBJECT
public:
    explicit AccountSettingsPane(SettingsArea* area, QWidget* parent = nullptr);

protected:
    void rebuild() override;

private:
    QWidget* m_orgImageHost;
    std::optional<QString> m_orgImageId;
};

// The organisation's members, pending invitations and the invitation form.
class MembersSettingsPane : public SettingsPaneBase {
    Q_OBJECT
public:
    explicit MembersSettingsPane(SettingsArea* area, QWidget* parent = nullptr);
    QLineEdit* emailField() const { return m_email; }
    ZelmorCompactButton* inviteButton() const { return m_invite; }

protected:
    void rebuild() override;

private:
    void send();

    QWidget* m_form;
    QLineEdit* m_email;
    ZelmorCompactButton* m_invite;
    QVBoxLayout* m_outcome;
};

// The organisation's workers, adding and removing them. A change makes
// again only what it touches: a worker's row when what it shows changed, its
// usage cards when its usage did; the usage refresh button stays, with its
// wait, while the worker can be asked to check its usage.
class WorkersSettingsPane : public SettingsPaneBase {
    Q_OBJECT
public:
    explicit WorkersSettingsPane(SettingsArea* area, QWidget* parent = nullptr);
    // A page with its own header and empty state shows neither the pane's introduction nor its empty text.
    void setIntroVisible(bool visible);

protected:
    void rebuild() override;

private:
    // One worker as shown: what its row and usage were made from, with the
    // texts of each that follow the clock, and their widgets.
    struct WorkerEntry {
        WorkerInfo worker;
        bool admin = false;
        QStringList rowClockTexts;
        std::optional<ProviderUsageWorkerGroup> usage;
        QStringList usageClockTexts;
        RowDivider* divider = nullptr;
        WorkerSettingsRow* row = nullptr;
        ProviderUsageWorkerSection* section = nullptr;
    };

    WorkerSettingsRow* makeRow(const WorkerInfo& worker, qint64 now, bool admin);
    ProviderUsageWorkerSection* makeUsageSection(const ProviderUsageWorkerGroup& group, qint64 now);
    void presentSheets();
    QWidget* m_intro;
    bool m_introVisible = true;
    ZelmorCompactButton* m_add;
    bool m_presenting = false;
    QWidget* m_empty = nullptr;
    QList<WorkerEntry> m_entries;
};

// This computer's background worker.
class ThisComputerSettingsPane : public SettingsPaneBase {
    Q_OBJECT
public:
    explicit ThisComputerSettingsPane(SettingsArea* area, QWidget* parent = nullptr);
    ZelmorSwitch* enabledSwitch() const { return m_enabled; }

protected:
    void rebuild() override;

private:
    ZelmorSwitch* m_enabled;
    QWidget* m_countBox;
    ZelmorText* m_count;
    ZelmorText* m_status;
};

// Agent completion notifications.
class NotificationsSettingsPane : public SettingsPaneBase {
    Q_OBJECT
public:
    explicit NotificationsSettingsPane(SettingsArea* area, QWidget* parent = nullptr);
    ZelmorSwitch* pushSwitch() const { return m_push; }

protected:
    void rebuild() override;

private:
    ZelmorSwitch* m_push;
};

// The agent, model and effort preselected for new tasks.
class AgentDefaultsPane : public SettingsPaneBase {
    Q_OBJECT
public:
    explicit AgentDefaultsPane(SettingsArea* area, QWidget* parent = nullptr);
    ZelmorSelect* agentSelect() const { return m_agent; }
    ZelmorSelect* modelSelect() const { return m_model; }
    ZelmorSelect* effortSelect() const { return m_effort; }

protected:
    void rebuild() override;

private:
    ZelmorSelect* m_agent;
    ZelmorSelect* m_model;
    ZelmorSelect* m_effort;
    ZelmorText* m_note;
};

} // namespace zelmor
