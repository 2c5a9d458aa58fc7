#pragma once

#include "app/ModelRecordTypes.h"
#include "features/browser/WorkspaceBrowserSession.h"
#include "features/terminals/TerminalWorkspaceSession.h"
#include "models/Chat.h"

#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace zelmor {

// One tab of the workspace strip: an open chat, a document preview, a
// terminal, an in-app browser tab or the draft (a new chat or hand-off being
// prepared).
struct WorkspaceTabEntry {
    enum class Kind { chat, document, terminal, browser, draft };

    Kind kind = Kind::draft;
    Chat chat; // chat
    WorkspaceDocumentPreview document; // document
    QPointer<WorkspaceBrowserSession> browser; // browser
    QString browserTabID; // browser: "browser:" + the tab's id
    QPointer<TerminalWorkspaceSession> terminal; // terminal
    QString terminalTabID; // terminal: "terminal:" + the session's id

    static WorkspaceTabEntry forChat(const Chat& chat);
    static WorkspaceTabEntry forDocument(const WorkspaceDocumentPreview& preview);
    static WorkspaceTabEntry forBrowser(WorkspaceBrowserSession* session);
    static WorkspaceTabEntry forTerminal(TerminalWorkspaceSession* session);
    static WorkspaceTabEntry draft();

    // "chat:" + chat id, "document:" + the preview's id, "terminal:" + the
    // session's id, "browser:" + the tab's id, or "draft".
    QString id() const;
    static inline const QString draftID = QStringLiteral("draft");
    static QString chatID(const QString& chatId) { return QStringLiteral("chat:") + chatId; }
    // The session's id in its upper-case text form.
    static QString terminalID(const QUuid& sessionId);
};

// The rules of the strip, free of widgets.
namespace WorkspaceTabs {

// The worktree's chats without the closed ones, oldest first (stable for equal times).
QList<Chat> openChats(const QList<Chat>& chats, const QSet<QString>& closedChatIDs);

// The natural list: chats, documents, terminals, browser tabs, then the
// draft when `draftOpen`.
QList<WorkspaceTabEntry> naturalTabs(const QList<Chat>& openChats, const QList<WorkspaceDocumentPreview>& documents,
    bool draftOpen, const QList<WorkspaceBrowserSession*>& browsers = {},
    const QList<TerminalWorkspaceSession*>& terminals = {});

// The tabs in the user's order: those named by `orderedTabIDs` first, in
// that order (unknown ids skipped), then the rest in natural order.
QList<WorkspaceTabEntry> ordered(const QList<WorkspaceTabEntry>& natural, const QStringList& orderedTabIDs);

QStringList ids(const QList<WorkspaceTabEntry>& tabs);

// The order after dragging `from` onto `to`: `from` takes the place `to`
// had. None when the ids are equal or either is missing.
std::optional<QStringList> moved(const QStringList& ids, const QString& from, const QString& to);

// The chat or draft tab `offset` places from `currentID`, skipping other
// kinds; none at either end (no wrap) or when `currentID` is not a tab.
std::optional<WorkspaceTabEntry> adjacentChatTab(
    const QList<WorkspaceTabEntry>& tabs, const QString& currentID, int offset);

// The first other chat tab after the chat, reading the strip as a ring; when
// the chat has no tab, the first other open chat.
std::optional<Chat> nextChatTab(
    const QList<WorkspaceTabEntry>& tabs, const QList<Chat>& openChats, const QString& chatId);

// Whether any tab other than `id` is in the list.
bool hasOtherTabs(const QList<WorkspaceTabEntry>& tabs, const QString& id);

// The title of a chat: its own, or "Untitled chat" when empty.
QString chatTitle(const Chat& chat);
// The title of a document tab: the last path component of the file or
// diff path, an attachment's name, else "Attached image" / "Attached file".
QString documentTitle(const WorkspaceDocumentPreview& preview);
// The accessibility identifier of a document chip.
QString documentIdentifier(const WorkspaceDocumentPreview& preview);
// "Idle", "Queued", "Running", "Failed" or "Archived".
QString statusName(ChatStatus status);
// The chat chip's accessibility label and tooltip.
QString chatAccessibleName(const Chat& chat, bool unread);
QString chatToolTip(const Chat& chat);
// The Markdown of a chat whose transcript blocks this view cannot reach:
// the export of an empty transcript (its title line).
QString emptyTranscriptMarkdown(const Chat& chat, bool full);

} // namespace WorkspaceTabs

} // namespace zelmor
