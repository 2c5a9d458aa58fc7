#include "features/composer/ui/ComposerEditor.h"

#include "design_system/ZelmorFonts.h"

#include <QAbstractTextDocumentLayout>
#include <QMimeData>
#include <QUrl>

namespace zelmor {

ComposerEditor::ComposerEditor(QWidget* parent)
    : QTextEdit(parent)
{
    setAcceptRichText(false);
    setFrameShape(QFrame::NoFrame);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setTabChangesFocus(true);
    document()->setDocumentMargin(0);
    setFont(ZelmorFonts::font(ZelmorFonts::TextStyle::body));
    setObjectName(QStringLiteral("composerEditor"));
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QTextEdit { background: transparent; }"));
    setViewportMargins(0, 9, 0, 9);
}

bool ComposerEditor::carriesAttachments(const QMimeData* source)
{
    if (!source)
        return false;
    if (source->hasUrls()) {
        const QList<QUrl> urls = source->urls();
        if (!urls.isEmpty() && std::all_of(urls.begin(), urls.end(), [](const QUrl& url) { return url.isLocalFile(); }))
            return true;
    }
    return source->hasImage();
}

qreal ComposerEditor::measuredTextHeight() const
{
    return document()->documentLayout()->documentSize().height();
}

bool ComposerEditor::canInsertFromMimeData(const QMimeData* source) const
{
    if (carriesAttachments(source))
        return true;
    return QTextEdit::canInsertFromMimeData(source);
}

void ComposerEditor::insertFromMimeData(const QMimeData* source)
{
    // An empty clipboard (under X11, nothing copied yet) pastes nothing: Qt's
    // own text edit would read a format it does not have and crash.
    if (!source || source->formats().isEmpty())
        return;
    if (carriesAttachments(source)) {
        // Files and images never become text, also where the composer takes no attachments.
        if (m_pasteHandler)
            m_pasteHandler(source);
        return;
    }
    if (source && source->hasText()) {
        textCursor().insertText(source->text());
        return;
    }
    QTextEdit::insertFromMimeData(source);
}

} // namespace zelmor
