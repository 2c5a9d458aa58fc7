#pragma once

#include "models/GitHubInstallation.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <optional>

namespace zelmor {

class AttachmentImageStore;
class ZelmorAnimatedValue;
class ZelmorIdentityImageLoader;

// The square icon of a repository the GitHub account offers: the icon the
// service stores for it, else its owner's avatar, else a monogram of its name.
// The stored icon comes from the same store, under the same key, as the
// sidebar's repository tiles.
class GitHubRepoIcon : public QWidget {
    Q_OBJECT
public:
    // Owners' avatars are pictures from outside: https only, no credentials,
    // at most this many bytes, given up after the time-out.
    static constexpr qint64 avatarMaxBytes = 2 * 1024 * 1024;
    static constexpr int avatarTimeoutMs = 15'000;

    GitHubRepoIcon(const GitHubRepoOption& option, qreal size, QWidget* parent = nullptr);

    // Where the stored icon comes from, and for which organisation (none when
    // none is selected). Setting either restarts the load when its key changes.
    void setSource(AttachmentImageStore* images, std::optional<QString> orgId);
    void setOption(const GitHubRepoOption& option);
    // The loader of owners' avatars (the shared one below unless set).
    void setAvatarLoader(ZelmorIdentityImageLoader* loader);

    // The loader the icons use for owners' avatars, limited as above.
    static ZelmorIdentityImageLoader& ownerAvatarLoader();

    // "<org id or ->/<icon id or none>": the identity of the stored-icon load.
    QString loadKey() const;
    const std::optional<QImage>& storedImage() const { return m_image; }
    const std::optional<QImage>& avatar() const { return m_avatar; }
    // What is drawn now: "icon", "avatar" or "monogram".
    QString shownSource() const;
    // How far the stored icon has faded in (0 to 1).
    qreal imageFraction() const;

    static qreal cornerRadius(qreal size) { return std::max(0.2 * size, 4.0); }
    static qreal monogramPointSize(qreal size) { return std::max(0.5 * size, 8.0); }
    static QString monogram(const QString& fullName);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void restartLoad();
    void restartAvatar();
    void setImage(std::optional<QImage> image);

    GitHubRepoOption m_option;
    qreal m_size;
    QPointer<AttachmentImageStore> m_images;
    std::optional<QString> m_orgId;
    ZelmorIdentityImageLoader* m_avatarLoader = nullptr;
    QString m_loadedKey;
    int m_generation = 0;
    int m_avatarGeneration = 0;
    std::optional<QImage> m_image;
    // The last stored icon, kept drawn while it fades out; its dark form.
    QImage m_drawnImage;
    QImage m_tonedDark;
    std::optional<QImage> m_avatar;
    ZelmorAnimatedValue* m_fraction;
};

} // namespace zelmor
