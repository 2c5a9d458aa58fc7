#pragma once

// The open assistant conversation: the user's messages with their author,
// the assistant's replies as Markdown with chips for the tasks they name,
// one-line rows for tools, sub-agent text, failures, error logs and
// background tasks, and the run line while a turn is queued or running. It
// follows the newest content while the user stays within 80 points of the
// bottom and offers "Latest" once they scroll away.
//
// Each visible block has its own row host, kept for as long as the block is
// shown: a streamed delta rebuilds the one row whose block changed, and the
// others keep their widgets (and a reader's selection in them).

#include "design_system/ZelmorScrollFade.h"
#include "features/assistant/AssistantStore.h"
#include "models/transcript/ChatBlock.h"

#include <QPointer>
#include <QWidget>

class QScrollArea;
class QVBoxLayout;

namespace zelmor {

class AssistantArea;
class AssistantEdgeFade;
class ZelmorCompactButton;

// The host of one block's row: the row's widgets, rebuilt when the block
// changes. A block whose kind shows nothing keeps an empty, hidden host.
class AssistantRowHost : public QWidget {
    Q_OBJECT
public:
    AssistantRowHost(const ChatBlock& block, QWidget* parent);

    const ChatBlock& block() const { return m_block; }
    QWidget* content() const { return m_content; }
    // Puts `content` (none for a block that shows nothing) in place of the
    // previous row, for `block`.
    void setContent(const ChatBlock& block, QWidget* content);

private:
    ChatBlock m_block;
    QWidget* m_content = nullptr;
};

// Softens the transcript's ends where more of it lies beyond them: a band of
// the panel's background laid over the viewport's edge, clear towards the
// middle. It is drawn over the rows rather than masking them, so they paint
// (and grab) as they are at any pixel ratio and a streamed row repaints alone.
class AssistantEdgeFade : public QWidget {
    Q_OBJECT
public:
    AssistantEdgeFade(QScrollArea* scroll, qreal length);

    ZelmorScrollEdges edges() const { return m_edges; }
    qreal length() const { return m_length; }
    void measure();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QScrollArea* m_scroll;
    qreal m_length;
    ZelmorScrollEdges m_edges;
};

class AssistantTranscript : public QWidget {
    Q_OBJECT
public:
    AssistantTranscript(AssistantArea* area, QString chatId, QWidget* parent = nullptr);

    const QString& chatId() const { return m_chatId; }
    // The blocks that get a row: without the undelivered messages (the dock
    // shows them) and withdrawn ones.
    static BlockList visibleBlocks(const BlockList& blocks);
    // "Working…", "Queued…" or none.
    std::optional<QString> runStatus() const;

    bool isFollowingLatest() const { return m_followingLatest; }
    QScrollArea* scrollArea() const { return m_scroll; }
    // The hosts of the visible blocks, in order.
    const QList<AssistantRowHost*>& rowHosts() const { return m_hosts; }
    AssistantEdgeFade* edgeFade() const { return m_fade; }
    QWidget* latestButton() const;
    // Scrolls to the end and follows again.
    void jumpToLatest();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Brings the rows in line with the store; `whole` rebuilds every row (the
    // members or worktrees the rows name changed).
    void rebuild(bool whole = false);
    QWidget* blockRow(const ChatBlock& block, QWidget* host);
    QWidget* userRow(const ChatBlock::User& user, QWidget* parent);
    QWidget* assistantRow(const ChatBlock::Assistant& reply, QWidget* parent);
    QWidget* toolRow(const ChatBlock::Tool& tool, QWidget* parent);
    QWidget* runLine(const BlockList& blocks, const QString& status);
    void scrolled();
    void contentGrew();
    int distanceFromBottom() const;

    QPointer<AssistantArea> m_area;
    QString m_chatId;
    QScrollArea* m_scroll;
    QWidget* m_column;
    QVBoxLayout* m_rows;
    QList<AssistantRowHost*> m_hosts;
    QWidget* m_runLine = nullptr;
    AssistantEdgeFade* m_fade;
    ZelmorCompactButton* m_latest;
    bool m_followingLatest = true;
    bool m_userScrolling = false;
    bool m_nearBottom = true;
    bool m_adjusting = false;
};

} // namespace zelmor
