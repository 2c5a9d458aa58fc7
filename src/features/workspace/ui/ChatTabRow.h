#pragma once

#include "features/workspace/ui/WorkspaceTabEntry.h"

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class QMenu;
class QTimer;

namespace zelmor {

class AppModel;
class WorkspaceNewTabMenu;
class WorkspaceTabChip;
class ZelmorKeyboardShortcutStore;
class ZelmorPinnedTabStrip;

// The strip of the selected worktree's tabs above the conversation: its open
// chats (oldest first), document previews and the draft, in the user's
// order. It keeps only view state (closed chat tabs, order, hover, drag,
// rename and copy feedback); what is open lives in the model. While shown it
// answers the previous/next chat, close tab and copy transcript commands.
class ChatTabRow : public QWidget {
    Q_OBJECT
public:
    // The Markdown of a chat's transcript, concise or full.
    using TranscriptText = std::function<QString(const Chat& chat, bool full)>;

    struct Options {
        ZelmorKeyboardShortcutStore* shortcuts = nullptr;
        TranscriptText transcriptText; // the title line alone when none
        int copyFeedbackMs = 1000;
    };

    ChatTabRow(AppModel* model, Options options, QWidget* parent = nullptr);
    ~ChatTabRow() override;

    // ---- the tab list ----
    QList<Chat> openChats() const;
    QList<WorkspaceTabEntry> tabs() const;
    QStringList tabIDs() const { return WorkspaceTabs::ids(tabs()); }

    // ---- commands and actions ----
    void selectAdjacentChatTab(int offset);
    void copySelectedChatTranscript();
    void copyTranscript(const Chat& chat, bool full);
    void openDraftTab();
    void selectDraftTab();
    // Brings a terminal tab to the front; one that is no longer a tab is ignored.
    void selectTerminalTab(TerminalWorkspaceSession* session);
    void closeTerminalTab(TerminalWorkspaceSession* session);
    void closeSelectedTab();
    void closeDraftTab();
    void closeChatTab(const Chat& chat);
    void closeOtherTabs(const WorkspaceTabEntry& keep);
    bool hasOtherTabs(const WorkspaceTabEntry& entry) const;
    std::optional<Chat> nextChatTab(const QString& chatId) const;
    void beginTabDrag(const QString& tabID);
    void dragEnteredTab(const QString& draggingID, const QString& targetID);
    void dropOnTab();
    void moveTab(const QString& from, const QString& to);
    void beginRename(const Chat& chat);
    void commitRename(const Chat& chat);
    void cancelRename();
    void markChatUnread(const Chat& chat);

    // ---- menus ----
    QMenu* chatTabMenu(const Chat& chat, QWidget* parent);
    QMenu* draftTabMenu(QWidget* parent);

    // ---- view state ----
    const QSet<QString>& closedChatIDs() const { return m_closedChatIDs; }
    const QStringList& orderedTabIDs() const { return m_orderedTabIDs; }
    const std::optional<QString>& copiedChatID() const { return m_copiedChatID; }
    const std::optional<QString>& renamingChatID() const { return m_renamingChatID; }
    const QString& renameText() const { return m_renameText; }
    const std::optional<QString>& draggingTabID() const { return m_draggingTabID; }
    const std::optional<QString>& hoveredTabID() const { return m_hoveredTabID; }

    // Whether a draft is the current conversation.
    bool isDraftCurrent() const;
    // Whether the chat is the selected chat and no draft shows.
    bool isChatCurrent(const Chat& chat) const;

    ZelmorPinnedTabStrip* strip() const { return m_strip; }
    WorkspaceNewTabMenu* newTabMenu() const { return m_newTab; }
    WorkspaceTabChip* chip(const QString& tabID) const;

    // Redraws the chips from the model and the view state.
    void refresh();
    // Brings the selected browser's tab to the middle of the strip.
    void scrollToSelectedBrowserTab();
    // Brings the selected terminal tab to the middle of the strip when that
    // selection changes to another terminal.
    void scrollToSelectedTerminalTab();

protected:
    void showEvent(QShowEvent* event) override;

private:
    bool isAnotherTabInFront() const;
    WorkspaceTabChip* makeChip(const WorkspaceTabEntry& entry);
    void activate(const QString& tabID);
    void requestClose(const QString& tabID);
    void showMenu(const QString& tabID, const QPoint& globalPos);
    std::optional<WorkspaceTabEntry> entry(const QString& tabID) const;
    void scheduleRefresh();

    QPointer<AppModel> m_model;
    Options m_options;
    ZelmorPinnedTabStrip* m_strip;
    WorkspaceNewTabMenu* m_newTab;
    QTimer* m_copyReset;
    QHash<QString, QPointer<WorkspaceTabChip>> m_chips;
    bool m_refreshScheduled = false;

    QSet<QString> m_closedChatIDs;
    QStringList m_orderedTabIDs;
    std::optional<QString> m_hoveredTabID;
    std::optional<QString> m_draggingTabID;
    std::optional<QString> m_renamingChatID;
    QString m_renameText;
    std::optional<QString> m_copiedChatID;
    std::optional<QUuid> m_scrolledTerminalID;
    // Document tabs opened since the strip was built, brought into view the
    // first time they come to the front.
    QSet<QString> m_unrevealedDocumentIDs;
    bool m_built = false;
};

} // namespace zelmor
