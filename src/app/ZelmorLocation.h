#pragma once

#include "app/ModelValueTypes.h"

#include <QHashFunctions>
#include <QString>

#include <optional>

namespace zelmor {

// A place of the main window that back and forward return to: a section, or
// one worktree with the chat shown in it.
struct ZelmorLocation {
    enum class Kind { section, worktree };

    Kind kind = Kind::section;
    PrimarySection section = PrimarySection::worktrees; // for `section`
    QString id; // the worktree, for `worktree`
    std::optional<QString> chatId; // for `worktree`

    static ZelmorLocation ofSection(PrimarySection section)
    {
        return ZelmorLocation { Kind::section, section, {}, std::nullopt };
    }
    static ZelmorLocation ofWorktree(QString id, std::optional<QString> chatId = std::nullopt)
    {
        return ZelmorLocation { Kind::worktree, PrimarySection::worktrees, std::move(id), std::move(chatId) };
    }

    friend bool operator==(const ZelmorLocation& a, const ZelmorLocation& b)
    {
        if (a.kind != b.kind)
            return false;
        if (a.kind == Kind::section)
            return a.section == b.section;
        return a.id == b.id && a.chatId == b.chatId;
    }
    friend size_t qHash(const ZelmorLocation& location, size_t seed = 0)
    {
        if (location.kind == Kind::section)
            return qHashMulti(seed, int(location.kind), int(location.section));
        return qHashMulti(
            seed, int(location.kind), location.id, location.chatId.has_value(), location.chatId.value_or(QString()));
    }
};

} // namespace zelmor
