#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

namespace zelmor {

// The per-user store of small persisted values (flags, strings, integers and
// data) under string keys. Keys may contain "/" and "|".
class DefaultsStore {
public:
    virtual ~DefaultsStore() = default;

    // An invalid QVariant when the key holds nothing.
    virtual QVariant value(const QString& key) const = 0;
    virtual void setValue(const QString& key, const QVariant& value) = 0;
    virtual void remove(const QString& key) = 0;
    virtual QStringList keys() const = 0;
    // Writes pending changes to disk where the store defers them.
    virtual void sync() { }

    bool contains(const QString& key) const { return value(key).isValid(); }
    std::optional<bool> boolValue(const QString& key) const;
    std::optional<QString> stringValue(const QString& key) const;
    std::optional<qint64> integerValue(const QString& key) const;
    std::optional<QByteArray> dataValue(const QString& key) const;
};

} // namespace zelmor
