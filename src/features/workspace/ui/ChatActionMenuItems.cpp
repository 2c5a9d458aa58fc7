#include "features/workspace/ui/ChatActionMenuItems.h"

#include <QMenu>

namespace zelmor {

void ChatActionMenuItems::populate(QMenu* menu) const
{
    const auto markUnread = onMarkUnread;
    const auto rename = onRename;
    const auto copy = onCopy;
    menu->addAction(QStringLiteral("Mark as unread"), menu, [markUnread] {
        if (markUnread)
            markUnread();
    });
    menu->addAction(QStringLiteral("Rename chat"), menu, [rename] {
        if (rename)
            rename();
    });
    menu->addSeparator();
    QAction* concise = menu->addAction(QStringLiteral("Copy concise transcript"), menu, [copy] {
        if (copy)
            copy(false);
    });
    concise->setShortcut(copyConciseShortcut);
    menu->addAction(QStringLiteral("Copy full transcript"), menu, [copy] {
        if (copy)
            copy(true);
    });
}

} // namespace zelmor
