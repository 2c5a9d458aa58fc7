/*
 * Joins the terminals feature to the running model. A file-local ports class answers the feature's
 * questions from the organisation, worktrees and realtime areas and owns the cache of saved
 * terminal sessions; makeTerminalsArea builds the area on those ports and connects it to the
 * model's signals. Cache scopes are joined from origin, user, organisation and worktree in that
 * order, so one prefix covers everything a user has saved. The ports look areas up at each call
 * and hold no copy of their state.
 */
#include "wiring/AppModelTerminalsPorts.h"

#include "app/AppModel.h"
#include "app/BrowserModelHooks.h"
#include "app/FilesModelHooks.h"
#include "app/ModelDefaultsKeys.h"
#include "core/Clock.h"
#include "core/DefaultsStore.h"
#include "features/organisation/OrganisationArea.h"
#include "features/organisation/RealtimeArea.h"
#include "features/terminals/DirectTicketService.h"
#include "features/terminals/TerminalSessionCache.h"
#include "features/terminals/TerminalsArea.h"
#include "features/worktrees/WorktreesArea.h"
#include "models/User.h"
#include "networking/RealtimeClient.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>

namespace zelmor {

namespace {

// Registry lookups with find can give null when no such hook is present, so those results are
// tested; area gives a reference and needs only a live model.
class AppModelTerminalsPorts final : public TerminalsPorts {
public:
    // The cache is the context object of the connection below, so the connection ends with the
    // cache and the captured this is not used after the ports are gone.
    explicit AppModelTerminalsPorts(AppModel& model)
        : m_model(&model)
        , m_cache(model.defaults(), model.keychainThread())
    {
        // A user who signs in again may keep terminals under the scopes their
        // last sign-out ended.
        QObject::connect(&model, &AppModel::userChanged, &m_cache, [this] {
            // The signal can also arrive when there is no user any more; scopes are reopened only
            // when someone is signed in.
            if (m_model && m_model->user())
                m_cache.reopen(signedOutCacheScopePrefixes());
        });
    }

    bool isDemo() const override { return m_model && m_model->isDemo(); }
    ConnectionState connection() const override
    {
        return m_model ? m_model->area<RealtimeArea>().connection() : ConnectionState::offline;
    }
    std::optional<Worktree> selectedWorktree() const override
    {
        return m_model ? m_model->area<WorktreesArea>().selectedWorktree() : std::nullopt;
    }
    std::optional<WorkerInfo> selectedWorker() const override
    {
        const std::optional<Worktree> worktree = selectedWorktree();
        if (!worktree)
            return std::nullopt;
        // The model needs no check here: selectedWorktree gives a value only while the model is
        // alive. The first worker with the matching id wins, and a worktree whose worker is not in
        // the list yields nothing.
        for (const WorkerInfo& worker : m_model->area<OrganisationArea>().workers()) {
            if (worker.id == worktree->workerId)
                return worker;
        }
        return std::nullopt;
    }
    bool isPendingTaskWorktree(const QString& worktreeId) const override
    {
        return m_model && m_model->area<WorktreesArea>().pendingTaskWorktreeIDs().contains(worktreeId);
    }
    bool serverTerminalV2() const override { return m_model && m_model->area<RealtimeArea>().serverTerminalV2(); }
    // True as soon as a client object exists; the state of the connection is reported by
    // connection().
    bool hasRealtime() const override { return client() != nullptr; }
    void sendRealtime(const QJsonObject& frame) override
    {
        // The shared_ptr keeps the client alive during the send. Without a client the frame is
        // dropped, not queued.
        if (const std::shared_ptr<RealtimeClient> realtime = client())
            realtime->send(frame);
    }
    // Reads the shared system clock and not the model, so it gives a time even when the model is
    // gone.
    qint64 nowMilliseconds() const override { return SystemClock::shared().nowMilliseconds(); }
    void leaveDocumentPreview() override
    {
        FilesModelHooks* files = m_model ? m_model->areaRegistry().find<FilesModelHooks>() : nullptr;
        if (files && files->isDocumentPreviewSelected())
            files->setIsDocumentPreviewSelected(false);
    }
    void clearBrowserSelection() override
    {
        if (BrowserModelHooks* browsers = m_model ? m_model->areaRegistry().find<BrowserModelHooks>() : nullptr)
            browsers->clearBrowserSelection();
    }

    TerminalSessionCache* terminalCache() override { return &m_cache; }
    std::optional<QString> terminalCacheScope(const QString& worktreeId) const override
    {
        // Without a selected organisation a scope would lack one of its parts, so there is none.
        if (!m_model || !m_model->area<OrganisationArea>().selectedOrg())
            return std::nullopt;
        return organisationCacheScope(m_model->area<OrganisationArea>().selectedOrg()->id, worktreeId);
    }
    QString organisationCacheScope(const QString& orgId, const QString& worktreeId) const override
    {
        // For origin O, user u1, organisation g7 and worktree w3 this gives O|u1|g7|w3. Changing
        // the order or the separator would break the match with the prefixes from
        // signedOutCacheScopePrefixes. The model must be alive, as userScope reads it.
        return userScope() + QLatin1Char('|') + orgId + QLatin1Char('|') + worktreeId;
    }
    QStringList signedOutCacheScopePrefixes() const override
    {
        if (!m_model)
            return {};
        const QString origin = m_model->origin().string;
        // The closing bar matters: O|u1| does not match the scopes of user u10, while O|u1 would.
        QStringList prefixes { userScope() + QLatin1Char('|') };
        const QString unbound = origin + QStringLiteral("|unbound|");
        // With no user known, userScope already ends in unbound and both prefixes are O|unbound|,
        // so the second is left out. For user u1 the list is O|u1| and O|unbound|.
        if (!prefixes.contains(unbound))
            prefixes.append(unbound);
        return prefixes;
    }

    std::shared_ptr<DirectTicketService> directTickets() const override
    {
        if (!m_model || !m_model->api())
            return nullptr;
        // Asked for anew at each call, so the service is built on the API client the model has at
        // that moment.
        return makeDirectTicketService(m_model->api());
    }
    QByteArray directTransportFingerprint() const override
    {
        if (!m_model)
            return {};
        // Two equal fingerprints mean the same workers in the same order with the same transports.
        // A worker w1 with neither transport gives [{"id":"w1"}], and no workers give [], which
        // differs from the empty bytes returned without a model.
        QJsonArray workers;
        for (const WorkerInfo& worker : m_model->area<OrganisationArea>().workers()) {
            QJsonObject entry { { QStringLiteral("id"), worker.id } };
            if (worker.capabilities && worker.capabilities->directTransport)
                entry.insert(QStringLiteral("direct"), worker.capabilities->directTransport->toJson());
            if (worker.capabilities && worker.capabilities->loopbackTransport)
                entry.insert(QStringLiteral("loopback"), worker.capabilities->loopbackTransport->toJson());
            workers.append(entry);
        }
        return QJsonDocument(workers).toJson(QJsonDocument::Compact);
    }

private:
    // The origin and the user: the signed-in one, else the one whose
    // credentials are stored (during sign-out), else "unbound".
    QString userScope() const
    {
        // The origin comes first, so the same user id at two origins gives two separate scopes.
        const QString origin = m_model->origin().string;
        QString userId;
        if (m_model->user())
            userId = m_model->user()->id;
        else
            userId = m_model->defaults()
                         .stringValue(defaults_keys::credentialUser(origin))
                         .value_or(QStringLiteral("unbound"));
        return origin + QLatin1Char('|') + userId;
    }

    std::shared_ptr<RealtimeClient> client() const
    {
        if (!m_model)
            return nullptr;
        // The cast gives null both when there is no client and when the client is of another type;
        // callers treat the two alike.
        return std::dynamic_pointer_cast<RealtimeClient>(m_model->area<RealtimeArea>().realtimeState().client);
    }

    QPointer<AppModel> m_model;
    // Declared last and so destroyed first, while the other members still exist.
    TerminalSessionCache m_cache;
};

} // namespace

std::unique_ptr<TerminalsArea> makeTerminalsArea(AppModel& model)
{
    auto area = std::make_unique<TerminalsArea>(std::make_unique<AppModelTerminalsPorts>(model));
    // Moving the unique_ptr out to the caller does not move the object, so this pointer stays
    // valid. As the context of each connection below, it also ends them when the area is
    // destroyed.
    TerminalsArea* raw = area.get();
    QObject::connect(&model, &AppModel::sessionEnded, raw, [raw] {
        // The stored user is still known here: its saved terminals go first.
        raw->forgetSignedOutTerminals();
        raw->endSession();
    });
    QObject::connect(&model.area<OrganisationArea>(), &OrganisationArea::workersChanged, raw,
        [raw] { raw->workerTransportsChanged(); });
    QObject::connect(
        &model.area<WorktreesArea>(), &WorktreesArea::worktreesChanged, raw, &TerminalsArea::selectedWorktreeChanged);
    QObject::connect(&model.area<WorktreesArea>(), &WorktreesArea::selectedWorktreeChanged, raw,
        &TerminalsArea::selectedWorktreeChanged);
    // Leaving an organisation drops the saved terminals of the worktree that
    // was on screen under it.
    auto previousOrg = std::make_shared<std::optional<QString>>();
    // Seeded with the organisation selected now; otherwise the first change away from it would
    // find nothing to leave.
    if (model.area<OrganisationArea>().selectedOrg())
        *previousOrg = model.area<OrganisationArea>().selectedOrg()->id;
    QObject::connect(&model.area<OrganisationArea>(), &OrganisationArea::selectedOrgChanged, raw,
        [raw, previousOrg, model = QPointer<AppModel>(&model)] {
            if (!model)
                return;
            // The handler reads the new selection from the model, so the old id has to be
            // remembered here. Going from g1 to g2 leaves g1 and stores g2; going from none to g1
            // leaves nothing and stores g1.
            if (*previousOrg)
                raw->leaveOrganisationTerminals(**previousOrg);
            *previousOrg = model->area<OrganisationArea>().selectedOrg()
                ? std::optional<QString>(model->area<OrganisationArea>().selectedOrg()->id)
                : std::nullopt;
        });
    // The last screens are on disk before the process ends.
    if (QCoreApplication* application = QCoreApplication::instance())
        QObject::connect(
            application, &QCoreApplication::aboutToQuit, raw, [raw] { raw->persistTerminalSessions(true); });
    return area;
}

} // namespace zelmor
