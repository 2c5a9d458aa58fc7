/*
 * Turns the choices made in the settings panes into store writes and requests on the ports object,
 * and keeps the view state of one showing of the screen. Persisted settings are read through the
 * ports on each call and not cached here, while page, form and confirmation state live in
 * m_screen. Setters write before they emit, so a listener that reads back gets the new value. Most
 * requests run as detached tasks; sendInvite instead hands its task to the caller, and writes its
 * result back only if the same screen is still current.
 */
#include "features/settings/SettingsArea.h"

#include "app/DetachedTask.h"
#include "app/ModelErrors.h"
#include "features/settings/AgentDefaultsOptions.h"

#include <algorithm>

namespace zelmor {

namespace {

QString trimmed(const QString& text)
{
    return text.trimmed();
}

// The guarded pointer and the edit are taken by value, so they live in the coroutine's own frame
// and do not depend on the area that started it. The helpers below follow the same pattern.
QCoro::Task<> updatePreferencesTask(QPointer<SettingsPorts> ports, SettingsPorts::PreferencesEdit edit)
{
    if (!ports)
        co_return;
    // The yielded bool is dropped: a failed save already becomes a notice on the ports' side.
    QCoro::Task<bool> saving = ports->updatePreferences(std::move(edit));
    co_await std::move(saving);
}

// The three agent defaults of a document, as a save carries them.
UserPreferences agentDefaultsOf(const UserPreferences& preferences)
{
    return AgentDefaultsOptions::defaultsToSave(preferences.defaultProviderId.value_or(ProviderID {}).rawValue,
        preferences.defaultModel.value_or(QString()), preferences.defaultReasoningEffort.value_or(QString()));
}

QCoro::Task<> refreshOrgDetailTask(QPointer<SettingsPorts> ports)
{
    if (ports)
        co_await ports->refreshOrgDetail();
}

QCoro::Task<> removeWorkerTask(QPointer<SettingsPorts> ports, QString id)
{
    if (ports)
        co_await ports->removeWorker(id);
}

QCoro::Task<> setPushTask(QPointer<SettingsPorts> ports, bool on)
{
    if (ports)
        co_await ports->setPushNotificationsEnabled(on);
}

} // namespace

SettingsArea::SettingsArea(SettingsPorts* ports, QObject* parent)
    : QObject(parent)
    , m_ports(ports)
{
    connect(ports, &SettingsPorts::sessionEnded, this, [this] { beginScreen(); });
    // A change of organisation on another page loads nothing here, because selectSection refreshes
    // the members when that page is opened.
    connect(ports, &SettingsPorts::selectedOrgChanged, this, [this] {
        if (m_screen.section == MacSettingsSection::members)
            refreshMembers();
    });
}

void SettingsArea::beginScreen()
{
    m_screen = Screen {};
    // Makes an invitation still in flight recognise on resuming that its screen is gone, so its
    // outcome never lands in the new form.
    ++m_screenGeneration;
    emit sectionChanged();
    emit screenChanged();
}

void SettingsArea::appear(std::optional<MacSettingsSection> landing)
{
    // Choosing the page that already shows is a no-op, so landing on General right after
    // beginScreen emits nothing.
    if (landing)
        selectSection(*landing);
    detachTask(m_ports->loadNativeDevices());
    detachTask(m_ports->loadPreferences());
}

void SettingsArea::selectSection(MacSettingsSection section)
{
    if (m_screen.section == section)
        return;
    m_screen.section = section;
    emit sectionChanged();
    if (section == MacSettingsSection::members)
        refreshMembers();
}

void SettingsArea::close()
{
    m_ports->closeSettings();
}

double SettingsArea::sidebarWidth() const
{
    bool ok = false;
    const double stored = m_ports->setting(sidebarWidthKey).toDouble(&ok);
    // A stored 500 gives 360 and a stored 100 gives 240; a value that is missing or does not
    // convert gives 280.
    return std::clamp(ok ? stored : sidebarDefault, sidebarMin, sidebarMax);
}

// ---- general ------------------------------------------------------------------

QString SettingsArea::appearance() const
{
    const QString stored = m_ports->setting(appearanceKey).toString();
    if (stored == QStringLiteral("dark") || stored == QStringLiteral("light"))
        return stored;
    return QStringLiteral("auto");
}

void SettingsArea::setAppearance(const QString& value)
{
    m_ports->setSetting(appearanceKey, value);
    emit appearanceChanged();
}

QString SettingsArea::preferredEditorID() const
{
    return m_ports->setting(preferredEditorKey).toString();
}

void SettingsArea::setPreferredEditorID(const QString& id)
{
    m_ports->setSetting(preferredEditorKey, id);
    emit screenChanged();
}

// Each choice is made on the latest document when the queue takes it, not
// on the published one: an earlier choice still unanswered is kept.
void SettingsArea::savePreferences(SettingsPorts::PreferencesEdit edit)
{
    detachTask(updatePreferencesTask(m_ports, std::move(edit)));
}

void SettingsArea::chooseSubmitShortcut(SubmitShortcut shortcut)
{
    const QString value = shortcut == SubmitShortcut::modEnter ? QStringLiteral("modEnter") : QStringLiteral("enter");
    // The edit may run after this method has returned, so it captures the finished string by
    // value. It starts from the latest agent defaults and sets just the one field this choice is
    // about.
    savePreferences([value](const UserPreferences& latest) {
        UserPreferences next = agentDefaultsOf(latest);
        next.submitShortcut = value;
        return next;
    });
}

void SettingsArea::chooseWhileWorking(WhileWorkingBehavior behavior)
{
    const QString value = behavior == WhileWorkingBehavior::queue ? QStringLiteral("queue") : QStringLiteral("steer");
    savePreferences([value](const UserPreferences& latest) {
        UserPreferences next = agentDefaultsOf(latest);
        next.whileWorking = value;
        return next;
    });
}

// ---- agents -------------------------------------------------------------------

void SettingsArea::chooseDefaultAgent(const QString& agent)
{
    // The latest document is ignored on purpose: model and effort are passed empty, so those
    // chosen for the previous agent are not carried over.
    savePreferences([agent](const UserPreferences&) { return AgentDefaultsOptions::defaultsToSave(agent, {}, {}); });
}

void SettingsArea::chooseDefaultModel(const QString& model)
{
    const QPointer<SettingsPorts> ports = m_ports;
    savePreferences([ports, model](const UserPreferences& latest) {
        // The workers are read when the edit runs, not at the click, so the effort is derived from
        // the worker list and document of that moment. If the ports are gone by then, an empty
        // list stands in.
        const AgentDefaultsOptions options(ports ? ports->workers() : QList<WorkerInfo> {}, latest);
        return AgentDefaultsOptions::defaultsToSave(
            latest.defaultProviderId.value_or(ProviderID {}).rawValue, model, options.effortAfterChoosingModel(model));
    });
}

void SettingsArea::chooseDefaultEffort(const QString& effort)
{
    savePreferences([effort](const UserPreferences& latest) {
        return AgentDefaultsOptions::defaultsToSave(
            latest.defaultProviderId.value_or(ProviderID {}).rawValue, latest.defaultModel.value_or(QString()), effort);
    });
}

// ---- members ------------------------------------------------------------------

void SettingsArea::setInviteEmail(const QString& email)
{
    if (m_screen.inviteEmail == email)
        return;
    m_screen.inviteEmail = email;
    emit screenChanged();
}

bool SettingsArea::canSendInvite() const
{
    // Only the presence of "@" is tested, after trimming; judging the address further is left to
    // the request.
    return !m_screen.inviting && trimmed(m_screen.inviteEmail).contains(QLatin1Char('@'));
}

QCoro::Task<> SettingsArea::sendInvite()
{
    if (!canSendInvite())
        co_return;
    const QPointer<SettingsArea> self = this;
    const quint64 generation = m_screenGeneration;
    m_screen.inviting = true;
    m_screen.inviteError.reset();
    m_screen.inviteNotice.reset();
    emit screenChanged();
    const QString email = trimmed(m_screen.inviteEmail);
    // The exception is kept rather than handled in the catch block, so that success and failure
    // both pass the check below before touching any member.
    std::exception_ptr failure;
    try {
        co_await m_ports->inviteMember(email);
    } catch (...) {
        failure = std::current_exception();
    }
    // The area must be tested first, since the generation is its member. A newer screen already
    // starts with inviting false, so there is nothing to undo.
    if (!self || m_screenGeneration != generation)
        co_return;
    if (failure) {
        m_screen.inviteError = localizedDescription(failure);
    } else {
        // The address that was sent, not whatever the field holds now.
        m_screen.inviteNotice = QStringLiteral("Invited ") + email + QLatin1Char('.');
        // Cleared only on success; after a failure the address stays in the field for another try.
        m_screen.inviteEmail.clear();
    }
    m_screen.inviting = false;
    emit screenChanged();
}

void SettingsArea::refreshMembers()
{
    detachTask(refreshOrgDetailTask(m_ports));
}

// ---- workers ------------------------------------------------------------------

void SettingsArea::setAddingWorker(bool adding)
{
    if (m_screen.addingWorker == adding)
        return;
    m_screen.addingWorker = adding;
    emit screenChanged();
}

void SettingsArea::requestWorkerRemoval(const WorkerInfo& worker)
{
    if (!m_ports->canAdministerOrg())
        return;
    m_screen.pendingWorkerRemoval = worker;
    emit screenChanged();
}

void SettingsArea::finishWorkerRemoval(bool confirmed)
{
    // Taken and cleared in one step before the signal, so listeners see no pending removal and a
    // second confirmation finds no worker to remove.
    const std::optional<WorkerInfo> worker = std::exchange(m_screen.pendingWorkerRemoval, std::nullopt);
    emit screenChanged();
    if (confirmed && worker) {
        detachTask(removeWorkerTask(m_ports, worker->id));
    }
}

// ---- this computer -------------------------------------------------------------

bool SettingsArea::desktopWorkerEnabled() const
{
    const QVariant stored = m_ports->setting(desktopWorkerEnabledKey);
    return stored.isValid() ? stored.toBool() : true;
}

void SettingsArea::setDesktopWorkerEnabled(bool enabled)
{
    // With nothing stored the getter already says true, so the validity test is what lets a first
    // explicit "on" be written.
    if (enabled == desktopWorkerEnabled() && m_ports->setting(desktopWorkerEnabledKey).isValid())
        return;
    m_ports->setSetting(desktopWorkerEnabledKey, enabled);
    emit screenChanged();
    m_ports->synchronizeDesktopWorker();
}

int SettingsArea::desktopWorkerCount() const
{
    bool ok = false;
    const int stored = m_ports->setting(desktopWorkerCountKey).toInt(&ok);
    return ok ? stored : workerCountDefault;
}

void SettingsArea::setDesktopWorkerCount(int count)
{
    // Clamping comes before the comparison: 0 becomes 1 and 100 becomes 32, so asking for 100 when
    // 32 is stored changes nothing.
    count = std::clamp(count, workerCountMin, workerCountMax);
    if (count == desktopWorkerCount() && m_ports->setting(desktopWorkerCountKey).isValid())
        return;
    m_ports->setSetting(desktopWorkerCountKey, count);
    emit screenChanged();
    m_ports->synchronizeDesktopWorker();
}

// ---- notifications ---------------------------------------------------------------

bool SettingsArea::pushEnabled() const
{
    return m_ports->setting(pushEnabledKey).toBool();
}

void SettingsArea::setPushEnabled(bool enabled)
{
    // An unset value reads as off, so switching off what was never set writes nothing and sends no
    // request.
    if (enabled == pushEnabled())
        return;
    m_ports->setSetting(pushEnabledKey, enabled);
    emit screenChanged();
    detachTask(setPushTask(m_ports, enabled));
}

} // namespace zelmor
