#pragma once

#include "models/Chat.h"
#include "models/ChatEvent.h"
#include "models/PresenceUser.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace zelmor {

// What the model's core calls of the chats feature: the session load, the
// saved shell, realtime, demo data, history and the end of a session read
// and change the chats' published fields and records through it. The
// feature's area implements it and registers on the model.
class ChatsModelHooks : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The published fields.
    virtual const QMap<QString, QList<Chat>>& chatsByWorktree() const = 0;
    virtual const QMap<QString, QStringList>& participantIdsByWorktree() const = 0;
    virtual const QMap<QString, QList<PresenceUser>>& presenceByChat() const = 0;
    virtual const QSet<QString>& historyTrimmedByChat() const = 0;

    // Writes of the core; each publishes its field.
    virtual void setChatsByWorktree(QMap<QString, QList<Chat>> chats) = 0;
    virtual void setParticipantIdsByWorktree(QMap<QString, QStringList> participants) = 0;
    virtual void setPresenceByChat(QMap<QString, QList<PresenceUser>> presence) = 0;
    virtual void setHistoryTrimmedByChat(QSet<QString> trimmed) = 0;

    // Chat records (see the area).
    virtual Chat upsertChat(const Chat& chat, bool keepExisting) = 0;
    virtual Chat upsertChat(const Chat& chat) = 0;
    virtual void applyChatParticipants(
        const QStringList& participantIds, const QString& chatId, const QString& worktreeId)
        = 0;
    virtual QList<Chat> applyWorktreeChats(const QList<Chat>& chats, const QString& worktreeId) = 0;
    virtual void storeChat(const Chat& chat) = 0;

    // The open chat; its change signal is `WorktreesModelHooks::selectedChatChanged`.
    virtual const std::optional<Chat>& selectedChat() const = 0;
    // Publishes the open chat (none closes it).
    virtual void setSelectedChat(std::optional<Chat> chat) = 0;
    // Holds the events as the chat's loaded window as they are, without a
    // merge (the demo's transcript).
    virtual void holdChatEvents(const QString& chatId, QList<ChatEvent> events) = 0;
    // Something happened in the chat: its activity stamp grows.
    virtual void noteActivity(const QString& chatId) = 0;

    // The session ends: the chats' value of the session is replaced with a
    // fresh one, whose published fields are announced. Operations of the old
    // value that are still suspended find it gone.
    virtual void replaceSessionChats() = 0;
    // The session's state was replaced with an empty one: every chat field
    // starts again from its initial value.
    virtual void resetSession() = 0;
};

} // namespace zelmor
