/*
 * Works out where a dragged repository block would land and how far the blocks shift to make room.
 * start() records the resting layout, and each update() takes the total translation, picks the
 * nearest slot and rebuilds the offsets when that slot changes.
 */
#include "features/sidebar/ui/SidebarRepoDrag.h"

#include <cmath>
#include <limits>
#include <numeric>

namespace zelmor {

SidebarRepoDrag SidebarRepoDrag::start(const QString& repoId, int from, const QList<double>& heights, double spacing)
{
    SidebarRepoDrag drag;
    drag.repoId = repoId;
    drag.from = from;
    drag.to = from;
    drag.offsets = QList<double>(heights.size(), 0.0);
    drag.heights = heights;
    drag.spacing = spacing;
    return drag;
}

QList<double> SidebarRepoDrag::rowTops(const QList<double>& heights, double spacing)
{
    QList<double> tops;
    tops.reserve(heights.size());
    double top = 0;
    for (double height : heights) {
        tops.append(top);
        top += height + spacing;
    }
    return tops;
}

void SidebarRepoDrag::update(double newTranslation)
{
    translation = newTranslation;
    // This latches: moving back to the start does not clear it.
    if (std::abs(newTranslation) > 2)
        moved = true;

    const int n = int(heights.size());
    int target = from;
    if (from >= 0 && from < n && n >= 2) {
        const QList<double> tops = rowTops(heights, spacing);
        const double position = tops[from] + newTranslation;
        // Slot tops are measured with the dragged block taken out. With heights 36, 73, 36,
        // spacing 1 and block 0 moved by 50, the slots lie at 0, 74 and 111, so slot 1 wins at
        // distance 24; a tie keeps the earlier slot.
        double best = std::numeric_limits<double>::max();
        double candidateTop = 0;
        int index = 0; // rows of the list without the dragged one, walked in order
        for (int k = 0; k < n; ++k) {
            const double distance = std::abs(position - candidateTop);
            if (distance < best) {
                best = distance;
                target = k;
            }
            if (index == from)
                ++index;
            if (index < n) {
                candidateTop += heights[index] + spacing;
                ++index;
            }
        }
    }
    if (target == to)
        return;
    to = target;
    offsets = QList<double>(n, 0.0);
    if (from == to || from < 0 || from >= n || to < 0 || to >= n)
        return;
    const QList<double> tops = rowTops(heights, spacing);
    QList<int> order(n);
    std::iota(order.begin(), order.end(), 0);
    order = reordered(order, from, to);
    // In that example the order 1, 0, 2 gives blocks 0, 1 and 2 offsets of 74, -37 and 0.
    double running = 0;
    for (int row : order) {
        offsets[row] = running - tops[row];
        running += heights[row] + spacing;
    }
}

} // namespace zelmor
