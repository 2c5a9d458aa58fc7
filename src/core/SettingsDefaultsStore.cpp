/*
 * Keeps the defaults in one binary file through a custom QSettings format: a short marker followed
 * by the serialised settings map. Both constructors go through `open()`, which prepares the folder
 * and file before the QSettings object is built on them. After that, reads and writes take the
 * mutex, escape the key and forward to QSettings, which holds changes in memory and saves them
 * later. `sync()`, also run by the destructor, forces the save and then sets the file's
 * permissions again.
 */
#include "core/SettingsDefaultsStore.h"

#include "core/OwnerOnlyFolders.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QMutexLocker>
#include <QStandardPaths>

namespace zelmor {

namespace {

constexpr char fileMagic[] = "ZDS1";

bool readStore(QIODevice& device, QSettings::SettingsMap& map)
{
    const QByteArray bytes = device.readAll();
    if (bytes.isEmpty())
        return true; // a new, empty store
    if (!bytes.startsWith(fileMagic))
        return false;
    // `sizeof` counts the terminating zero, so 5 - 1 = 4 marker bytes are skipped.
    QDataStream stream(bytes.mid(qsizetype(sizeof(fileMagic) - 1)));
    // Must equal the version set in `writeStore`, or stored values could be decoded wrongly.
    stream.setVersion(QDataStream::Qt_6_4);
    // Decoding into a local map leaves the caller's map untouched when the data turns out to be
    // damaged.
    QSettings::SettingsMap stored;
    stream >> stored;
    if (stream.status() != QDataStream::Ok)
        return false;
    map = stored;
    return true;
}

bool writeStore(QIODevice& device, const QSettings::SettingsMap& map)
{
    QByteArray bytes(fileMagic);
    {
        // Append mode puts the map after the marker already in `bytes`.
        QDataStream stream(&bytes, QIODevice::Append);
        stream.setVersion(QDataStream::Qt_6_4);
        stream << map;
        if (stream.status() != QDataStream::Ok)
            return false;
    }
    return device.write(bytes) == bytes.size();
}

QSettings::Format storeFormat()
{
    // Registered once and kept, since QSettings has room for a limited number of custom formats.
    static const QSettings::Format format
        = QSettings::registerFormat(QStringLiteral("defaults"), readStore, writeStore);
    return format;
}

constexpr QFileDevice::Permissions ownerOnlyFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr QFileDevice::Permissions ownerOnlyFolder
    = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

// The digit's value from 0 to 15, in either letter case, or -1 for any other character, which
// `unescapeKey` uses as its test.
int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    return -1;
}

} // namespace

SettingsDefaultsStore::SettingsDefaultsStore()
{
    open(standardFilePath());
}

SettingsDefaultsStore::SettingsDefaultsStore(const QString& filePath)
{
    open(filePath);
}

SettingsDefaultsStore::~SettingsDefaultsStore()
{
    sync();
}

QString SettingsDefaultsStore::standardFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/Zelmor/Zelmor.defaults");
}

void SettingsDefaultsStore::open(const QString& filePath)
{
    // The file is made before QSettings writes it, so that its atomic save keeps
    // the owner-only mode instead of taking the default one.
    const QFileInfo info(filePath);
    QDir folder = info.absoluteDir();
    // The mode is set just on a folder made here; one that already exists keeps its own.
    if (!folder.exists()) {
        makeOwnerOnlyPath(folder.absolutePath());
        QFile::setPermissions(folder.absolutePath(), ownerOnlyFolder);
    }
    // The empty file made here is valid input: `readStore` takes zero bytes as an empty store.
    if (!info.exists()) {
        QFile file(filePath);
        if (file.open(QIODevice::WriteOnly))
            file.close();
    }
    QFile::setPermissions(filePath, ownerOnlyFile);
    m_settings = std::make_unique<QSettings>(filePath, storeFormat());
    m_settings->setFallbacksEnabled(false);
}

void SettingsDefaultsStore::restrictPermissions() const
{
    // Reads the name directly, because `filePath()` would lock the non-recursive mutex that
    // `sync()` already holds.
    const QString path = m_settings->fileName();
    if (QFileInfo::exists(path) && QFile::permissions(path) != ownerOnlyFile)
        QFile::setPermissions(path, ownerOnlyFile);
}

QString SettingsDefaultsStore::filePath() const
{
    QMutexLocker lock(&m_mutex);
    return m_settings->fileName();
}

// The percent sign is escaped too, so a key that already contains "%2F" survives the round trip:
// "a/%2F" becomes "a%2F%252F" and decodes to the same key again.
QString SettingsDefaultsStore::escapeKey(const QString& key)
{
    QString escaped;
    escaped.reserve(key.size());
    for (const QChar c : key) {
        switch (c.unicode()) {
        case u'%':
            escaped += QLatin1String("%25");
            break;
        case u'/':
            escaped += QLatin1String("%2F");
            break;
        case u'\\':
            escaped += QLatin1String("%5C");
            break;
        case u'|':
            escaped += QLatin1String("%7C");
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

QString SettingsDefaultsStore::unescapeKey(const QString& escaped)
{
    QString key;
    key.reserve(escaped.size());
    for (qsizetype i = 0; i < escaped.size(); ++i) {
        const QChar c = escaped.at(i);
        // A percent sign without two hex digits after it is kept as plain text, so "100%" stays
        // "100%". For "%7C" the digits give 7 * 16 + 12 = 124, the code of "|".
        if (c == u'%' && i + 2 < escaped.size() && hexDigit(escaped.at(i + 1)) >= 0
            && hexDigit(escaped.at(i + 2)) >= 0) {
            key += QChar(char16_t(hexDigit(escaped.at(i + 1)) * 16 + hexDigit(escaped.at(i + 2))));
            i += 2;
        } else {
            key += c;
        }
    }
    return key;
}

QVariant SettingsDefaultsStore::value(const QString& key) const
{
    QMutexLocker lock(&m_mutex);
    return m_settings->value(escapeKey(key));
}

void SettingsDefaultsStore::setValue(const QString& key, const QVariant& value)
{
    QMutexLocker lock(&m_mutex);
    // Storing an invalid value removes the key, so `contains()` then answers false.
    if (!value.isValid())
        m_settings->remove(escapeKey(key));
    else
        m_settings->setValue(escapeKey(key), value);
}

void SettingsDefaultsStore::remove(const QString& key)
{
    QMutexLocker lock(&m_mutex);
    m_settings->remove(escapeKey(key));
}

QStringList SettingsDefaultsStore::keys() const
{
    QMutexLocker lock(&m_mutex);
    QStringList result;
    const QStringList stored = m_settings->allKeys();
    result.reserve(stored.size());
    for (const QString& key : stored)
        result.append(unescapeKey(key));
    return result;
}

void SettingsDefaultsStore::sync()
{
    QMutexLocker lock(&m_mutex);
    // The save comes first because it may replace the file, and the permissions must end up on the
    // new one.
    m_settings->sync();
    restrictPermissions();
}

} // namespace zelmor
