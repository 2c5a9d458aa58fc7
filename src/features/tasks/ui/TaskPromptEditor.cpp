#include "features/tasks/ui/TaskPromptEditor.h"

#include "features/composer/ui/ComposerAttachmentTray.h"

#include <QFileInfo>
#include <QImage>
#include <QMimeData>
#include <QUrl>

namespace zelmor {

namespace {

// Only a regular file is read: a folder, a device or a pipe named by a
// pasted URL could block the read or never end.
bool isRegularLocalFile(const QUrl& url)
{
    if (!url.isLocalFile())
        return false;
    const QFileInfo info(url.toLocalFile());
    return info.exists() && info.isFile();
}

QList<QUrl> pastedFiles(const QMimeData* items)
{
    QList<QUrl> files;
    if (!items || !items->hasUrls())
        return files;
    for (const QUrl& url : items->urls())
        if (isRegularLocalFile(url))
            files << url;
    return files;
}

} // namespace

TaskPromptEditor::TaskPromptEditor(QWidget* parent)
    : QPlainTextEdit(parent)
{ }

ComposerAttachmentTray* TaskPromptEditor::attachments() const
{
    return m_attachments;
}

void TaskPromptEditor::setAttachments(ComposerAttachmentTray* tray)
{
    m_attachments = tray;
}

bool TaskPromptEditor::carriesAttachments(const QMimeData* items)
{
    if (!items)
        return false;
    return !pastedFiles(items).isEmpty() || items->hasImage();
}

void TaskPromptEditor::handlePaste(const QMimeData* items, ComposerAttachmentTray* tray)
{
    if (!items || !tray)
        return;
    // A file comes first: what offers both a file and its picture is attached once, as the file.
    const QList<QUrl> files = pastedFiles(items);
    if (!files.isEmpty()) {
        for (const QUrl& url : files)
            tray->addAttachments({ ComposerAttachmentSource::fileURL(url) });
        return;
    }
    if (!items->hasImage())
        return;
    const QImage image = qvariant_cast<QImage>(items->imageData());
    if (!image.isNull())
        tray->addAttachments({ ComposerAttachmentSource::image(image, QStringLiteral("Pasted image")) });
}

bool TaskPromptEditor::canInsertFromMimeData(const QMimeData* source) const
{
    if (m_attachments && carriesAttachments(source))
        return true;
    return QPlainTextEdit::canInsertFromMimeData(source);
}

void TaskPromptEditor::insertFromMimeData(const QMimeData* source)
{
    // An empty clipboard (under X11, nothing copied yet) pastes nothing: Qt's
    // own text edit would read a format it does not have and crash.
    if (!source || source->formats().isEmpty())
        return;
    if (m_attachments && carriesAttachments(source)) {
        handlePaste(source, m_attachments);
        return;
    }
    QPlainTextEdit::insertFromMimeData(source);
}

} // namespace zelmor
