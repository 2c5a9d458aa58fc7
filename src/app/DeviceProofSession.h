#pragma once

#include "app/SharedTask.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <memory>
#include <optional>

namespace zelmor {

class AppModel;
class NativeDeviceProofIdentity;
class NativeDeviceProofProviding;

// The identity that signs this computer's request proofs: made for the
// service's session binding, enrolled once, installed into the clients, and
// its keys deleted when the session's data is erased. Part of the session
// core; the model owns it. Lives on the GUI thread.
class DeviceProofSession final : public QObject {
    Q_OBJECT
public:
    // The preparation in flight and the epoch it belongs to.
    struct Preparation {
        QUuid id;
        quint64 epoch = 0;
        SharedTask<bool> task;
    };

    explicit DeviceProofSession(AppModel& model);
    ~DeviceProofSession() override;

    // The identity the clients sign with; none until one is made or loaded.
    const std::shared_ptr<NativeDeviceProofIdentity>& deviceProof() const { return m_identity; }
    const std::optional<Preparation>& deviceProofPreparation() const { return m_preparation; }

    // Installs an identity and rebuilds the model's clients with it.
    void installDeviceProof(std::shared_ptr<NativeDeviceProofIdentity> identity);
    // Drops the identity (its keys were deleted) and rebuilds the clients
    // without it; nothing when there is none.
    void dropDeviceProof();
    // Ends the record of the preparation with that id (the preparation does
    // this when it ends).
    void finishDeviceProofPreparation(const QUuid& preparationId);
    // Whether the last preparation failed because the service could not be
    // reached: then the next request of the session runs it again.
    void setDeviceProofRetryOwed(bool owed) { m_retryOwed = owed; }
    // The identity, once the running preparation has made one; none when it yields none.
    QCoro::Task<std::shared_ptr<NativeDeviceProofProviding>> readyDeviceProof();
    // The preparation of the current session, started when there is none.
    SharedTask<bool> deviceProofPreparationTask();

    // The body of the preparation: makes or keeps the identity for the
    // service's session binding and enrols it unless this computer's mark
    // says it is; yields true when the mark was relied on. Ends the record of
    // the preparation with that id, also when it fails.
    QCoro::Task<bool> prepareDeviceProof(QUuid preparationId);
    // Makes sure the identity matches the service's session binding; true
    // when this computer's enrolment mark names that binding and identity.
    QCoro::Task<bool> ensureDeviceProofIdentity();
    // Enrols the installed identity and marks this computer as enrolled.
    QCoro::Task<> enrollDeviceProof();
    // The record of the device keys the origin may hold on this computer.
    void noteDeviceProofKey(const QString& binding);
    void forgetDeviceProofKey(const QString& binding);
    // Deletes every device key of the origin from the credential store;
    // answers the failures' descriptions.
    QCoro::Task<QStringList> deleteDeviceProofKeys();

private:
    AppModel& m_model;
    std::shared_ptr<NativeDeviceProofIdentity> m_identity;
    std::optional<Preparation> m_preparation;
    bool m_retryOwed = false;
};

} // namespace zelmor
