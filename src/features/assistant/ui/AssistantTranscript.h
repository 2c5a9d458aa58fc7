#pragma once

// The open assistant conversation: the user's messages with their author,
// the assistant's replies as Markdown with chips for the tasks they name,
// one-line rows for tools, sub-agent text, failures, error logs and
// background tasks, and the run line while a turn is queued or running. It
// follows the newest content while the user stays within 80 points of the
// bottom and offers "Latest" once they scroll away.

#include "features/assistant/AssistantStore.h"
#include "models/transcript/ChatBlock.h"

#include <QPointer>
#include <QWidget>

class QScrollArea;
class QVBoxLayout;

namespace zelmor {

class AssistantArea;
class ZelmorCompactButton;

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
    QWidget* latestButton() const;
    // Scrolls to the end and follows again.
    void jumpToLatest();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuild();
    void addBlockRow(const ChatBlock& block);
    QWidget* userRow(const ChatBlock::User& user);
    QWidget* assistantRow(const ChatBlock::Assistant& reply);
    QWidget* toolRow(const ChatBlock::Tool& tool);
    QWidget* runLine(const BlockList& blocks, const QString& status);
    void scrolled();
    void contentGrew();
    int distanceFromBottom() const;

    QPointer<AssistantArea> m_area;
    QString m_chatId;
    QScrollArea* m_scroll;
    QWidget* m_column;
    QVBoxLayout* m_rows;
    ZelmorCompactButton* m_latest;
    bool m_followingLatest = true;
    bool m_userScrolling = false;
    bool m_nearBottom = true;
    bool m_adjusting = false;
};

} // namespace zelmor
