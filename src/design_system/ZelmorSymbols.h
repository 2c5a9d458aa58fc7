#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>
#include <QStringList>

class QPainter;
class QRectF;

namespace zelmor {

// Symbol images and the app's image resources, looked up by name.
//
// Symbols ("magnifyingglass", "chevron.down", "xmark" …) are single-colour
// line drawings from an openly licensed icon set (resources/icons/symbols,
// licence beside them), drawn tinted in any colour. Image resources
// ("BrandMark", "ClaudeMark", "CodexMark", "LinearMark") are the app's own
// marks; a template image is drawn tinted, the others in their own colours.
class ZelmorSymbols {
public:
    // Stroke weight of a symbol, after the font weight it stands beside.
    enum class Weight { light, regular, medium, semibold, bold };

    // Every symbol name the table knows, sorted.
    static QStringList names();
    static bool contains(const QString& name);
    // The resource path of a symbol's SVG, or an empty string.
    static QString resourcePath(const QString& name);

    // A symbol drawn in color into a size × size square (device-independent
    // pixels) at the given device pixel ratio. An unknown name gives a null
    // pixmap.
    static QPixmap pixmap(const QString& name, const QColor& color, int size, Weight weight = Weight::regular,
        qreal devicePixelRatio = 1.0);
    static QIcon icon(const QString& name, const QColor& color, int size, Weight weight = Weight::regular);
    // Paints a symbol fitted into rect. Returns false for an unknown name.
    static bool paint(QPainter* painter, const QRectF& rect, const QString& name, const QColor& color,
        Weight weight = Weight::regular);

    // Image resources by name.
    static QStringList imageNames();
    static QString imageResourcePath(const QString& name);
    // In the image's own colours, fitted into size × size, aspect kept.
    static QPixmap image(const QString& name, int size, qreal devicePixelRatio = 1.0);
    // The image's shape filled with one colour (a template image).
    static QPixmap templateImage(const QString& name, const QColor& color, int size, qreal devicePixelRatio = 1.0);
    // Paints an image resource fitted into rect, aspect kept; tinted when a
    // valid color is given. Returns false for an unknown name.
    static bool paintImage(QPainter* painter, const QRectF& rect, const QString& name, const QColor& color = QColor());
};

// Makes sure the compiled-in resources of the design system are registered.
// The lookups above call it themselves; code that opens ":/zelmor/…" paths
// directly calls it first.
void ensureZelmorResources();

} // namespace zelmor
