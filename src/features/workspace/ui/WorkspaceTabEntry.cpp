/*
 * Builds the tabs of the workspace strip as plain values and works out their order, neighbours and
 * labels from the lists passed in. The factories tag an entry with its kind and fill the fields
 * that kind uses; id() turns the entry into a prefixed string, and the list functions compare tabs
 * through that string. They are meant to chain: openChats filters and sorts the chats, naturalTabs
 * joins them with the other kinds, ordered applies a saved order, and the neighbour searches read
 * the resulting list. Nothing is remembered between calls, so a changed input needs a new run of
 * the chain.
 */
#include "features/workspace/ui/WorkspaceTabEntry.h"

#include "models/AttachmentRef.h"
#include "models/ProviderStatusInfo.h"
#include "models/transcript/ChatBlock.h"
#include "models/transcript/TranscriptExport.h"

#include <QFileInfo>
#include <QHash>

#include <algorithm>

namespace zelmor {

WorkspaceTabEntry WorkspaceTabEntry::forChat(const Chat& chat)
{
    WorkspaceTabEntry entry;
    entry.kind = Kind::chat;
    entry.chat = chat;
    return entry;
}

WorkspaceTabEntry WorkspaceTabEntry::forDocument(const WorkspaceDocumentPreview& preview)
{
    WorkspaceTabEntry entry;
    entry.kind = Kind::document;
    entry.document = preview;
    return entry;
}

WorkspaceTabEntry WorkspaceTabEntry::forBrowser(WorkspaceBrowserSession* session)
{
    WorkspaceTabEntry entry;
    entry.kind = Kind::browser;
    entry.browser = session;
    // Copied now because the QPointer turns null once the session is destroyed; the tab must keep
    // the same id after that to be found in the strip. A null session gives an empty id.
    entry.browserTabID = session ? session->tabID() : QString();
    return entry;
}

WorkspaceTabEntry WorkspaceTabEntry::forTerminal(TerminalWorkspaceSession* session)
{
    WorkspaceTabEntry entry;
    entry.kind = Kind::terminal;
    entry.terminal = session;
    // Kept as text for the same reason as a browser tab's id: it has to outlive the session.
    entry.terminalTabID = session ? terminalID(session->id) : QString();
    return entry;
}

QString WorkspaceTabEntry::terminalID(const QUuid& sessionId)
{
    // Upper-casing covers the UUID text alone, so the prefix stays lower-case. Ids are compared
    // with exact case, so build them here and not by hand.
    return QStringLiteral("terminal:") + sessionId.toString(QUuid::WithoutBraces).toUpper();
}

WorkspaceTabEntry WorkspaceTabEntry::draft()
{
    // Relies on Kind::draft being the struct's default kind; another default would change what
    // this returns.
    return {};
}

QString WorkspaceTabEntry::id() const
{
    switch (kind) {
    case Kind::chat:
        return chatID(chat.id);
    case Kind::document:
        return QStringLiteral("document:") + document.id();
    case Kind::terminal:
        return terminalTabID;
    case Kind::browser:
        return browserTabID;
    case Kind::draft:
        return draftID;
    }
    // Reached only with a value outside the enum. Leaving out a default label lets the compiler
    // warn when a new kind has no case.
    return {};
}

namespace WorkspaceTabs {

QList<Chat> openChats(const QList<Chat>& chats, const QSet<QString>& closedChatIDs)
{
    QList<Chat> open;
    for (const Chat& chat : chats) {
        if (!closedChatIDs.contains(chat.id))
            open << chat;
    }
    // A plain sort could swap chats with equal createdAt, and their tabs would change places for
    // no visible reason.
    std::stable_sort(open.begin(), open.end(), [](const Chat& a, const Chat& b) { return a.createdAt < b.createdAt; });
    return open;
}

QList<WorkspaceTabEntry> naturalTabs(const QList<Chat>& openChats, const QList<WorkspaceDocumentPreview>& documents,
    bool draftOpen, const QList<WorkspaceBrowserSession*>& browsers, const QList<TerminalWorkspaceSession*>& terminals)
{
    // The input order is kept within each kind, so the chats should arrive already sorted by
    // openChats. Duplicates are not removed.
    QList<WorkspaceTabEntry> tabs;
    for (const Chat& chat : openChats)
        tabs << WorkspaceTabEntry::forChat(chat);
    for (const WorkspaceDocumentPreview& preview : documents)
        tabs << WorkspaceTabEntry::forDocument(preview);
    for (TerminalWorkspaceSession* terminal : terminals)
        tabs << WorkspaceTabEntry::forTerminal(terminal);
    for (WorkspaceBrowserSession* browser : browsers)
        tabs << WorkspaceTabEntry::forBrowser(browser);
    if (draftOpen)
        tabs << WorkspaceTabEntry::draft();
    return tabs;
}

QList<WorkspaceTabEntry> ordered(const QList<WorkspaceTabEntry>& natural, const QStringList& orderedTabIDs)
{
    // Maps each id to its index in the natural list; if two entries share an id, the later index
    // wins. With natural tabs chat:a, chat:b, draft and the order draft, chat:x, draft, chat:a,
    // the result is draft, chat:a, chat:b: chat:x is unknown, the second draft is already placed,
    // and chat:b follows from the second loop.
    QHash<QString, qsizetype> byID;
    for (qsizetype i = 0; i < natural.size(); ++i)
        byID.insert(natural.at(i).id(), i);
    QList<WorkspaceTabEntry> result;
    QSet<QString> placed;
    for (const QString& id : orderedTabIDs) {
        const auto found = byID.constFind(id);
        if (found == byID.cend() || placed.contains(id))
            continue;
        placed.insert(id);
        result << natural.at(*found);
    }
    for (const WorkspaceTabEntry& entry : natural) {
        if (!placed.contains(entry.id()))
            result << entry;
    }
    return result;
}

QStringList ids(const QList<WorkspaceTabEntry>& tabs)
{
    QStringList result;
    for (const WorkspaceTabEntry& entry : tabs)
        result << entry.id();
    return result;
}

std::optional<QStringList> moved(const QStringList& ids, const QString& from, const QString& to)
{
    if (from == to)
        return std::nullopt;
    const qsizetype fromIndex = ids.indexOf(from);
    const qsizetype toIndex = ids.indexOf(to);
    if (fromIndex < 0 || toIndex < 0)
        return std::nullopt;
    // Both indexes were taken before the removal, and toIndex is used unadjusted. In a, b, c, d,
    // moving a onto c removes index 0 and inserts at 2, giving b, c, a, d; moving d onto b gives
    // a, d, b, c. The largest toIndex equals the shortened list's size, which insert accepts as an
    // append.
    QStringList result = ids;
    result.removeAt(fromIndex);
    result.insert(toIndex, from);
    return result;
}

std::optional<WorkspaceTabEntry> adjacentChatTab(
    const QList<WorkspaceTabEntry>& tabs, const QString& currentID, int offset)
{
    // The offset counts within this filtered list. For chat:a, document:x, chat:b, offset 1 from
    // chat:a is chat:b and offset -1 is none. A document, terminal or browser id is not among the
    // candidates, so it gives none too.
    QList<WorkspaceTabEntry> candidates;
    for (const WorkspaceTabEntry& entry : tabs) {
        if (entry.kind == WorkspaceTabEntry::Kind::chat || entry.kind == WorkspaceTabEntry::Kind::draft)
            candidates << entry;
    }
    qsizetype position = -1;
    for (qsizetype i = 0; i < candidates.size(); ++i) {
        if (candidates.at(i).id() == currentID) {
            position = i;
            break;
        }
    }
    if (position < 0)
        return std::nullopt;
    const qsizetype target = position + offset;
    if (target < 0 || target >= candidates.size())
        return std::nullopt;
    return candidates.at(target);
}

std::optional<Chat> nextChatTab(
    const QList<WorkspaceTabEntry>& tabs, const QList<Chat>& openChats, const QString& chatId)
{
    const QString id = WorkspaceTabEntry::chatID(chatId);
    qsizetype position = -1;
    for (qsizetype i = 0; i < tabs.size(); ++i) {
        if (tabs.at(i).id() == id) {
            position = i;
            break;
        }
    }
    if (position < 0) {
        for (const Chat& chat : openChats) {
            if (chat.id != chatId)
                return chat;
        }
        return std::nullopt;
    }
    // Steps run from 1 to size - 1, so the chat's own tab is not visited again. With four tabs and
    // position 2 the indexes are 3, 0, 1.
    for (qsizetype step = 1; step < tabs.size(); ++step) {
        const WorkspaceTabEntry& entry = tabs.at((position + step) % tabs.size());
        if (entry.kind == WorkspaceTabEntry::Kind::chat && entry.chat.id != chatId)
            return entry.chat;
    }
    return std::nullopt;
}

bool hasOtherTabs(const QList<WorkspaceTabEntry>& tabs, const QString& id)
{
    // An empty list gives false, as does one that holds nothing but `id`.
    return std::any_of(tabs.cbegin(), tabs.cend(), [&id](const WorkspaceTabEntry& entry) { return entry.id() != id; });
}

QString chatTitle(const Chat& chat)
{
    return chat.title.isEmpty() ? QStringLiteral("Untitled chat") : chat.title;
}

QString documentTitle(const WorkspaceDocumentPreview& preview)
{
    QString base;
    switch (preview.kind) {
    case WorkspaceDocumentPreview::Kind::file:
        base = preview.path;
        break;
    case WorkspaceDocumentPreview::Kind::diff:
        base = preview.summary.path;
        break;
    // A given name goes through the path trimming below; the fallback titles return at once
    // because they are not paths.
    case WorkspaceDocumentPreview::Kind::attachment: {
        if (preview.document.name) {
            base = *preview.document.name;
            break;
        }
        static const QStringList images { QStringLiteral("image/png"), QStringLiteral("image/jpeg"),
            QStringLiteral("image/webp"), QStringLiteral("image/gif") };
        return images.contains(normalizedMediaType(preview.document.mediaType)) ? QStringLiteral("Attached image")
                                                                                : QStringLiteral("Attached file");
    }
    }
    // QFileInfo::fileName() is empty for a path that ends in a slash, so "src/ui/" is cut to
    // "src/ui" and titled "ui". The size check keeps a lone "/", whose empty file name makes the
    // next return fall back to the base itself.
    while (base.endsWith(QLatin1Char('/')) && base.size() > 1)
        base.chop(1);
    const QString name = QFileInfo(base).fileName();
    return name.isEmpty() ? base : name;
}

QString documentIdentifier(const WorkspaceDocumentPreview& preview)
{
    // Uses the full path or attachment id, not the title, so two files with the same name stay
    // distinct; the prefix separates a file from the diff of the same path.
    switch (preview.kind) {
    case WorkspaceDocumentPreview::Kind::file:
        return QStringLiteral("fileTab:") + preview.path;
    case WorkspaceDocumentPreview::Kind::diff:
        return QStringLiteral("diffTab:") + preview.summary.path;
    case WorkspaceDocumentPreview::Kind::attachment:
        return QStringLiteral("attachmentTab:") + preview.document.id;
    }
    return {};
}

QString statusName(ChatStatus status)
{
    QString raw = rawValue(status);
    // Indexing the first character of an empty string would be out of range.
    if (!raw.isEmpty())
        raw[0] = raw.at(0).toUpper();
    return raw;
}

QString chatAccessibleName(const Chat& chat, bool unread)
{
    QString label = chatTitle(chat) + QStringLiteral(", ") + titleCasedIdentifier(chat.provider.providerId.rawValue)
        + QStringLiteral(", ") + statusName(chat.status);
    if (unread)
        label += QStringLiteral(", unread");
    return label;
}

QString chatToolTip(const Chat& chat)
{
    const QString separator = QStringLiteral(" \u00B7 ");
    QString second = titleCasedIdentifier(chat.provider.providerId.rawValue);
    // The separator is added together with the model, so a chat without one shows no empty gap
    // between provider and status.
    if (chat.provider.model)
        second += separator + *chat.provider.model;
    second += separator + statusName(chat.status);
    return chatTitle(chat) + QLatin1Char('\n') + second;
}

QString emptyTranscriptMarkdown(const Chat& chat, bool full)
{
    // Title and provider go through the same helpers as the chip's texts, so the export names the
    // chat as its tab does.
    return exportTranscriptMarkdown(chatTitle(chat), BlockList {},
        titleCasedIdentifier(chat.provider.providerId.rawValue), QTimeZone::systemTimeZone(), full);
}

} // namespace WorkspaceTabs

} // namespace zelmor
