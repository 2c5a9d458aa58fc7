#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

class QLocalServer;

namespace zelmor {

// One running copy of the app per user and service: the first launch listens
// on a local socket under the user's runtime folder; a later launch hands its
// arguments (links among them) to it and exits, so that two processes never
// write one cache.
class SingleInstance final : public QObject {
    Q_OBJECT
public:
    // The socket's path for a user and a service origin: in the user's
    // runtime folder, named by a digest of the two.
    static QString socketPath(const QString& userName, const QUrl& origin);

    explicit SingleInstance(QString socketPath, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Makes this process the one instance, or hands the arguments to the
    // running one. True when this process is now the instance; false when the
    // arguments went to another, and this process should exit.
    bool claim(const QStringList& arguments, int timeoutMs = 2000);

    // The largest hand-over accepted, in bytes.
    static constexpr qint64 maxMessageBytes = 64 * 1024;

Q_SIGNALS:
    // Another launch handed over its arguments.
    void argumentsReceived(const QStringList& arguments);

private:
    bool handOff(const QStringList& arguments, int timeoutMs);
    bool listen();
    void accept();

    QString m_path;
    QLocalServer* m_server = nullptr;
};

} // namespace zelmor
