#include "features/conversation/ChatHeader.h"

#include "design_system/ZelmorFonts.h"
#include "features/conversation/ConversationSource.h"
#include "features/conversation/TranscriptDerivation.h"
#include "features/conversation/TranscriptRowLayout.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace zelmor {

namespace C = ConversationColors;

ChatHeader::ChatHeader(ConversationSource* source, QWidget* parent)
    : QWidget(parent)
    , m_source(source)
{
    setObjectName(QStringLiteral("conversationHeader"));
    setFixedHeight(52);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 0, 12, 0);
    layout->setSpacing(12);
    m_breadcrumb = new QLabel(this);
    m_breadcrumb->setObjectName(QStringLiteral("conversationBreadcrumb"));
    m_breadcrumb->setTextFormat(Qt::PlainText);
    m_breadcrumb->setFont(ZelmorFonts::font(ZelmorFonts::TextStyle::body));
    layout->addWidget(m_breadcrumb, 1);
    m_worker = new QLabel(tr("Worker offline · paused"), this);
    m_worker->setTextFormat(Qt::PlainText);
    m_worker->setFont(ZelmorFonts::monospace(ZelmorFonts::TextStyle::callout, QFont::Medium));
    layout->addWidget(m_worker);
    if (m_source) {
        connect(m_source, &ConversationSource::selectedWorktreeChanged, this, &ChatHeader::refresh);
        connect(m_source, &ConversationSource::membersChanged, this, &ChatHeader::refresh);
    }
    refresh();
}

void ChatHeader::refresh()
{
    const std::optional<Worktree> worktree = m_source ? m_source->selectedWorktree() : std::nullopt;
    if (worktree) {
        const QString repo = m_source->repositoryName(worktree->repoId);
        m_breadcrumb->setText(repo + QStringLiteral("  ›  ") + worktree->name);
        m_breadcrumb->setAccessibleName(repo + QStringLiteral(", ") + worktree->name);
        QString creator = fallbackUserName(worktree->createdBy);
        if (const auto members = m_source->orgMembers())
            for (const OrgMember& member : *members)
                if (member.userId == worktree->createdBy) {
                    creator = member.name;
                    break;
                }
        m_breadcrumb->setToolTip(
            repo + QStringLiteral(" › ") + worktree->name + QStringLiteral(" · created by ") + creator);
    } else {
        m_breadcrumb->clear();
        m_breadcrumb->setToolTip(QString());
    }
    m_worker->setVisible(worktree && m_source->isSelectedWorkerOffline());
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, C::textPrimary());
    m_breadcrumb->setPalette(palette);
    palette.setColor(QPalette::WindowText, C::textTertiary());
    m_worker->setPalette(palette);
}

void ChatHeader::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), C::chromeBackground());
    painter.fillRect(QRectF(0, height() - 1, width(), 1), C::divider());
}

void ChatHeader::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange)
        refresh();
    QWidget::changeEvent(event);
}

} // namespace zelmor
