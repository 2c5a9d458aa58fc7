#include "features/chats/ChatsArea.h"

#include "app/ChatsState.h"
#include "core/GuiThread.h"

namespace zelmor {

ChatsArea::ChatsArea(ChatsPorts* ports, QObject* parent)
    : QObject(parent)
    , m_ports(ports)
{
    ZELMOR_ASSERT_GUI_THREAD();
    ports->setParent(this);
}

ChatsArea::~ChatsArea() = default;

ChatsState& ChatsArea::chatsState() const
{
    ZELMOR_ASSERT_GUI_THREAD();
    return *m_ports->state();
}

} // namespace zelmor
