#pragma once

// The tile that stands for a person or an organisation: a rounded square (or a
// circle) showing a remote picture when one of its candidate addresses loads,
// else one letter, with an optional status dot at its lower right corner.

#include "design_system/ZelmorPalette.h"

#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QWidget>

#include <optional>

namespace zelmor {

class ZelmorIdentityImageLoader;

struct ZelmorIdentityStatus {
    ZelmorColor color;
    QString label;
    QString shortLabel;

    bool operator==(const ZelmorIdentityStatus&) const = default;

    // The status of the realtime connection for the sidebar's indicator.
    // `Connection` has the cases offline, connecting, connected, reconnecting;
    // `Freshness` the cases cached, synchronizing, live.
    template <typename Connection, typename Freshness>
    static std::optional<ZelmorIdentityStatus> connectionStatus(Connection connection, Freshness freshness)
    {
        const bool live = freshness == Freshness::live;
        switch (connection) {
        case Connection::offline:
            return live ? make(ZelmorPalette::statusDanger(), "Offline", "Offline")
                        : make(ZelmorPalette::statusWarning(), "Showing saved data", "Saved");
        case Connection::connecting:
            return live ? make(ZelmorPalette::statusWarning(), "Connecting", "Connecting")
                        : make(ZelmorPalette::statusWarning(), "Syncing", "Syncing");
        case Connection::connected:
            return std::nullopt;
        case Connection::reconnecting:
            return make(ZelmorPalette::statusWarning(), "Reconnecting", "Connecting");
        }
        return std::nullopt;
    }

private:
    static ZelmorIdentityStatus make(const ZelmorColor& color, const char* label, const char* shortLabel)
    {
        return { color, QString::fromUtf8(label), QString::fromUtf8(shortLabel) };
    }
};

class ZelmorIdentityTile : public QWidget {
    Q_OBJECT
public:
    struct Fields {
        QString name;
        qreal size = 24;
        std::optional<QString> letter;
        std::optional<ZelmorIdentityStatus> status;
        std::optional<QString> image;
        QStringList avatarUrls;
        bool circular = false;
    };

    explicit ZelmorIdentityTile(Fields fields, QWidget* parent = nullptr);

    const Fields& fields() const { return m_fields; }
    void setFields(Fields fields);

    // The loader pictures come through (the shared one unless set).
    void setImageLoader(ZelmorIdentityImageLoader* loader);

    // The addresses tried in order: `image`, then `avatarUrls`, without the
    // strings that do not parse as an address.
    QList<QUrl> candidates() const { return m_candidates; }
    // Index of the candidate being tried; equal to the count when all failed.
    int candidateIndex() const { return m_index; }
    // The picture shown, if one loaded.
    std::optional<QImage> picture() const { return m_picture; }

    // Geometry and text rules.
    static qreal cornerRadius(qreal size, bool circular);
    static qreal letterPointSize(qreal size);
    static qreal statusDiameter(qreal size);
    static qreal statusOffset(qreal size) { return 0.32 * statusDiameter(size); }
    static QString monogram(const QString& name);
    static QList<QUrl> candidateUrls(const std::optional<QString>& image, const QStringList& avatarUrls);

    // Draws a tile whose top left corner is `origin`; `picture` covers the letter.
    static void paintTile(QPainter& painter, QPointF origin, const Fields& fields, const QImage* picture);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

signals:
    void pictureChanged();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void restartCandidates();
    void loadCurrent();

    Fields m_fields;
    ZelmorIdentityImageLoader* m_loader;
    QList<QUrl> m_candidates;
    int m_index = 0;
    int m_generation = 0;
    std::optional<QImage> m_picture;
};

// A repository icon as its tile shows it: in dark appearance desaturated to
// 0.62 and darkened by 0.07, in light appearance unchanged.
QImage tonedRepoIcon(const QImage& image, bool dark);

} // namespace zelmor
