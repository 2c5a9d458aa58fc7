#include "features/conversation/ui/ConversationIconButton.h"

#include <QToolButton>

namespace zelmor {

QToolButton* makeConversationIconButton(
    int side, const QString& objectName, const QString& accessibleName, const QString& toolTip, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setAutoRaise(true);
    button->setFixedSize(side, side);
    button->setFocusPolicy(Qt::TabFocus);
    if (!accessibleName.isEmpty())
        button->setAccessibleName(accessibleName);
    if (!toolTip.isEmpty())
        button->setToolTip(toolTip);
    return button;
}

} // namespace zelmor
