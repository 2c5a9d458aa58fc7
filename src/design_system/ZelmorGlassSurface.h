#pragma once

#include <QWidget>

namespace zelmor {

// The frosted panel background of floating surfaces. With reduce
// transparency: opaque surface and a borderStrong outline; otherwise a
// translucent glassFallbackFill and a glassFallbackStroke outline. The
// content is clipped to the rounded shape and the outline is drawn over it.
class ZelmorGlassSurface : public QWidget {
    Q_OBJECT
public:
    ZelmorGlassSurface(QWidget* content, qreal cornerRadius, QWidget* parent = nullptr);

    QWidget* content() const { return m_content; }
    qreal cornerRadius() const { return m_cornerRadius; }
    QColor currentFill() const;
    QColor currentStroke() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    void applyShape();

    QWidget* m_content;
    QWidget* m_outline;
    qreal m_cornerRadius;
};

// Puts content on a glass surface of the given corner radius (the assistant
// panel passes 20).
ZelmorGlassSurface* glassSurface(QWidget* content, qreal cornerRadius, QWidget* parent = nullptr);

} // namespace zelmor
