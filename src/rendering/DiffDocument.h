#pragma once

#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace zelmor {

enum class DiffLineKind { addition, deletion, context, hunk };

// One row of the unified layout.
struct DiffRow {
    qint64 id = 0;
    DiffLineKind kind = DiffLineKind::context;
    QString text;
    std::optional<qint64> oldNumber;
    std::optional<qint64> newNumber;
    bool operator==(const DiffRow&) const = default;
};

// One side of a side-by-side row.
struct DiffCell {
    DiffLineKind kind = DiffLineKind::context;
    QString text;
    qint64 number = 0;
    qint64 rowIndex = 0;
    bool operator==(const DiffCell&) const = default;
};

// One row of the side-by-side layout.
struct DiffSplitRow {
    qint64 id = 0;
    std::optional<DiffCell> left;
    std::optional<DiffCell> right;
    std::optional<QString> hunk;
    bool operator==(const DiffSplitRow&) const = default;
};

enum class DiffLayout { unified, split };

// The user's diff layout: the defaults key and how its value reads.
struct DiffLayoutSetting {
    static inline const QString key = QStringLiteral("ZelmorDiffLayout");
    static DiffLayout fromRaw(const QString& raw)
    {
        return raw == QLatin1String("split") ? DiffLayout::split : DiffLayout::unified;
    }
    static QString raw(DiffLayout layout)
    {
        return layout == DiffLayout::split ? QStringLiteral("split") : QStringLiteral("unified");
    }
};

// One file's unified diff parsed into unified rows, side-by-side rows and the
// display width of its widest line. A pure value; building never fails.
struct DiffDocument {
    QList<DiffRow> rows;
    QList<DiffSplitRow> splitRows;
    qint64 maxColumns = 0;

    bool operator==(const DiffDocument&) const = default;

    static DiffDocument parse(const QString& diff);
    static const DiffDocument& empty();
    // Old start and new start, read only between the two "@@" markers.
    static std::pair<qint64, qint64> parseHunkHeader(const QString& line);
    static qint64 displayColumns(QStringView text);
    static QList<DiffSplitRow> makeSplitRows(const QList<DiffRow>& rows);
};

} // namespace zelmor
