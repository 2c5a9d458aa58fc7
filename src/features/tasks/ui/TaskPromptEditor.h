#pragma once

#include <QPlainTextEdit>
#include <QPointer>

class QMimeData;

namespace zelmor {

class ComposerAttachmentTray;

// The create-task sheet's prompt. While it holds a tray, pasted images and
// files join the tray as attachments and never become text; without a tray
// it pastes as any text editor does.
class TaskPromptEditor final : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit TaskPromptEditor(QWidget* parent = nullptr);

    ComposerAttachmentTray* attachments() const;
    void setAttachments(ComposerAttachmentTray* tray);

    // Hands what a paste carries to `tray`, one source a call: each regular
    // local file named by a URL, else (no file at all) the image as "Pasted
    // image". Anything else is skipped without a word; the tray reports its
    // own limits.
    static void handlePaste(const QMimeData* items, ComposerAttachmentTray* tray);
    // Whether a paste carries something `handlePaste` takes.
    static bool carriesAttachments(const QMimeData* items);

protected:
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;

private:
    QPointer<ComposerAttachmentTray> m_attachments;
};

} // namespace zelmor
