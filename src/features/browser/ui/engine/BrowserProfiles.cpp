#include "features/browser/ui/engine/BrowserProfiles.h"

#include "core/OwnerOnlyFolders.h"
#include "features/browser/BrowserEngineModule.h"

#include <QDir>
#include <QTimer>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>
#include <QWebEngineSettings>

namespace zelmor {

BrowserProfiles::BrowserProfiles(QString root, QObject* parent)
    : QObject(parent)
    , m_root(std::move(root))
    , m_engineRoot(browserEngineDefaultStorageRoot())
{ }

BrowserProfiles::~BrowserProfiles() = default;

QString BrowserProfiles::defaultRoot()
{
    return browserWebsiteDataRoot();
}

QString BrowserProfiles::folder(const QUuid& identifier) const
{
    return m_root + u'/' + identifier.toString(QUuid::WithoutBraces).toUpper();
}

void BrowserProfiles::configure(QWebEngineProfile* profile)
{
    QWebEngineSettings* settings = profile->settings();
    settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    settings->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
    settings->setAttribute(QWebEngineSettings::AllowWindowActivationFromJavaScript, false);
    connect(profile, &QWebEngineProfile::downloadRequested, this, &BrowserProfiles::downloadRequested);
}

QWebEngineProfile* BrowserProfiles::profile(const QUuid& identifier, bool nonPersistent)
{
    if (nonPersistent) {
        auto* made = new QWebEngineProfile(this);
        configure(made);
        m_offTheRecord.append(made);
        return made;
    }
    if (QWebEngineProfile* known = m_persistent.value(identifier))
        return known;
    const QString path = folder(identifier);
    if (!makeOwnerOnlyPath(path) || !makeOwnerOnlyPath(path + QStringLiteral("/Cache")))
        return nullptr;
    auto* made = new QWebEngineProfile(identifier.toString(QUuid::WithoutBraces).toUpper(), this);
    made->setPersistentStoragePath(path);
    made->setCachePath(path + QStringLiteral("/Cache"));
    made->setPersistentCookiesPolicy(QWebEngineProfile::AllowPersistentCookies);
    configure(made);
    m_persistent.insert(identifier, made);
    return made;
}

void BrowserProfiles::erase()
{
    QList<QPointer<QWebEngineProfile>> profiles = m_offTheRecord;
    QStringList folders;
    for (const QPointer<QWebEngineProfile>& profile : std::as_const(m_persistent)) {
        profiles.append(profile);
        if (profile) {
            folders << profile->persistentStoragePath() << m_engineRoot + u'/' + profile->storageName();
            // What the engine holds in memory goes now, so that a late flush
            // has nothing of the session left to write.
            profile->cookieStore()->deleteAllCookies();
            profile->clearHttpCache();
            profile->clearAllVisitedLinks();
        }
    }
    m_persistent.clear();
    m_offTheRecord.clear();
    // The closed tabs' pages are deleted from the event loop; the profiles
    // and their folders go after them. The engine's storage threads may still
    // write into a folder after its profile is gone, so the erased folders
    // (never the root, where a new session's profiles may already live) are
    // removed again a little later.
    QMetaObject::invokeMethod(
        this,
        [profiles, root = m_root, engineRoot = m_engineRoot, folders] {
            for (const QPointer<QWebEngineProfile>& profile : profiles)
                delete profile.data();
            QDir(root).removeRecursively();
            QDir(engineRoot).removeRecursively();
            for (const int delay : { 1000, 5000 }) {
                QTimer::singleShot(delay, [folders] {
                    for (const QString& folder : folders)
                        QDir(folder).removeRecursively();
                });
            }
        },
        Qt::QueuedConnection);
}

} // namespace zelmor
