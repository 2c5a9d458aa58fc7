/*
 * Shows the organization's teams to an owner and lets them be added, edited and deleted.
 * TeamsEditor holds the state: its changed signal and that of the ports lead to scheduleRebuild,
 * which rebuilds the whole pane on the next turn, and present() then brings the edit sheet and the
 * delete question in line with it. The buttons call the editor instead of changing the pane
 * themselves. TeamEditorDialog works on its own copy of the draft, and its save hands that copy to
 * saveTask, whose callback reports a failure back to the sheet.
 */
#include "features/settings/ui/TeamsPane.h"

#include "app/DetachedTask.h"
#include "design_system/ZelmorFonts.h"
#include "design_system/ZelmorPalette.h"
#include "design_system/ZelmorSpinner.h"
#include "design_system/ZelmorText.h"
#include "features/settings/ui/SettingsWidgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace zelmor {

using namespace settingsui;

namespace {

const ZelmorColor& secondary()
{
    return ZelmorPalette::foregroundSecondary();
}

// Keeps a check box and a set in step: checked means the id is in the set. The set is used through
// a bare pointer, so it has to outlive the box; here it belongs to the dialog's m_draft. The
// callback runs after the set is updated, so it sees the new content.
QCheckBox* membershipToggle(const QString& label, QSet<QString>* set, const QString& id, std::function<void()> changed)
{
    auto* toggle = new QCheckBox(label);
    toggle->setChecked(set->contains(id));
    toggle->setAccessibleName(label);
    QObject::connect(toggle, &QCheckBox::toggled, toggle, [set, id, changed](bool on) {
        if (on)
            set->insert(id);
        else
            set->remove(id);
        changed();
    });
    return toggle;
}

// Finds the ids the draft holds that the known list lacks: with ids {r1, r9} and known {r1, r2}
// the result is r9. A QSet has no fixed order, so the sort keeps the rows in place across
// rebuilds.
QStringList sortedMissing(const QSet<QString>& ids, const QSet<QString>& known)
{
    QStringList missing;
    for (const QString& id : ids)
        if (!known.contains(id))
            missing.append(id);
    std::sort(missing.begin(), missing.end());
    return missing;
}

// The arguments are taken by value, so the coroutine keeps its own draft while it waits, whatever
// happens to the sheet. A message in failure means the save did not go through.
QCoro::Task<> saveTask(QPointer<TeamsEditor> editor, TeamDraft draft, std::function<void(std::optional<QString>)> done)
{
    std::optional<QString> failure;
    if (editor)
        failure = co_await editor->saveDraft(draft);
    done(failure);
}

} // namespace

// ---- the editor sheet ----------------------------------------------------------------

TeamEditorDialog::TeamEditorDialog(TeamsEditor* editor, TeamDraft draft, QWidget* parent)
    : QDialog(parent)
    , m_editor(editor)
    , m_draft(std::move(draft))
{
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("teamEditor"));
    setFixedSize(520, 560);
    const QString title = m_draft.teamId ? QStringLiteral("Edit team") : QStringLiteral("New team");
    setWindowTitle(title);
    setAccessibleName(title);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(16);
    m_title = text(title, ZelmorFonts::font(ZelmorFonts::TextStyle::title2, QFont::DemiBold));
    layout->addWidget(m_title);

    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    m_form = new QWidget;
    auto* form = new QVBoxLayout(m_form);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(16);
    m_name = new QLineEdit(m_draft.name);
    m_name->setPlaceholderText(QStringLiteral("Team name"));
    m_name->setAccessibleName(QStringLiteral("Team name"));
    connect(m_name, &QLineEdit::textEdited, this, [this](const QString& name) {
        m_draft.name = name;
        refreshButtons();
    });
    form->addWidget(m_name);
    form->addWidget(
        text(QStringLiteral("Repository access"), ZelmorFonts::font(ZelmorFonts::TextStyle::body, QFont::DemiBold)));
    m_access = new QComboBox;
    m_access->setAccessibleName(QStringLiteral("Repository access"));
    m_access->addItem(QStringLiteral("Selected repositories"), QStringLiteral("selected"));
    m_access->addItem(QStringLiteral("Everything, including future repositories"), QStringLiteral("all"));
    // Chosen before the signal is connected: the handler rebuilds the toggles, and their layout
    // does not exist yet at this point.
    m_access->setCurrentIndex(m_draft.access == QStringLiteral("all") ? 1 : 0);
    connect(m_access, &QComboBox::currentIndexChanged, this, [this] {
        m_draft.access = m_access->currentData().toString();
        rebuildToggles();
    });
    form->addWidget(m_access);
    auto* toggles = new QWidget;
    m_toggles = new QVBoxLayout(toggles);
    m_toggles->setContentsMargins(0, 0, 0, 0);
    m_toggles->setSpacing(6);
    form->addWidget(toggles);
    form->addStretch(1);
    scroll->setWidget(m_form);
    layout->addWidget(scroll, 1);

    m_errorText
        = selectableText(QString(), ZelmorPalette::danger(), ZelmorFonts::font(ZelmorFonts::TextStyle::callout));
    m_errorText->setWordWrap(true);
    m_errorText->hide();
    layout->addWidget(m_errorText);
    m_cancel = button(
        QStringLiteral("Cancel"), ZelmorCompactButtonStyle::Emphasis::borderless, QStringLiteral("cancelTeam"));
    m_save = button(QStringLiteral("Save"), ZelmorCompactButtonStyle::Emphasis::primary, QStringLiteral("saveTeam"));
    layout->addWidget(footerRow(m_cancel, m_save));
    connect(m_cancel, &QAbstractButton::clicked, this, &TeamEditorDialog::reject);
    connect(m_save, &QAbstractButton::clicked, this, &TeamEditorDialog::save);
    rebuildToggles();
    refreshButtons();
}

// Builds the boxes anew from the draft, those for repositories just when access is selected.
// Switching to all hides them but leaves repoIds in the draft, so switching back shows the same
// choices.
void TeamEditorDialog::rebuildToggles()
{
    clearLayout(m_toggles);
    // Used by the rows for unavailable ids: unchecking one takes its id out of the draft, so the
    // next rebuild leaves the row out. It waits a turn, so that the box finishes its own signal
    // before its row is replaced.
    const auto changed = [this] {
        QTimer::singleShot(0, this, [this] {
            rebuildToggles();
            refreshButtons();
        });
    };
    if (m_draft.access == QStringLiteral("selected")) {
        QSet<QString> known;
        for (const Repo& repo : m_editor ? m_editor->repos() : QList<Repo> {}) {
            known.insert(repo.id);
            m_toggles->addWidget(membershipToggle(repo.name, &m_draft.repoIds, repo.id, [] {}));
        }
        // Ids without a repository in the list still get a row; otherwise the draft would hold a
        // grant that could be neither seen nor removed here.
        for (const QString& id : sortedMissing(m_draft.repoIds, known))
            m_toggles->addWidget(membershipToggle(
                QStringLiteral("Unavailable repository (") + id + QLatin1Char(')'), &m_draft.repoIds, id, changed));
        m_toggles->addWidget(
            text(QStringLiteral("No repositories selected means this team grants no repository access."),
                ZelmorFonts::font(ZelmorFonts::TextStyle::callout), secondary()));
    }
    m_toggles->addWidget(
        text(QStringLiteral("Members"), ZelmorFonts::font(ZelmorFonts::TextStyle::body, QFont::DemiBold)));
    QSet<QString> knownMembers;
    const std::optional<OrgDetailResponse> detail = m_editor ? m_editor->orgDetail() : std::nullopt;
    for (const OrgMember& member : detail ? detail->members : QList<OrgMember> {}) {
        knownMembers.insert(member.userId);
        m_toggles->addWidget(membershipToggle(
            member.name.isEmpty() ? member.email : member.name, &m_draft.memberIds, member.userId, [] {}));
    }
    for (const QString& id : sortedMissing(m_draft.memberIds, knownMembers))
        m_toggles->addWidget(membershipToggle(
            QStringLiteral("Unavailable member (") + id + QLatin1Char(')'), &m_draft.memberIds, id, changed));
    auto* access = text(QStringLiteral("Access combines across teams. Removing a grant here does not remove access "
                                       "provided by another team."),
        ZelmorFonts::font(ZelmorFonts::TextStyle::callout), secondary());
    access->setWordWrap(true);
    m_toggles->addWidget(access);
}

// Brings the sheet in line with m_saving, m_error and the draft, so callers change these first and
// then call it. The form is off during a save, so the draft cannot be edited while a copy of it is
// being saved.
void TeamEditorDialog::refreshButtons()
{
    m_form->setEnabled(!m_saving);
    m_cancel->setEnabled(!m_saving);
    m_save->setTitle(m_saving ? QStringLiteral("Saving…") : QStringLiteral("Save"));
    m_save->setEnabled(m_editor && m_editor->canSaveDraft(m_draft, m_saving));
    m_errorText->setVisible(m_error.has_value());
    m_errorText->setText(m_error.value_or(QString()));
}

// Escape, Cancel and closing the window all come through here. present() uses done(), which does
// not, so the sheet can still be closed from there during a save.
void TeamEditorDialog::reject()
{
    // No dismissal while a save runs.
    if (m_saving)
        return;
    QDialog::reject();
}

// Raises m_saving before the task starts, so a second call returns at once. The sheet is not
// closed here after a success: present() closes it when the editor's draft goes away or is
// replaced.
void TeamEditorDialog::save()
{
    if (!m_editor || !m_editor->canManageDraft(m_draft) || m_saving)
        return;
    m_saving = true;
    m_error.reset();
    refreshButtons();
    // The sheet can be deleted while the save runs; the callback then finds a null pointer and
    // does nothing.
    QPointer<TeamEditorDialog> self = this;
    detachTask(saveTask(m_editor, m_draft, [self](std::optional<QString> failure) {
        if (!self)
            return;
        if (failure)
            self->m_error = failure;
        self->m_saving = false;
        self->refreshButtons();
    }));
}

// ---- the pane ------------------------------------------------------------------------

TeamsSettingsPane::TeamsSettingsPane(SettingsPorts* ports, QWidget* parent)
    : QWidget(parent)
    , m_editor(new TeamsEditor(ports, this))
{
    setObjectName(QStringLiteral("teams"));
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(16);
    connect(m_editor, &TeamsEditor::changed, this, &TeamsSettingsPane::scheduleRebuild);
    connect(ports, &SettingsPorts::changed, this, &TeamsSettingsPane::scheduleRebuild);
    // Built directly, so the pane has content while the load started next is on its way; later
    // rebuilds come through the two signals.
    rebuild();
    detachTask(m_editor->resetAndLoad());
}

void TeamsSettingsPane::scheduleRebuild()
{
    rebuildOnce(this, m_pending, [this] { rebuild(); });
}

// Builds everything from the editor's state, so nothing set on a widget lasts beyond the next run.
// Each way out has to call present(), the early one for non-owners too, or an open sheet would not
// follow the draft.
void TeamsSettingsPane::rebuild()
{
    clearLayout(m_layout);
    const QFont body = ZelmorFonts::font(ZelmorFonts::TextStyle::body);
    if (!m_editor->isOwner()) {
        m_layout->addWidget(
            note(QStringLiteral("An organization owner can manage teams and repository access."), secondary()));
        present();
        return;
    }
    m_layout->addWidget(note(QStringLiteral("Members receive the combined access of their teams. Owners always have "
                                            "access to all repositories. New members need a team assignment."),
        secondary()));
    if (m_editor->loading())
        m_layout->addWidget(new ZelmorSpinner, 0, Qt::AlignLeft);
    if (m_editor->error())
        m_layout->addWidget(note(*m_editor->error(), ZelmorPalette::danger()));
    const bool enabled = m_editor->actionsEnabled();
    for (const OrgTeam& team : m_editor->teams()) {
        auto* names = new QWidget;
        auto* column = new QVBoxLayout(names);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(4);
        column->addWidget(text(team.name, ZelmorFonts::font(ZelmorFonts::TextStyle::body, QFont::DemiBold)));
        column->addWidget(text(teamSubtitle(team), ZelmorFonts::font(ZelmorFonts::TextStyle::callout), secondary()));
        ZelmorCompactButton* edit
            = button(QStringLiteral("Edit"), ZelmorCompactButtonStyle::Emphasis::quiet, QStringLiteral("editTeam"));
        edit->setAccessibleName(QStringLiteral("Edit ") + team.name);
        edit->setEnabled(enabled);
        // The handler keeps a copy of the team, as it runs after the loop has ended and the
        // editor's list may have been replaced by then.
        connect(edit, &QAbstractButton::clicked, this, [this, team] { m_editor->edit(team); });
        ZelmorCompactButton* remove = destructiveButton(QStringLiteral("Delete"), QStringLiteral("deleteTeam"));
        remove->setAccessibleName(QStringLiteral("Delete ") + team.name);
        remove->setEnabled(enabled);
        connect(remove, &QAbstractButton::clicked, this, [this, team] { m_editor->requestDelete(team); });
        QWidget* teamRow = hbox({ names }, 8, true);
        static_cast<QHBoxLayout*>(teamRow->layout())->addWidget(edit);
        static_cast<QHBoxLayout*>(teamRow->layout())->addWidget(remove);
        teamRow->setAccessibleName(team.name);
        m_layout->addWidget(teamRow);
    }
    // While a load runs or after an error, an empty list does not show that there are no teams, so
    // the line is left out.
    if (!m_editor->loading() && m_editor->teams().isEmpty() && !m_editor->error())
        m_layout->addWidget(text(QStringLiteral("No teams yet."), body, secondary()));
    ZelmorCompactButton* add
        = button(QStringLiteral("New team"), ZelmorCompactButtonStyle::Emphasis::quiet, QStringLiteral("newTeam"));
    add->setEnabled(enabled);
    connect(add, &QAbstractButton::clicked, m_editor, &TeamsEditor::newTeam);
    ZelmorCompactButton* refresh
        = button(QStringLiteral("Refresh"), ZelmorCompactButtonStyle::Emphasis::quiet, QStringLiteral("refreshTeams"));
    refresh->setEnabled(!m_editor->loading() && !m_editor->busy());
    connect(refresh, &QAbstractButton::clicked, this, [this] { detachTask(m_editor->load()); });
    m_layout->addWidget(hbox({ add, refresh }, 8));
    present();
}

void TeamsSettingsPane::present()
{
    const std::optional<TeamDraft>& draft = m_editor->editor();
    // The sheet follows the draft: a new draft opens a new sheet, none closes it.
    if (m_sheet && (!draft || draft->id != m_sheetDraft)) {
        TeamEditorDialog* sheet = m_sheet;
        // Cleared before done(), so the finished handler below sees a different sheet and does not
        // call closeEditor(), which is meant for a sheet the user closes and not for one whose
        // draft was replaced.
        m_sheet = nullptr;
        sheet->done(QDialog::Accepted);
    }
    // m_sheetDraft remembers which draft a sheet was opened for, so after the user closes that
    // sheet the same id does not open another. While it is empty it differs from any id. When a
    // second draft replaces the first, the first sheet closes above and the second opens here.
    if (draft && !m_sheet && draft->id != m_sheetDraft) {
        m_sheetDraft = draft->id;
        m_sheet = new TeamEditorDialog(m_editor, *draft, window());
        connect(m_sheet, &QDialog::finished, this, [this, sheet = QPointer<TeamEditorDialog>(m_sheet)] {
            if (sheet == m_sheet) {
                m_sheet = nullptr;
                m_editor->closeEditor();
            }
        });
        m_sheet->open();
    }
    // With no draft left the memory is cleared, so a later draft opens a sheet whatever its id.
    if (!draft)
        m_sheetDraft.reset();
    // The question can stay open across several rebuilds while the editor still has a team to
    // delete; m_confirming keeps a second box from opening over it.
    if (const std::optional<OrgTeam>& deleting = m_editor->deleting(); deleting && !m_confirming) {
        m_confirming = true;
        auto* box = new QMessageBox(window());
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setTextFormat(Qt::PlainText);
        box->setIcon(QMessageBox::Warning);
        box->setWindowTitle(QStringLiteral("Delete team?"));
        box->setText(QStringLiteral("Delete team?\n\nMembers will lose access granted only by this team. Other teams' "
                                    "grants remain in effect."));
        box->setDefaultButton(box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole));
        box->addButton(QStringLiteral("Delete"), QMessageBox::DestructiveRole);
        connect(box, &QMessageBox::finished, this, [this, box](int) {
            m_confirming = false;
            // With buttons added by hand the result number does not serve as a standard answer, so
            // the role of the clicked button decides; closing the box any other way than by Delete
            // hands false to finishDelete().
            const bool confirmed
                = box->clickedButton() && box->buttonRole(box->clickedButton()) == QMessageBox::DestructiveRole;
            m_editor->finishDelete(confirmed);
        });
        box->open();
    }
}

} // namespace zelmor
