#include "features/conversation/ui/ConversationIconButton.h"

#include "design_system/ZelmorFocusRing.h"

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
    // The raised fill alone barely differs from the bar behind the button:
    // focus from the keyboard shows the accent ring.
    ZelmorFocusRing::attach(button, 6);
    if (!accessibleName.isEmpty())
        button->setAccessibleName(accessibleName);
    if (!toolTip.isEmpty())
        button->setToolTip(toolTip);
    return button;
}

} // namespace zelmor
