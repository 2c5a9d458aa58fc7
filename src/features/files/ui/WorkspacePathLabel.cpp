#include "features/files/ui/WorkspacePathLabel.h"

#include "design_system/ZelmorPalette.h"
#include "design_system/ZelmorSymbols.h"
#include "features/files/FileTypeGlyph.h"

#include <QFontMetricsF>
#include <QPainter>

namespace zelmor {

namespace {

QColor glyphTintColour(FileTypeGlyph::Tint tint)
{
    const bool dark = ZelmorAppearance::shared().isDark();
    switch (tint) {
    case FileTypeGlyph::Tint::orange:
        return dark ? QColor(0xFF9F0A) : QColor(0xFF9500);
    case FileTypeGlyph::Tint::blue:
        return dark ? QColor(0x0A84FF) : QColor(0x007AFF);
    case FileTypeGlyph::Tint::yellow:
        return dark ? QColor(0xFFD60A) : QColor(0xD6A100);
    case FileTypeGlyph::Tint::purple:
        return dark ? QColor(0xBF5AF2) : QColor(0xAF52DE);
    case FileTypeGlyph::Tint::cyan:
        return dark ? QColor(0x64D2FF) : QColor(0x0096C7);
    case FileTypeGlyph::Tint::red:
        return dark ? QColor(0xFF453A) : QColor(0xFF3B30);
    case FileTypeGlyph::Tint::green:
        return dark ? QColor(0x30D158) : QColor(0x28A745);
    case FileTypeGlyph::Tint::pink:
        return dark ? QColor(0xFF375F) : QColor(0xFF2D55);
    case FileTypeGlyph::Tint::muted:
        return dark ? QColor(0xA6ADB8) : QColor(0x555E6B);
    case FileTypeGlyph::Tint::faint:
        return dark ? QColor(0x7D8693) : QColor(0x5F6976);
    }
    return {};
}

} // namespace

WorkspacePathLabel::WorkspacePathLabel(const QString& path, QWidget* parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setPath(path);
}

void WorkspacePathLabel::setPath(const QString& path)
{
    m_path = path;
    setAccessibleName(path);
    updateGeometry();
    update();
}

std::pair<QString, QString> WorkspacePathLabel::elided(const QString& path, const QFont& font, qreal width)
{
    const PathParts parts = splitPath(path);
    const QFontMetricsF metrics(font);
    const qreal nameWidth = metrics.horizontalAdvance(parts.name);
    if (nameWidth >= width)
        return { QString(), metrics.elidedText(parts.name, Qt::ElideRight, width) };
    if (parts.directory.isEmpty())
        return { QString(), parts.name };
    return { metrics.elidedText(parts.directory, Qt::ElideLeft, width - nameWidth), parts.name };
}

void WorkspacePathLabel::paintPath(QPainter* painter, const QRectF& rect, const QString& path, const QFont& font,
    const QColor& nameColour, const QColor& folderColour)
{
    const auto [folder, name] = elided(path, font, rect.width());
    const QFontMetricsF metrics(font);
    painter->setFont(font);
    qreal x = rect.left();
    if (!folder.isEmpty()) {
        painter->setPen(folderColour);
        const qreal w = metrics.horizontalAdvance(folder);
        painter->drawText(QRectF(x, rect.top(), w + 1, rect.height()), Qt::AlignLeft | Qt::AlignVCenter, folder);
        x += w;
    }
    painter->setPen(nameColour);
    painter->drawText(QRectF(x, rect.top(), rect.right() - x, rect.height()), Qt::AlignLeft | Qt::AlignVCenter, name);
}

QSize WorkspacePathLabel::sizeHint() const
{
    const QFontMetrics metrics(font());
    return { metrics.horizontalAdvance(m_path) + 2, metrics.height() };
}

QSize WorkspacePathLabel::minimumSizeHint() const
{
    return { 0, QFontMetrics(font()).height() };
}

void WorkspacePathLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QColor name = palette().color(foregroundRole());
    const bool dark = ZelmorAppearance::shared().isDark();
    paintPath(&painter, rect(), m_path, font(), name, dark ? QColor(0x7D8693) : QColor(0x5F6976));
}

FileTypeIcon::FileTypeIcon(const QString& path, QWidget* parent)
    : QWidget(parent)
{
    setFixedSize(15, 15);
    setPath(path);
}

void FileTypeIcon::setPath(const QString& path)
{
    m_path = path;
    update();
}

void FileTypeIcon::paintGlyph(QPainter* painter, const QRectF& rect, const QString& path)
{
    const FileTypeGlyph glyph = fileTypeGlyph(path);
    const QColor tint = glyphTintColour(glyph.tint);
    if (glyph.badge) {
        QFont font = painter->font();
        font.setPixelSize(8);
        font.setBold(true);
        QFontMetricsF metrics(font);
        // Shrinks to 70 % so that two wide letters fit.
        const qreal fit = rect.width() / std::max<qreal>(1, metrics.horizontalAdvance(*glyph.badge));
        if (fit < 1)
            font.setPixelSize(std::max(6, int(8 * std::max(0.7, fit))));
        painter->save();
        painter->setFont(font);
        painter->setPen(tint);
        painter->drawText(rect, Qt::AlignCenter, *glyph.badge);
        painter->restore();
        return;
    }
    const QRectF square = QRectF(rect.center().x() - 5.5, rect.center().y() - 5.5, 11, 11);
    if (!ZelmorSymbols::paint(painter, square, glyph.symbol, tint, ZelmorSymbols::Weight::medium))
        ZelmorSymbols::paint(painter, square, QStringLiteral("doc"), tint, ZelmorSymbols::Weight::medium);
}

void FileTypeIcon::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintGlyph(&painter, rect(), m_path);
}

} // namespace zelmor
