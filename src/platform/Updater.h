#pragma once

#include <QObject>
#include <QString>

namespace zelmor {

// Tells the user whether a newer release exists. It never downloads or runs
// anything: at most it names the version and where to get it. This build has
// no release feed configured, so a check reports the running version only.
class Updater : public QObject {
    Q_OBJECT
public:
    explicit Updater(QString currentVersion, QObject* parent = nullptr);

    bool isStarted() const { return m_started; }
    const QString& currentVersion() const { return m_currentVersion; }

    // Called once at launch, before any window exists.
    void start();
    // Reports through `checked`.
    void checkForUpdates();

Q_SIGNALS:
    void checked(const QString& title, const QString& message);

private:
    QString m_currentVersion;
    bool m_started = false;
};

} // namespace zelmor
