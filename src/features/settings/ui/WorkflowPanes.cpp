/*
 * Draws two settings panes, one with an editor per prompt kind and one for the git merge settings,
 * both from what SettingsPorts and its OrganizationAdminArea hold. A user's change goes out as a
 * detached coroutine, and a rebuild method then redraws the controls from the model. The
 * coroutines can outlive the widgets that start them, so callbacks hold QPointers that are checked
 * after a wait. Order is kept by two members: m_loads discards answers to superseded prompt loads,
 * and m_sendingOrgChange lets one organisation change out at a time.
 */
#include "features/settings/ui/WorkflowPanes.h"

#include "app/DetachedTask.h"
#include "design_system/ZelmorDividers.h"
#include "design_system/ZelmorFonts.h"
#include "design_system/ZelmorMenu.h"
#include "design_system/ZelmorPalette.h"
#include "design_system/ZelmorSegmentedControl.h"
#include "design_system/ZelmorSpinner.h"
#include "design_system/ZelmorSwitch.h"
#include "design_system/ZelmorText.h"
#include "features/orgadmin/OrganizationAdminArea.h"
#include "features/settings/SettingsPorts.h"
#include "features/settings/ui/SettingsWidgets.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QTimer>
#include <QVBoxLayout>

namespace zelmor {

using namespace settingsui;

namespace {

ZelmorSelect* makeSelect(const QString& accessibleName, const QString& objectName)
{
    auto* select = new ZelmorSelect;
    select->setObjectName(objectName);
    select->setAccessibleName(accessibleName);
    select->setPlaceholder(QStringLiteral("Choose…"));
    select->setFieldWidth(280);
    return select;
}

// Signals stay blocked until both the options and the selection are set. The selectionChanged
// handlers take a choice as the user's and send it on, so a redraw that reached them could save a
// value nobody picked.
void setMergeOptions(ZelmorSelect* select, const QList<MergeMethodOption>& options, const QString& selection)
{
    QList<ZelmorMenuOption> menu;
    for (const MergeMethodOption& option : options)
        menu.append(ZelmorMenuOption(option.id, option.title));
    const QSignalBlocker blocker(select);
    select->setOptions(menu);
    select->setSelection(selection);
}

// A spinner has no text of its own, so it is named "Loading" for assistive tools when the row has
// no label; otherwise it takes the label shown beside it.
QWidget* loadingRow(const QString& label)
{
    auto* spinner = new ZelmorSpinner;
    spinner->setAccessibleName(label.isEmpty() ? QStringLiteral("Loading") : label);
    if (label.isEmpty())
        return hbox({ spinner }, 8);
    return hbox({ spinner, text(label, calloutFont(), ZelmorPalette::foregroundSecondary()) }, 8);
}

// Calls `done` only while the pane exists, with no wait between the test and the call, which is
// why the callback in loadPrompts() uses its pane unchecked. With no administration area nothing
// is requested and the result is false, so the pane counts it as a failed load.
QCoro::Task<> loadPromptsTask(QPointer<PromptSettingsPane> pane, QPointer<OrganizationAdminArea> admin,
    std::optional<QString> repoId, std::function<void(bool)> done)
{
    bool loaded = false;
    if (admin) {
        QCoro::Task<bool> loading = admin->loadPromptSettings(repoId);
        loaded = co_await std::move(loading);
    }
    if (pane)
        done(loaded);
}

// Runs a change whose result the pane does not use; the model reports failures.
QCoro::Task<> discardResult(QCoro::Task<bool> change)
{
    co_await std::move(change);
}

// Calls `done` once the change is answered, whether with true or false, so a refused change does
// not hold up those queued behind it. `done` must check for itself that its pane still exists.
QCoro::Task<> orgChangeTask(QCoro::Task<bool> change, std::function<void()> done)
{
    co_await std::move(change);
    done();
}

// Works on copies of the seed and the prompt, since the editor may be deleted while the save is
// under way. `done` also runs when the administration area is gone and nothing was sent, so the
// editor's count of running saves still comes back down.
QCoro::Task<> savePromptTask(QPointer<OrganizationAdminArea> admin, PromptEditorSeed seed,
    std::optional<QString> prompt, std::function<void()> done)
{
    if (admin) {
        QCoro::Task<bool> saving = admin->savePrompt(seed.scope, seed.repoId, seed.kind, prompt);
        co_await std::move(saving);
    }
    done();
}

} // namespace

// Both panes fill their repository picker through here during a rebuild. Blocking the signals
// matters because the picker's own handler can start another rebuild, and in the prompt pane a
// load as well. Passing nullopt takes the search field away again when the list has shrunk below
// the threshold.
void setRepositoryOptions(ZelmorSelect* select, const QList<Repo>& repos, const QString& selection)
{
    QList<ZelmorMenuOption> menu;
    for (const Repo& repo : repos) {
        ZelmorMenuOption option(repo.id, repo.name);
        option.detail = repo.githubFullName;
        option.leading = ZelmorMenuLeading::repository(repo.id, repo.name, repo.githubFullName);
        menu.append(option);
    }
    const QSignalBlocker blocker(select);
    select->setOptions(menu);
    select->setSearchPlaceholder(repos.size() >= repositorySearchThreshold
            ? std::optional<QString>(QStringLiteral("Search repositories…"))
            : std::nullopt);
    select->setSelection(selection);
}

// ---- one prompt override --------------------------------------------------------------

PromptOverrideEditor::PromptOverrideEditor(OrganizationAdminArea* admin, PromptEditorSeed seed, QWidget* parent)
    : QWidget(parent)
    , m_admin(admin)
    , m_seed(std::move(seed))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    const QString title = promptKindTitle(m_seed.kind);
    auto* source = text(m_seed.sourceLabel(), calloutFont(), ZelmorPalette::foregroundSecondary());
    source->setObjectName(QStringLiteral("promptSource"));
    auto* header = new QWidget;
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(0, 0, 0, 0);
    headerLayout->addWidget(text(title, ZelmorFonts::font(ZelmorFonts::TextStyle::body, QFont::DemiBold)));
    headerLayout->addStretch(1);
    headerLayout->addWidget(source);
    layout->addWidget(header);

    m_draft = new QPlainTextEdit;
    m_draft->setObjectName(QStringLiteral("promptDraft"));
    m_draft->setAccessibleName(title);
    m_draft->setPlainText(m_seed.baseline());
    m_draft->setMinimumHeight(120);
    m_draft->setTabChangesFocus(true);
    QFont mono = calloutFont();
    mono.setFamily(QStringLiteral("monospace"));
    mono.setStyleHint(QFont::Monospace);
    m_draft->setFont(mono);
    m_draft->setFrameShape(QFrame::NoFrame);
    setAdaptiveStyleSheet(m_draft, [] {
        return QStringLiteral("QPlainTextEdit { background: %1; color: %2; border: 1px solid %3; "
                              "border-radius: 6px; padding: 5px; }")
            .arg(ZelmorPalette::surface().color().name(QColor::HexArgb),
                ZelmorPalette::foreground().color().name(QColor::HexArgb),
                ZelmorPalette::border().color().name(QColor::HexArgb));
    });
    layout->addWidget(m_draft);

    m_save = button(
        QStringLiteral("Save override"), ZelmorCompactButtonStyle::Emphasis::quiet, QStringLiteral("saveOverride"));
    QList<QWidget*> actions { m_save };
    // Only a level with a prompt of its own has something to drop. Elsewhere m_inherit stays null,
    // so code using it must check first, as the row below does.
    if (m_seed.ownPrompt) {
        m_inherit = button(QStringLiteral("Use inherited"), ZelmorCompactButtonStyle::Emphasis::borderless,
            QStringLiteral("useInherited"));
        connect(m_inherit, &QAbstractButton::clicked, this, [this] { save(std::nullopt); });
    }
    auto* row = new QWidget;
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(8);
    rowLayout->addWidget(m_save);
    if (m_inherit)
        rowLayout->addWidget(m_inherit);
    rowLayout->addStretch(1);
    layout->addWidget(row);
    connect(m_save, &QAbstractButton::clicked, this, [this] { save(m_draft->toPlainText().trimmed()); });
    connect(m_draft, &QPlainTextEdit::textChanged, this, &PromptOverrideEditor::refreshActions);
    // The draft was filled before textChanged was connected, so the button's first state has to be
    // set by hand. The connection must also come after m_save exists, which refreshActions() uses
    // unchecked.
    refreshActions();
}

void PromptOverrideEditor::refreshActions()
{
    m_save->setEnabled(m_seed.canSave(m_draft->toPlainText(), saving()));
}

// Counts running saves rather than keeping a flag, because "Use inherited" stays enabled while a
// save runs. Pressing it then takes m_saving from 1 to 2; the first answer brings it to 1, where
// saving() is still true, and only the second to 0.
void PromptOverrideEditor::save(std::optional<QString> prompt)
{
    ++m_saving;
    refreshActions();
    const QPointer<PromptOverrideEditor> self(this);
    detachTask(savePromptTask(m_admin, m_seed, std::move(prompt), [self] {
        if (!self)
            return;
        --self->m_saving;
        self->refreshActions();
    }));
}

// ---- the prompt templates ------------------------------------------------------------

PromptSettingsPane::PromptSettingsPane(SettingsPorts* ports, std::optional<QString> fixedRepoId, QWidget* parent)
    : QWidget(parent)
    , m_ports(ports)
{
    m_state.fixedRepoId = std::move(fixedRepoId);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    auto* intro = text(
        QStringLiteral(
            "Repository settings override your account, then the organization, platform, and built-in defaults."),
        calloutFont(), ZelmorPalette::foregroundSecondary());
    intro->setWordWrap(true);
    layout->addWidget(intro);

    m_level
        = new ZelmorSegmentedControl({ { QVariant(QStringLiteral("user")), QStringLiteral("My account") },
                                         { QVariant(QStringLiteral("organization")), QStringLiteral("Organization") },
                                         { QVariant(QStringLiteral("repository")), QStringLiteral("Repository") } },
            QVariant(QStringLiteral("user")));
    m_level->setObjectName(QStringLiteral("promptLevel"));
    m_level->setAccessibleName(QStringLiteral("Edit level"));
    m_levelRow = row(QStringLiteral("Edit level"), m_level);
    layout->addWidget(m_levelRow);
    connect(m_level, &ZelmorSegmentedControl::selectionWritten, this, [this](const QVariant& value) {
        const PromptEditScope scope = value.toString() == QStringLiteral("organization") ? PromptEditScope::organization
            : value.toString() == QStringLiteral("repository")                           ? PromptEditScope::repository
                                                                                         : PromptEditScope::user;
        // rebuild() writes the current scope back to this control. Stopping when nothing changed
        // keeps such an echo from starting another rebuild and load.
        if (scope == m_state.scope)
            return;
        m_state.scope = scope;
        rebuild();
        loadPrompts();
    });

    m_repo = makeSelect(QStringLiteral("Repository"), QStringLiteral("promptRepository"));
    m_repoRow = row(QStringLiteral("Repository"), m_repo);
    layout->addWidget(m_repoRow);
    connect(m_repo, &ZelmorSelect::selectionChanged, this, [this](const QString& id) {
        if (id == m_state.chosenRepoId)
            return;
        m_state.chosenRepoId = id;
        rebuild();
        loadPrompts();
    });

    m_content = new QVBoxLayout;
    m_content->setContentsMargins(0, 0, 0, 0);
    m_content->setSpacing(16);
    layout->addLayout(m_content);

    if (ports) {
        connect(ports, &SettingsPorts::changed, this, &PromptSettingsPane::scheduleRebuild);
        if (OrganizationAdminArea* admin = ports->administration())
            connect(admin, &OrganizationAdminArea::promptSettingsChanged, this, &PromptSettingsPane::scheduleRebuild);
    }
    rebuild();
    loadPrompts();
}

QList<PromptOverrideEditor*> PromptSettingsPane::editors() const
{
    return findChildren<PromptOverrideEditor*>();
}

// Clears an earlier failure and redraws first, so the "Try again" row is gone while the new load
// runs. The constructor's load is number 1; if the level changes before it answers, number 2
// starts, and the answer to 1 no longer matches m_loads and is ignored.
void PromptSettingsPane::loadPrompts()
{
    if (!m_ports)
        return;
    m_loadFailed = false;
    rebuild();
    // Only the newest load tells whether loading failed: an older one is superseded, not failed.
    const quint64 load = ++m_loads;
    const QPointer<PromptSettingsPane> self(this);
    detachTask(loadPromptsTask(
        self, m_ports->administration(), m_state.activeRepoId(m_ports->repos()), [self, load](bool loaded) {
            if (load != self->m_loads)
                return;
            self->m_loadFailed = !loaded;
            self->rebuild();
        }));
}

void PromptSettingsPane::scheduleRebuild()
{
    rebuildOnce(this, m_pending, [this] { rebuild(); });
}

// Works in three steps: settle the level and repository controls, pick or make an editor for each
// listed kind, then refill m_content. Editors take precedence over messages, so a failed reload
// leaves templates already held on show. With nothing to edit, the failure row comes first, then
// the demo text, then the loading row.
void PromptSettingsPane::rebuild()
{
    if (!m_ports)
        return;
    const QList<Repo> repos = m_ports->repos();
    const bool owner = isOwner(m_ports->orgDetail());
    // Only owners choose a level; everyone else edits their own account.
    if (!owner && !m_state.fixedRepoId)
        m_state.scope = PromptEditScope::user;
    m_levelRow->setVisible(!m_state.fixedRepoId && owner);
    m_level->setSelection(QVariant(rawValue(m_state.scope)));
    const bool showsRepo = !m_state.fixedRepoId && m_state.scope == PromptEditScope::repository;
    m_repoRow->setVisible(showsRepo);
    if (showsRepo)
        setRepositoryOptions(m_repo, repos, m_state.activeRepoId(repos).value_or(QString()));

    OrganizationAdminArea* admin = m_ports->administration();
    const std::optional<PromptSettingsResponse> settings
        = admin ? admin->promptSettings() : std::optional<PromptSettingsResponse>();
    const std::optional<PromptLayer> own = m_state.ownLayer(settings);

    // Editors whose identity stays keep their drafts; the rest are made afresh.
    QMap<QString, QPointer<PromptOverrideEditor>> kept;
    QList<QWidget*> items;
    if (own && settings) {
        const QList<PromptKind> kinds = listedPromptKinds(*settings);
        for (qsizetype i = 0; i < kinds.size(); ++i) {
            const PromptEditorSeed seed = promptEditorSeed(m_state, repos, *settings, *own, kinds.at(i));
            QPointer<PromptOverrideEditor> editor = m_editors.value(seed.identity);
            // The source label and the presence of "Use inherited" are settled in the editor's
            // constructor, so a changed source needs a new editor, whose draft begins again from
            // the new baseline. The null check covers both an identity not seen before and an
            // editor destroyed since.
            if (!editor || editor->seed().sourceLabel() != seed.sourceLabel())
                editor = new PromptOverrideEditor(admin, seed);
            kept.insert(seed.identity, editor);
            items.append(editor);
            // Dividers go between editors only: three kinds give five items.
            if (i + 1 < kinds.size())
                items.append(new RowDivider);
        }
    }
    // Take everything out; editors that stay are put back, the rest deleted.
    while (QLayoutItem* item = m_content->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // A replaced editor shares its identity with its successor, so the pointer is compared
            // as well as the key. Deletion is deferred because this can run inside the click of
            // "Try again", whose button is among the widgets removed. Deleting the layout item
            // leaves its widget alone, and an editor that stays gets a parent again from addWidget
            // below.
            auto* editor = qobject_cast<PromptOverrideEditor*>(widget);
            if (!editor || !kept.contains(editor->seed().identity) || kept.value(editor->seed().identity) != editor)
                widget->deleteLater();
            else
                widget->setParent(nullptr);
        }
        delete item;
    }
    m_editors = kept;
    if (!items.isEmpty()) {
        for (QWidget* item : items)
            m_content->addWidget(item);
        return;
    }
    if (m_loadFailed) {
        auto* failed = new QWidget;
        auto* failedLayout = new QVBoxLayout(failed);
        failedLayout->setContentsMargins(0, 0, 0, 0);
        failedLayout->setSpacing(8);
        failedLayout->addWidget(text(
            QStringLiteral("Could not load prompt settings."), calloutFont(), ZelmorPalette::foregroundSecondary()));
        auto* retry = button(
            QStringLiteral("Try again"), ZelmorCompactButtonStyle::Emphasis::quiet, QStringLiteral("retryPrompts"));
        connect(retry, &QAbstractButton::clicked, this, &PromptSettingsPane::loadPrompts);
        failedLayout->addWidget(retry, 0, Qt::AlignLeft);
        m_content->addWidget(failed);
        return;
    }
    // Demo data holds no templates and loading brings none: say so rather
    // than wait for ever.
    if (m_ports->isDemo()) {
        auto* unavailable = text(QStringLiteral("Prompts are unavailable in demo mode."), calloutFont(),
            ZelmorPalette::foregroundSecondary());
        unavailable->setObjectName(QStringLiteral("promptsUnavailable"));
        unavailable->setWordWrap(true);
        m_content->addWidget(unavailable);
        return;
    }
    m_content->addWidget(loadingRow(QStringLiteral("Loading prompts…")));
}

// ---- git workflow ----------------------------------------------------------------------

GitWorkflowPane::GitWorkflowPane(SettingsPorts* ports, QWidget* parent)
    : QWidget(parent)
    , m_ports(ports)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    m_loading = loadingRow(QString());
    layout->addWidget(m_loading);

    m_form = new QWidget;
    auto* form = new QVBoxLayout(m_form);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(12);
    m_orgMerge = makeSelect(QStringLiteral("Organization merge method"), QStringLiteral("orgMergeMethod"));
    form->addWidget(row(QStringLiteral("Merge method"), m_orgMerge));
    m_autoArchive = new ZelmorSwitch(QStringLiteral("Auto-archive merged workspaces"));
    m_autoArchive->setObjectName(QStringLiteral("autoArchive"));
    m_autoArchive->setAccessibleName(QStringLiteral("Auto-archive merged workspaces"));
    form->addWidget(row(QStringLiteral("Merged workspaces"), m_autoArchive));
    form->addWidget(note(QStringLiteral("Applies when a pull request is merged in Zelmor or on GitHub."),
        ZelmorPalette::foregroundSecondary()));
    m_noRepos
        = note(QStringLiteral("Add a repository to configure an override."), ZelmorPalette::foregroundSecondary());
    form->addWidget(m_noRepos);
    m_override = new QWidget;
    auto* override = new QVBoxLayout(m_override);
    override->setContentsMargins(0, 0, 0, 0);
    override->setSpacing(12);
    override->addWidget(sectionLabel(QStringLiteral("Repository override")));
    m_repo = makeSelect(QStringLiteral("Repository"), QStringLiteral("workflowRepository"));
    override->addWidget(row(QStringLiteral("Repository"), m_repo));
    m_repoMerge = makeSelect(QStringLiteral("Repository merge method"), QStringLiteral("repoMergeMethod"));
    override->addWidget(row(QStringLiteral("Merge method"), m_repoMerge));
    form->addWidget(m_override);
    m_ownerNote = note(
        QStringLiteral("Only organization owners can change these settings."), ZelmorPalette::foregroundSecondary());
    form->addWidget(m_ownerNote);
    layout->addWidget(m_form);

    // Each change is sent with the values as drawn; the controls move when the model holds the answer.
    connect(m_orgMerge, &ZelmorSelect::selectionChanged, this, [this](const QString& id) {
        if (const std::optional<PullRequestMergeMethod> method = mergeMethodForOptionId(id))
            queueOrgChange({ method, std::nullopt });
        // The select already shows the user's pick; the redraw puts it back to the model's value
        // until the change is answered. An id without a merge method queues nothing and is undone
        // the same way.
        scheduleRebuild();
    });
    connect(m_autoArchive, &QAbstractButton::clicked, this, [this](bool on) {
        queueOrgChange({ std::nullopt, on });
        scheduleRebuild();
    });
    connect(m_repo, &ZelmorSelect::selectionChanged, this, [this](const QString& id) {
        m_selectedRepoId = id;
        scheduleRebuild();
    });
    connect(m_repoMerge, &ZelmorSelect::selectionChanged, this, [this](const QString& id) {
        const std::optional<Repo> repo = selectedRepo();
        OrganizationAdminArea* admin = m_ports ? m_ports->administration() : nullptr;
        // Sent at once rather than queued, since the request holds a single setting and no second
        // one that could go stale. Unlike in the organisation's select, an id without a method is
        // passed on as nullopt.
        if (repo && admin)
            detachTask(discardResult(admin->updateRepoWorkflowSettings(repo->id, mergeMethodForOptionId(id))));
        scheduleRebuild();
    });
    if (ports) {
        connect(ports, &SettingsPorts::changed, this, &GitWorkflowPane::scheduleRebuild);
        if (OrganizationAdminArea* admin = ports->administration())
            detachTask(admin->refreshOrgSettings());
    }
    rebuild();
}

void GitWorkflowPane::queueOrgChange(OrgChange change)
{
    m_orgChanges.append(change);
    if (!m_sendingOrgChange)
        sendNextOrgChange();
}

// Suppose the model holds squash with auto-archiving on, and the user picks another merge method
// and at once turns auto-archiving off. The first request carries the new method with true; the
// second is built after its answer, from the method the model then holds, with false. Built
// together, the second would still carry squash and undo the first.
void GitWorkflowPane::sendNextOrgChange()
{
    OrganizationAdminArea* admin = m_ports ? m_ports->administration() : nullptr;
    const std::optional<Org> org = currentOrg();
    if (m_orgChanges.isEmpty() || !admin || !org) {
        // Also the normal end of a run: the last answer comes back here with an empty queue.
        // Without an organisation or administration area the waiting changes are dropped, and the
        // flag must be cleared or no later change would be sent.
        m_orgChanges.clear();
        m_sendingOrgChange = false;
        return;
    }
    const OrgChange change = m_orgChanges.takeFirst();
    m_sendingOrgChange = true;
    // Built now, from what the model holds after the change before it was answered.
    const PullRequestMergeMethod method
        = change.mergeMethod.value_or(org->mergeMethod.value_or(PullRequestMergeMethod::squash));
    // A setting the change does not touch goes out as the model has it, or as squash and true if
    // it has none, the same fallbacks rebuild() draws.
    const bool autoArchive = change.autoArchive.value_or(org->autoArchiveMergedPullRequests.value_or(true));
    const QPointer<GitWorkflowPane> self(this);
    detachTask(orgChangeTask(admin->updateOrgWorkflowSettings(method, autoArchive), [self] {
        if (self)
            self->sendNextOrgChange();
    }));
}

std::optional<Org> GitWorkflowPane::currentOrg() const
{
    return m_ports ? workflowOrg(m_ports->orgDetail(), m_ports->selectedOrg()) : std::nullopt;
}

// Falls back to the first repository when m_selectedRepoId is still empty or names one that has
// left the list. The stored id is not changed, so an earlier choice takes effect again if its
// repository returns.
std::optional<Repo> GitWorkflowPane::selectedRepo() const
{
    const QList<Repo> repos = m_ports ? m_ports->repos() : QList<Repo> {};
    for (const Repo& repo : repos)
        if (repo.id == m_selectedRepoId)
            return repo;
    return repos.isEmpty() ? std::nullopt : std::optional<Repo>(repos.first());
}

void GitWorkflowPane::scheduleRebuild()
{
    rebuildOnce(this, m_pending, [this] { rebuild(); });
}

// Changes the existing controls in place. Without an organisation only the loading row shows.
// Users who are not owners see the values with the editing controls disabled, while m_repo is left
// enabled so they can look through the repositories.
void GitWorkflowPane::rebuild()
{
    if (!m_ports)
        return;
    const std::optional<Org> org = currentOrg();
    m_loading->setVisible(!org);
    m_form->setVisible(org.has_value());
    if (!org)
        return;
    const bool owner = isOwner(m_ports->orgDetail());
    setMergeOptions(m_orgMerge, mergeMethodOptions(false, org),
        mergeMethodOptionId(org->mergeMethod.value_or(PullRequestMergeMethod::squash)));
    m_orgMerge->setEnabled(owner);
    // Only a press sends a change (`clicked`), so the switch may show the model's value with its own animation.
    m_autoArchive->setChecked(org->autoArchiveMergedPullRequests.value_or(true));
    m_autoArchive->setEnabled(owner);
    const std::optional<Repo> repo = selectedRepo();
    m_noRepos->setVisible(!repo);
    m_override->setVisible(repo.has_value());
    if (repo) {
        setRepositoryOptions(m_repo, m_ports->repos(), repo->id);
        setMergeOptions(m_repoMerge, mergeMethodOptions(true, org), mergeMethodOptionId(repo->mergeMethod));
        m_repoMerge->setEnabled(owner);
    }
    m_ownerNote->setVisible(!owner);
}

} // namespace zelmor
