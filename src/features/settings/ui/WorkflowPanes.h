#pragma once

#include "features/settings/WorkflowSettings.h"

#include <QMap>
#include <QPointer>
#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QVBoxLayout;

namespace zelmor {

class OrganizationAdminArea;
class SettingsPorts;
class ZelmorCompactButton;
class ZelmorSegmentedControl;
class ZelmorSelect;
class ZelmorSwitch;

// One prompt template at one level: where the text in force comes from, the
// draft, and saving or dropping the level's own override.
class PromptOverrideEditor : public QWidget {
    Q_OBJECT
public:
    PromptOverrideEditor(OrganizationAdminArea* admin, PromptEditorSeed seed, QWidget* parent = nullptr);

    const PromptEditorSeed& seed() const { return m_seed; }
    QPlainTextEdit* draftEditor() const { return m_draft; }
    ZelmorCompactButton* saveButton() const { return m_save; }
    ZelmorCompactButton* inheritButton() const { return m_inherit; }
    bool saving() const { return m_saving > 0; }

private:
    void refreshActions();
    void save(std::optional<QString> prompt);

    QPointer<OrganizationAdminArea> m_admin;
    PromptEditorSeed m_seed;
    QPlainTextEdit* m_draft;
    ZelmorCompactButton* m_save;
    ZelmorCompactButton* m_inherit = nullptr;
    int m_saving = 0;
};

// The prompt templates of the user, the organisation or a repository, one
// editor per kind; reloaded whenever the level or the repository changes.
class PromptSettingsPane : public QWidget {
    Q_OBJECT
public:
    PromptSettingsPane(
        SettingsPorts* ports, std::optional<QString> fixedRepoId = std::nullopt, QWidget* parent = nullptr);

    ZelmorSegmentedControl* levelControl() const { return m_level; }
    ZelmorSelect* repositorySelect() const { return m_repo; }
    QList<PromptOverrideEditor*> editors() const;
    bool loadFailed() const { return m_loadFailed; }
    // Loads the templates of the level and repository shown.
    void loadPrompts();

private:
    void scheduleRebuild();
    void rebuild();

    QPointer<SettingsPorts> m_ports;
    PromptPaneState m_state;
    bool m_loadFailed = false;
    quint64 m_loads = 0;
    QWidget* m_levelRow;
    ZelmorSegmentedControl* m_level;
    QWidget* m_repoRow;
    ZelmorSelect* m_repo;
    QVBoxLayout* m_content;
    QMap<QString, QPointer<PromptOverrideEditor>> m_editors; // by identity
    bool m_pending = false;
};

// The organisation's merge method and auto-archiving, and one repository's override.
class GitWorkflowPane : public QWidget {
    Q_OBJECT
public:
    explicit GitWorkflowPane(SettingsPorts* ports, QWidget* parent = nullptr);

    ZelmorSelect* orgMergeSelect() const { return m_orgMerge; }
    ZelmorSwitch* autoArchiveSwitch() const { return m_autoArchive; }
    ZelmorSelect* repositorySelect() const { return m_repo; }
    ZelmorSelect* repoMergeSelect() const { return m_repoMerge; }

private:
    void scheduleRebuild();
    void rebuild();
    std::optional<Org> currentOrg() const;
    std::optional<Repo> selectedRepo() const;
    // The organisation's two settings are one document: changes go one after
    // another, each sent with the other setting as the model holds it then.
    struct OrgChange {
        std::optional<PullRequestMergeMethod> mergeMethod;
        std::optional<bool> autoArchive;
    };
    void queueOrgChange(OrgChange change);
    void sendNextOrgChange();
    QList<OrgChange> m_orgChanges;
    bool m_sendingOrgChange = false;

    QPointer<SettingsPorts> m_ports;
    QString m_selectedRepoId;
    QWidget* m_loading;
    QWidget* m_form;
    ZelmorSelect* m_orgMerge;
    ZelmorSwitch* m_autoArchive;
    QWidget* m_noRepos;
    QWidget* m_override;
    ZelmorSelect* m_repo;
    ZelmorSelect* m_repoMerge;
    QWidget* m_ownerNote;
    bool m_pending = false;
};

// The options of a repository picker, with the search field from seven repositories on.
void setRepositoryOptions(ZelmorSelect* select, const QList<Repo>& repos, const QString& selection);

} // namespace zelmor
