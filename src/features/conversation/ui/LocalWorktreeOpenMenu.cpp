/*
 * Offers up to three actions on one local folder and carries out the chosen one. The option list
 * is a snapshot: it is rebuilt when the folder changes, on a press and when the menu opens,
 * because the preferred editor can change in between. A choice comes back as an option id, so the
 * ids given out with the list and the ones tested when an option runs must stay the same strings.
 */
#include "features/conversation/ui/LocalWorktreeOpenMenu.h"

#include "app/CodeEditor.h"
#include "design_system/ZelmorButtons.h"
#include "design_system/ZelmorFonts.h"
#include "platform/ui/SystemDesktopLauncher.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>

namespace zelmor {

namespace {

// A free function has no tr() of its own, so this text is looked up in the QObject translation
// context and not in the menu's.
QWidget* triggerLabel()
{
    auto* label = new ZelmorCompactLabel(QObject::tr("Open"), QStringLiteral("arrow.up.forward.square"));
    label->setLabelFont(ZelmorFonts::font(ZelmorFonts::TextStyle::body, QFont::Medium));
    label->setContentsMargins(8, 0, 8, 0);
    return label;
}

} // namespace

// Both pointers are kept as they are and not deleted here, so the defaults and a given launcher
// must outlive the menu.
LocalWorktreeOpenMenu::LocalWorktreeOpenMenu(
    const DefaultsStore* defaults, DesktopLauncher* launcher, qreal height, QWidget* parent)
    : ZelmorMenu(ZelmorMenuChrome::runtime, triggerLabel(), parent)
    , m_defaults(defaults)
    , m_launcher(launcher)
{
    setObjectName(QStringLiteral("openLocalWorktree"));
    setAccessibleName(tr("Open task folder"));
    setToolTip(tr("Open this task's folder on this computer"));
    setFixedHeight(int(height));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setSearchPlaceholder(std::nullopt);
    setEmptyMessage(tr("No matches"));
    setPanelWidth(280);
    setMaxListHeight(288);
    setArrowEdge(ZelmorArrowEdge::bottom);
    // The options are built anew each time the menu opens.
    connect(this, &ZelmorMenu::presentedChanged, this, [this](bool presented) {
        if (presented)
            setOptions(currentOptions());
    });
    // The pressed signal comes on mouse-down, before the click completes, so the list is already
    // fresh by then.
    connect(this, &QAbstractButton::pressed, this, [this] { setOptions(currentOptions()); });
    connect(this, &ZelmorMenu::selected, this, [this](const ZelmorMenuOption& option) { perform(option.id); });
}

void LocalWorktreeOpenMenu::setDirectory(const QUrl& directory)
{
    m_directory = directory;
    // The copy option shows the path as its detail, so the old list would still name the previous
    // folder.
    setOptions(currentOptions());
}

DesktopLauncher& LocalWorktreeOpenMenu::launcher() const
{
    return m_launcher ? *m_launcher : SystemDesktopLauncher::shared();
}

QString LocalWorktreeOpenMenu::path() const
{
    return QDir::toNativeSeparators(m_directory.toLocalFile());
}

QList<ZelmorMenuOption> LocalWorktreeOpenMenu::currentOptions() const
{
    QList<ZelmorMenuOption> options;
    // Without defaults or a preferred editor the list starts with the file manager entry and has
    // two options instead of three.
    if (m_defaults)
        if (const std::optional<CodeEditor> editor = CodeEditor::preferred(*m_defaults, launcher()))
            options.append(ZelmorMenuOption(QStringLiteral("editor"), tr("Open in %1").arg(editor->name))
                               .withSymbol(QStringLiteral("chevron.left.forwardslash.chevron.right"))
                               .withSearchAliases(QStringLiteral("code")));
    options.append(
        ZelmorMenuOption(QStringLiteral("finder"), tr("Show in Files")).withSymbol(QStringLiteral("folder")));
    options.append(ZelmorMenuOption(QStringLiteral("copy"), tr("Copy path"))
                       .withDetail(path())
                       .withSymbol(QStringLiteral("doc.on.doc")));
    return options;
}

void LocalWorktreeOpenMenu::perform(const QString& id)
{
    // The options are listed even when no local folder is set; this check turns choosing one into
    // a no-op.
    if (!m_directory.isLocalFile())
        return;
    if (id == QLatin1String("editor")) {
        // The editor may have gone since the menu was built.
        if (!m_defaults)
            return;
        if (const std::optional<CodeEditor> editor = CodeEditor::preferred(*m_defaults, launcher()))
            editor->open(m_directory.toLocalFile(), launcher());
    } else if (id == QLatin1String("finder")) {
        // Programs get the path with Qt's forward slashes, while the copied text uses path() with
        // the platform's separators.
        launcher().revealInFileManager(m_directory.toLocalFile());
    } else if (id == QLatin1String("copy")) {
        QClipboard* clipboard = QGuiApplication::clipboard();
        clipboard->clear();
        clipboard->setText(path());
    }
}

} // namespace zelmor
