/*
 * Draws an identity tile and finds its picture by trying a list of addresses one after another.
 * `setFields` builds the list, `restartCandidates` begins again at its head, and `loadCurrent`
 * asks the loader for one address, moving on when that fails. `m_generation` ties each answer to
 * the list it was asked for, so late answers for an older list are ignored. Painting is a static
 * function that uses only the fields and picture it is given, so a tile can also be drawn without
 * a widget.
 */
#include "design_system/ZelmorIdentityTile.h"

#include "design_system/ZelmorControlAccessibility.h"
#include "design_system/ZelmorFonts.h"
#include "design_system/ZelmorIdentityImageLoader.h"

#include <QPainter>
#include <QPainterPath>
#include <QTextBoundaryFinder>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace zelmor {

ZelmorIdentityTile::ZelmorIdentityTile(Fields fields, QWidget* parent)
    : QWidget(parent)
    , m_loader(&ZelmorIdentityImageLoader::shared())
{
    installZelmorControlAccessibility();
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
    // Colours are looked up while painting, so a repaint is enough to follow a change of
    // appearance.
    connect(&ZelmorAppearance::shared(), &ZelmorAppearance::appearanceChanged, this, [this] { update(); });
    setFields(std::move(fields));
}

void ZelmorIdentityTile::setFields(Fields fields)
{
    // Must come before the move below, which empties `fields`.
    const QList<QUrl> candidates = candidateUrls(fields.image, fields.avatarUrls);
    m_fields = std::move(fields);
    updateGeometry();
    update();
    // An unchanged list keeps its picture and any load under way, so a new name or status only
    // repaints. Generation 0 means that nothing has been started yet.
    if (candidates != m_candidates || m_generation == 0) {
        m_candidates = candidates;
        restartCandidates();
    }
}

void ZelmorIdentityTile::setImageLoader(ZelmorIdentityImageLoader* loader)
{
    // Null goes back to the shared loader. The pointer is not owned, so a loader set here must
    // outlive its use by the tile.
    m_loader = loader ? loader : &ZelmorIdentityImageLoader::shared();
    restartCandidates();
}

qreal ZelmorIdentityTile::cornerRadius(qreal size, bool circular)
{
    // A side of 24 gives 4.08; a side of 20 would give 3.4 and is raised to 4.
    return circular ? size / 2 : std::max(0.17 * size, 4.0);
}

qreal ZelmorIdentityTile::letterPointSize(qreal size)
{
    // A side of 24 gives 12; below 16 the minimum of 8 applies. `paintTile` uses the result as a
    // pixel size.
    return std::max(0.5 * size, 8.0);
}

qreal ZelmorIdentityTile::statusDiameter(qreal size)
{
    // A side of 24 gives 8.16; a side of 16 would give 5.44 and is raised to 6.
    return std::max(0.34 * size, 6.0);
}

QString ZelmorIdentityTile::monogram(const QString& name)
{
    // Walks by grapheme, so a letter and its combining accents stay together. Leading signs are
    // skipped: "@anna" gives "A", and a name without letters or digits gives "#".
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, name);
    qsizetype start = 0;
    while (start < name.size()) {
        qsizetype end = finder.toNextBoundary();
        // The finder returns -1 when it has no further boundary; taking the rest of the name then
        // ensures that the loop ends.
        if (end <= start)
            end = name.size();
        const QString grapheme = name.mid(start, end - start);
        const char32_t first = grapheme.toUcs4().value(0);
        if (QChar::isLetterOrNumber(first))
            return grapheme.toUpper();
        start = end;
    }
    return QStringLiteral("#");
}

QList<QUrl> ZelmorIdentityTile::candidateUrls(const std::optional<QString>& image, const QStringList& avatarUrls)
{
    QList<QUrl> urls;
    auto add = [&urls](const QString& text) {
        // Trimming serves only the test for blank text; the address is parsed as given. The scheme
        // is not checked here: the loader answers with nothing for anything but https, and the
        // tile moves on.
        if (text.trimmed().isEmpty())
            return;
        const QUrl url(text, QUrl::StrictMode);
        if (url.isValid())
            urls.append(url);
    };
    if (image)
        add(*image);
    for (const QString& text : avatarUrls)
        add(text);
    return urls;
}

void ZelmorIdentityTile::restartCandidates()
{
    // Makes the answers to all earlier loads stale before the new list is started.
    ++m_generation;
    m_index = 0;
    // The signal is sent only if a picture was really taken away, not on every restart.
    const bool hadPicture = m_picture.has_value();
    m_picture.reset();
    if (hadPicture) {
        update();
        emit pictureChanged();
    }
    loadCurrent();
}

void ZelmorIdentityTile::loadCurrent()
{
    // At the end of the list, or with an empty one, no load is started and the letter stays.
    if (m_index >= m_candidates.size())
        return;
    const int generation = m_generation;
    const QUrl url = m_candidates.at(m_index);
    // Passing the tile as context means that no answer arrives after its deletion.
    m_loader->load(url, this, [this, generation](std::optional<QImage> image) {
        if (generation != m_generation)
            return;
        if (image) {
            m_picture = std::move(image);
            update();
            emit pictureChanged();
            return;
        }
        // Try the next candidate on a later turn of the event loop.
        QTimer::singleShot(0, this, [this, generation] {
            // Checked again because the list may have been replaced since the failure; advancing
            // now would skip the first address of the new one.
            if (generation != m_generation)
                return;
            ++m_index;
            loadCurrent();
        });
    });
}

QSize ZelmorIdentityTile::sizeHint() const
{
    // Leaves room for the part of the dot that sticks out. A side of 24 with a status gives 24 +
    // 2.61, rounded up to 27.
    qreal side = m_fields.size;
    if (m_fields.status)
        side += statusOffset(m_fields.size);
    return QSize(int(std::ceil(side)), int(std::ceil(side)));
}

void ZelmorIdentityTile::paintTile(QPainter& painter, QPointF origin, const Fields& fields, const QImage* picture)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const qreal size = fields.size;
    const QRectF tile(origin, QSizeF(size, size));
    const qreal radius = cornerRadius(size, fields.circular);
    QPainterPath shape;
    shape.addRoundedRect(tile, radius, radius);

    painter.save();
    painter.setClipPath(shape);
    painter.fillRect(tile, ZelmorPalette::selectedFill().color());
    if (picture && !picture->isNull()) {
        const QSizeF imageSize = picture->size();
        // A circle is filled and the excess cropped, while a square shows the whole picture. With
        // a side of 24, a 48 by 24 picture is drawn 48 by 24 in a circle, but 24 by 12 in a
        // square, with the fill visible above and below.
        const QSizeF target
            = imageSize.scaled(tile.size(), fields.circular ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio);
        const QRectF targetRect(tile.center().x() - target.width() / 2, tile.center().y() - target.height() / 2,
            target.width(), target.height());
        painter.drawImage(targetRect, *picture);
    } else {
        QFont font = ZelmorFonts::monospace(ZelmorFonts::TextStyle::body, QFont::DemiBold);
        font.setPixelSize(std::max(1, int(std::lround(letterPointSize(size)))));
        painter.setFont(font);
        painter.setPen(ZelmorPalette::textSecondary().color());
        const QString text = fields.letter ? *fields.letter : monogram(fields.name);
        painter.drawText(tile, Qt::AlignCenter | Qt::TextSingleLine, text);
    }
    // Drops the clip, which would otherwise cut off the status dot where it leaves the tile.
    painter.restore();

    QPainterPath outline;
    // Half a pixel inward keeps the whole one-pixel line inside the tile; the radius shrinks by
    // the same amount to follow the curve.
    outline.addRoundedRect(
        tile.adjusted(0.5, 0.5, -0.5, -0.5), std::max<qreal>(0, radius - 0.5), std::max<qreal>(0, radius - 0.5));
    painter.setPen(QPen(ZelmorPalette::border().color(), 1.0));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(outline);

    if (fields.status) {
        const qreal d = statusDiameter(size);
        const qreal offset = statusOffset(size);
        // With a side of 24 the dot runs from 18.45 to 26.61 on both axes, past the lower right
        // corner.
        const QRectF dot(tile.right() - d + offset, tile.bottom() - d + offset, d, d);
        painter.setBrush(fields.status->color.color());
        painter.setPen(QPen(ZelmorPalette::windowBackground().color(), 1.5));
        painter.drawEllipse(dot);
    }
    painter.restore();
}

void ZelmorIdentityTile::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintTile(painter, QPointF(0, 0), m_fields, m_picture ? &*m_picture : nullptr);
}

QImage tonedRepoIcon(const QImage& image, bool dark)
{
    if (!dark || image.isNull())
        return image;
    constexpr double saturation = 0.62;
    constexpr double brightness = -0.07 * 255;
    // This format is not premultiplied, so the tone works on the true colours and alpha is carried
    // over as it is. The caller's image stays unchanged.
    QImage toned = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < toned.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(toned.scanLine(y));
        for (int x = 0; x < toned.width(); ++x) {
            const QRgb pixel = line[x];
            // The weights add up to 1, so a grey pixel is only darkened. Pure red has a grey of
            // 54.2 and becomes 161, 3, 3.
            const double grey = 0.2126 * qRed(pixel) + 0.7152 * qGreen(pixel) + 0.0722 * qBlue(pixel);
            const auto tone = [&](int channel) {
                return std::clamp(int(std::lround(grey + saturation * (channel - grey) + brightness)), 0, 255);
            };
            line[x] = qRgba(tone(qRed(pixel)), tone(qGreen(pixel)), tone(qBlue(pixel)), qAlpha(pixel));
        }
    }
    return toned;
}

} // namespace zelmor
