#pragma once

// The one harness of the design system's contact sheets and pixel checks: a
// sheet is shown, settled, grabbed at the window's device pixel ratio and
// saved beside the test executable ("<name>-light.png", "<name>-dark@2x.png");
// pixels are sampled in widget (point) coordinates and mapped to device
// pixels, so the same checks hold at a ratio of 1 and of 2.

#include "design_system/ZelmorDelayedSpinner.h"
#include "design_system/ZelmorPalette.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QTest>
#include <QWidget>

namespace zelmor::testing {

// The colour drawn at `local` (points, in `widget`'s coordinates) in an image
// grabbed from `root`.
inline QColor sampleAt(const QImage& image, const QWidget* root, const QWidget* widget, QPointF local)
{
    const QPointF inRoot = widget == root ? local : QPointF(widget->mapTo(root, local.toPoint()));
    const qreal ratio = image.devicePixelRatio();
    // The centre of the point's block of device pixels.
    const QPoint device(int((inRoot.x() + 0.5) * ratio), int((inRoot.y() + 0.5) * ratio));
    return image.pixelColor(device);
}

// Grabs `root` and samples one point of `widget` in it.
inline QColor grabPixel(QWidget* root, const QWidget* widget, QPointF local)
{
    return sampleAt(root->grab().toImage(), root, widget, local);
}

class ContactSheet {
public:
    ContactSheet(QWidget* sheet, QString name, Appearance appearance)
        : m_sheet(sheet)
        , m_name(std::move(name))
        , m_appearance(appearance)
    { }

    // Shows the sheet and waits until it is exposed and every delayed spinner
    // on it has appeared, then grabs it. False when the window never showed.
    bool render()
    {
        m_sheet->show();
        if (!QTest::qWaitForWindowExposed(m_sheet))
            return false;
        for (auto* spinner : m_sheet->findChildren<ZelmorDelayedSpinner*>()) {
            if (!QTest::qWaitFor([spinner] { return spinner->isShowingContent(); }))
                return false;
        }
        QCoreApplication::processEvents();
        m_image = m_sheet->grab().toImage();
        return true;
    }

    // Grabs again (after the caller froze animations, for example).
    void regrab() { m_image = m_sheet->grab().toImage(); }

    qreal devicePixelRatio() const { return m_image.devicePixelRatio(); }

    QString path() const
    {
        const QString appearance = m_appearance == Appearance::dark ? QStringLiteral("dark") : QStringLiteral("light");
        const qreal ratio = devicePixelRatio();
        const QString scale = ratio > 1 ? QStringLiteral("@%1x").arg(ratio) : QString();
        return QDir(QCoreApplication::applicationDirPath())
            .filePath(QStringLiteral("%1-%2%3.png").arg(m_name, appearance, scale));
    }

    bool save() const { return m_image.save(path()); }

    const QImage& image() const { return m_image; }

    QColor pixel(const QWidget* widget, QPointF local) const { return sampleAt(m_image, m_sheet, widget, local); }
    QRgb rgb(const QWidget* widget, QPointF local) const { return pixel(widget, local).rgb(); }

    // The colour a token resolves to in the sheet's appearance.
    QRgb token(const ZelmorColor& color) const { return color.resolve(m_appearance).rgb(); }

private:
    QWidget* m_sheet;
    QString m_name;
    Appearance m_appearance;
    QImage m_image;
};

} // namespace zelmor::testing
