#pragma once

#include "app/ModelValueTypes.h"

#include <QList>
#include <QObject>
#include <QString>

#include <optional>

namespace zelmor {

// A place in the window the back and forward commands can return to: a
// section, or a worktree with the chat open in it.
struct ZelmorLocation {
    enum class Kind { section, worktree };

    Kind kind = Kind::section;
    PrimarySection section = PrimarySection::worktrees; // kind section
    QString id; // kind worktree
    std::optional<QString> chatId; // kind worktree

    static ZelmorLocation ofSection(PrimarySection section) { return { Kind::section, section, {}, {} }; }
    static ZelmorLocation ofWorktree(QString id, std::optional<QString> chatId)
    {
        return { Kind::worktree, PrimarySection::worktrees, std::move(id), std::move(chatId) };
    }

    bool operator==(const ZelmorLocation& other) const
    {
        if (kind != other.kind)
            return false;
        return kind == Kind::section ? section == other.section : id == other.id && chatId == other.chatId;
    }
};

// The back and forward history of locations. Observable: `changed` follows
// every change of the entries, the cursor or the availability of back and forward.
class NavigationHistory final : public QObject {
    Q_OBJECT

public:
    // How many locations the history keeps.
    static constexpr qsizetype entryLimit = 50;

    using QObject::QObject;

    const QList<ZelmorLocation>& entries() const { return m_entries; }
    qsizetype cursor() const { return m_cursor; } // -1 when empty
    bool canGoBack() const { return m_canGoBack; }
    bool canGoForward() const { return m_canGoForward; }
    // The entry at the cursor, if any.
    std::optional<ZelmorLocation> current() const;

    // Records a location the user reached: nothing while restoring or when it
    // is the entry at the cursor; the current entry is replaced when only a
    // chat is added to the same worktree; otherwise the forward entries go,
    // the location is appended and the last `entryLimit` are kept.
    void record(const ZelmorLocation& location);
    // Empties the history.
    void clear();
    // While set, `record` does nothing (the history is moving to one of its own entries).
    void setRestoring(bool restoring) { m_restoring = restoring; }
    bool isRestoring() const { return m_restoring; }
    void updateCanGo();

Q_SIGNALS:
    void changed();

private:
    QList<ZelmorLocation> m_entries;
    qsizetype m_cursor = -1;
    bool m_canGoBack = false;
    bool m_canGoForward = false;
    bool m_restoring = false;
};

} // namespace zelmor
