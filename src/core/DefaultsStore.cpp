/*
 * Each typed getter reads the key through the virtual `value()` and answers none when the key is
 * absent or holds an unsuitable type, so callers can tell a missing value from a false or empty
 * one.
 */
#include "core/DefaultsStore.h"

namespace zelmor {

std::optional<bool> DefaultsStore::boolValue(const QString& key) const
{
    const QVariant stored = value(key);
    if (stored.typeId() == QMetaType::Bool)
        return stored.toBool();
    // QSettings hands back flags written in an earlier run as text.
    if (stored.typeId() == QMetaType::QString) {
        if (stored.toString() == QLatin1String("true"))
            return true;
        if (stored.toString() == QLatin1String("false"))
            return false;
    }
    // Other text, such as "1" or "TRUE", is not taken for a flag.
    return std::nullopt;
}

std::optional<QString> DefaultsStore::stringValue(const QString& key) const
{
    const QVariant stored = value(key);
    if (stored.typeId() == QMetaType::QString)
        return stored.toString();
    return std::nullopt;
}

std::optional<qint64> DefaultsStore::integerValue(const QString& key) const
{
    const QVariant stored = value(key);
    // Flags and raw bytes are refused first because QVariant would convert them: true would read
    // as 1. Text still converts, so "42" gives 42 and "abc" gives none.
    if (!stored.isValid() || stored.typeId() == QMetaType::Bool || stored.typeId() == QMetaType::QByteArray)
        return std::nullopt;
    bool ok = false;
    const qint64 result = stored.toLongLong(&ok);
    return ok ? std::optional<qint64>(result) : std::nullopt;
}

std::optional<QByteArray> DefaultsStore::dataValue(const QString& key) const
{
    const QVariant stored = value(key);
    if (stored.typeId() == QMetaType::QByteArray)
        return stored.toByteArray();
    return std::nullopt;
}

} // namespace zelmor
