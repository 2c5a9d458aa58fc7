#include "shell/DeferredPage.h"

#include <QBoxLayout>

#include <utility>

namespace zelmor {

DeferredPage::DeferredPage(Builder build, QWidget* parent)
    : QWidget(parent)
    , m_build(std::move(build))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

QWidget* DeferredPage::ensureBuilt()
{
    if (m_content || !m_build)
        return m_content.data();
    QWidget* content = std::exchange(m_build, nullptr)(this);
    if (!content)
        return nullptr;
    m_content = content;
    layout()->addWidget(content);
    setFocusProxy(content);
    // Widgets made now join the end of the window's tab order: the content
    // takes the page's place in it instead.
    QWidget::setTabOrder(this, content);
    // Shown inside a page that is already on screen: laid out at once, so
    // that the frame that shows it paints it at its size.
    if (isVisible()) {
        content->show();
        layout()->activate();
    }
    return content;
}

void DeferredPage::showEvent(QShowEvent* event)
{
    ensureBuilt();
    QWidget::showEvent(event);
}

} // namespace zelmor
