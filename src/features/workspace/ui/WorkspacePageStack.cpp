#include "features/workspace/ui/WorkspacePageStack.h"

#include "design_system/ZelmorFocusOrder.h"
#include "design_system/ZelmorFocusReturn.h"

#include <QApplication>
#include <QPointer>
#include <QStackedLayout>

#include <algorithm>

namespace zelmor {

WorkspacePageStack::WorkspacePageStack(QWidget* parent)
    : QWidget(parent)
    , m_layout(new QStackedLayout(this))
{
    // Every page is laid out over the whole stack; which one shows is ours
    // to say, so the layout never moves the focus.
    m_layout->setStackingMode(QStackedLayout::StackAll);
    m_layout->setContentsMargins(0, 0, 0, 0);
}

WorkspacePageStack::~WorkspacePageStack()
{
    // The pages go with the stack, after its own members.
    for (QObject* page : std::as_const(m_pages))
        disconnect(page, nullptr, this, nullptr);
}

void WorkspacePageStack::addWidget(QWidget* page)
{
    if (!page)
        return;
    m_layout->addWidget(page);
    connect(page, &QObject::destroyed, this, &WorkspacePageStack::pageGone);
    m_pages.append(page);
    if (!m_current)
        m_current = page;
    else
        page->hide();
}

void WorkspacePageStack::pageGone(QObject* page)
{
    const qsizetype at = m_pages.indexOf(page);
    if (at < 0)
        return;
    m_pages.removeAt(at);
    if (m_current != page)
        return;
    m_current = nullptr;
    if (m_pages.isEmpty())
        return;
    auto* next = static_cast<QWidget*>(m_pages.at(std::min(at, m_pages.size() - 1)));
    m_current = next;
    next->show();
    next->raise();
}

void WorkspacePageStack::setCurrentWidget(QWidget* page)
{
    if (!page || page == m_current || m_layout->indexOf(page) < 0)
        return;
    QWidget* const old = m_current;
    m_current = page;
    QWidget* focus = QApplication::focusWidget();
    if (old && focus && old->isAncestorOf(focus)) {
        // Queued before the old page hides, so that it comes before the
        // window's own last resort for a control that went.
        const QPointer<QWidget> incoming(page);
        const QPointer<QWidget> remembered(page->focusWidget());
        whenFocusSettles(this, [incoming, remembered] {
            if (!incoming || !incoming->isVisible() || !mayTakeFocusAsLastResort(incoming->window()))
                return;
            if (remembered && incoming->isAncestorOf(remembered) && isFocusStop(remembered)) {
                giveFocusBack(remembered);
                return;
            }
            // A page with no stop yet (still loading) holds the focus itself.
            QWidget* first = neighbourInReadingOrder(incoming, nullptr, true);
            giveFocusBack(first ? first : incoming.data());
        });
    }
    page->show();
    page->raise();
    if (old)
        old->hide();
}

} // namespace zelmor
