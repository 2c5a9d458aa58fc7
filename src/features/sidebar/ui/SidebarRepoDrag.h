#pragma once

#include <QList>
#include <QString>

namespace zelmor {

// One drag of a repository row in the sidebar: where the row would land if
// released now and how far every row is drawn from its resting place.
struct SidebarRepoDrag {
    QString repoId;
    int from = 0;
    int to = 0;
    QList<double> offsets;
    double translation = 0;
    bool moved = false;
    QList<double> heights;
    double spacing = 1;

    // A drag of row `from` over rows of these heights, not yet moved.
    static SidebarRepoDrag start(const QString& repoId, int from, const QList<double>& heights, double spacing = 1);

    // Takes the gesture's vertical translation (down is positive).
    void update(double newTranslation);

    // The resting top of each row.
    static QList<double> rowTops(const QList<double>& heights, double spacing);

    bool operator==(const SidebarRepoDrag&) const = default;
};

// A copy of `list` with the element at `from` moved so that it ends at `to`;
// unchanged when either index is outside the list or they are equal.
template <typename T> QList<T> reordered(QList<T> list, qsizetype from, qsizetype to)
{
    const qsizetype count = list.size();
    if (from < 0 || to < 0 || from >= count || to >= count || from == to)
        return list;
    list.move(from, to);
    return list;
}

} // namespace zelmor
