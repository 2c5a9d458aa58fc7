#pragma once

#include "core/DefaultsStore.h"

#include <QMutex>
#include <QSettings>

#include <memory>

namespace zelmor {

// The per-user defaults store on disk, over QSettings.
//
// Keys are escaped before QSettings sees them ("%" → "%25", "/" → "%2F",
// "\" → "%5C", "|" → "%7C"), so a key holding an origin or a user id never
// turns into a settings group; `keys()` hands back the keys as they were given.
// Values are written in a binary form that keeps their types (a one-element
// string list stays a list, a flag stays a flag). The file is readable by its
// owner only (0600), in a folder only its owner can enter (0700).
class SettingsDefaultsStore final : public DefaultsStore {
public:
    // The store of the signed-in user of this machine, under the organisation "Zelmor".
    SettingsDefaultsStore();
    // A store in the given file (tests, tools).
    explicit SettingsDefaultsStore(const QString& filePath);
    ~SettingsDefaultsStore() override;

    QVariant value(const QString& key) const override;
    void setValue(const QString& key, const QVariant& value) override;
    void remove(const QString& key) override;
    QStringList keys() const override;
    void sync() override;

    QString filePath() const;

    // The reversible key escape; exposed for tests.
    static QString escapeKey(const QString& key);
    static QString unescapeKey(const QString& escaped);

    // Where the standard store lives.
    static QString standardFilePath();

private:
    void open(const QString& filePath);
    void restrictPermissions() const;

    mutable QMutex m_mutex;
    std::unique_ptr<QSettings> m_settings;
};

} // namespace zelmor
