#pragma once

#include <QKeySequence>

#include <functional>

class QMenu;

namespace zelmor {

// The chat actions shared by the chat list's rows and the chat tabs: "Mark as
// unread", "Rename chat", then "Copy concise transcript" (with the command's
// shortcut when the host gives one) and "Copy full transcript".
struct ChatActionMenuItems {
    std::function<void()> onMarkUnread;
    std::function<void()> onRename;
    std::function<void(bool full)> onCopy;
    QKeySequence copyConciseShortcut;

    void populate(QMenu* menu) const;
};

} // namespace zelmor
