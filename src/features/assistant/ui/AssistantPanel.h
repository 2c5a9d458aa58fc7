#pragma once

// The assistant's window inside the main window: a header (the open
// conversation's title or "Assistant", back, new conversation, options and
// the window controls), a body (the transcript, the conversation list, or
// the invitation with the unavailable card), an error banner, the open
// conversation's queued messages and the composer.

#include <QPointer>
#include <QWidget>

#include <functional>

class QPlainTextEdit;
class QStackedLayout;
class QVBoxLayout;

namespace zelmor {

class AssistantArea;
class AssistantComposer;
class AssistantSymbolButton;
class AssistantTranscript;
class ChatTranscriptFollower;
class QueuedMessageDock;
class ZelmorText;

class AssistantPanel : public QWidget {
    Q_OBJECT
public:
    AssistantPanel(
        AssistantArea* area, std::function<void()> onClose, bool showsWindowControls, QWidget* parent = nullptr);

    QString title() const;
    AssistantComposer* composer() const { return m_composer; }
    AssistantTranscript* transcript() const { return m_transcript; }
    QWidget* body() const;
    QWidget* errorBanner() const { return m_errorBanner; }
    QWidget* unavailableCard() const { return m_unavailable; }
    // Puts the suggestion into the draft and asks for the composer.
    void useSuggestion(const QString& suggestion);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void refreshHeader();
    void refreshBody();
    void showBody();
    void refreshBanner();
    void refreshDock();
    void showOptions();
    void focusComposer();
    void lendFocusToRetry();

    QPointer<AssistantArea> m_area;
    std::function<void()> m_onClose;
    QWidget* m_sparkles;
    AssistantSymbolButton* m_back;
    ZelmorText* m_title;
    QWidget* m_loading;
    AssistantSymbolButton* m_options;
    AssistantSymbolButton* m_maximize = nullptr;
    QStackedLayout* m_body;
    QWidget* m_emptyPage;
    QWidget* m_unavailable;
    ZelmorText* m_unavailableReason;
    QWidget* m_retry;
    QWidget* m_listPage;
    AssistantTranscript* m_transcript = nullptr;
    QWidget* m_errorBanner;
    ZelmorText* m_errorText;
    QueuedMessageDock* m_dock;
    // The selected chat's transcript, whose blocks the dock shows.
    ChatTranscriptFollower* m_dockChat = nullptr;
    QWidget* m_dockHost;
    AssistantComposer* m_composer;
    // The composer was asked for before the panel showed: it takes the
    // focus as the panel comes on screen.
    bool m_focusOnShow = false;
};

// The composer: a text field bound to the draft and one round button that
// sends, or stops the open conversation's running turn.
class AssistantComposer : public QWidget {
    Q_OBJECT
public:
    explicit AssistantComposer(AssistantArea* area, QWidget* parent = nullptr);

    QPlainTextEdit* field() const { return m_field; }
    AssistantSymbolButton* sendButton() const { return m_send; }
    AssistantSymbolButton* stopButton() const { return m_stop; }
    void focusField();
    // Whether the field was asked for the keyboard while it could not take it.
    bool awaitsFocus() const;
    void refresh();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void submit();
    void updateHeight();

    QPointer<AssistantArea> m_area;
    QPlainTextEdit* m_field;
    AssistantSymbolButton* m_send;
    AssistantSymbolButton* m_stop;
    bool m_writing = false;
    // A focus request waiting for the field to be enabled.
    bool m_focusPending = false;
    bool m_disabling = false;
};

} // namespace zelmor
