#pragma once

#include "rendering/FileLink.h"
#include "rendering/MarkdownDocument.h"
#include "rendering/ui/MarkdownStyle.h"

#include <QTextBrowser>

#include <functional>

class QTextDocument;

namespace zelmor {

// Parsed Markdown drawn as one column of styled, selectable content: text
// runs, code boxes, quotes with a bar, lists, tables and rules. Built through
// QTextCursor and formats from the blocks; text from outside is never read as
// markup. Its height follows its content; it never scrolls itself.
class MarkdownContentView : public QTextBrowser {
    Q_OBJECT
public:
    // Opens a worktree file (target, open in a new tab); the answer is ignored.
    using FileLinkOpener = std::function<void(const FileLinkTarget& target, bool newTab)>;
    enum class LinkAnswer { handled, systemAction };

    explicit MarkdownContentView(QWidget* parent = nullptr);

    void setContent(const MarkdownBlockList& blocks, const MarkdownStyle& style,
        const std::optional<QString>& highlight = std::nullopt);
    void setHighlight(const std::optional<QString>& highlight);
    void setFileLinkOpener(FileLinkOpener opener) { m_opener = std::move(opener); }

    const MarkdownBlockList& blocks() const { return m_blocks; }

    // The link handler: a worktree file link goes to the opener (Ctrl asks
    // for a new tab) and is handled; any other link is left to the system.
    static LinkAnswer handleOpenURL(const QUrl& url, const FileLinkOpener& opener, Qt::KeyboardModifiers modifiers);
    // What the system may open of outside links: http, https and mailto only.
    static bool openExternally(const QUrl& url);
    // Fills a document with blocks as this view draws them; views that paint
    // Markdown themselves lay it out and paint it with paintDocument.
    static void buildDocument(QTextDocument* document, const MarkdownBlockList& blocks, const MarkdownStyle& style,
        const std::optional<QString>& highlight);
    // Paints a built document (text, quote bars and rules) at the painter's origin.
    static void paintDocument(QPainter* painter, QTextDocument* document, qreal width, const QRectF& clip);
    static void paintDecorations(QPainter* painter, QTextDocument* document, qreal width);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();
    void updateHeight();
    void openLink(const QUrl& url);

    MarkdownBlockList m_blocks;
    MarkdownStyle m_style;
    std::optional<QString> m_highlight;
    FileLinkOpener m_opener;
};

} // namespace zelmor
