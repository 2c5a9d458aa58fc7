/*
 * Keeps one map of overrides in force and decides, at each sign-in, which source fills it: the
 * service's record, the per-user cache or the per-machine legacy map. Maps read from storage or
 * handed in by the service pass through normalizeOverrides before they take effect. Local edits
 * raise the revision and set the dirty flag; the flag falls again when applyServerRecord receives
 * an answer carrying the current revision. After construction, state changes go through three
 * setters that signal only real changes, and saveCache follows them so that the stored record
 * holds overrides, stamp and flag together.
 */
#include "features/shortcuts/ui/ZelmorKeyboardShortcutStore.h"

#include "core/GuiThread.h"
#include "features/shortcuts/ui/ZelmorShortcutKeys.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <exception>
#include <stdexcept>

namespace zelmor {

using namespace Qt::Literals::StringLiterals;

namespace {

using BindingMap = ZelmorKeyboardShortcutStore::BindingMap;
using Modifier = ZelmorShortcutBinding::Modifier;

QJsonObject bindingMapJson(const BindingMap& map)
{
    QJsonObject object;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        object.insert(it.key(), it.value().toJson());
    return object;
}

// Throws when any member is not a binding.
BindingMap bindingMapFrom(const QJsonValue& value)
{
    // A missing member arrives here as an undefined value, so it is rejected like any other
    // non-object.
    if (!value.isObject())
        throw std::runtime_error("not an object");
    const QJsonObject object = value.toObject();
    BindingMap map;
    for (auto it = object.constBegin(); it != object.constEnd(); ++it)
        map.insert(it.key(), ZelmorShortcutBinding::fromJson(it.value()));
    return map;
}

// An entry for an id that fromID does not know is dropped, so overrides of commands that no longer
// exist disappear on the next adoption.
bool isAcceptable(const QString& id, const ZelmorShortcutBinding& binding)
{
    if (!ZelmorAppCommand::fromID(id))
        return false;
    if (!shortcut_keys::isSingleCharacter(binding.key))
        return false;
    if (binding.modifiers.isEmpty())
        return false;
    // One bit per modifier: a bit met twice is a repetition, and the finished mask shows which
    // modifiers are present whatever their order.
    unsigned seen = 0;
    for (const Modifier modifier : binding.modifiers) {
        const unsigned bit = 1u << static_cast<unsigned>(modifier);
        if (seen & bit)
            return false;
        seen |= bit;
    }
    // The shift operator binds tighter than the comparison. Shift alone leaves just its own bit
    // and is refused; command with shift leaves two bits and passes.
    return seen != 1u << static_cast<unsigned>(Modifier::shift);
}

} // namespace

const QSet<QString>& ZelmorKeyboardShortcutStore::migratedCommandIDs()
{
    static const QSet<QString> ids { u"cancelRun"_s, u"openInEditor"_s, u"openSettings"_s };
    return ids;
}

ZelmorKeyboardShortcutStore::ZelmorKeyboardShortcutStore(std::shared_ptr<DefaultsStore> defaults, QObject* parent)
    : QObject(parent)
    , m_defaults(std::move(defaults))
{
    // The fields are assigned directly because nothing can be connected to the signals yet. The
    // legacy map is also kept apart in m_legacyOverrides, so setUser can still adopt it after
    // m_overrides has been replaced.
    ZELMOR_ASSERT_GUI_THREAD();
    // Before anyone signs in, the rebindings of the older per-machine map are in force.
    if (const std::optional<QByteArray> data = m_defaults->dataValue(legacyDefaultsKey)) {
        if (const std::optional<BindingMap> legacy = decodeBindingMap(*data)) {
            m_legacyOverrides = normalizeOverrides(*legacy);
            m_overrides = m_legacyOverrides;
            m_dirty = !m_legacyOverrides.isEmpty();
        }
    }
}

ZelmorShortcutBinding ZelmorKeyboardShortcutStore::binding(const ZelmorAppCommand& command) const
{
    const auto it = m_overrides.constFind(command.id());
    return it != m_overrides.cend() ? it.value() : command.defaultBinding();
}

void ZelmorKeyboardShortcutStore::setBinding(const ZelmorShortcutBinding& binding, const ZelmorAppCommand& command)
{
    // Works on a copy so that setOverrides can compare old with new and signal only a real change.
    BindingMap overrides = m_overrides;
    if (binding == command.defaultBinding())
        overrides.remove(command.id());
    else
        overrides.insert(command.id(), binding);
    // Raised before any signal goes out, so a slot that starts an upload reads the new revision.
    // It rises even when the binding is unchanged, which makes the answer to an upload already
    // under way count as outdated.
    ++m_revision;
    setOverrides(std::move(overrides));
    // A second edit while already dirty emits no dirtyChanged; overridesChanged is the signal that
    // reports it.
    setDirty(true);
    saveCache();
}

std::optional<ZelmorAppCommand> ZelmorKeyboardShortcutStore::conflictingCommand(
    const ZelmorShortcutBinding& candidate, const ZelmorAppCommand& excluded) const
{
    for (const ZelmorAppCommand& command : ZelmorAppCommand::allCommands()) {
        if (command == excluded)
            continue;
        // Compares bindings in force, not defaults: once a command is rebound from X to Y, X is
        // free for others and Y is taken.
        if (binding(command) == candidate)
            return command;
    }
    return std::nullopt;
}

void ZelmorKeyboardShortcutStore::setUser(
    const QString& userID, const BindingMap& serviceBindings, qint64 serviceUpdatedAt)
{
    // An empty m_userID equals no string, so the first call after construction or clearUser takes
    // the full sign-in path below.
    if (m_userID == userID) {
        if (m_dirty)
            return; // local changes wait for their upload
        if (serviceUpdatedAt < m_updatedAt)
            return; // older than what the store holds
        // Equal stamps get this far too, so a repeated record with the same stamp is applied
        // again. The revision stays as it is, since no local edit took place.
        setOverrides(normalizeOverrides(serviceBindings));
        setUpdatedAt(serviceUpdatedAt);
        setDirty(false);
        setMigrationFlag(userID);
        saveCache();
        return;
    }

    m_userID = userID;
    ++m_revision;
    // Both are read before anything is written, because the saveCache and setMigrationFlag calls
    // below overwrite what they report.
    const bool flag = migrationFlag(userID);
    const std::optional<Cache> cache = loadCache(userID);
    // The cache wins when it holds unconfirmed changes or is strictly newer. With a clean cache
    // stamped 50, a service stamp of 40 keeps the cache, while 50 or 60 goes on to the branches
    // below.
    if (cache && (serviceUpdatedAt < cache->updatedAt || cache->dirty)) {
        setOverrides(normalizeOverrides(cache->overrides));
        setUpdatedAt(cache->updatedAt);
        setDirty(cache->dirty);
    } else if (!m_legacyOverrides.isEmpty()) {
        // Adopted whatever the service says; the next upload replaces its record.
        setOverrides(m_legacyOverrides);
        // Zero claims no service version; the dirty flag is what protects the adopted map from
        // being replaced by a later setUser for the same user.
        setUpdatedAt(0);
        setDirty(true);
        // Cleared in memory and in the defaults store, so that neither another user nor the next
        // start adopts the map again.
        m_legacyOverrides.clear();
        m_defaults->remove(legacyDefaultsKey);
    } else {
        // Cached entries matter only until this user's migration is done. Afterwards an id missing
        // from the service means its override was removed, and merging it back would revive it.
        const BindingMap local = flag || !cache ? BindingMap {} : normalizeOverrides(cache->overrides);
        BindingMap merged = normalizeOverrides(serviceBindings);
        for (auto it = local.cbegin(); it != local.cend(); ++it) {
            if (migratedCommandIDs().contains(it.key()) && !serviceBindings.contains(it.key()))
                merged.insert(it.key(), it.value());
        }
        setOverrides(std::move(merged));
        setUpdatedAt(serviceUpdatedAt);
        setDirty(false);
    }

    // Also covers a clean cache that won above: if it holds a migrated command the service lacks,
    // it must be uploaded as well.
    if (!m_dirty && !flag) {
        for (auto it = m_overrides.cbegin(); it != m_overrides.cend(); ++it) {
            if (migratedCommandIDs().contains(it.key()) && !serviceBindings.contains(it.key())) {
                setDirty(true); // the next upload carries it to the service
                break;
            }
        }
    }
    // While an upload is pending the flag stays unset; applyServerRecord sets it once the service
    // has answered.
    if (!m_dirty)
        setMigrationFlag(userID);
    saveCache();
}

void ZelmorKeyboardShortcutStore::applyServerRecord(const BindingMap& bindings, qint64 updatedAt, quint64 revision)
{
    // Edits, sign-out and a change of user each raise the revision. If an upload starts at 4 and
    // the user rebinds a key meanwhile, the store is at 5 and the answer is dropped, leaving the
    // newer edit dirty for another upload.
    if (revision != m_revision)
        return;
    setOverrides(normalizeOverrides(bindings));
    setUpdatedAt(updatedAt);
    setDirty(false);
    if (m_userID)
        setMigrationFlag(*m_userID);
    saveCache();
}

void ZelmorKeyboardShortcutStore::clearUser()
{
    // Makes the answer to an upload still under way outdated, so it cannot fill the store after
    // sign-out.
    ++m_revision;
    // No saveCache follows, so the user's cached record, including unconfirmed changes, is still
    // there at the next sign-in.
    m_userID.reset();
    setOverrides({});
    setUpdatedAt(0);
    setDirty(false);
}

BindingMap ZelmorKeyboardShortcutStore::normalizeOverrides(const BindingMap& overrides)
{
    BindingMap kept;
    for (auto it = overrides.cbegin(); it != overrides.cend(); ++it) {
        if (isAcceptable(it.key(), it.value()))
            kept.insert(it.key(), it.value());
    }
    return kept;
}

QByteArray ZelmorKeyboardShortcutStore::encodeCache(const Cache& cache)
{
    const QJsonObject object { { u"overrides"_s, bindingMapJson(cache.overrides) }, { u"updatedAt"_s, cache.updatedAt },
        { u"dirty"_s, cache.dirty } };
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<ZelmorKeyboardShortcutStore::Cache> ZelmorKeyboardShortcutStore::decodeCache(const QByteArray& data)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const QJsonValue updatedAt = object.value(u"updatedAt"_s);
    const QJsonValue dirty = object.value(u"dirty"_s);
    if (!updatedAt.isDouble() || !dirty.isBool())
        return std::nullopt;
    const double stamp = updatedAt.toDouble();
    // toInteger gives 0 for a number with a fraction, so 1.5 is compared with 0 and refused, while
    // 0 itself passes.
    if (stamp != static_cast<double>(updatedAt.toInteger()))
        return std::nullopt; // not an integer
    try {
        // One malformed binding throws and discards the whole record, whereas normalizeOverrides
        // drops unacceptable entries one by one.
        return Cache { bindingMapFrom(object.value(u"overrides"_s)), updatedAt.toInteger(), dirty.toBool() };
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<BindingMap> ZelmorKeyboardShortcutStore::decodeBindingMap(const QByteArray& data)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    try {
        return bindingMapFrom(document.object());
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void ZelmorKeyboardShortcutStore::saveCache()
{
    // Without a user there is no key to write under, so rebindings made before sign-in stay in
    // memory.
    if (!m_userID)
        return;
    m_defaults->setValue(cacheKeyPrefix + u'.' + *m_userID, encodeCache({ m_overrides, m_updatedAt, m_dirty }));
}

std::optional<ZelmorKeyboardShortcutStore::Cache> ZelmorKeyboardShortcutStore::loadCache(const QString& userID) const
{
    const std::optional<QByteArray> data = m_defaults->dataValue(cacheKeyPrefix + u'.' + userID);
    if (!data)
        return std::nullopt;
    // A record that cannot be decoded counts as no cache at all, which lets setUser fall back to
    // the other sources.
    return decodeCache(*data);
}

bool ZelmorKeyboardShortcutStore::migrationFlag(const QString& userID) const
{
    return m_defaults->boolValue(migrationKeyPrefix + u'.' + userID).value_or(false);
}

void ZelmorKeyboardShortcutStore::setMigrationFlag(const QString& userID)
{
    m_defaults->setValue(migrationKeyPrefix + u'.' + userID, true);
}

void ZelmorKeyboardShortcutStore::setOverrides(BindingMap overrides)
{
    if (overrides == m_overrides)
        return;
    m_overrides = std::move(overrides);
    // Emitted as soon as the map changes, when the stamp and the dirty flag may still hold their
    // previous values.
    Q_EMIT overridesChanged();
}

void ZelmorKeyboardShortcutStore::setUpdatedAt(qint64 updatedAt)
{
    if (updatedAt == m_updatedAt)
        return;
    m_updatedAt = updatedAt;
    Q_EMIT updatedAtChanged();
}

void ZelmorKeyboardShortcutStore::setDirty(bool dirty)
{
    if (dirty == m_dirty)
        return;
    m_dirty = dirty;
    Q_EMIT dirtyChanged();
}

} // namespace zelmor
