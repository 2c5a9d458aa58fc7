#pragma once

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>
#include <stdexcept>

class QVBoxLayout;

namespace zelmor {

class SettingsPorts;

// Why a picture file was refused; the text is shown under the row.
class IdentityImageError : public std::runtime_error {
public:
    enum class Kind { tooLarge, invalid };
    explicit IdentityImageError(Kind kind);
    Kind kind() const { return m_kind; }
    QString description() const;

private:
    Kind m_kind;
};

// The organisation's icon (with `orgId`) or the user's own picture: shows
// it, uploads a chosen file as a PNG of at most 512 pixels, or removes it.
class IdentityImageSetting : public QWidget {
    Q_OBJECT
public:
    static constexpr qint64 sizeLimit = 4 * 1024 * 1024;
    static constexpr int maxPixelSize = 512;

    IdentityImageSetting(SettingsPorts* ports, std::optional<QString> orgId, QWidget* parent = nullptr);

    // Image bytes as a PNG of at most 512 pixels on its longer side, upright,
    // first frame only. Throws `IdentityImageError`.
    static QByteArray normalizedPNG(const QByteArray& bytes);

    bool canEdit() const;
    QString displayName() const;
    std::optional<QString> currentImage() const;
    // Handles a chosen file: reads, converts and saves it.
    void importFile(const QString& path);
    // Saves the PNG bytes, or removes the picture without them.
    void save(std::optional<QByteArray> png);
    std::optional<QString> error() const { return m_error; }
    bool saving() const { return m_saving; }

signals:
    void stateChanged();

private:
    void rebuild();

    QPointer<SettingsPorts> m_ports;
    std::optional<QString> m_orgId;
    bool m_saving = false;
    std::optional<QString> m_error;
    QVBoxLayout* m_layout;
};

} // namespace zelmor
