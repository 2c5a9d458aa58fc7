/*
 * Converts task sources and worktrees to and from JSON through the shared record helpers, and
 * lists the people of a task. participantIds filters and sorts the given chats, then passes
 * identifiers one by one through a single check that drops repeats and keeps first-seen order.
 */
#include "models/Worktree.h"

#include <QSet>

#include <algorithm>

namespace zelmor {

using namespace Qt::Literals::StringLiterals;

TaskSource TaskSource::fromJson(const QJsonValue& value)
{
    return coding::readRecord<TaskSource>(value);
}

QJsonObject TaskSource::toJson() const
{
    return coding::writeRecord(*this);
}

Worktree Worktree::fromJson(const QJsonValue& value)
{
    return coding::readRecord<Worktree>(value);
}

QJsonObject Worktree::toJson() const
{
    return coding::writeRecord(*this);
}

namespace {

// Plain string order: by Unicode code point after canonical normalisation.
QList<uint> orderKey(const QString& text)
{
    // The composed form gives "é" one key whether it is stored as one or two code points. Going to
    // UCS-4 sorts U+1F600 after U+FF5E, where comparing UTF-16 units would put it first.
    return text.normalized(QString::NormalizationForm_C).toUcs4();
}

bool precedes(const QString& a, const QString& b)
{
    return orderKey(a) < orderKey(b);
}

} // namespace

QList<QString> Worktree::participantIds(const QList<Chat>& chats) const
{
    QList<QString> result;
    QSet<QString> seen;
    const auto offer = [&](const QString& identifier) {
        if (identifier.isEmpty() || seen.contains(identifier))
            return;
        seen.insert(identifier);
        result.append(identifier);
    };

    offer(createdBy);

    // Pointers spare copying the chats and stay valid because `chats` is not changed here.
    QList<const Chat*> ownChats;
    for (const Chat& chat : chats) {
        if (chat.worktreeId == id)
            ownChats.append(&chat);
    }
    std::stable_sort(ownChats.begin(), ownChats.end(), [](const Chat* a, const Chat* b) {
        if (a->createdAt != b->createdAt)
            return a->createdAt < b->createdAt;
        return precedes(a->id, b->id);
    });

    for (const Chat* chat : ownChats) {
        offer(chat->createdBy);
        // Sorted as a copy, since the chat is const; an absent list counts as empty.
        QList<QString> participants = chat->participantIds.value_or(QList<QString> {});
        std::stable_sort(participants.begin(), participants.end(), precedes);
        for (const QString& participant : participants)
            offer(participant);
    }
    return result;
}

} // namespace zelmor
