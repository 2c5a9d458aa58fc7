#pragma once

#include "models/GitHubInstallation.h"
#include "models/Repo.h"

#include <QDialog>
#include <QPointer>

#include <functional>
#include <optional>

class QLineEdit;
class QScrollArea;
class QVBoxLayout;

namespace zelmor {

class SettingsArea;
class SettingsPorts;
class ZelmorCompactButton;

// Picks one repository the organisation's GitHub account offers and connects it.
// Embedded, it draws no title and hands the added repository and the close to its host.
class AddGitHubRepositoryForm : public QWidget {
    Q_OBJECT
public:
    AddGitHubRepositoryForm(SettingsPorts* ports, bool embedded, std::function<void()> onClose,
        std::function<void(const Repo&)> onAdded, QWidget* parent = nullptr);

    QLineEdit* searchField() const { return m_search; }
    ZelmorCompactButton* addButton() const { return m_add; }
    const std::optional<qint64>& selection() const { return m_selection; }
    void select(qint64 githubRepoId);
    void add();

private:
    void scheduleRebuild();
    void rebuild();

    QPointer<SettingsPorts> m_ports;
    std::function<void()> m_onClose;
    std::function<void(const Repo&)> m_onAdded;
    std::optional<qint64> m_selection;
    QLineEdit* m_search;
    QWidget* m_searchBox;
    QVBoxLayout* m_main;
    ZelmorCompactButton* m_add;
    bool m_pending = false;
};

// The add-repository form as a sheet of its own, closed after an add or on Cancel.
class AddGitHubRepositorySheet : public QDialog {
    Q_OBJECT
public:
    explicit AddGitHubRepositorySheet(SettingsPorts* ports, QWidget* parent = nullptr);
    AddGitHubRepositoryForm* form() const { return m_form; }

private:
    AddGitHubRepositoryForm* m_form;
};

class ZelmorSelect;

// One repository's settings: its merge method and its prompt overrides.
class RepositorySettingsSheet : public QDialog {
    Q_OBJECT
public:
    RepositorySettingsSheet(SettingsPorts* ports, Repo repo, QWidget* parent = nullptr);
    ZelmorSelect* mergeSelect() const { return m_merge; }

private:
    void scheduleRebuild();
    void rebuild();
    Repo currentRepo() const;

    QPointer<SettingsPorts> m_ports;
    Repo m_repo;
    ZelmorSelect* m_merge;
    QWidget* m_ownerNote;
    bool m_pending = false;
};

// Shows the settings sheet of `repo` over `parent`'s window; the sheet goes
// when the user closes it.
void presentRepositorySettings(SettingsArea* area, const Repo& repo, QWidget* parent);

} // namespace zelmor
