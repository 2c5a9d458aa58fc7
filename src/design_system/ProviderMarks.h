#pragma once

#include <QString>
#include <QWidget>

namespace zelmor {

// A filled circle size × size: providerClaude for the provider id "claude"
// (exact), providerDefault for every other id. Decorative.
class ProviderMark : public QWidget {
    Q_OBJECT
public:
    explicit ProviderMark(const QString& providerId, qreal size, QWidget* parent = nullptr);

    QString providerId() const { return m_providerId; }
    qreal markSize() const { return m_size; }
    QSize sizeHint() const override;

    static void paintMark(QPainter* painter, const QRectF& rect, const QString& providerId);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_providerId;
    qreal m_size;
};

// The provider's logo in a size × size frame: "ClaudeMark" tinted
// providerClaude for "claude", "CodexMark" in its own colours for "codex",
// else a ProviderMark dot of half the size, centred. Decorative.
class ProviderLogo : public QWidget {
    Q_OBJECT
public:
    enum class Content { claudeImage, codexImage, dot };

    explicit ProviderLogo(const QString& providerId, qreal size, QWidget* parent = nullptr);

    QString providerId() const { return m_providerId; }
    void setProviderId(const QString& providerId);
    qreal logoSize() const { return m_size; }
    static Content contentFor(const QString& providerId);
    QSize sizeHint() const override;

    static void paintLogo(QPainter* painter, const QRectF& frame, const QString& providerId);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_providerId;
    qreal m_size;
};

// The issue tracker's mark, a template image in the surrounding foreground
// colour, size × size. Decorative.
class LinearMark : public QWidget {
    Q_OBJECT
public:
    explicit LinearMark(qreal size, QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal m_size;
};

} // namespace zelmor
