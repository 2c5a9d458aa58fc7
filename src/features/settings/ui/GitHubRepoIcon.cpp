/*
 * Draws a repository's square icon and runs the two loads that feed it, one for the stored icon
 * and one for the owner's avatar. Each load has its own generation counter, so an answer to a
 * superseded request is dropped. The stored icon is loaded only once the widget is shown, while
 * the avatar load starts in the constructor. Results land in members that paintEvent() reads,
 * blending the stored icon over the fallback by an animated fraction.
 */
#include "features/settings/ui/GitHubRepoIcon.h"

#include "app/DetachedTask.h"
#include "design_system/ZelmorFonts.h"
#include "design_system/ZelmorIdentityImageLoader.h"
#include "design_system/ZelmorIdentityTile.h"
#include "design_system/ZelmorMotion.h"
#include "design_system/ZelmorPalette.h"
#include "features/composer/AttachmentImageStore.h"

#include <QPainter>
#include <QPainterPath>

namespace zelmor {

namespace {

// The arguments are taken by value because the coroutine can outlive its caller. The callback
// holds a plain pointer to the icon, so the icon is checked again after the wait and the callback
// is skipped if the widget has gone.
QCoro::Task<> loadStoredIcon(QPointer<GitHubRepoIcon> icon, QPointer<AttachmentImageStore> images, QString orgId,
    QString iconId, std::function<void(QImage)> deliver)
{
    if (!images)
        co_return;
    QCoro::Task<QImage> loading = images->load(orgId, iconId);
    const QImage image = co_await std::move(loading);
    if (icon)
        deliver(image);
}

// The image scaled to fill the square, its overflow cut off by the caller's clip.
void paintFilled(QPainter& painter, const QRectF& square, const QImage& image)
{
    if (image.isNull())
        return;
    // A 200 by 100 image in a 40-pixel square scales to 80 by 40 and is drawn from x = -20, so 20
    // pixels fall outside on either side.
    const QSizeF scaled = QSizeF(image.size()).scaled(square.size(), Qt::KeepAspectRatioByExpanding);
    const QRectF target(square.center().x() - scaled.width() / 2, square.center().y() - scaled.height() / 2,
        scaled.width(), scaled.height());
    painter.drawImage(target, image);
}

} // namespace

GitHubRepoIcon::GitHubRepoIcon(const GitHubRepoOption& option, qreal size, QWidget* parent)
    : QWidget(parent)
    , m_option(option)
    , m_size(size)
    , m_fraction(new ZelmorAnimatedValue(this))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(sizeHint());
    // Colours and the dark form of the icon are chosen while painting, so a repaint is enough to
    // follow a change of appearance.
    connect(&ZelmorAppearance::shared(), &ZelmorAppearance::appearanceChanged, this, qOverload<>(&QWidget::update));
    restartAvatar();
}

ZelmorIdentityImageLoader& GitHubRepoIcon::ownerAvatarLoader()
{
    // Made on first use and shared by the icons without a loader of their own. It is never
    // deleted, so its destructor does not run during static teardown.
    static ZelmorIdentityImageLoader* loader = [] {
        auto* made = new ZelmorIdentityImageLoader();
        made->setMaxBytes(avatarMaxBytes);
        made->setTimeoutMs(avatarTimeoutMs);
        return made;
    }();
    return *loader;
}

QSize GitHubRepoIcon::sizeHint() const
{
    // Rounds up so that a fractional size is not cut off: 22.5 gives a 23-pixel widget.
    const int side = int(std::ceil(m_size));
    return { side, side };
}

// Takes the first letter or digit of the last path part, then of the full name. "acme/.widgets"
// gives "W", "acme/---" falls back to "A", and a name with neither letters nor digits gives "#".
QString GitHubRepoIcon::monogram(const QString& fullName)
{
    const QStringList parts = fullName.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString& source : { parts.isEmpty() ? QString() : parts.last(), fullName })
        for (const QChar character : source)
            if (character.isLetterOrNumber())
                return QString(character).toUpper();
    return QStringLiteral("#");
}

QString GitHubRepoIcon::loadKey() const
{
    return m_orgId.value_or(QStringLiteral("-")) + u'/' + (m_option.icon ? m_option.icon->id : QStringLiteral("none"));
}

QString GitHubRepoIcon::shownSource() const
{
    if (m_image)
        return QStringLiteral("icon");
    return m_avatar ? QStringLiteral("avatar") : QStringLiteral("monogram");
}

qreal GitHubRepoIcon::imageFraction() const
{
    return m_fraction->value();
}

void GitHubRepoIcon::setSource(AttachmentImageStore* images, std::optional<QString> orgId)
{
    m_images = images;
    m_orgId = std::move(orgId);
    // A hidden icon only records the new source; showEvent() starts the load later.
    if (isVisible())
        restartLoad();
}

void GitHubRepoIcon::setOption(const GitHubRepoOption& option)
{
    // Compared before m_option is overwritten. Restarting the avatar clears it at once, so doing
    // that for an unchanged address would flash the monogram.
    const bool avatarChanged = option.ownerAvatarUrl != m_option.ownerAvatarUrl;
    m_option = option;
    if (avatarChanged)
        restartAvatar();
    if (isVisible())
        restartLoad();
    update();
}

void GitHubRepoIcon::setAvatarLoader(ZelmorIdentityImageLoader* loader)
{
    m_avatarLoader = loader;
    restartAvatar();
}

void GitHubRepoIcon::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    restartLoad();
}

void GitHubRepoIcon::restartLoad()
{
    const QString key = loadKey();
    // Showing the widget again or setting equal values ends here, without another load.
    if (key == m_loadedKey)
        return;
    m_loadedKey = key;
    // Advanced even when the result is known at once, so that an older load still running cannot
    // overwrite it.
    const int generation = ++m_generation;
    if (!m_option.icon || !m_orgId) {
        setImage(std::nullopt);
        return;
    }
    if (!m_images) {
        setImage(std::nullopt);
        return;
    }
    const QString orgId = *m_orgId;
    const QString iconId = m_option.icon->id;
    const QImage cached = m_images->cachedImage(AttachmentImageStore::key(orgId, iconId));
    if (!cached.isNull()) {
        setImage(cached);
        return;
    }
    // The previous image stays until this load answers.
    detachTask(loadStoredIcon(QPointer(this), m_images, orgId, iconId, [this, generation](QImage image) {
        // If load 4 starts while load 3 is running, the answer to 3 no longer matches and is
        // ignored. A null image means no icon and brings the fallback back.
        if (generation == m_generation)
            setImage(image.isNull() ? std::nullopt : std::optional<QImage>(image));
    }));
}

void GitHubRepoIcon::restartAvatar()
{
    const int generation = ++m_avatarGeneration;
    m_avatar.reset();
    update();
    if (!m_option.ownerAvatarUrl)
        return;
    const QUrl url(*m_option.ownerAvatarUrl, QUrl::StrictMode);
    // A relative address can be valid yet have no scheme; it is not loaded and the monogram stays.
    if (!url.isValid() || url.scheme().isEmpty())
        return;
    ZelmorIdentityImageLoader* loader = m_avatarLoader ? m_avatarLoader : &ownerAvatarLoader();
    loader->load(url, this, [this, generation](std::optional<QImage> image) {
        if (generation != m_avatarGeneration)
            return;
        m_avatar = std::move(image);
        update();
    });
}

void GitHubRepoIcon::setImage(std::optional<QImage> image)
{
    // Replaced only by a new icon. When the icon is removed, the old picture stays here for
    // paintEvent() to fade out. The dark form belongs to the previous picture, so it is emptied
    // and made again when needed.
    if (image) {
        m_drawnImage = *image;
        m_tonedDark = QImage();
    }
    m_image = std::move(image);
    // The change between an icon and none fades over 0.1 s.
    m_fraction->animateTo(m_image ? 1.0 : 0.0, ZelmorMotion::quick());
    update();
}

void GitHubRepoIcon::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF square(0, 0, m_size, m_size);
    const qreal radius = cornerRadius(m_size);
    QPainterPath shape;
    shape.addRoundedRect(square, radius, radius);
    painter.save();
    painter.setClipPath(shape);
    painter.fillPath(shape, ZelmorPalette::selectedFill().color());
    const qreal fraction = m_drawnImage.isNull() ? 0.0 : m_fraction->value();
    if (fraction < 1.0) {
        // The two layers cross-fade: at a fraction of 0.25 the fallback is drawn at 0.75 and the
        // icon at 0.25.
        painter.setOpacity(1.0 - fraction);
        if (m_avatar) {
            paintFilled(painter, square, *m_avatar);
        } else {
            QFont font = ZelmorFonts::monospace(ZelmorFonts::TextStyle::body, QFont::DemiBold);
            font.setPointSizeF(monogramPointSize(m_size));
            painter.setFont(font);
            painter.setPen(ZelmorPalette::foregroundSecondary().color());
            painter.drawText(square, Qt::AlignCenter, monogram(m_option.fullName));
        }
    }
    if (fraction > 0.0) {
        painter.setOpacity(fraction);
        const bool dark = ZelmorAppearance::shared().appearance() == Appearance::dark;
        // The toned copy is made on the first dark paint and kept, so the frames of a fade do not
        // recompute it.
        if (dark && m_tonedDark.isNull())
            m_tonedDark = tonedRepoIcon(m_drawnImage, true);
        paintFilled(painter, square, dark ? m_tonedDark : m_drawnImage);
    }
    // Drops the clip and the opacity, so the border is drawn at full strength whatever the fade is
    // doing.
    painter.restore();
    painter.setPen(QPen(ZelmorPalette::border().color(), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(shape);
}

} // namespace zelmor
