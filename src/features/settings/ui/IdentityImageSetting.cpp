/*
 * Lets a user change their profile picture or, when an organisation id is given, an organisation's
 * icon. A chosen file is checked for size, decoded, shrunk and encoded again as PNG before save()
 * hands it to SettingsPorts in a detached task. The outcome is kept in m_saving and m_error, and
 * rebuild() makes the row anew from these and the data in the ports. Failures on the way, from an
 * unreadable file to a refused save, end as a message under the buttons.
 */
#include "features/settings/ui/IdentityImageSetting.h"

#include "app/DetachedTask.h"
#include "app/ModelErrors.h"
#include "design_system/ZelmorFonts.h"
#include "design_system/ZelmorIdentityTile.h"
#include "design_system/ZelmorPalette.h"
#include "features/settings/SettingsPorts.h"
#include "features/settings/ui/SettingsWidgets.h"

#include <QBuffer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QTimer>
#include <QVBoxLayout>

namespace zelmor {

// The text given to runtime_error is just a short tag; the sentence for the user comes from
// description().
IdentityImageError::IdentityImageError(Kind kind)
    : std::runtime_error(kind == Kind::tooLarge ? "too large" : "invalid")
    , m_kind(kind)
{ }

QString IdentityImageError::description() const
{
    return m_kind == Kind::tooLarge ? QStringLiteral("Choose an image up to 4 MB.")
                                    : QStringLiteral("This image could not be read. Choose another image.");
}

// Turns the bytes of an image file into a PNG whose sides are at most maxPixelSize, or throws
// IdentityImageError. One frame is read, so an animated GIF becomes a still picture.
QByteArray IdentityImageSetting::normalizedPNG(const QByteArray& bytes)
{
    if (bytes.size() > sizeLimit)
        throw IdentityImageError(IdentityImageError::Kind::tooLarge);
    // QBuffer needs a pointer to a non-const array. The copy shares its data with the argument, so
    // it costs little.
    QByteArray source = bytes;
    QBuffer buffer(&source);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Applies the orientation stored in the file, so that photographs taken sideways come out
    // upright.
    reader.setAutoTransform(true);
    // A decoded picture is bounded: 4 MB of file can claim far more pixels.
    reader.setAllocationLimit(256);
    if (!reader.canRead())
        throw IdentityImageError(IdentityImageError::Kind::invalid);
    const QSize size = reader.size();
    QImage image;
    // Shrinking during decoding avoids holding the full picture where the format supports it. With
    // a limit of 512, for example, 4000 by 3000 would be read as 512 by 384. Smaller pictures are
    // not enlarged.
    if (size.isValid() && (size.width() > maxPixelSize || size.height() > maxPixelSize)) {
        // The orientation is applied after scaling, so scale the stored size.
        reader.setScaledSize(size.scaled(maxPixelSize, maxPixelSize, Qt::KeepAspectRatio));
    }
    if (!reader.read(&image) || image.isNull())
        throw IdentityImageError(IdentityImageError::Kind::invalid);
    // Catches pictures whose size the reader could not tell before decoding, and which were
    // therefore not scaled above.
    if (image.width() > maxPixelSize || image.height() > maxPixelSize)
        image = image.scaled(maxPixelSize, maxPixelSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QByteArray png;
    QBuffer out(&png);
    out.open(QIODevice::WriteOnly);
    QImageWriter writer(&out, "png");
    if (!writer.write(image))
        throw IdentityImageError(IdentityImageError::Kind::invalid);
    return png;
}

IdentityImageSetting::IdentityImageSetting(SettingsPorts* ports, std::optional<QString> orgId, QWidget* parent)
    : QWidget(parent)
    , m_ports(ports)
    , m_orgId(std::move(orgId))
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* content = new QWidget;
    m_layout = new QVBoxLayout(content);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(8);
    outer->addWidget(settingsui::row(
        m_orgId ? QStringLiteral("Organization icon") : QStringLiteral("Profile picture"), content, Qt::AlignTop));
    setObjectName(m_orgId ? QStringLiteral("organizationIcon") : QStringLiteral("profilePicture"));
    // The rebuild waits for the next turn of the event loop, after the code that raised the signal
    // has returned. Connection and timer are both tied to this widget, so neither acts once it is
    // destroyed.
    connect(ports, &SettingsPorts::changed, this, [this] { QTimer::singleShot(0, this, [this] { rebuild(); }); });
    rebuild();
}

// The id only decides between organisation and user; the name itself comes from the selected
// organisation or the signed-in user, with a generic word until that is known.
QString IdentityImageSetting::displayName() const
{
    if (m_orgId) {
        const std::optional<Org> org = m_ports ? m_ports->selectedOrg() : std::nullopt;
        return org ? org->name : QStringLiteral("Organization");
    }
    const std::optional<User> user = m_ports ? m_ports->user() : std::nullopt;
    return user ? user->name : QStringLiteral("User");
}

std::optional<QString> IdentityImageSetting::currentImage() const
{
    if (!m_ports)
        return std::nullopt;
    if (m_orgId) {
        const std::optional<Org> org = m_ports->selectedOrg();
        return org ? org->image : std::nullopt;
    }
    const std::optional<User> user = m_ports->user();
    return user ? user->image : std::nullopt;
}

// Users can always change their own picture. An organisation's icon needs loaded details that show
// the owner role, so editing stays off until they arrive, and a suspended organisation refuses it
// even to owners.
bool IdentityImageSetting::canEdit() const
{
    if (!m_orgId)
        return true;
    if (!m_ports)
        return false;
    const std::optional<OrgDetailResponse> detail = m_ports->orgDetail();
    if (!detail || detail->role != OrgRole::owner)
        return false;
    const std::optional<Org> org = m_ports->selectedOrg();
    return !(org && org->status == OrgStatus::suspended);
}

void IdentityImageSetting::rebuild()
{
    settingsui::clearLayout(m_layout);
    const std::optional<User> user = m_ports ? m_ports->user() : std::nullopt;
    // Automatic avatar addresses are passed only for a profile picture; an organisation gets an
    // empty list.
    auto* tile = new ZelmorIdentityTile({ displayName(), 48, std::nullopt, std::nullopt, currentImage(),
        m_orgId || !user ? QStringList {} : user->avatarUrls.value_or(QStringList {}), !m_orgId });
    ZelmorCompactButton* upload
        = settingsui::button(m_saving ? QStringLiteral("Saving…") : QStringLiteral("Upload image"),
            ZelmorCompactButtonStyle::Emphasis::borderless, QStringLiteral("uploadImage"));
    upload->setEnabled(canEdit() && !m_saving);
    connect(upload, &QAbstractButton::clicked, this, [this] {
        const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("Choose an image"), QString(),
            QStringLiteral("Images (*.png *.jpg *.jpeg *.webp *.gif)"));
        // The path is empty when the file dialog was cancelled.
        if (!path.isEmpty())
            importFile(path);
    });
    ZelmorCompactButton* remove = nullptr;
    if (currentImage()) {
        remove = settingsui::button(m_orgId ? QStringLiteral("Remove") : QStringLiteral("Use automatic picture"),
            ZelmorCompactButtonStyle::Emphasis::borderless, QStringLiteral("removeImage"));
        remove->setEnabled(canEdit() && !m_saving);
        // Saving without a picture is how removal is expressed.
        connect(remove, &QAbstractButton::clicked, this, [this] { save(std::nullopt); });
    }
    m_layout->addWidget(settingsui::hbox({ tile, upload, remove }, 12));
    m_layout->addWidget(settingsui::note(m_orgId
            ? QStringLiteral("PNG, JPEG, WebP or GIF, up to 4 MB. Owners can change this icon.")
            : QStringLiteral(
                "Tries Gravatar, linked GitHub, then linked Linear. Upload an image up to 4 MB to override."),
        ZelmorPalette::foregroundSecondary()));
    if (m_error)
        m_layout->addWidget(settingsui::note(*m_error, ZelmorPalette::danger()));
    emit stateChanged();
}

void IdentityImageSetting::importFile(const QString& path)
{
    try {
        const QFileInfo info(path);
        if (!info.exists() || !info.isFile())
            throw std::runtime_error("The file could not be read.");
        // Refuses an oversized file before any of it is read; normalizedPNG() checks again on the
        // bytes actually received.
        if (info.size() > sizeLimit)
            throw IdentityImageError(IdentityImageError::Kind::tooLarge);
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error(file.errorString().toStdString());
        // Never more than one byte past the limit, whatever the file grew to.
        const QByteArray bytes = file.read(sizeLimit + 1);
        // The one extra byte lets normalizedPNG() tell a file at the limit from one beyond it. It
        // throws before save() is entered, so a bad picture changes no saving state and sends
        // nothing.
        save(normalizedPNG(bytes));
    } catch (const IdentityImageError& failure) {
        // This clause has to precede the std::exception one: IdentityImageError derives from it,
        // and its short tag would otherwise be shown instead of the description.
        m_error = failure.description();
        rebuild();
    } catch (const std::exception& failure) {
        m_error = QString::fromStdString(failure.what());
        rebuild();
    }
}

namespace {

// Holds its own copies of the arguments, since the caller returns while the save is still running.
// Exceptions are turned into text here, so that they reach the view through the callback instead
// of escaping the detached task.
QCoro::Task<> saveTask(QPointer<IdentityImageSetting> view, QPointer<SettingsPorts> ports, std::optional<QString> orgId,
    std::optional<QByteArray> png, std::function<void(std::optional<QString>)> done)
{
    std::optional<QString> failure;
    try {
        if (ports)
            co_await ports->setIdentityImage(orgId, png);
    } catch (...) {
        failure = localizedDescription(std::current_exception());
    }
    // The view may have been closed during the wait; the result is then dropped.
    if (view)
        done(failure);
}

} // namespace

void IdentityImageSetting::save(std::optional<QByteArray> png)
{
    // Set before the rebuild, which then disables both buttons and shows "Saving…", so no second
    // save can be started from them until this one answers.
    m_saving = true;
    m_error.reset();
    rebuild();
    QPointer<IdentityImageSetting> self = this;
    detachTask(saveTask(self, m_ports, m_orgId, std::move(png), [self](std::optional<QString> failure) {
        if (!self)
            return;
        // Success and failure take the same path: an empty failure clears the message, and the
        // rebuild turns the buttons back on if editing is allowed.
        self->m_saving = false;
        self->m_error = failure;
        self->rebuild();
    }));
}

} // namespace zelmor
