#pragma once

#include "core/DefaultsStore.h"
#include "features/shortcuts/ui/ZelmorAppCommand.h"
#include "models/ZelmorShortcutBinding.h"

#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>

namespace zelmor {

// The signed-in user's rebindings of the commands, and the binding in force
// for each command. The rebindings belong to the user: the service keeps one
// record per user, and the store keeps a per-user cache in the defaults store
// that holds changes the service has not confirmed yet, across restarts. It
// adopts, once, the per-machine map of an older version.
//
// The store never talks to the service. Its owner tells it who is signed in
// and what the service's record holds (`setUser`, `clearUser`); when it is
// dirty, the owner uploads `overrides` through the app model and hands the
// answer back with the `revision` read before the upload (`applyServerRecord`).
// Lives on the GUI thread.
class ZelmorKeyboardShortcutStore : public QObject {
    Q_OBJECT
public:
    using BindingMap = QMap<QString, ZelmorShortcutBinding>;

    // The per-user record kept in the defaults store.
    struct Cache {
        BindingMap overrides;
        qint64 updatedAt = 0;
        bool dirty = false;
        bool operator==(const Cache&) const = default;
    };

    static inline const QString legacyDefaultsKey = QStringLiteral("ZelmorKeyboardShortcutOverrides.v1");
    static inline const QString cacheKeyPrefix = QStringLiteral("ZelmorKeyboardShortcutOverrides.v2");
    static inline const QString migrationKeyPrefix = QStringLiteral("ZelmorKeyboardShortcutDesktopIDMigration.v1");
    // Commands whose local rebindings are carried over once into a service
    // record that lacks them.
    static const QSet<QString>& migratedCommandIDs();

    explicit ZelmorKeyboardShortcutStore(std::shared_ptr<DefaultsStore> defaults, QObject* parent = nullptr);

    const BindingMap& overrides() const { return m_overrides; }
    qint64 updatedAt() const { return m_updatedAt; }
    bool dirty() const { return m_dirty; }
    quint64 revision() const { return m_revision; }
    const std::optional<QString>& userID() const { return m_userID; }
    const BindingMap& legacyOverrides() const { return m_legacyOverrides; }

    // The override of the command when there is one, else its default.
    ZelmorShortcutBinding binding(const ZelmorAppCommand& command) const;
    // Records the user's choice (unchecked; the recorder validates). A
    // binding equal to the default removes the override.
    void setBinding(const ZelmorShortcutBinding& binding, const ZelmorAppCommand& command);
    // The first command in catalogue order, other than `excluded`, whose
    // binding in force equals `candidate`.
    std::optional<ZelmorAppCommand> conflictingCommand(
        const ZelmorShortcutBinding& candidate, const ZelmorAppCommand& excluded) const;

    // Who is signed in and what the service's record holds.
    void setUser(const QString& userID, const BindingMap& serviceBindings, qint64 serviceUpdatedAt);
    // Adopts the service's answer to an upload that began at `revision`;
    // ignored when the store has changed since.
    void applyServerRecord(const BindingMap& bindings, qint64 updatedAt, quint64 revision);
    // Forgets the user on sign-out; nothing persisted is touched.
    void clearUser();

    // Keeps the entries that name a command and whose binding has a key of
    // exactly one character and at least one modifier, none twice, not only
    // shift. Applied to every map adopted from outside.
    static BindingMap normalizeOverrides(const BindingMap& overrides);

    // The JSON forms kept in the defaults store.
    static QByteArray encodeCache(const Cache& cache);
    // None when the data is not a complete cache record.
    static std::optional<Cache> decodeCache(const QByteArray& data);
    // None when the data is not a map from identifier to binding.
    static std::optional<BindingMap> decodeBindingMap(const QByteArray& data);

Q_SIGNALS:
    void overridesChanged();
    void updatedAtChanged();
    void dirtyChanged();

private:
    void saveCache();
    std::optional<Cache> loadCache(const QString& userID) const;
    bool migrationFlag(const QString& userID) const;
    void setMigrationFlag(const QString& userID);

    void setOverrides(BindingMap overrides);
    void setUpdatedAt(qint64 updatedAt);
    void setDirty(bool dirty);

    std::shared_ptr<DefaultsStore> m_defaults;
    BindingMap m_overrides;
    qint64 m_updatedAt = 0;
    bool m_dirty = false;
    quint64 m_revision = 0;
    std::optional<QString> m_userID;
    BindingMap m_legacyOverrides;
};

} // namespace zelmor
