#pragma once

#include "models/Worktree.h"

#include <QPointer>
#include <QTimer>
#include <QUuid>
#include <QWidget>

#include <functional>

class QAbstractButton;
class QLabel;

namespace zelmor {

class AppModel;
class ZelmorCompactButton;

// The small "xmark" close button of toasts and banners.
QAbstractButton* makeCloseButton(const QString& accessibleName, QWidget* parent = nullptr);

// The chrome of every toast: surface fill, radius 10, a 1-pt border and two
// soft shadows, at most 520 wide.
class ToastChrome : public QWidget {
    Q_OBJECT
public:
    static constexpr int maximumToastWidth = 520;
    explicit ToastChrome(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A failure or info message. It dismisses itself after its display time
// (10 s for a failure, 6 s for info) unless the pointer rests on it; leaving
// it starts the full time again.
class NoticeToastView : public ToastChrome {
    Q_OBJECT
public:
    enum class Tone { failure, info };

    NoticeToastView(Tone tone, QString message, std::function<void()> dismiss, QWidget* parent = nullptr);

    Tone tone() const { return m_tone; }
    QString message() const;
    // A new text for the same toast (info): the wait starts over.
    void setMessage(const QString& message);
    int displayTimeMs() const;
    // Shortens the display time (tests).
    void setDisplayTimeForTesting(int milliseconds);
    bool isHovering() const { return m_hovering; }
    QAbstractButton* dismissButton() const { return m_dismissButton; }

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void restartExpiry();

    Tone m_tone;
    std::function<void()> m_dismiss;
    QLabel* m_text;
    QAbstractButton* m_dismissButton;
    QTimer m_expiry;
    bool m_hovering = false;
    int m_testDisplayTime = -1;
};

// The toast of a just-archived task. It goes after 8 s, hovering or not;
// Restore appears only where restoring is available.
class ArchiveToastView : public ToastChrome {
    Q_OBJECT
public:
    static constexpr int displayTimeMs = 8000;

    ArchiveToastView(
        AppModel* model, Worktree worktree, std::function<void(const Worktree&)> restore, QWidget* parent = nullptr);

    const Worktree& worktree() const { return m_worktree; }
    void setWorktree(const Worktree& worktree);
    void setDisplayTimeForTesting(int milliseconds);

private:
    void expire();

    QPointer<AppModel> m_model;
    Worktree m_worktree;
    QLabel* m_name;
    QTimer m_expiry;
};

// The column of toasts at the bottom-right corner: failure, info, archive,
// each present exactly while its model field is set.
class ToastColumn : public QWidget {
    Q_OBJECT
public:
    static constexpr int inset = 20;

    ToastColumn(AppModel* model, QWidget* parent);

    NoticeToastView* failureToast() const { return m_failure; }
    NoticeToastView* infoToast() const { return m_info; }
    ArchiveToastView* archiveToast() const { return m_archive; }

    // Restores an archived task (the archive toast's Restore); none hides the button.
    void setRestoreHandler(std::function<void(const Worktree&)> restore) { m_restore = std::move(restore); }
    // Positions the column in its parent's bottom-right corner.
    void place();

private:
    void syncNotice();
    void syncInfo();
    void syncArchive();

    QPointer<AppModel> m_model;
    QPointer<NoticeToastView> m_failure;
    QPointer<NoticeToastView> m_info;
    QPointer<ArchiveToastView> m_archive;
    QUuid m_noticeId;
    std::function<void(const Worktree&)> m_restore;
};

} // namespace zelmor
