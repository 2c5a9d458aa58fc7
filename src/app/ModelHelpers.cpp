/*
 * Derives small values for the model from its arguments alone: chat and job ids, folder entries, a
 * digest and a notice. Nothing is kept between calls. Only makeTerminalID gives a different result
 * each time, because it draws on the system's random source.
 */
#include "app/ModelHelpers.h"

#include "app/ModelListOrdering.h"
#include "app/MutationFingerprint.h"

#include <QRandomGenerator>
#include <QSet>

namespace zelmor {

std::optional<QString> chatIdFromComposerKey(const QString& key)
{
    if (key.isEmpty() || key == QLatin1String("none") || key.startsWith(QLatin1String("draft:"))
        || key.startsWith(QLatin1String("handoff:")))
        return std::nullopt;
    return key;
}

std::optional<QString> activeJobId(const QList<ChatEvent>& events)
{
    // Walks back from the end of the list, taken as the latest. The first status event with a job
    // id decides, so a running job A followed by a completed job B gives none.
    for (auto it = events.crbegin(); it != events.crend(); ++it) {
        const ChatEvent::Payload::JobStatusUpdate* update = it->payload.jobStatus();
        if (!update || !it->jobId)
            continue;
        switch (update->status) {
        case JobStatus::completed:
        case JobStatus::failed:
        case JobStatus::canceled:
            return std::nullopt;
        default:
            return it->jobId;
        }
    }
    return std::nullopt;
}

QList<DirectoryEntry> directoryEntriesFromPaths(const QStringList& paths, const QString& directory)
{
    // The slash keeps folder "src" from matching "src2/a".
    const QString prefix = directory.isEmpty() ? QString() : directory + QLatin1Char('/');
    QList<DirectoryEntry> entries;
    QSet<QString> taken;
    for (const QString& path : paths) {
        if (!path.startsWith(prefix))
            continue;
        const QString rest = path.mid(prefix.size());
        if (rest.isEmpty())
            continue;
        const QStringList components = rest.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        const QString name = components.isEmpty() ? rest : components.first();
        if (taken.contains(name))
            continue;
        taken.insert(name);
        // For folder "src", "src/ui/a.cpp" leaves "ui/a.cpp", whose slash makes "ui" a folder,
        // while "src/b.cpp" leaves a plain file.
        entries.append(DirectoryEntry { name, rest.contains(QLatin1Char('/')) });
    }
    sortDirectoryEntries(entries);
    return entries;
}

QString desktopWorkerScopeDigest(const QString& origin, const QString& scopeId)
{
    // Without the separator, "ab" with "c" and "a" with "bc" would give the same digest.
    return sha256Hex(origin + QLatin1Char('|') + scopeId);
}

namespace {

// Only white space starts a new word, so "my-CHAT app" becomes "My-chat App".
QString capitalisedWords(const QString& text)
{
    QString result = text;
    bool atWordStart = true;
    for (qsizetype i = 0; i < result.size(); ++i) {
        const QChar c = result.at(i);
        if (c.isSpace()) {
            atWordStart = true;
            continue;
        }
        result[i] = atWordStart ? c.toUpper() : c.toLower();
        atWordStart = false;
    }
    return result;
}

} // namespace

QString channelLinkedMessage(const QString& providerRawValue, qint64 requeued)
{
    QString name;
    if (providerRawValue == QLatin1String("slack"))
        name = QStringLiteral("Slack");
    else if (providerRawValue == QLatin1String("teams"))
        name = QStringLiteral("Microsoft Teams");
    else
        name = capitalisedWords(providerRawValue);
    if (requeued <= 0)
        return name + QStringLiteral(" is linked to your Zelmor account.");
    return name + QStringLiteral(" account linked. Anything you asked before linking is being picked up.");
}

QString makeTerminalID()
{
    static constexpr char alphabet[] = "0123456789abcdefghjkmnpqrstvwxyz";
    quint32 words[4] = {};
    QRandomGenerator::system()->fillRange(words);
    QString id = QStringLiteral("term_");
    for (const quint32 word : words) {
        // Each of the 16 random bytes gives one character: 42 % 32 is 10, which picks "a". As 256
        // is a multiple of 32, every character is equally likely; an alphabet of another length
        // would need a new divisor and could lose that evenness.
        for (int shift = 0; shift < 32; shift += 8)
            id.append(QLatin1Char(alphabet[(word >> shift) % 32]));
    }
    return id;
}

} // namespace zelmor
