#pragma once

#include "design_system/ZelmorPalette.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QList>
#include <QRectF>
#include <QString>
#include <QTextDocument>

#include <memory>
#include <optional>

class QPainter;

namespace zelmor {

struct TranscriptRowSelection;

// What a click on a part of a row does.
struct TranscriptHit {
    enum class Action {
        toggle,
        link,
        openSourceChat,
        retrySend,
        discardSend,
        loadOlder,
        revealOlder,
        openAttachment,
        openImage
    };
    TranscriptHit() = default;
    TranscriptHit(QRectF rect, Action action, QString key, bool value = false, bool hoverable = true)
        : rect(rect)
        , action(action)
        , key(std::move(key))
        , value(value)
        , hoverable(hoverable)
    { }

    QRectF rect;
    Action action = Action::toggle;
    QString key; // the disclosure key for toggle, else the argument
    bool value = false; // the expansion a toggle sets
    bool hoverable = true;
    QString label; // what a screen reader and the keyboard focus name it
    QString toolTip;
    qreal radius = 6; // the corner radius of its focus ring
};

// One painted part of a row, in row coordinates.
struct TranscriptPiece {
    enum class Kind { fill, stroke, text, document, symbol, liveDot, shimmer, elapsed, image, spinner, sideScrollBar };
    // Flags of an image piece.
    static constexpr int roundedImage = 1; // clipped to a rounded rectangle of `radius`, not a circle
    Kind kind = Kind::fill;
    QRectF rect;
    QColor color;
    qreal radius = 0;
    qreal rotation = 0;
    qreal opacity = 1;
    QString text; // text, symbol name, or the start time for elapsed
    QFont font;
    int flags = 0;
    qint64 startedAt = 0;
    std::shared_ptr<QTextDocument> document;
    bool markdown = false;
    bool selectable = true; // false for decoration drawn as text (avatar letters)
    QImage image; // a picture filling the rect, in a circle when radius is set (see roundedImage)
    // A piece of a box that scrolls sideways: the box's offset (shared by its
    // pieces and kept by the view) and the width of what it holds. A
    // sideScrollBar piece is the box's indicator, its rect the track.
    std::shared_ptr<qreal> sideScroll;
    qreal contentWidth = 0;

    // How far the piece's content is scrolled now, kept within its range.
    qreal sideOffset() const;
};

// A measured and built row: its height at one width, what it paints and
// where it takes clicks. Built once per width and content, then reused by
// every frame until the row changes.
struct TranscriptRowLayout {
    qreal height = 0;
    QList<TranscriptPiece> pieces;
    QList<TranscriptHit> hits;
    bool animated = false; // paints live pieces that change with time

    // Paints the pieces that intersect clip (row coordinates), marking the
    // selected text when a selection is given.
    void paint(QPainter* painter, const QRectF& clip, qint64 nowMs, qreal animationPhase,
        const TranscriptRowSelection* selection = nullptr) const;
    const TranscriptHit* hitAt(const QPointF& point) const;
    // A link under the point inside a document piece, if any.
    std::optional<QString> linkAt(const QPointF& point) const;
};

// Builds a row top to bottom: a cursor that appends pieces at an indent.
class TranscriptLayoutBuilder {
public:
    explicit TranscriptLayoutBuilder(qreal width);

    qreal width() const { return m_width; }
    qreal y() const { return m_y; }
    void setY(qreal y) { m_y = y; }
    void advance(qreal dy) { m_y += dy; }
    TranscriptRowLayout& layout() { return m_layout; }
    TranscriptRowLayout finish();

    void fill(const QRectF& rect, const QColor& color, qreal radius = 0);
    void stroke(const QRectF& rect, const QColor& color, qreal radius = 0, qreal lineWidth = 1);
    // One line of text, elided to width with `elide`; returns its size.
    QSizeF text(const QPointF& at, const QString& text, const QFont& font, const QColor& color, qreal maxWidth,
        Qt::TextElideMode elide = Qt::ElideRight, int flags = 0);
    void symbol(const QRectF& rect, const QString& name, const QColor& color, qreal rotation = 0);
    // Wrapped text as a document at x with the given width (no wrapping when
    // wrap is false); find matches marked. Returns the document's height.
    qreal plainDocument(qreal x, qreal y, qreal width, const QString& text, const QFont& font, const QColor& color,
        const std::optional<QString>& highlight, bool wrap = true, int maxLines = 0);
    qreal markdown(qreal x, qreal y, qreal width, const QString& text, bool streaming, bool reasoning,
        const std::optional<QString>& highlight);
    void hit(TranscriptHit hit) { m_layout.hits.append(std::move(hit)); }
    void piece(TranscriptPiece piece) { m_layout.pieces.append(std::move(piece)); }

    static qreal lineHeight(const QFont& font);
    static qreal textWidth(const QFont& font, const QString& text);

private:
    qreal m_width;
    qreal m_y = 0;
    TranscriptRowLayout m_layout;
};

// The conversation's colours by role, in the current appearance.
namespace ConversationColors {
QColor textPrimary();
QColor textSecondary();
QColor textTertiary();
QColor accent();
QColor success();
QColor pending();
QColor danger();
QColor surface();
QColor surfaceRaised();
QColor chromeBackground();
QColor hoverFill();
QColor border();
QColor divider();
QColor findHighlight();
QColor selection();
QColor statusTint(const QString& status);
} // namespace ConversationColors

} // namespace zelmor
