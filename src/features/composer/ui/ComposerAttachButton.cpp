/*
 * A plus button that runs a file chooser and passes the chosen URLs to the tray as file sources.
 * The click handler blocks on the importer callback, then reports either its failure text or its
 * files to the tray. The enabled state is recomputed from the host's flag and the tray's item
 * count whenever either changes.
 */
#include "features/composer/ui/ComposerAttachButton.h"

#include "design_system/ZelmorFocusRing.h"
#include "features/composer/ui/ComposerAttachmentTray.h"

#include <QFileDialog>

#include <exception>

namespace zelmor {

ComposerAttachButton::ComposerAttachButton(ComposerAttachmentTray* tray, QWidget* parent)
    : ZelmorStyledButton(ZelmorRuntimeToggleStyle { false }, parent)
    , m_tray(tray)
    , m_importer([](QWidget* parent) { return QFileDialog::getOpenFileUrls(parent, QStringLiteral("Attach files")); })
{
    setSymbol(QStringLiteral("plus"));
    setFixedSize(24, 24);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(QStringLiteral("Attach files"));
    setObjectName(QStringLiteral("composerAttachButton"));
    if (!ZelmorFocusRing::of(this))
        ZelmorFocusRing::attach(this, 6);
    connect(this, &QAbstractButton::clicked, this, &ComposerAttachButton::showImporter);
    if (m_tray)
        connect(m_tray, &ComposerAttachmentTray::itemsChanged, this, &ComposerAttachButton::refresh);
    refresh();
}

void ComposerAttachButton::setHostEnabled(bool enabled)
{
    m_hostEnabled = enabled;
    refresh();
}

void ComposerAttachButton::refresh()
{
    // Without a tray the button never counts as full, so only the host's flag decides.
    const bool full = m_tray && m_tray->items().size() >= ComposerAttachmentTray::maxItems;
    setEnabled(m_hostEnabled && !full);
    setToolTip(full ? QStringLiteral("Up to %1 files per message").arg(ComposerAttachmentTray::maxItems)
                    : QStringLiteral("Attach files"));
}

void ComposerAttachButton::showImporter()
{
    if (m_showingFileImporter || !m_importer)
        return;
    m_showingFileImporter = true;
    // The chooser can run its own event loop, in which this button may be destroyed, so no member
    // is touched after it until this pointer is checked.
    QPointer<ComposerAttachButton> self(this);
    QList<QUrl> urls;
    std::optional<QString> failure;
    try {
        urls = m_importer(window());
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    if (!self)
        return;
    m_showingFileImporter = false;
    if (!m_tray)
        return;
    if (failure) {
        m_tray->setErrorMessage(*failure);
        return;
    }
    // A cancelled chooser gives an empty list, which addAttachments ignores.
    QList<ComposerAttachmentSource> sources;
    for (const QUrl& url : urls)
        sources.append(ComposerAttachmentSource::fileURL(url));
    m_tray->addAttachments(sources);
}

} // namespace zelmor
