#pragma once

// The composer's multi-line plain-text editor. Pasted files and images go to
// the composer instead of the text; pasted text is inserted as usual. Its
// document height is the measured height the composer sizes it by.

#include <QTextEdit>

#include <functional>

class QMimeData;

namespace zelmor {

class ComposerEditor : public QTextEdit {
    Q_OBJECT
public:
    // Handles a paste of files or images; returns whether it took the paste.
    using PasteHandler = std::function<bool(const QMimeData*)>;

    explicit ComposerEditor(QWidget* parent = nullptr);

    void setPasteHandler(PasteHandler handler) { m_pasteHandler = std::move(handler); }
    // Whether the clipboard content is files or image data, which the
    // composer adds as attachments.
    static bool carriesAttachments(const QMimeData* source);

    // The height of the typed text laid out at the editor's width; a final
    // empty line counts.
    qreal measuredTextHeight() const;

protected:
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;

private:
    PasteHandler m_pasteHandler;
};

} // namespace zelmor
