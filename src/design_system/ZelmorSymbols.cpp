/*
 * Looks up symbols and marks by name and draws their SVG files from the compiled-in resources,
 * either tinted in one colour or as they are. A public call first turns the name into a resource
 * path, where an empty path means the name is unknown. The path then goes to renderSvg, directly
 * for painting or through renderToPixmap for pixmaps and icons. Both rely on one shared
 * SymbolStore, which keeps parsed documents and tinted renderings behind a single lock. An invalid
 * colour reaching renderSvg means no tint, so the callers that must tint replace it with black
 * beforehand.
 */
#include "design_system/ZelmorSymbols.h"

#include <QCache>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cmath>
#include <memory>
#include <mutex>

// Registers the resource file compiled into this static library. It must be
// called outside any namespace; calling it also keeps the linker from dropping
// the resource object.
static void initZelmorIconResources()
{
    Q_INIT_RESOURCE(zelmor_icons);
}

namespace zelmor {

void ensureZelmorResources()
{
    // Later calls pass straight through, and a thread arriving during the first call waits until
    // the registration is done, so a caller can open resource files as soon as this returns.
    static std::once_flag once;
    std::call_once(once, [] { initZelmorIconResources(); });
}

namespace {

const QString kSymbolFolder = QStringLiteral(":/zelmor/icons/symbols/");
const QString kMarkFolder = QStringLiteral(":/zelmor/icons/marks/");

// Symbol name → file in the icon set (without ".svg"; "-filled" marks the
// filled variant).
const QHash<QString, QString>& symbolTable()
{
    // Built on the first call and shared from then on. Callers get a reference to this one table,
    // which is what lets resourcePath compare an iterator from one call with the end from another.
    // Several names may share a file: "display" and "desktopcomputer" both give "device-desktop".
    static const QHash<QString, QString> table {
        { QStringLiteral("magnifyingglass"), QStringLiteral("search") },
        { QStringLiteral("chevron.down"), QStringLiteral("chevron-down") },
        { QStringLiteral("chevron.up"), QStringLiteral("chevron-up") },
        { QStringLiteral("chevron.left"), QStringLiteral("chevron-left") },
        { QStringLiteral("chevron.right"), QStringLiteral("chevron-right") },
        { QStringLiteral("checkmark"), QStringLiteral("check") },
        { QStringLiteral("xmark"), QStringLiteral("x") },
        { QStringLiteral("plus"), QStringLiteral("plus") },
        { QStringLiteral("minus"), QStringLiteral("minus") },
        { QStringLiteral("exclamationmark.triangle"), QStringLiteral("alert-triangle") },
        { QStringLiteral("exclamationmark.triangle.fill"), QStringLiteral("alert-triangle-filled") },
        { QStringLiteral("photo"), QStringLiteral("photo") },
        { QStringLiteral("terminal"), QStringLiteral("terminal-2") },
        { QStringLiteral("terminal.fill"), QStringLiteral("terminal-2-filled") },
        { QStringLiteral("sparkles"), QStringLiteral("sparkles") },
        { QStringLiteral("arrow.triangle.branch"), QStringLiteral("git-branch") },
        { QStringLiteral("arrow.triangle.pull"), QStringLiteral("git-pull-request") },
        { QStringLiteral("arrow.triangle.merge"), QStringLiteral("git-merge") },
        { QStringLiteral("arrow.triangle.swap"), QStringLiteral("arrows-exchange") },
        { QStringLiteral("trash"), QStringLiteral("trash") },
        { QStringLiteral("stop.fill"), QStringLiteral("player-stop-filled") },
        { QStringLiteral("play.fill"), QStringLiteral("player-play-filled") },
        { QStringLiteral("plusminus"), QStringLiteral("plus-minus") },
        { QStringLiteral("ellipsis"), QStringLiteral("dots") },
        { QStringLiteral("doc"), QStringLiteral("file") },
        { QStringLiteral("doc.text"), QStringLiteral("file-text") },
        { QStringLiteral("doc.on.doc"), QStringLiteral("copy") },
        { QStringLiteral("doc.badge.ellipsis"), QStringLiteral("file-dots") },
        { QStringLiteral("arrow.up.right.square"), QStringLiteral("external-link") },
        { QStringLiteral("arrow.up.forward.square"), QStringLiteral("external-link") },
        { QStringLiteral("archivebox"), QStringLiteral("archive") },
        { QStringLiteral("shippingbox"), QStringLiteral("package") },
        { QStringLiteral("server.rack"), QStringLiteral("server") },
        { QStringLiteral("folder"), QStringLiteral("folder") },
        { QStringLiteral("folder.fill"), QStringLiteral("folder-filled") },
        { QStringLiteral("circle.dashed"), QStringLiteral("circle-dashed") },
        { QStringLiteral("building.2"), QStringLiteral("building") },
        { QStringLiteral("arrow.up"), QStringLiteral("arrow-up") },
        { QStringLiteral("arrow.down"), QStringLiteral("arrow-down") },
        { QStringLiteral("arrow.right"), QStringLiteral("arrow-right") },
        { QStringLiteral("arrow.clockwise"), QStringLiteral("rotate-clockwise") },
        { QStringLiteral("arrow.counterclockwise"), QStringLiteral("rotate") },
        { QStringLiteral("xmark.circle"), QStringLiteral("circle-x") },
        { QStringLiteral("xmark.circle.fill"), QStringLiteral("circle-x-filled") },
        { QStringLiteral("square.and.pencil"), QStringLiteral("edit") },
        { QStringLiteral("sidebar.right"), QStringLiteral("layout-sidebar-right") },
        { QStringLiteral("sidebar.left"), QStringLiteral("layout-sidebar") },
        { QStringLiteral("return"), QStringLiteral("corner-down-left") },
        { QStringLiteral("paperclip"), QStringLiteral("paperclip") },
        { QStringLiteral("hammer"), QStringLiteral("hammer") },
        { QStringLiteral("globe"), QStringLiteral("world") },
        { QStringLiteral("clock.arrow.circlepath"), QStringLiteral("history") },
        { QStringLiteral("chevron.left.forwardslash.chevron.right"), QStringLiteral("code") },
        { QStringLiteral("checkmark.circle"), QStringLiteral("circle-check") },
        { QStringLiteral("checkmark.circle.fill"), QStringLiteral("circle-check-filled") },
        { QStringLiteral("calendar"), QStringLiteral("calendar") },
        { QStringLiteral("brain.head.profile"), QStringLiteral("brain") },
        { QStringLiteral("bolt"), QStringLiteral("bolt") },
        { QStringLiteral("bolt.fill"), QStringLiteral("bolt-filled") },
        { QStringLiteral("bolt.horizontal"), QStringLiteral("bolt") },
        { QStringLiteral("arrow.uturn.backward"), QStringLiteral("arrow-back-up") },
        { QStringLiteral("wrench.and.screwdriver"), QStringLiteral("tools") },
        { QStringLiteral("wifi.slash"), QStringLiteral("wifi-off") },
        { QStringLiteral("text.line.first.and.arrowtriangle.forward"), QStringLiteral("indent-increase") },
        { QStringLiteral("plus.rectangle.on.rectangle"), QStringLiteral("copy-plus") },
        { QStringLiteral("person.2.square.stack.fill"), QStringLiteral("users-group") },
        { QStringLiteral("person"), QStringLiteral("user") },
        { QStringLiteral("person.2"), QStringLiteral("users") },
        { QStringLiteral("person.3"), QStringLiteral("users-group") },
        { QStringLiteral("person.crop.circle"), QStringLiteral("user-circle") },
        { QStringLiteral("lock.shield"), QStringLiteral("shield-lock") },
        { QStringLiteral("link"), QStringLiteral("link") },
        { QStringLiteral("link.badge.plus"), QStringLiteral("link-plus") },
        { QStringLiteral("key"), QStringLiteral("key") },
        { QStringLiteral("info.circle"), QStringLiteral("info-circle") },
        { QStringLiteral("gearshape"), QStringLiteral("settings") },
        { QStringLiteral("externaldrive.badge.exclamationmark"), QStringLiteral("database-exclamation") },
        { QStringLiteral("desktopcomputer"), QStringLiteral("device-desktop") },
        { QStringLiteral("display"), QStringLiteral("device-desktop") },
        { QStringLiteral("cpu"), QStringLiteral("cpu") },
        { QStringLiteral("circle"), QStringLiteral("circle") },
        { QStringLiteral("square"), QStringLiteral("square") },
        { QStringLiteral("checkmark.square.fill"), QStringLiteral("square-check-filled") },
        { QStringLiteral("checklist"), QStringLiteral("list-check") },
        { QStringLiteral("bubble.left"), QStringLiteral("message") },
        { QStringLiteral("bubble.left.and.bubble.right"), QStringLiteral("messages") },
        { QStringLiteral("bubble.left.and.bubble.right.fill"), QStringLiteral("messages-filled") },
        { QStringLiteral("bell"), QStringLiteral("bell") },
        { QStringLiteral("bell.badge"), QStringLiteral("bell-ringing") },
        { QStringLiteral("arrow.up.left.and.arrow.down.right"), QStringLiteral("arrows-maximize") },
        { QStringLiteral("arrow.down.right.and.arrow.up.left"), QStringLiteral("arrows-minimize") },
        { QStringLiteral("arrow.up.circle"), QStringLiteral("circle-arrow-up") },
        { QStringLiteral("testtube.2"), QStringLiteral("test-pipe") },
        { QStringLiteral("cylinder.split.1x2"), QStringLiteral("database") },
        { QStringLiteral("paperplane"), QStringLiteral("send") },
        { QStringLiteral("book"), QStringLiteral("book") },
        { QStringLiteral("text.quote"), QStringLiteral("quote") },
        { QStringLiteral("text.badge.checkmark"), QStringLiteral("text-spellcheck") },
        { QStringLiteral("slider.horizontal.3"), QStringLiteral("adjustments-horizontal") },
        { QStringLiteral("number.square.fill"), QStringLiteral("hash") },
        { QStringLiteral("list.number"), QStringLiteral("list-numbers") },
        { QStringLiteral("list.bullet"), QStringLiteral("list") },
        { QStringLiteral("house"), QStringLiteral("home") },
        { QStringLiteral("keyboard"), QStringLiteral("keyboard") },
        { QStringLiteral("pencil"), QStringLiteral("pencil") },
        { QStringLiteral("plus.bubble"), QStringLiteral("message-plus") },
        { QStringLiteral("circle.lefthalf.filled"), QStringLiteral("circle-half") },
        { QStringLiteral("lock"), QStringLiteral("lock") },
        { QStringLiteral("tray"), QStringLiteral("inbox") },
    };
    return table;
}

const QStringList& imageTable()
{
    // These names double as the file names, so a new mark needs an entry here that matches its SVG
    // exactly, including upper and lower case.
    static const QStringList names { QStringLiteral("BrandMark"), QStringLiteral("ClaudeMark"),
        QStringLiteral("CodexMark"), QStringLiteral("LinearMark") };
    return names;
}

QString strokeWidthFor(ZelmorSymbols::Weight weight)
{
    // The widths are text because loadSvg pastes them into the SVG source. Medium is "2", the
    // width that loadSvg searches for, so it leaves the file as it was.
    switch (weight) {
    case ZelmorSymbols::Weight::light:
        return QStringLiteral("1.5");
    case ZelmorSymbols::Weight::regular:
        return QStringLiteral("1.75");
    case ZelmorSymbols::Weight::medium:
        return QStringLiteral("2");
    case ZelmorSymbols::Weight::semibold:
        return QStringLiteral("2.25");
    case ZelmorSymbols::Weight::bold:
        return QStringLiteral("2.5");
    }
    // Reached only by a value outside the enumeration, which is then drawn as medium.
    return QStringLiteral("2");
}

// The SVG text of a file with "currentColor" made black (the shape is tinted
// afterwards) and the stroke width set for the weight.
QByteArray loadSvg(const QString& path, std::optional<ZelmorSymbols::Weight> weight)
{
    ensureZelmorResources();
    QFile file(path);
    // An empty result makes an invalid renderer, which the store records as a null document.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray data = file.readAll();
    data.replace("currentColor", "#000000");
    // A plain text replacement that touches only attributes written exactly as stroke-width="2".
    // Other widths stay as they are, and a drawing without that attribute looks the same at every
    // weight. Marks pass no weight and keep their own strokes.
    if (weight)
        data.replace("stroke-width=\"2\"", "stroke-width=\"" + strokeWidthFor(*weight).toLatin1() + "\"");
    return data;
}

// Scales the natural size to the largest that fits with its aspect kept, and centres it. A 24 × 24
// drawing put into a 40 × 20 rectangle at the origin becomes 20 × 20 at x = 10, y = 0.
QRectF fitted(const QSizeF& natural, const QRectF& into)
{
    // Without a natural size there is no aspect to keep, so the drawing takes the whole rectangle.
    if (natural.isEmpty())
        return into;
    QSizeF size = natural.scaled(into.size(), Qt::KeepAspectRatio);
    return QRectF(
        into.center().x() - size.width() / 2.0, into.center().y() - size.height() / 2.0, size.width(), size.height());
}

// Windows paint the same few symbols over and over. Each file is read and
// parsed once per weight, and each tinted rendering is kept by everything
// that shapes it; the renderings are bounded, the least recently used going
// first. Painting happens on the window's thread, but the lock keeps the
// stores sound wherever a symbol is drawn.
class SymbolStore {
public:
    static SymbolStore& shared()
    {
        // Made on first use and shared by all callers, so a symbol painted in one widget is ready
        // for the next.
        static SymbolStore store;
        return store;
    }

    // The parsed document of a file at a weight; null when it cannot be read.
    std::shared_ptr<QSvgRenderer> document(const QString& path, std::optional<ZelmorSymbols::Weight> weight)
    {
        const QString key = documentKey(path, weight);
        // Held while the file is read and parsed as well, so two threads asking for the same
        // document do not both load it. The mutex is not recursive: code running under it must not
        // call document or tinted again.
        const std::lock_guard lock(m_mutex);
        // A stored null counts as found, so a file that failed once is not read again on each
        // paint.
        if (const auto found = m_documents.constFind(key); found != m_documents.cend())
            return *found;
        auto renderer = std::make_shared<QSvgRenderer>(loadSvg(path, weight));
        if (!renderer->isValid())
            renderer.reset();
        m_documents.insert(key, renderer);
        return renderer;
    }

    // The document rendered at `pixels` and filled with `tint` (alpha of the drawing kept).
    QImage tinted(const QString& path, std::optional<ZelmorSymbols::Weight> weight, QSvgRenderer& renderer,
        const QSize& pixels, const QColor& tint)
    {
        // The key names everything that changes the pixels: file, weight, tint with its alpha, and
        // size. The check symbol at regular weight in opaque black at 32 × 32 ends in
        // "check.svg|1|ff000000|32x32". Anything new that affects the rendering has to be added
        // here, or stale images would be returned.
        const QString key = documentKey(path, weight) + QLatin1Char('|') + QString::number(tint.rgba(), 16)
            + QLatin1Char('|') + QString::number(pixels.width()) + QLatin1Char('x') + QString::number(pixels.height());
        const std::lock_guard lock(m_mutex);
        // The cache owns this image and may delete it on a later insert, so a copy is handed out
        // while the lock is still held. QImage shares its data, so the copy is cheap.
        if (const QImage* kept = m_layers.object(key))
            return *kept;
        QImage layer(pixels, QImage::Format_ARGB32_Premultiplied);
        layer.fill(Qt::transparent);
        {
            // The painter lives only in this block, so it has finished with the layer before the
            // layer is copied into the cache and returned.
            QPainter p(&layer);
            p.setRenderHint(QPainter::Antialiasing);
            renderer.render(&p, QRectF(QPointF(0, 0), QSizeF(pixels)));
            // SourceIn replaces the drawn colours with the tint and multiplies its alpha by the
            // alpha already there. An edge pixel at alpha 128 becomes an opaque tint's colour at
            // alpha 128, so smooth edges survive and the black from loadSvg does not show.
            p.setCompositionMode(QPainter::CompositionMode_SourceIn);
            p.fillRect(layer.rect(), tint);
        }
        // The cost is counted in bytes, 4 per pixel: a 32 × 32 layer costs 4096, so 2048 of them
        // fill the store.
        const qsizetype bytes = layer.sizeInBytes();
        // A rendering larger than the whole store is drawn but not kept.
        if (bytes <= layerBudgetBytes)
            m_layers.insert(key, new QImage(layer), bytes);
        return layer;
    }

private:
    // Serves both as the cache's total cost and as the limit for a single layer, so costs passed
    // to insert must stay in bytes.
    static constexpr qsizetype layerBudgetBytes = 8 * 1024 * 1024;

    SymbolStore()
        : m_layers(layerBudgetBytes)
    { }

    static QString documentKey(const QString& path, std::optional<ZelmorSymbols::Weight> weight)
    {
        // The dash stands for no weight and cannot be confused with light, whose number is 0. The
        // same file loaded with and without a weight is therefore kept as two documents.
        return path + QLatin1Char('|') + (weight ? QString::number(int(*weight)) : QStringLiteral("-"));
    }

    // Guards both stores below, and also the rendering done inside tinted, since the renderers are
    // shared between callers.
    std::mutex m_mutex;
    // Holds one entry for each file and weight asked for, including null ones. Entries are never
    // removed, unlike the layers, so only the number of files and weights limits it.
    QHash<QString, std::shared_ptr<QSvgRenderer>> m_documents;
    QCache<QString, QImage> m_layers;
};

// Renders a symbol file fitted into rect; with a valid colour, the shape is
// filled with that colour (alpha of the drawing kept).
void renderSvg(QPainter* painter, const QRectF& rect, const QString& path, std::optional<ZelmorSymbols::Weight> weight,
    const QColor& tint)
{
    const std::shared_ptr<QSvgRenderer> renderer = SymbolStore::shared().document(path, weight);
    // An unreadable file draws nothing and gives the caller no signal.
    if (!renderer)
        return;
    const QRectF target = fitted(renderer->defaultSize(), rect);
    // Without a tint the drawing goes straight to the painter in its own colours, and no layer is
    // made or kept.
    if (!tint.isValid()) {
        renderer->render(painter, target);
        return;
    }
    // The painter's transform does not include the device pixel ratio, so it is fetched separately
    // and multiplied in below.
    const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    // The painter's scale whatever its rotation: a turned chevron keeps its
    // size (the bare horizontal factor is nought at a quarter turn).
    const QTransform& turn = painter->transform();
    const qreal scale = std::hypot(turn.m11(), turn.m12());
    // The layer gets as many pixels as the target covers on the device: 16 × 16 at ratio 2 and
    // scale 1 gives 32 × 32. The lower bound of 1 × 1 keeps a tiny target from rounding to an
    // empty image that could not be painted on.
    const QSize pixels = (target.size() * dpr * scale).toSize().expandedTo(QSize(1, 1));
    const QImage layer = SymbolStore::shared().tinted(path, weight, *renderer, pixels, tint);
    // Saved so that the smoothing hint does not leak into the caller's later drawing.
    painter->save();
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    // The target is in the painter's own coordinates, so the layer is scaled back into it and
    // needs no pixel ratio of its own.
    painter->drawImage(target, layer);
    painter->restore();
}

// Renders into a square pixmap of size × dpr pixels, so 16 at 1.5 gives 24 × 24. A drawing that is
// not square is centred with transparent margins.
QPixmap renderToPixmap(
    const QString& path, std::optional<ZelmorSymbols::Weight> weight, const QColor& tint, int size, qreal dpr)
{
    // The document is checked before anything is allocated, so an unreadable file gives a null
    // pixmap, not a blank one. The lookup inside renderSvg then finds it already stored.
    if (size <= 0 || !SymbolStore::shared().document(path, weight))
        return {};
    const int pixels = qMax(1, qRound(size * dpr));
    QPixmap pixmap(pixels, pixels);
    pixmap.fill(Qt::transparent);
    {
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        // Drawn in raw pixels while the pixmap's ratio is still 1.
        renderSvg(&p, QRectF(0, 0, pixels, pixels), path, weight, tint);
    }
    // Set only after painting. Earlier, the painter would work in device-independent units, and
    // the rectangle above, already in pixels, would be enlarged a second time.
    pixmap.setDevicePixelRatio(dpr);
    return pixmap;
}

} // namespace

QStringList ZelmorSymbols::names()
{
    QStringList list = symbolTable().keys();
    // The hash yields its keys in no fixed order, so sorting is what makes the list stable.
    list.sort();
    return list;
}

bool ZelmorSymbols::contains(const QString& name)
{
    // Answers from the table alone and does not look at whether the file can be read.
    return symbolTable().contains(name);
}

QString ZelmorSymbols::resourcePath(const QString& name)
{
    ensureZelmorResources();
    const auto it = symbolTable().constFind(name);
    // "xmark" gives ":/zelmor/icons/symbols/x.svg". An unknown name gives an empty string, which
    // the drawing methods below take as their sign to stop.
    if (it == symbolTable().cend())
        return {};
    return kSymbolFolder + *it + QStringLiteral(".svg");
}

QPixmap ZelmorSymbols::pixmap(const QString& name, const QColor& color, int size, Weight weight, qreal devicePixelRatio)
{
    const QString path = resourcePath(name);
    if (path.isEmpty())
        return {};
    // An invalid colour becomes black here, because renderSvg would otherwise take it as a request
    // to draw untinted.
    return renderToPixmap(path, weight, color.isValid() ? color : QColor(Qt::black), size, devicePixelRatio);
}

QIcon ZelmorSymbols::icon(const QString& name, const QColor& color, int size, Weight weight)
{
    QIcon result;
    // Holds a rendering for ordinary and for double-density screens: size 16 gives pixmaps of 16
    // and 32 pixels. When neither can be made, as for an unknown name or a size of 0, the icon
    // stays empty.
    for (qreal dpr : { 1.0, 2.0 }) {
        const QPixmap pm = pixmap(name, color, size, weight, dpr);
        if (!pm.isNull())
            result.addPixmap(pm);
    }
    return result;
}

bool ZelmorSymbols::paint(
    QPainter* painter, const QRectF& rect, const QString& name, const QColor& color, Weight weight)
{
    const QString path = resourcePath(name);
    if (path.isEmpty())
        return false;
    renderSvg(painter, rect, path, weight, color.isValid() ? color : QColor(Qt::black));
    // True says that the name is known, not that something was drawn: a file that cannot be read
    // still ends here.
    return true;
}

QStringList ZelmorSymbols::imageNames()
{
    return imageTable();
}

QString ZelmorSymbols::imageResourcePath(const QString& name)
{
    ensureZelmorResources();
    // Checked against the list before the path is built, because the name goes into the path
    // unchanged: "BrandMark" gives ":/zelmor/icons/marks/BrandMark.svg".
    if (!imageTable().contains(name))
        return {};
    return kMarkFolder + name + QStringLiteral(".svg");
}

QPixmap ZelmorSymbols::image(const QString& name, int size, qreal devicePixelRatio)
{
    const QString path = imageResourcePath(name);
    if (path.isEmpty())
        return {};
    // No weight leaves the mark's stroke widths alone, and the invalid colour asks renderSvg for
    // the mark's own colours.
    return renderToPixmap(path, std::nullopt, QColor(), size, devicePixelRatio);
}

QPixmap ZelmorSymbols::templateImage(const QString& name, const QColor& color, int size, qreal devicePixelRatio)
{
    const QString path = imageResourcePath(name);
    if (path.isEmpty())
        return {};
    // Differs from image only in the tint, which falls back to black so that the result has a
    // single colour even without a valid one.
    return renderToPixmap(path, std::nullopt, color.isValid() ? color : QColor(Qt::black), size, devicePixelRatio);
}

bool ZelmorSymbols::paintImage(QPainter* painter, const QRectF& rect, const QString& name, const QColor& color)
{
    const QString path = imageResourcePath(name);
    if (path.isEmpty())
        return false;
    // The colour is passed on as it is, with no black fallback as in paint, since here an invalid
    // colour is the way to ask for the mark's own colours.
    renderSvg(painter, rect, path, std::nullopt, color);
    return true;
}

} // namespace zelmor
