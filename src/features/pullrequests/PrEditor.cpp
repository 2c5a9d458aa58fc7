/*
 * Keeps the pull-request draft of one worktree, saves it to the service and runs Git actions,
 * metadata updates and merges on it. An edit goes to a recovery copy in the defaults first and to
 * the service after a delay; a refresh brings the service's view back and sets differing versions
 * aside as conflicts for the user to settle. Longer flows name themselves in `runningFlow` and
 * chain `prepare` and `runAction`, while `busy`, `saving` and `refreshing` keep single requests
 * from overlapping. The editor can be destroyed while a coroutine is suspended, so code checks its
 * QPointer after a wait before touching the state.
 */
#include "features/pullrequests/PrEditor.h"

#include "app/ModelErrors.h"
#include "core/CancellableSleep.h"
#include "core/DefaultsStore.h"
#include "features/pullrequests/PrGating.h"
#include "models/DecodingError.h"
#include "networking/APIClient.h"
#include "networking/EndpointCatalogue.h"
#include "networking/EndpointTasks.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QTextBoundaryFinder>
#include <QUuid>

namespace zelmor {

namespace {

// The id is stored with the request it belongs to, so sending that request again after an unclear
// outcome carries the same id, while a new request gets a new one.
QString newOperationId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// Counts what a reader sees as characters, not UTF-16 units: an emoji stored as a surrogate pair
// counts once. For "ab" the finder returns 1, 2 and then -1, which gives 2; an empty text gives 0.
qsizetype characterCount(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() >= 0)
        ++count;
    return count;
}

// Decides whether the refresh after an action asks for GitHub's state as well. Only these three
// skip it; an action not named here, such as "commit-push" or "create", includes it.
bool actionRefreshesGitHub(const QString& action)
{
    return action != QLatin1String("commit") && action != QLatin1String("continue-sync")
        && action != QLatin1String("abort-sync");
}

bool isSyncAction(const QString& action)
{
    return action == QLatin1String("sync-base") || action == QLatin1String("sync-upstream")
        || action == QLatin1String("continue-sync") || action == QLatin1String("abort-sync");
}

const QString unavailableText = QStringLiteral("Git state is unavailable. Refresh when the worker is online.");

} // namespace

// ---- recovery copy -------------------------------------------------------------

QJsonObject PrEditor::Recovery::toJson() const
{
    return coding::writeRecord(*this);
}

QByteArray PrEditor::Recovery::toJsonText() const
{
    return coding::writeRecordText(*this);
}

// Reads a stored copy strictly: a missing or mistyped required field throws, so a damaged copy is
// rejected as a whole and not restored in part. A missing key reads as undefined and fails the
// same type checks.
PrEditor::Recovery PrEditor::Recovery::fromJson(const QJsonValue& value)
{
    const auto fail = [] { throw DecodingError(DecodingError::Kind::typeMismatch, QStringLiteral("recovery")); };
    if (!value.isObject())
        fail();
    const QJsonObject object = value.toObject();
    const QJsonValue dirty = object.value(QStringLiteral("dirty"));
    const QJsonValue scope = object.value(QStringLiteral("selectedScope"));
    const QJsonValue paths = object.value(QStringLiteral("selectedPaths"));
    if (!object.contains(QStringLiteral("draft")) || !dirty.isBool() || !scope.isBool() || !paths.isArray())
        fail();
    Recovery recovery;
    recovery.draft = PrDraft::fromJson(object.value(QStringLiteral("draft")));
    recovery.dirty = dirty.toBool();
    recovery.selectedScope = scope.toBool();
    for (const QJsonValue& path : paths.toArray()) {
        if (!path.isString())
            fail();
        recovery.selectedPaths.append(path.toString());
    }
    // The last three fields are optional: absent or null leaves them unset, while a present value
    // of the wrong type still fails.
    const QJsonValue revision = object.value(QStringLiteral("metadataRevision"));
    if (!revision.isUndefined() && !revision.isNull()) {
        if (!revision.isString())
            fail();
        recovery.metadataRevision = revision.toString();
    }
    const QJsonValue action = object.value(QStringLiteral("action"));
    if (!action.isUndefined() && !action.isNull())
        recovery.action = RunPrActionRequest::fromJson(action);
    const QJsonValue metadata = object.value(QStringLiteral("metadata"));
    if (!metadata.isUndefined() && !metadata.isNull())
        recovery.metadata = UpdatePrMetadataRequest::fromJson(metadata);
    return recovery;
}

// Replaces the stored copy with the current state, so callers change the state first and write
// afterwards. Both unanswered requests are included, which lets them be sent again after a
// restart; errors, the current preparation and pending conflicts are not.
void PrEditor::writeRecovery()
{
    if (!m_defaults)
        return;
    // After its session ended the editor only brings a copy that is still
    // stored up to date (a late answer uses up its recorded request); it never
    // writes one the sign-out has erased.
    if (!m_state.active && !m_defaults->contains(m_recoveryKey))
        return;
    Recovery recovery;
    recovery.draft = m_state.draft;
    recovery.dirty = m_state.dirty;
    recovery.metadataRevision = m_state.metadataRevision;
    recovery.action = m_state.uncertainAction;
    recovery.metadata = m_state.uncertainMetadata;
    recovery.selectedScope = m_state.selectedScope;
    // The order of a set is arbitrary, which does no harm because the paths are read back into a
    // set.
    recovery.selectedPaths = m_state.selectedPaths.values();
    m_defaults->setValue(m_recoveryKey, recovery.toJsonText());
}

// ---- construction ----------------------------------------------------------------

PrEditor::PrEditor(QString worktreeId, QString baseBranch, QString scope, std::shared_ptr<const APIClient> api,
    DefaultsStore* defaults, QObject* parent)
    : QObject(parent)
    , m_recoveryKey(QStringLiteral("ZelmorPrDraft|") + scope)
    , m_api(std::move(api))
    , m_defaults(defaults)
{
    m_state.worktreeId = std::move(worktreeId);
    // Only a starting value: a readable recovery copy below replaces the whole draft, base branch
    // included.
    m_state.draft.baseBranch = std::move(baseBranch);
    if (!m_defaults)
        return;
    const std::optional<QByteArray> stored = m_defaults->dataValue(m_recoveryKey);
    if (!stored)
        return;
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(*stored, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return;
    if (!document.isObject())
        return;
    Recovery recovery;
    try {
        recovery = Recovery::fromJson(document.object());
    } catch (...) {
        return; // an unreadable copy is overwritten by the next write
    }
    m_state.draft = recovery.draft;
    m_state.dirty = recovery.dirty;
    // Counting as loaded keeps the first refresh from filling the draft with GitHub's text or
    // adopting a service draft of another revision; such a draft is set aside as a conflict
    // instead.
    m_state.loaded = true;
    m_state.metadataRevision = recovery.metadataRevision;
    m_state.uncertainAction = recovery.action;
    m_state.uncertainMetadata = recovery.metadata;
    m_state.selectedScope = recovery.selectedScope;
    m_state.selectedPaths = QSet<QString>(recovery.selectedPaths.cbegin(), recovery.selectedPaths.cend());
    m_state.saveStatus = recovery.dirty ? prSaveStatus::recoveredOnDevice : prSaveStatus::savedOnDevice;
}

// Cancelling the lifetime token reaches the sleeps and requests started with it. A coroutine that
// resumes afterwards finds its QPointer null and leaves without using the editor.
PrEditor::~PrEditor()
{
    m_lifetime.cancel();
    if (m_autosave)
        m_autosave->cancel();
}

// The recovery copy must be written before `active` is cleared, because an inactive editor no
// longer creates one. Unsent edits stay in that copy, since the pending autosave is cancelled. The
// lifetime token is left alone, so a request already out can finish and have its answer recorded.
void PrEditor::deactivate()
{
    if (m_autosave) {
        m_autosave->cancel();
        m_autosave.reset();
    }
    writeRecovery();
    m_state.active = false;
    publish();
}

// Takes the given workspace as it is, with no request, conflict check or recovery copy. The draft
// and the metadata revision are read before the workspace is moved away.
void PrEditor::showLocalWorkspace(PrWorkspace workspace)
{
    if (workspace.draft)
        m_state.draft = *workspace.draft;
    if (workspace.github)
        m_state.metadataRevision = workspace.github->metadataRevision;
    m_state.workspace = std::move(workspace);
    m_state.loaded = true;
    m_state.saveStatus = prSaveStatus::saved;
    publish();
}

void PrEditor::setError(std::optional<QString> error)
{
    m_state.error = std::move(error);
}

// ---- refresh ---------------------------------------------------------------------

QCoro::Task<> PrEditor::refresh(bool refreshGitHub)
{
    // A refresh that finds another one running is dropped, not queued; `refreshWhenIdle` is the
    // way to wait for a turn.
    if (!m_state.active || m_state.refreshing || !m_api)
        co_return;
    m_state.refreshing = true;
    // Taken at the start and kept on failure, so a failed attempt also counts as the latest
    // refresh.
    m_lastRefreshAt = std::chrono::steady_clock::now();
    publish();
    QPointer<PrEditor> self(this);
    // Holding the client in a local shared pointer keeps it alive across the wait, even if the
    // editor goes first.
    const std::shared_ptr<const APIClient> api = m_api;
    std::optional<PrWorkspace> fetched;
    std::exception_ptr failure;
    try {
        QCoro::Task<PrWorkspace> request = api->fetchPrWorkspace(m_state.worktreeId, refreshGitHub, m_lifetime.token());
        fetched = co_await std::move(request);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        m_state.error = localizedDescription(failure);
        m_state.refreshing = false;
        publish();
        co_return;
    }
    PrWorkspace w = std::move(*fetched);
    // Only the first load of an untouched editor adopts the preparation's paths; later the
    // selection held here stands. Missing paths mean no restriction (`selectedScope` false), while
    // a present but empty list is a restriction to nothing.
    if (!m_state.loaded && !m_state.dirty && w.preparation) {
        m_state.selectedScope = w.preparation->paths.has_value();
        const QList<QString> paths = w.preparation->paths.value_or(QList<QString>());
        m_state.selectedPaths = QSet<QString>(paths.cbegin(), paths.cend());
    }
    // A missing part that comes with an error could not be read, so the last known value is kept.
    // Missing without an error means there is none, and the old value goes. The Git state below
    // follows the same rule.
    if (!w.github && w.githubError)
        w.github = m_state.workspace ? m_state.workspace->github : std::nullopt;
    if (!w.git && w.gitError)
        w.git = m_state.workspace ? m_state.workspace->git : std::nullopt;

    // Decides which draft wins. With no draft on the service, GitHub's text fills only an editor
    // that is neither loaded nor dirty, so text already held here is not overwritten.
    if (!w.draft) {
        if (!m_state.loaded && !m_state.dirty && w.github) {
            m_state.draft.title = w.github->status.title;
            m_state.draft.body = w.github->status.body.value_or(QString());
            m_state.draft.isDraft = w.github->status.draft;
            m_state.draft.baseBranch = w.github->baseBranch;
        }
    } else if (m_state.dirty || m_state.saving) {
        // Local edits are kept, and a service draft of another revision is set aside: with local
        // revision 4 and 5 on the service, `save` refuses until the user chooses. During a save
        // the difference may be the editor's own write, so it is not treated as a conflict.
        if (w.draft->revision != m_state.draft.revision && !m_state.saving) {
            m_state.remoteDraft = w.draft;
            m_state.saveStatus = prSaveStatus::otherClient;
        }
    } else if (!m_state.loaded) {
        m_state.draft = *w.draft;
    } else if (w.draft->revision == m_state.draft.revision) {
        // At the same revision a clean editor can take the service's copy without losing anything.
        // At another revision the copy is set aside below, so the text does not change under the
        // user unasked.
        m_state.draft = *w.draft;
    } else {
        m_state.remoteDraft = w.draft;
        m_state.saveStatus = prSaveStatus::otherClient;
    }

    if (w.github) {
        const PrGitHub& g = *w.github;
        // With no revision recorded yet, or an unchanged one, there is nothing to compare. When
        // the revision moved but title, body and draft flag equal the local draft, the user has
        // nothing to decide and the new revision is adopted too.
        if (!m_state.metadataRevision || *m_state.metadataRevision == g.metadataRevision) {
            m_state.metadataRevision = g.metadataRevision;
        } else if (m_state.draft.title == g.status.title && m_state.draft.body == g.status.body.value_or(QString())
            && m_state.draft.isDraft == g.status.draft) {
            m_state.metadataRevision = g.metadataRevision;
        } else {
            // The old `metadataRevision` stays in place until `resolveMetadataConflict` adopts the
            // new one; meanwhile `publishMetadata` starts no new update.
            m_state.metadataConflict = g;
        }
    }
    m_state.workspace = std::move(w);
    m_state.loaded = true;
    // Settles a request whose answer was lost: when the service reports the operation with the
    // same id as no longer running, its outcome is known and there is nothing left to resend. An
    // operation with another id leaves the record alone.
    const std::optional<PrOperation>& operation = m_state.workspace->operation;
    if (operation && m_state.uncertainAction && operation->id == m_state.uncertainAction->operationId
        && operation->status != QLatin1String("running"))
        m_state.uncertainAction.reset();
    if (!m_state.dirty)
        m_state.saveStatus = prSaveStatus::saved;
    m_state.error.reset();
    writeRecovery();
    m_state.refreshing = false;
    publish();
}

// Polls until the running refresh ends or the editor is deactivated. The loop condition tests
// `self` first because the editor may have gone during the sleep. Cancellation leaves as an
// exception for the caller to handle.
QCoro::Task<> PrEditor::waitWhileRefreshing(CancellationToken token)
{
    QPointer<PrEditor> self(this);
    while (self && m_state.refreshing && m_state.active) {
        QCoro::Task<> pause = sleepFor(pollStep, token);
        co_await std::move(pause);
    }
}

QCoro::Task<> PrEditor::reload()
{
    QCoro::Task<> task = refreshWhenIdle(true);
    co_await std::move(task);
}

// Unlike `refresh`, waits for a running refresh to end before starting its own. When several
// callers wait, the first to wake starts and the others' calls return at once. A cancelled wait
// ends quietly.
QCoro::Task<> PrEditor::refreshWhenIdle(bool refreshGitHub)
{
    QPointer<PrEditor> self(this);
    try {
        QCoro::Task<> wait = waitWhileRefreshing(m_lifetime.token());
        co_await std::move(wait);
    } catch (const OperationCancelled&) {
        co_return;
    }
    if (!self)
        co_return;
    QCoro::Task<> again = refresh(refreshGitHub);
    co_await std::move(again);
}

// ---- local edits and saving ------------------------------------------------------

void PrEditor::editDraft(const std::function<void(PrDraft&)>& change, bool typed)
{
    // Draft edits by the user and by the flows pass through here. Raising `editVersion` tells a
    // save under way that its snapshot is out of date, and the recovery copy is written before the
    // delayed save, so the edit survives if that save never happens. Only a `typed` edit clears
    // the mark for generated text. An inactive editor ignores the change.
    if (!m_state.active)
        return;
    change(m_state.draft);
    m_state.dirty = true;
    m_state.editVersion += 1;
    if (typed)
        m_state.draft.generated = false;
    m_state.saveStatus = prSaveStatus::saving;
    writeRecovery();
    scheduleAutosave();
    publish();
}

void PrEditor::setTitle(const QString& title)
{
    editDraft([&](PrDraft& draft) { draft.title = title; });
}

void PrEditor::setBody(const QString& body)
{
    editDraft([&](PrDraft& draft) { draft.body = body; });
}

// Cancels the previous wait and starts a new one, so a burst of edits leads to one save after the
// last of them. The new source gives this wait a token of its own.
void PrEditor::scheduleAutosave()
{
    if (m_autosave)
        m_autosave->cancel();
    m_autosave.emplace();
    runDetached(autosaveAfterDelay(m_autosave->token()), "pull-request autosave");
}

QCoro::Task<> PrEditor::autosaveAfterDelay(CancellationToken token)
{
    QPointer<PrEditor> self(this);
    try {
        QCoro::Task<> pause = sleepFor(autosaveDelay, token);
        co_await std::move(pause);
    } catch (const OperationCancelled&) { }
    // The token is this coroutine's own copy and can be read even when the editor is gone. It
    // covers only the delay: `save` runs on the lifetime token, so a later edit does not abort a
    // request already sent.
    if (token.isCancelled() || !self)
        co_return;
    QCoro::Task<bool> saving = save();
    co_await std::move(saving);
}

// The limits are inclusive and count visible characters: a title of 200 passes and one of 201
// fails. An empty base branch fails as well, while the other texts may be empty.
bool PrEditor::checkFieldLimits() const
{
    const PrDraft& d = m_state.draft;
    return !d.baseBranch.isEmpty() && characterCount(d.title) <= 200 && characterCount(d.body) <= 8000
        && characterCount(d.commitMessage) <= 500;
}

// Returns true only when nothing is left unsaved, which is what `runAction` and `publishMetadata`
// need before they refer to a draft revision.
QCoro::Task<bool> PrEditor::save()
{
    if (!m_state.active || m_state.remoteDraft)
        co_return false;
    QPointer<PrEditor> self(this);
    const CancellationToken token = m_lifetime.token();
    // A second caller waits its turn, because two saves at once would both name the same expected
    // revision. The conditions are tested again afterwards, since the first save may have cleaned
    // the editor or met a conflict.
    while (m_state.saving) {
        try {
            QCoro::Task<> pause = sleepFor(pollStep, token);
            co_await std::move(pause);
        } catch (const OperationCancelled&) {
            co_return false;
        }
        if (!self)
            co_return false;
    }
    if (!m_state.active || m_state.remoteDraft)
        co_return false;
    if (!m_state.dirty)
        co_return true;
    // Without a client (demo data) the edit stays in the editor, still dirty,
    // and nothing is sent.
    if (!m_api)
        co_return false;
    if (!checkFieldLimits()) {
        m_state.saveStatus = prSaveStatus::fieldLimits;
        publish();
        co_return false;
    }
    m_state.saving = true;
    m_state.saveStatus = prSaveStatus::saving;
    // The draft can be edited while the request is out. The request is built from this copy, and
    // the version noted with it shows afterwards whether the copy was still current.
    const PrDraft snapshot = m_state.draft;
    const qint64 version = m_state.editVersion;
    publish();
    SavePrDraftRequest request;
    request.expectedRevision = snapshot.revision;
    request.title = snapshot.title;
    request.body = snapshot.body;
    request.baseBranch = snapshot.baseBranch;
    request.isDraft = snapshot.isDraft;
    request.commitMessage = snapshot.commitMessage;
    request.preparationId = snapshot.preparationId;
    request.sourceHeadSha = snapshot.sourceHeadSha;
    request.generated = snapshot.generated;
    const std::shared_ptr<const APIClient> api = m_api;
    std::optional<PrDraft> reply;
    std::exception_ptr failure;
    try {
        QCoro::Task<PrDraft> call = api->savePrDraft(m_state.worktreeId, request, token);
        reply = co_await std::move(call);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return false;
    if (reply) {
        // Only the revision and the time are taken from the reply, so text typed meanwhile stays.
        // If the version was 7 when sent and is 8 now, the draft remains dirty, another autosave
        // is scheduled and the result is false.
        m_state.draft.revision = reply->revision;
        m_state.draft.updatedAt = reply->updatedAt;
        if (m_state.editVersion == version) {
            m_state.dirty = false;
            m_state.saveStatus = prSaveStatus::saved;
        } else {
            scheduleAutosave();
        }
        writeRecovery();
        m_state.saving = false;
        publish();
        co_return !m_state.dirty;
    }
    m_state.saveStatus = prSaveStatus::failed;
    m_state.error = localizedDescription(failure);
    writeRecovery();
    publish();
    const std::optional<APIError> apiError = asAPIError(failure);
    // Status 409 means the service refused the expected revision. The current draft is fetched so
    // that the user can choose between the two, and `saving` stays set meanwhile so that other
    // savers wait. If the fetch fails too, the edit simply stays dirty.
    if (apiError && apiError->kind() == APIError::Kind::http && apiError->status() == 409) {
        try {
            QCoro::Task<PrWorkspace> fetch = api->fetchPrWorkspace(m_state.worktreeId, false, token);
            const PrWorkspace fetched = co_await std::move(fetch);
            if (!self)
                co_return false;
            m_state.remoteDraft = fetched.draft;
        } catch (...) { }
        if (!self)
            co_return false;
    }
    m_state.saving = false;
    publish();
    co_return false;
}

void PrEditor::resolveDraftConflict(bool useRemote)
{
    if (!m_state.remoteDraft)
        return;
    // A copy, because the stored conflict is cleared before the method ends.
    const PrDraft remote = *m_state.remoteDraft;
    if (useRemote) {
        m_state.draft = remote;
        m_state.dirty = false;
        m_state.saveStatus = prSaveStatus::saved;
        // The path selection belongs to a preparation, so it is restored only when the remote
        // draft names the preparation the workspace holds; otherwise the current selection stays.
        if (m_state.workspace && m_state.workspace->preparation && remote.preparationId
            && *remote.preparationId == m_state.workspace->preparation->id) {
            const GitPreparation& preparation = *m_state.workspace->preparation;
            m_state.selectedScope = preparation.paths.has_value();
            const QList<QString> paths = preparation.paths.value_or(QList<QString>());
            m_state.selectedPaths = QSet<QString>(paths.cbegin(), paths.cend());
        }
        m_state.preparation.reset();
    } else {
        // Keeping the local text means basing it on the remote revision: with local 4 and remote
        // 6, the next save expects 6 and replaces the other client's text. The autosave fires only
        // after its delay, when the conflict that would block it has been cleared below.
        m_state.draft.revision = remote.revision;
        m_state.dirty = true;
        scheduleAutosave();
    }
    m_state.remoteDraft.reset();
    writeRecovery();
    publish();
}

void PrEditor::resolveMetadataConflict(bool useGitHub)
{
    if (!m_state.metadataConflict)
        return;
    const PrGitHub g = *m_state.metadataConflict;
    // GitHub's revision is adopted whichever side is chosen, so keeping the local text lets the
    // next publication replace GitHub's. An unanswered update was made against the old revision
    // and is dropped.
    m_state.metadataRevision = g.metadataRevision;
    m_state.metadataConflict.reset();
    m_state.uncertainMetadata.reset();
    if (useGitHub && m_state.active) {
        // Goes through `editDraft` so that GitHub's values are also saved to the service's draft.
        editDraft([&](PrDraft& draft) {
            draft.title = g.status.title;
            draft.body = g.status.body.value_or(QString());
            draft.isDraft = g.status.draft;
            draft.baseBranch = g.baseBranch;
        });
    }
    writeRecovery();
    publish();
}

// ---- preparation -----------------------------------------------------------------

bool PrEditor::applyPreparation(PrDraft& draft, bool generate, const PreparePrResponse& answer)
{
    // Generated text goes only into blank fields: with a typed title and a blank body, only the
    // body is filled and the result is true. A filled commit message alone does not count, so it
    // changes neither the result nor `sourceHeadSha`. The preparation id is taken in any case.
    bool filled = false;
    if (generate) {
        if (isBlank(draft.title) && !isBlank(answer.title)) {
            draft.title = answer.title;
            filled = true;
        }
        if (isBlank(draft.body) && !isBlank(answer.body)) {
            draft.body = answer.body;
            filled = true;
        }
        if (isBlank(draft.commitMessage) && !isBlank(answer.commitMessage))
            draft.commitMessage = answer.commitMessage;
        if (filled)
            draft.sourceHeadSha = answer.preparation.headSha;
    }
    draft.preparationId = answer.preparation.id;
    return filled;
}

QCoro::Task<bool> PrEditor::prepare(bool generate, std::optional<QList<QString>> paths, bool refresh)
{
    // Asks the service to prepare the changes and, with `generate`, to write the texts. The result
    // only tells whether an answer arrived: a field may still be blank after true, so callers
    // check the ones they need.
    if (!m_state.active || m_state.busy || !m_api)
        co_return false;
    m_state.busy = true;
    m_state.error.reset();
    publish();
    PreparePrRequest request;
    request.baseBranch = m_state.draft.baseBranch;
    request.paths = paths;
    request.generate = generate;
    // Settings left empty are omitted from the request instead of being sent as empty texts.
    if (!m_state.providerId.isEmpty())
        request.providerId = m_state.providerId;
    if (!m_state.templatePath.isEmpty())
        request.templatePath = m_state.templatePath;
    request.refresh = refresh;
    if (!m_state.writingModel.isEmpty())
        request.model = m_state.writingModel;
    request.inferCommitConvention = m_state.inferCommitConvention;
    QPointer<PrEditor> self(this);
    const std::shared_ptr<const APIClient> api = m_api;
    std::optional<PreparePrResponse> answer;
    std::exception_ptr failure;
    try {
        QCoro::Task<PreparePrResponse> call = api->preparePr(m_state.worktreeId, request, m_lifetime.token());
        answer = co_await std::move(call);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return false;
    if (failure) {
        m_state.error = localizedDescription(failure);
        m_state.busy = false;
        publish();
        co_return false;
    }
    // A preparation without a path list is unrestricted, so an earlier selection no longer
    // applies. An empty list is different: it is passed on as given and leaves the selection
    // alone.
    if (!paths) {
        m_state.selectedScope = false;
        m_state.selectedPaths.clear();
    }
    m_state.preparation = answer->preparation;
    // If the editor was deactivated during the request, the preparation is kept but the draft is
    // not touched.
    if (m_state.active) {
        bool filled = false;
        editDraft([&](PrDraft& draft) { filled = applyPreparation(draft, generate, *answer); }, false);
        // The mark follows the answer only when a title or body was taken from it. It is set after
        // `editDraft` has written its copy, so the copy is written again to include it.
        if (filled) {
            m_state.draft.generated = answer->generated;
            writeRecovery();
        }
    }
    m_state.busy = false;
    publish();
    co_return true;
}

// `runningFlow` spans all the steps of a flow, while `busy` covers a single request. Flows test
// `runningFlow` before starting, which keeps a second one out even between two steps.
void PrEditor::flowStarted(const QString& name)
{
    m_state.runningFlow = name;
    publish();
}

// Also clears `waitingForAgent`, because the resolve flow can be left by an exception while that
// is set.
void PrEditor::flowEnded()
{
    m_state.runningFlow.reset();
    m_state.waitingForAgent = false;
    publish();
}

QCoro::Task<> PrEditor::generate()
{
    if (m_state.runningFlow)
        co_return;
    QPointer<PrEditor> self(this);
    flowStarted(QStringLiteral("generate"));
    QCoro::Task<bool> step = prepare(true, std::nullopt, true);
    co_await std::move(step);
    if (self)
        flowEnded();
}

// ---- actions ---------------------------------------------------------------------

QCoro::Task<bool> PrEditor::runAction(QString action, bool resume)
{
    // Saves the draft, records the request, sends it and refreshes. With `resume` a recorded
    // request is sent again unchanged, without a save. `busy` is held throughout, including the
    // final refresh, so no other action starts on a state that is about to be replaced.
    if (m_state.busy || !m_api)
        co_return false;
    QPointer<PrEditor> self(this);
    m_state.busy = true;
    m_state.error.reset();
    publish();
    RunPrActionRequest request;
    if (resume && m_state.uncertainAction) {
        request = *m_state.uncertainAction;
    } else {
        if (!resume) {
            QCoro::Task<bool> saving = save();
            // The request names a draft revision, so the text must have reached the service first;
            // an edit still unsaved would be missing from the action.
            const bool saved = co_await std::move(saving);
            if (!self)
                co_return false;
            if (!saved) {
                m_state.error = QStringLiteral("Save or reconcile the draft before this action.");
                m_state.busy = false;
                publish();
                co_return false;
            }
        }
        request.operationId = newOperationId();
        request.action = action;
        request.preparationId = m_state.draft.preparationId;
        request.draftRevision = m_state.draft.revision;
        // Recorded and written before sending. If the answer is lost or the program ends, the id
        // remains and the outcome can still be looked up or the request resumed.
        m_state.uncertainAction = request;
        writeRecovery();
        publish();
    }
    const std::shared_ptr<const APIClient> api = m_api;
    std::optional<PrOperation> answer;
    std::exception_ptr failure;
    try {
        QCoro::Task<PrOperation> call = api->runPrAction(m_state.worktreeId, request, m_lifetime.token(), retrySleep);
        answer = co_await std::move(call);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return false;
    if (failure) {
        const QString description = localizedDescription(failure);
        m_state.error = description;
        const std::optional<APIError> apiError = asAPIError(failure);
        // A definite refusal means there is nothing to recover. After an uncertain API error, or
        // an error that is not from the API, the action may have run, so the record is kept.
        if (apiError && !apiError->isOutcomeUncertain())
            m_state.uncertainAction.reset();
        writeRecovery();
        publish();
        // A successful refresh clears the error, so the action's own description is set again
        // afterwards. The failure was stored first because a catch block cannot contain a
        // `co_await`.
        QCoro::Task<> again = refresh(true);
        co_await std::move(again);
        if (!self)
            co_return false;
        m_state.error = description;
        m_state.busy = false;
        publish();
        co_return false;
    }
    const PrOperation op = *answer;
    if (m_state.workspace)
        m_state.workspace->operation = op;
    // An operation still running keeps its record, which the refresh below or a later recovery can
    // settle.
    if (op.status != QLatin1String("running"))
        m_state.uncertainAction.reset();
    m_state.error = op.error;
    // A preparation serves one action; the next one has to be prepared afresh.
    m_state.preparation.reset();
    m_state.draft.preparationId.reset();
    writeRecovery();
    publish();
    // Uses the action of the request, which on a resume is the recorded one and may differ from
    // the argument.
    QCoro::Task<> after = refresh(actionRefreshesGitHub(request.action));
    co_await std::move(after);
    if (!self)
        co_return false;
    if (op.error)
        m_state.error = op.error;
    if (op.status == QLatin1String("failed")) {
        m_state.error = op.error.value_or(QStringLiteral("The Git action failed."));
        m_state.busy = false;
        publish();
        co_return false;
    }
    if (op.status == QLatin1String("running")) {
        m_state.error = QStringLiteral("The Git action is still running. Recover it before continuing.");
        m_state.busy = false;
        publish();
        co_return false;
    }
    // The commit message has been used, so the next commit starts with a blank one. If the request
    // was for revision 5 and the draft is now at 6, the message may be newer than the commit and
    // is kept.
    if (op.status == QLatin1String("completed") && op.sha
        && (request.action == QLatin1String("commit") || request.action == QLatin1String("commit-push")
            || request.action == QLatin1String("create"))
        && request.draftRevision == m_state.draft.revision && m_state.active) {
        editDraft(
            [](PrDraft& draft) {
                draft.commitMessage.clear();
                draft.preparationId.reset();
            },
            false);
    }
    // Stopping at conflicts counts as success: a merge of the base branch that meets them has done
    // its part, and `resolveSteps` continues from there. An error left by the refresh makes the
    // result false even if the action completed.
    const bool result
        = !m_state.error && (op.status == QLatin1String("completed") || op.status == QLatin1String("conflicts"));
    m_state.busy = false;
    publish();
    co_return result;
}

// Prepares and then commits, without touching `runningFlow`, because both `commit` and the resolve
// flow call it inside their own. The action is chosen once, before the wait, so that the
// preparation's refresh flag and the action sent agree.
QCoro::Task<bool> PrEditor::commitChanges()
{
    const QString action = prCommitAction(m_state);
    QPointer<PrEditor> self(this);
    QCoro::Task<bool> preparing
        = prepare(isBlank(m_state.draft.commitMessage), std::nullopt, action != QLatin1String("commit"));
    const bool prepared = co_await std::move(preparing);
    if (!self || !prepared)
        co_return false;
    // A successful preparation may still bring no message, and a commit without one is not
    // attempted.
    if (isBlank(m_state.draft.commitMessage)) {
        m_state.error = QStringLiteral("A commit message could not be generated. Try again.");
        publish();
        co_return false;
    }
    QCoro::Task<bool> running = runAction(action, false);
    co_return co_await std::move(running);
}

QCoro::Task<> PrEditor::commit()
{
    if (m_state.runningFlow || m_state.busy)
        co_return;
    QPointer<PrEditor> self(this);
    flowStarted(prCommitAction(m_state));
    QCoro::Task<bool> committing = commitChanges();
    co_await std::move(committing);
    if (self)
        flowEnded();
}

QCoro::Task<> PrEditor::push()
{
    if (m_state.runningFlow || m_state.busy)
        co_return;
    QPointer<PrEditor> self(this);
    flowStarted(QStringLiteral("push"));
    // The empty list, unlike no list, restricts the preparation to no paths: a push sends existing
    // commits and needs no texts.
    QCoro::Task<bool> preparing = prepare(false, QList<QString>(), true);
    const bool prepared = co_await std::move(preparing);
    if (!self)
        co_return;
    if (prepared) {
        QCoro::Task<bool> pushing = runAction(QStringLiteral("push"), false);
        co_await std::move(pushing);
        if (!self)
            co_return;
    }
    flowEnded();
}

QCoro::Task<> PrEditor::createPullRequest(bool draft)
{
    if (m_state.runningFlow || m_state.busy)
        co_return;
    QPointer<PrEditor> self(this);
    flowStarted(QStringLiteral("create"));
    // A blank commit message matters only when there are local changes to commit. Asking for texts
    // when just one is blank is harmless, since filled fields are kept.
    const bool generate = isBlank(m_state.draft.title) || isBlank(m_state.draft.body)
        || (prHasLocalChanges(m_state) && isBlank(m_state.draft.commitMessage));
    QCoro::Task<bool> preparing = prepare(generate, std::nullopt, true);
    const bool prepared = co_await std::move(preparing);
    if (!self)
        co_return;
    if (prepared) {
        // Applied after the preparation and before `runAction`, whose save carries the flag to the
        // service.
        if (m_state.draft.isDraft != draft && m_state.active)
            editDraft([draft](PrDraft& d) { d.isDraft = draft; }, false);
        // Generation may have left fields blank, so they are tested again: with no local changes a
        // blank commit message passes, while a blank title or description stops the flow.
        if (isBlank(m_state.draft.title) || isBlank(m_state.draft.body)) {
            m_state.error = QStringLiteral("Add a PR title and description before creating the PR.");
        } else if (prHasLocalChanges(m_state) && isBlank(m_state.draft.commitMessage)) {
            m_state.error = QStringLiteral("A commit message could not be generated. Try again.");
        } else {
            QCoro::Task<bool> creating = runAction(QStringLiteral("create"), false);
            co_await std::move(creating);
            if (!self)
                co_return;
        }
    }
    flowEnded();
}

QCoro::Task<> PrEditor::setDraft(bool isDraft)
{
    if (m_state.runningFlow || m_state.busy)
        co_return;
    QPointer<PrEditor> self(this);
    flowStarted(isDraft ? QStringLiteral("draft") : QStringLiteral("ready"));
    // Changes the local draft first, because the update sent below refers to the saved draft
    // revision and carries no flag of its own.
    if (m_state.active)
        editDraft([isDraft](PrDraft& d) { d.isDraft = isDraft; }, true);
    QCoro::Task<> publishing = publishMetadata();
    co_await std::move(publishing);
    if (self)
        flowEnded();
}

QCoro::Task<> PrEditor::publishMetadata()
{
    if (!m_state.active || m_state.busy || !m_api)
        co_return;
    // An open conflict stops a new update, but not the repeat of an unanswered one, which may
    // already have taken effect.
    if (!m_state.uncertainMetadata && m_state.metadataConflict)
        co_return;
    const std::optional<QString> expected = m_state.uncertainMetadata
        ? std::optional<QString>(m_state.uncertainMetadata->expectedMetadataRevision)
        : m_state.metadataRevision;
    // Without a known metadata revision there is nothing to state as expected, so no update is
    // sent.
    if (!expected)
        co_return;
    QPointer<PrEditor> self(this);
    m_state.busy = true;
    publish();
    UpdatePrMetadataRequest request;
    if (m_state.uncertainMetadata) {
        request = *m_state.uncertainMetadata;
    } else {
        QCoro::Task<bool> saving = save();
        const bool saved = co_await std::move(saving);
        if (!self)
            co_return;
        // `save` also returns true for a clean draft without sending anything, so a draft that has
        // no positive revision yet is caught here.
        if (!saved || m_state.draft.revision <= 0) {
            m_state.busy = false;
            publish();
            co_return;
        }
        request.operationId = newOperationId();
        request.draftRevision = m_state.draft.revision;
        request.expectedMetadataRevision = *expected;
        // As with actions, the request is stored before it is sent so that a lost answer can be
        // followed by the same request with the same id.
        m_state.uncertainMetadata = request;
        writeRecovery();
        publish();
    }
    const std::shared_ptr<const APIClient> api = m_api;
    std::optional<PrGitHub> answer;
    std::exception_ptr failure;
    try {
        QCoro::Task<PrGitHub> call = api->updatePrMetadata(m_state.worktreeId, request, m_lifetime.token(), retrySleep);
        answer = co_await std::move(call);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // The answer is GitHub's new state, so it replaces the stored one directly, without a further
    // refresh, and ends any conflict.
    if (answer) {
        if (m_state.workspace)
            m_state.workspace->github = answer;
        m_state.metadataRevision = answer->metadataRevision;
        m_state.uncertainMetadata.reset();
        m_state.metadataConflict.reset();
        m_state.error.reset();
        writeRecovery();
        m_state.busy = false;
        publish();
        co_return;
    }
    const QString description = localizedDescription(failure);
    m_state.error = description;
    if (const std::optional<APIError> apiError = asAPIError(failure)) {
        // The request is kept for a repeat when the outcome is unclear or the service answers with
        // this code. Other API errors are final and drop it; an error that is not from the API
        // leaves it in place.
        const bool keep = apiError->isOutcomeUncertain()
            || (apiError->kind() == APIError::Kind::http
                && apiError->code() == QStringLiteral("pr_draft_state_failed"));
        if (!keep)
            m_state.uncertainMetadata.reset();
    }
    publish();
    QCoro::Task<> again = refresh(true);
    co_await std::move(again);
    if (!self)
        co_return;
    // Set again because a successful refresh has cleared it. `busy` is released only now, after
    // the state has settled.
    m_state.error = description;
    writeRecovery();
    m_state.busy = false;
    publish();
}

QCoro::Task<> PrEditor::recoverOperation()
{
    // While a request is out nothing is recorded or sent.
    if (m_state.busy || !m_state.workspace || !m_state.workspace->operation)
        co_return;
    const PrOperation op = *m_state.workspace->operation;
    if (op.status != QLatin1String("failed") && op.status != QLatin1String("running"))
        co_return;
    // Rebuilt from the service's record, so an operation can be resumed even when no request for
    // it is stored here. It keeps the old id, which makes this a repeat and not a second action.
    m_state.uncertainAction = RunPrActionRequest { op.id, op.action, op.preparationId, op.draftRevision };
    writeRecovery();
    publish();
    QCoro::Task<bool> resuming = runAction(op.action, true);
    co_await std::move(resuming);
}

QCoro::Task<> PrEditor::merge(bool force)
{
    if (m_state.busy || m_state.runningFlow || !m_api)
        co_return;
    // An ordinary merge must pass both the Git and the merge checks. A forced one skips them but
    // still needs `prCanRunPrAction`.
    if (!force && (prGitBlockReason(m_state) || mergeBlocker(m_state.workspace)))
        co_return;
    if (force && !prCanRunPrAction(m_state))
        co_return;
    if (!m_state.workspace || !m_state.workspace->github)
        co_return;
    QPointer<PrEditor> self(this);
    m_state.busy = true;
    m_state.runningFlow = QStringLiteral("merge");
    publish();
    MergePullRequestBody body;
    body.clientRequestId = newOperationId();
    // Ties the merge to the head commit last seen, so the service can tell when the branch has
    // moved since.
    body.expectedHeadSha = m_state.workspace->github->status.headSha;
    if (force)
        body.force = true;
    const std::shared_ptr<const APIClient> api = m_api;
    std::exception_ptr failure;
    try {
        QCoro::Task<MergePullRequestResponse> call = endpointTasks::send(
            *api, endpoints::mergePullRequest(m_state.worktreeId), body, m_lifetime.token(), retrySleep);
        co_await std::move(call);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // Only a success is followed by a refresh, which shows the merged state. After a failure the
    // known state stays and just the error is set. The request is not part of the recovery copy.
    if (!failure) {
        QCoro::Task<> after = refresh(true);
        co_await std::move(after);
        if (!self)
            co_return;
    } else {
        m_state.error = localizedDescription(failure);
    }
    m_state.busy = false;
    m_state.runningFlow.reset();
    publish();
}

QCoro::Task<> PrEditor::runSyncAction(QString action)
{
    if (!isSyncAction(action) || m_state.runningFlow || m_state.busy)
        co_return;
    QPointer<PrEditor> self(this);
    flowStarted(action);
    QCoro::Task<bool> running = runAction(action, false);
    co_await std::move(running);
    if (self)
        flowEnded();
}

// ---- the resolve flow --------------------------------------------------------------

QCoro::Task<> PrEditor::resolveConflicts(PrAgentServices* agent)
{
    if (m_state.runningFlow || m_state.busy)
        co_return;
    QPointer<PrEditor> self(this);
    flowStarted(QStringLiteral("resolve"));
    // Cancellation ends the flow without an error message, and the flow is still closed below when
    // the editor exists.
    try {
        QCoro::Task<> steps = resolveSteps(agent);
        co_await std::move(steps);
    } catch (const OperationCancelled&) { }
    if (self)
        flowEnded();
}

// Commits pending changes, merges the base branch, lets the agent work on conflicts, continues the
// synchronisation and commits or pushes the rest. The Git state is read again after the waits,
// because a refresh or action can replace it. A failed step simply returns, since it has already
// left its error in the state.
QCoro::Task<> PrEditor::resolveSteps(PrAgentServices* agent)
{
    QPointer<PrEditor> self(this);
    const CancellationToken token = m_lifetime.token();
    const auto refreshIdle = [this, self](bool flag) -> QCoro::Task<> { return refreshWhenIdle(flag); };
    const auto gitState = [this]() -> std::optional<GitWorkspaceState> {
        return m_state.workspace ? m_state.workspace->git : std::nullopt;
    };
    // Keeps an error that the refresh has already reported, as it is more specific than this text.
    const auto unavailable = [this] {
        if (!m_state.error)
            m_state.error = unavailableText;
    };

    {
        QCoro::Task<> first = refreshIdle(true);
        co_await std::move(first);
    }
    requireAlive(self);
    if (!m_state.active || !gitState()) {
        unavailable();
        co_return;
    }
    // First step: commit what is pending, else merge the base branch, else go on.
    bool mergeBase = false;
    std::optional<GitWorkspaceState> git = gitState();
    // A synchronisation already in progress skips both the commit and the merge, so the flow picks
    // up where an earlier attempt stopped.
    if (!git->sync && !git->changes.isEmpty()) {
        QCoro::Task<bool> committing = commitChanges();
        const bool committed = co_await std::move(committing);
        requireAlive(self);
        if (!committed)
            co_return;
        git = gitState();
        if (!git)
            co_return;
        // The commit may have changed the picture, so the base branch is merged only when no
        // synchronisation or conflict has turned up since.
        mergeBase = !git->sync && git->conflicts.isEmpty();
    } else if (!git->sync && git->conflicts.isEmpty()) {
        mergeBase = true;
    }
    if (mergeBase) {
        QCoro::Task<bool> merging = runAction(QStringLiteral("sync-base"), false);
        const bool merged = co_await std::move(merging);
        requireAlive(self);
        if (!merged)
            co_return;
        QCoro::Task<> after = refreshIdle(true);
        co_await std::move(after);
        requireAlive(self);
        if (!gitState())
            co_return;
    }

    // Counts the requests to the agent: if conflicts remain after the first, it becomes 2 and the
    // agent is asked again; if they remain after the second, the flow stops with a message.
    int asked = 1;
    bool finish = false;
    while (!finish) {
        git = gitState();
        if (!git)
            co_return;
        if (!git->conflicts.isEmpty()) {
            QCoro::Task<bool> asking = agent->askAgentToResolveConflicts(m_state.worktreeId, *git);
            const bool sent = co_await std::move(asking);
            requireAlive(self);
            if (!sent) {
                if (!m_state.error)
                    m_state.error
                        = QStringLiteral("Open a chat in this workspace so the agent can resolve the conflicts.");
                co_return;
            }
            m_state.waitingForAgent = true;
            publish();
            const auto started = std::chrono::steady_clock::now();
            bool seenWorking = false;
            while (true) {
                if (!m_state.active || token.isCancelled())
                    break;
                // Either source is enough: the service's last workspace may report a running
                // agent, or `agent` may know of an active run in this worktree.
                const bool working = (m_state.workspace && m_state.workspace->agentRunning)
                    || agent->worktreeHasActiveRun(m_state.worktreeId);
                if (working) {
                    seenWorking = true;
                } else if (seenWorking || std::chrono::steady_clock::now() - started >= agentStartGrace) {
                    break;
                }
                try {
                    QCoro::Task<> pause = sleepFor(agentPollInterval, token);
                    co_await std::move(pause);
                } catch (const OperationCancelled&) { }
                requireAlive(self);
                // Goes back to the test at the top of the loop, which leaves it without another
                // request.
                if (token.isCancelled())
                    continue;
                // These polls leave GitHub out, since they follow the agent and the Git state; the
                // full refresh comes once the wait is over.
                QCoro::Task<> poll = refreshIdle(false);
                co_await std::move(poll);
                requireAlive(self);
            }
            m_state.waitingForAgent = false;
            publish();
            // The wait also ends when the editor is deactivated or cancelled, and then the
            // remaining steps must not run.
            if (!m_state.active || token.isCancelled())
                co_return;
            QCoro::Task<> after = refreshIdle(true);
            co_await std::move(after);
            requireAlive(self);
            git = gitState();
            if (!git)
                co_return;
            if (!git->conflicts.isEmpty()) {
                if (asked >= 2) {
                    m_state.error = QStringLiteral(
                        "The agent couldn't resolve every conflict. Review them, then choose Resolve again.");
                    co_return;
                }
                ++asked;
                continue; // ask again
            }
        }
        // Conflicts are gone: finish a synchronisation in progress.
        if (git->sync) {
            QCoro::Task<bool> continuing = runAction(QStringLiteral("continue-sync"), false);
            const bool continued = co_await std::move(continuing);
            requireAlive(self);
            if (!continued)
                co_return;
            QCoro::Task<> after = refreshIdle(true);
            co_await std::move(after);
            requireAlive(self);
        }
        finish = true;
    }
    // Finish: commit or push what is left.
    git = gitState();
    if (!git)
        co_return;
    // `commitChanges` chooses between a plain commit and one with a push, so no separate push
    // follows it.
    if (!git->changes.isEmpty()) {
        QCoro::Task<bool> committing = commitChanges();
        co_await std::move(committing);
        co_return;
    }
    // With nothing left to commit, commits not yet pushed still have to go out: `ahead` of 1 or
    // more leads to a push, prepared with no paths and no texts, and 0 ends the flow.
    if (git->ahead >= 1 && prUsesGitHubApp(m_state)) {
        QCoro::Task<bool> preparing = prepare(false, QList<QString>(), true);
        const bool prepared = co_await std::move(preparing);
        requireAlive(self);
        if (prepared) {
            QCoro::Task<bool> pushing = runAction(QStringLiteral("push"), false);
            co_await std::move(pushing);
        }
    }
}

} // namespace zelmor
