#pragma once

#include "features/conversation/ui/TranscriptFind.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>

class QVBoxLayout;

namespace zelmor {

class ChatHeader;
class ChatTranscriptView;
class ChatTranscriptFollower;
class ConversationSource;
class TranscriptFindBar;

// The centre pane of a task: the chat header, the find bar when open, the
// transcript of the selected chat and, at the bottom, the composer the
// workspace gives it. The pane owns the find state: whether the bar is open,
// the query as typed, the current match and the field's focus requests.
class ConversationView : public QWidget {
    Q_OBJECT
public:
    explicit ConversationView(ConversationSource* source, QWidget* parent = nullptr);

    // The composer placed under the transcript (the pane does not own its state).
    void setComposer(QWidget* composer);
    // Hides the find bar while a document, terminal or browser tab is in front.
    void setTranscriptInFront(bool inFront);

    // The find-in-transcript command: opens the bar, or steps to the next match.
    void findInTranscript();
    // The new-chat command: opens the draft of the selected task.
    void newChat();

    bool isFindVisible() const { return m_findVisible; }
    const QString& findQuery() const { return m_findQuery; }
    qsizetype findCursor() const { return m_findCursor; }
    int findFocusRequest() const { return m_findFocusRequest; }
    // The ids of the transcript rows that match the query, in row order.
    QStringList matchRowIDs() const;
    // The find's matches, which follow the rows a change of the chat touched.
    const TranscriptFindMatches& findMatches() const { return m_matches; }

    ChatHeader* header() const { return m_header; }
    TranscriptFindBar* findBar() const { return m_findBar; }
    ChatTranscriptView* transcript() const { return m_transcript; }

    void setFindQuery(const QString& query);
    void stepFind(int delta);
    void closeFind();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void selectedChatChanged();
    void applyFind();
    // Whether the find searches: the bar is open on a chat with a query.
    bool findSearches() const;
    // Brings the matches up to the query and the chat's blocks.
    void syncMatches();
    // A change of the chat's blocks (a replacement when `whole`): the match
    // the user is on stays theirs when rows come or go elsewhere.
    void followBlocks(bool whole);

    QPointer<ConversationSource> m_source;
    QVBoxLayout* m_layout = nullptr;
    ChatHeader* m_header = nullptr;
    TranscriptFindBar* m_findBar = nullptr;
    ChatTranscriptView* m_transcript = nullptr;
    // The selected chat's transcript; its blocks move the find's matches.
    ChatTranscriptFollower* m_followed = nullptr;
    QPointer<QWidget> m_composer;
    // Where the focus was when the find bar opened.
    QPointer<QWidget> m_findReturnFocus;
    bool m_findVisible = false;
    QString m_findQuery;
    qsizetype m_findCursor = 0;
    TranscriptFindMatches m_matches;
    // The chat the matches were searched in.
    std::optional<QString> m_matchedChat;
    int m_findFocusRequest = 0;
    int m_appliedFocusRequest = -1;
    bool m_transcriptInFront = true;
    std::optional<QString> m_appliedFocus;
    std::optional<QString> m_chatId;
};

} // namespace zelmor
