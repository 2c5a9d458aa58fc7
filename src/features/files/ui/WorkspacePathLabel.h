#pragma once

#include <QWidget>

namespace zelmor {

// One line showing a path as a dimmed folder part and the file name; the
// folder gives way first (cut at its head), then the name (cut at its tail).
class WorkspacePathLabel final : public QWidget {
    Q_OBJECT
public:
    explicit WorkspacePathLabel(const QString& path = QString(), QWidget* parent = nullptr);
    void setPath(const QString& path);
    QString path() const { return m_path; }
    // The texts drawn in a given width: the folder part (empty when none) and the name.
    static std::pair<QString, QString> elided(const QString& path, const QFont& font, qreal width);
    static void paintPath(QPainter* painter, const QRectF& rect, const QString& path, const QFont& font,
        const QColor& nameColour, const QColor& folderColour);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_path;
};

// The 15-point glyph of a file's type.
class FileTypeIcon final : public QWidget {
    Q_OBJECT
public:
    explicit FileTypeIcon(const QString& path = QString(), QWidget* parent = nullptr);
    void setPath(const QString& path);
    static void paintGlyph(QPainter* painter, const QRectF& rect, const QString& path);
    QSize sizeHint() const override { return { 15, 15 }; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_path;
};

} // namespace zelmor
