#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;

namespace zelmor {

class ConversationSource;

// The strip over the conversation: the repository and task name, and the
// worker state when the task's worker is offline.
class ChatHeader : public QWidget {
    Q_OBJECT
public:
    explicit ChatHeader(ConversationSource* source, QWidget* parent = nullptr);

    void refresh();
    QLabel* breadcrumb() const { return m_breadcrumb; }
    QLabel* workerState() const { return m_worker; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QPointer<ConversationSource> m_source;
    QLabel* m_breadcrumb = nullptr;
    QLabel* m_worker = nullptr;
};

} // namespace zelmor
