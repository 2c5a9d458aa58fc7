#pragma once

// A computer of our own for the tests of worktrees on this computer: a
// temporary home folder (HOME points at it while the fixture lives) that may
// hold a host-id file, a temporary worktrees root, and workers that advertise
// either.

#include "app/LocalHostIdentity.h"
#include "models/WorkerInfo.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtGlobal>

namespace zelmor::test {

class LocalMachineFixture {
public:
    // A valid identifier of this computer (26 characters).
    static QString hostId() { return QStringLiteral("host_0123456789-abcdefGHIJ"); }

    LocalMachineFixture()
        : m_savedHome(qgetenv("HOME"))
        , m_hadHome(qEnvironmentVariableIsSet("HOME"))
    {
        qputenv("HOME", m_home.path().toLocal8Bit());
        LocalHostIdentity::resetCache();
    }
    ~LocalMachineFixture()
    {
        if (m_hadHome)
            qputenv("HOME", m_savedHome);
        else
            qunsetenv("HOME");
        LocalHostIdentity::resetCache();
    }
    LocalMachineFixture(const LocalMachineFixture&) = delete;
    LocalMachineFixture& operator=(const LocalMachineFixture&) = delete;

    QString home() const { return m_home.path(); }
    // The worktrees root, resolved through links (the temporary folder may lie behind one).
    QString root() const { return QFileInfo(m_root.path()).canonicalFilePath(); }

    // Writes "~/.zelmor/host-id" with exactly these bytes.
    void writeHostIdFile(const QByteArray& bytes) const
    {
        QDir(home()).mkpath(QStringLiteral(".zelmor"));
        write(home() + QStringLiteral("/.zelmor/host-id"), bytes);
    }
    void removeHostIdFile() const { QFile::remove(home() + QStringLiteral("/.zelmor/host-id")); }

    // Writes a file (making its folders) and answers its absolute path.
    static QString write(const QString& path, const QByteArray& bytes)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
            qFatal("could not write a test file");
        return path;
    }
    // A file inside a worktree folder under the root.
    QString writeWorktreeFile(const QString& worktreeId, const QString& relativePath, const QByteArray& bytes) const
    {
        return write(root() + QLatin1Char('/') + worktreeId + QLatin1Char('/') + relativePath, bytes);
    }
    QString worktreeFolder(const QString& worktreeId) const
    {
        QDir(root()).mkpath(worktreeId);
        return root() + QLatin1Char('/') + worktreeId;
    }

    // A worker on this computer, advertising `advertisedHostId` and `worktreesRoot`.
    static WorkerInfo worker(const QString& workerId, const std::optional<QString>& advertisedHostId,
        const std::optional<QString>& worktreesRoot)
    {
        LoopbackTransportDescriptor loopback;
        loopback.transport = QStringLiteral("loopback");
        loopback.protocolVersion = 1;
        loopback.state = QStringLiteral("running");
        loopback.hostId = advertisedHostId;
        loopback.worktreesRoot = worktreesRoot;
        WorkerCapabilities capabilities;
        capabilities.loopbackTransport = loopback;
        WorkerInfo info;
        info.id = workerId;
        info.orgId = QStringLiteral("o1");
        info.name = QStringLiteral("This computer");
        info.status = WorkerStatus::online;
        info.capabilities = capabilities;
        return info;
    }
    WorkerInfo localWorker(const QString& workerId = QStringLiteral("w1")) const
    {
        return worker(workerId, hostId(), root());
    }

private:
    QTemporaryDir m_home;
    QTemporaryDir m_root;
    QByteArray m_savedHome;
    bool m_hadHome;
};

} // namespace zelmor::test
