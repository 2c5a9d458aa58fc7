/*
 * Moves the focus with simulated Tab presses and works out, from two pictures of a control, how
 * strongly its focus stands out. A caller scrolls the control into sight, takes one picture with
 * around() while it has the focus and one while it has not, and compares them with
 * focusContrast(). Both pictures have to cover the same area.
 */
#include "KeyboardWalk.h"

#include <QApplication>
#include <QScrollArea>
#include <QTest>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <functional>

namespace zelmor::test {

namespace {

// The relative luminance of a colour, from which contrast ratios are worked out.
double relativeLuminance(QRgb colour)
{
    const auto linear = [](int channel) {
        const double value = channel / 255.0;
        return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(qRed(colour)) + 0.7152 * linear(qGreen(colour)) + 0.0722 * linear(qBlue(colour));
}

double contrastRatio(QRgb one, QRgb other)
{
    const double first = relativeLuminance(one);
    const double second = relativeLuminance(other);
    // The order of the colours does not matter. Black on white gives 1.05 / 0.05 = 21, equal
    // colours give 1.
    return (std::max(first, second) + 0.05) / (std::min(first, second) + 0.05);
}

} // namespace

void bringIntoSight(QWidget* widget)
{
    for (QWidget* at = widget->parentWidget(); at; at = at->parentWidget()) {
        if (auto* area = qobject_cast<QScrollArea*>(at))
            area->ensureWidgetVisible(widget);
    }
}

QImage around(QWidget& window, QWidget* widget)
{
    const QRect area = QRect(widget->mapTo(&window, QPoint(0, 0)), widget->size()).adjusted(-4, -4, 4, 4);
    return window.grab(area.intersected(window.rect())).toImage();
}

double focusContrast(const QImage& focused, const QImage& unfocused)
{
    if (focused.size() != unfocused.size())
        return 1;
    QList<double> ratios;
    QRect changed;
    for (int y = 0; y < focused.height(); ++y) {
        for (int x = 0; x < focused.width(); ++x) {
            const QRgb now = focused.pixel(x, y);
            const QRgb before = unfocused.pixel(x, y);
            if (now != before) {
                ratios.append(contrastRatio(now, before));
                changed |= QRect(x, y, 1, 1);
            }
        }
    }
    // A changed box of 40 by 20 pixels asks for 120 changed pixels. If 120 of them reach 4.5 and
    // 300 more only 1.1, the 120th highest ratio, 4.5, is the result. With nothing changed the box
    // is empty and the outline 0.
    const qsizetype outline = 2 * (qsizetype(changed.width()) + changed.height());
    if (outline <= 0 || ratios.size() < outline)
        return 1;
    std::nth_element(ratios.begin(), ratios.begin() + (outline - 1), ratios.end(), std::greater<>());
    return ratios.at(outline - 1);
}

QList<QWidget*> walk(Qt::KeyboardModifiers modifiers, int limit)
{
    QList<QWidget*> stops;
    QWidget* first = QApplication::focusWidget();
    if (first)
        stops.append(first);
    for (int i = 0; i < limit; ++i) {
        QWidget* from = QApplication::focusWidget();
        QTest::keyClick(from ? from : QApplication::activeWindow(), Qt::Key_Tab, modifiers);
        QWidget* now = QApplication::focusWidget();
        if (from && now == from) {
            // A terminal keeps Tab for its shell: Ctrl+Tab is its way out.
            QTest::keyClick(from, Qt::Key_Tab, modifiers | Qt::ControlModifier);
            now = QApplication::focusWidget();
        }
        // If nothing had the focus at the start, first is null and the walk ends at the limit or
        // when the focus is lost.
        if (!now || now == first)
            break;
        stops.append(now);
    }
    return stops;
}

} // namespace zelmor::test
