#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <QWebEngineDownloadRequest>

class QWebEngineProfile;

namespace zelmor {

// The browser's website data: one persistent profile per origin, user and
// organisation (its folder named after the data store identifier, under the
// app's data folder, owner-only), and an off-the-record profile per tab in
// demo mode. The engine also writes a persistent profile's preferences into
// a folder of the profile's name under its default storage folder, which
// erasure removes too. Every profile refuses local content access to files and remote
// pages and lets no script open windows by itself. Lives on the GUI thread.
class BrowserProfiles final : public QObject {
    Q_OBJECT
public:
    // `root` holds one folder per persistent profile.
    explicit BrowserProfiles(QString root, QObject* parent = nullptr);
    ~BrowserProfiles() override;

    // The app's data folder + "/Browser".
    static QString defaultRoot();

    const QString& root() const { return m_root; }
    // The folder of the persistent profile for the identifier.
    QString folder(const QUuid& identifier) const;

    // The persistent profile for the identifier (made on first use), or a
    // new off-the-record one when `nonPersistent`; none when the folder
    // cannot be made owner-only.
    QWebEngineProfile* profile(const QUuid& identifier, bool nonPersistent);

    // Drops every profile and deletes the website data folder and the
    // engine's default storage folder. Called once every page of these
    // profiles is gone.
    void erase();

signals:
    void downloadRequested(QWebEngineDownloadRequest* request);

private:
    void configure(QWebEngineProfile* profile);

    QString m_root;
    QString m_engineRoot; // the engine's default storage folder
    QHash<QUuid, QPointer<QWebEngineProfile>> m_persistent;
    QList<QPointer<QWebEngineProfile>> m_offTheRecord;
};

} // namespace zelmor
