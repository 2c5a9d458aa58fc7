/*
 * Lets the user connect a GitHub repository and edit the settings of one that is connected.
 * AddGitHubRepositoryForm keeps its search field and buttons and refills the area between them in
 * rebuild(), from the options and repositories the model holds at that moment. Typing and model
 * signals reach rebuild() through scheduleRebuild(), while a click on a row goes there directly
 * through select(). Changes run the other way as detached tasks, and the widgets show them once
 * the model holds them. RepositorySettingsSheet follows the same cycle for its merge method.
 */
#include "features/settings/ui/RepositorySheets.h"

#include "app/DetachedTask.h"
#include "design_system/EmptyStateView.h"
#include "design_system/ZelmorFocusRing.h"
#include "design_system/ZelmorFonts.h"
#include "design_system/ZelmorIdentityTile.h"
#include "design_system/ZelmorMenu.h"
#include "design_system/ZelmorPalette.h"
#include "design_system/ZelmorSpinner.h"
#include "design_system/ZelmorText.h"
#include "features/orgadmin/OrganizationAdminArea.h"
#include "features/settings/IntegrationSettings.h"
#include "features/settings/SettingsArea.h"
#include "features/settings/SettingsPorts.h"
#include "features/settings/WorkflowSettings.h"
#include "features/settings/ui/GitHubRepoIcon.h"
#include "features/settings/ui/SettingsWidgets.h"
#include "features/settings/ui/WorkflowPanes.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

namespace zelmor {

using namespace settingsui;

namespace {

// One offered repository: its icon, full name, visibility and branch, and a check when chosen.
class GitHubRepoRow : public QAbstractButton {
public:
    GitHubRepoRow(const GitHubRepoOption& option, bool selected, SettingsPorts* ports, QWidget* parent = nullptr)
        : QAbstractButton(parent)
        , m_option(option)
        , m_selected(selected)
    {
        auto* icon = new GitHubRepoIcon(option, 16, this);
        const std::optional<Org> org = ports ? ports->selectedOrg() : std::nullopt;
        icon->setSource(
            ports ? ports->repoImages() : nullptr, org ? std::optional<QString>(org->id) : std::optional<QString>());
        // Centred by hand: a row height of 28 and an icon of 16 give an offset of 6. paintEvent()
        // leaves room for the same 8 and 16, so these numbers must change together.
        icon->move(8, (28 - 16) / 2);
        setObjectName(QStringLiteral("githubRepoRow:") + option.fullName);
        // The choice is otherwise only painted, so a screen reader learns of it from the name.
        setAccessibleName(option.fullName + (selected ? QStringLiteral(", selected") : QString()));
        setFixedHeight(28);
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        ZelmorFocusRing::attach(this, 6);
    }

protected:
    // Lays the row out from both ends: icon and name from the left, check and detail from the
    // right, and the name takes its width first. At a width of 400 the name starts at 32 and the
    // check at 381, which leaves a room of 341; a name 200 wide then leaves the detail 341 - 200 -
    // 12 = 129.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF frame = rect();
        if (m_selected) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(ZelmorPalette::hoverFill().color());
            painter.drawRoundedRect(frame.adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
        }
        // The icon (a child) takes 16 points at the leading edge.
        const QRectF icon(8, (frame.height() - 16) / 2, 16, 16);
        const QRectF check(frame.width() - 8 - 11, 0, 11, frame.height());
        const QString detail = addRepositoryChoices::detailText(m_option);
        QFont detailFont = ZelmorFonts::font(ZelmorFonts::TextStyle::callout);
        detailFont.setFamily(QStringLiteral("monospace"));
        const QFontMetricsF detailMetrics(detailFont);
        const qreal nameLeft = icon.right() + 8;
        const QFont body = ZelmorFonts::font(ZelmorFonts::TextStyle::body);
        const QFontMetricsF bodyMetrics(body);
        const qreal room = check.left() - 8 - nameLeft;
        const qreal nameWidth = std::min(bodyMetrics.horizontalAdvance(m_option.fullName), room);
        // Clamped at zero: in a room of 341 a name 335 wide would leave -6, and the detail then
        // gets no width.
        const qreal detailWidth = std::max<qreal>(0, room - nameWidth - 12);
        painter.setFont(body);
        painter.setPen(ZelmorPalette::foreground().color());
        painter.drawText(QRectF(nameLeft, 0, nameWidth, frame.height()), Qt::AlignLeft | Qt::AlignVCenter,
            bodyMetrics.elidedText(m_option.fullName, Qt::ElideMiddle, nameWidth));
        painter.setFont(detailFont);
        painter.setPen(ZelmorPalette::foregroundTertiary().color());
        painter.drawText(QRectF(check.left() - 8 - detailWidth, 0, detailWidth, frame.height()),
            Qt::AlignRight | Qt::AlignVCenter, detailMetrics.elidedText(detail, Qt::ElideRight, detailWidth));
        if (m_selected) {
            painter.setPen(ZelmorPalette::foreground().color());
            painter.drawText(check, Qt::AlignCenter, QStringLiteral("✓"));
        }
    }

private:
    GitHubRepoOption m_option;
    bool m_selected;
};

// Returns the box without a parent, so the caller has to put it into a layout. The content becomes
// a child of the box and goes with it.
QWidget* framedBox(QWidget* content, int height)
{
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("repoBox"));
    box->setFixedHeight(height);
    // The callback reads the palette itself instead of capturing colours, so a style made again
    // later takes the colours of that moment. The id selector keeps the border and background off
    // the children.
    setAdaptiveStyleSheet(box, [] {
        return QStringLiteral("#repoBox { background: %1; border: 1px solid %2; border-radius: 10px; }")
            .arg(ZelmorPalette::surface().color().name(QColor::HexArgb),
                ZelmorPalette::border().color().name(QColor::HexArgb));
    });
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(content);
    return box;
}

// Turns a task with a result into one without, for detachTask(). The parameter is taken by value
// so that the coroutine's frame owns the task while it is suspended.
QCoro::Task<> discardChange(QCoro::Task<bool> change)
{
    co_await std::move(change);
}

// Takes its arguments by value because it outlives the caller: references would dangle after the
// first suspension. ports is checked before the request starts and is not touched after it.
QCoro::Task<> addTask(QPointer<SettingsPorts> ports, GitHubRepoOption option, std::function<void(const Repo&)> done)
{
    if (!ports)
        co_return;
    QCoro::Task<std::optional<Repo>> adding = ports->addGitHubRepository(option);
    const std::optional<Repo> added = co_await std::move(adding);
    // An empty result means nothing was added; done is then not called, so the form stays open
    // with its choice.
    if (added)
        done(*added);
}

} // namespace

// Builds the parts that stay: title, search field, buttons and the still empty m_main between
// them. Either callback may be empty; each is tested before its call. With null ports nothing is
// connected and rebuild() returns at once, leaving the list area empty.
AddGitHubRepositoryForm::AddGitHubRepositoryForm(SettingsPorts* ports, bool embedded, std::function<void()> onClose,
    std::function<void(const Repo&)> onAdded, QWidget* parent)
    : QWidget(parent)
    , m_ports(ports)
    , m_onClose(std::move(onClose))
    , m_onAdded(std::move(onAdded))
{
    setObjectName(QStringLiteral("addRepositorySheet"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(embedded ? 0 : 20, embedded ? 0 : 20, embedded ? 0 : 20, embedded ? 0 : 20);
    layout->setSpacing(12);
    if (!embedded)
        layout->addWidget(text(QStringLiteral("Add GitHub repository"),
            ZelmorFonts::font(ZelmorFonts::TextStyle::title2, QFont::DemiBold)));
    m_searchBox
        = textField(QStringLiteral("Search repositories…"), QStringLiteral("Search repositories"), 440, &m_search);
    m_searchBox->setMaximumWidth(QWIDGETSIZE_MAX);
    m_searchBox->setMinimumWidth(0);
    m_search->setObjectName(QStringLiteral("repoSearch"));
    // The field sits outside m_main, so the rebuild that typing causes doesn't replace the field
    // being typed in.
    connect(m_search, &QLineEdit::textChanged, this, &AddGitHubRepositoryForm::scheduleRebuild);
    layout->addWidget(m_searchBox);
    m_main = new QVBoxLayout;
    m_main->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(m_main);
    auto* cancel
        = button(QStringLiteral("Cancel"), ZelmorCompactButtonStyle::Emphasis::borderless, QStringLiteral("cancelAdd"));
    cancel->setShortcut(QKeySequence(Qt::Key_Escape));
    connect(cancel, &QAbstractButton::clicked, this, [this] {
        if (m_onClose)
            m_onClose();
    });
    m_add = button(
        QStringLiteral("Add"), ZelmorCompactButtonStyle::Emphasis::primary, QStringLiteral("addChosenRepository"));
    connect(m_add, &QAbstractButton::clicked, this, &AddGitHubRepositoryForm::add);
    // Return is the form's default key: it adds while "Add" is enabled.
    for (const Qt::Key key : { Qt::Key_Return, Qt::Key_Enter }) {
        auto* shortcut = new QShortcut(QKeySequence(key), this);
        // Limits the keys to focus inside this form, so Return elsewhere in a host's window keeps
        // its own meaning.
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, [this] {
            if (m_add->isEnabled())
                add();
        });
    }
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 8, 0, 0);
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    buttons->addWidget(m_add);
    layout->addLayout(buttons);
    if (ports) {
        connect(ports, &SettingsPorts::changed, this, &AddGitHubRepositoryForm::scheduleRebuild);
        if (OrganizationAdminArea* admin = ports->administration()) {
            connect(admin, &OrganizationAdminArea::githubRepoOptionsChanged, this,
                &AddGitHubRepositoryForm::scheduleRebuild);
            connect(
                admin, &OrganizationAdminArea::githubStatusChanged, this, &AddGitHubRepositoryForm::scheduleRebuild);
        }
    }
    // Comes last because it uses m_search, m_searchBox, m_main and m_add, which have no value
    // before the lines above.
    rebuild();
}

// Takes the id without checking that it is on offer; add() makes that check. It rebuilds at once
// so that the mark moves to the new row.
void AddGitHubRepositoryForm::select(qint64 githubRepoId)
{
    m_selection = githubRepoId;
    rebuild();
}

// Looks the chosen id up in a freshly computed list instead of relying on the rows on screen. With
// 42 chosen and only 41 and 43 still on offer, it returns without starting anything.
void AddGitHubRepositoryForm::add()
{
    if (!m_ports || !m_selection)
        return;
    OrganizationAdminArea* admin = m_ports->administration();
    const QList<GitHubRepoOption> available = addRepositoryChoices::available(
        admin ? admin->githubRepoOptions() : QList<GitHubRepoOption> {}, m_ports->repos());
    const auto chosen = std::find_if(available.cbegin(), available.cend(),
        [this](const GitHubRepoOption& option) { return option.githubRepoId == *m_selection; });
    if (chosen == available.cend())
        return;
    // The add goes on when the form is gone; its hooks then no longer run.
    const QPointer<AddGitHubRepositoryForm> self(this);
    detachTask(addTask(m_ports, *chosen, [self](const Repo& repo) {
        if (!self)
            return;
        if (self->m_onAdded)
            self->m_onAdded(repo);
        if (self->m_onClose)
            self->m_onClose();
    }));
}

// Typing and model signals come through here, with m_pending marking a rebuild that is already
// waiting, so that a burst of them can share one.
void AddGitHubRepositoryForm::scheduleRebuild()
{
    rebuildOnce(this, m_pending, [this] { rebuild(); });
}

// Shows one of three states. Options loaded and none left: a card, with the search field hidden.
// Nothing loaded and none known: a spinner, which is also what a missing administration area
// gives. Otherwise the list, even before loading has finished, as long as some options are known.
void AddGitHubRepositoryForm::rebuild()
{
    if (!m_ports)
        return;
    OrganizationAdminArea* admin = m_ports->administration();
    const bool loaded = admin && admin->githubRepoOptionsLoaded();
    const QList<GitHubRepoOption> available = addRepositoryChoices::available(
        admin ? admin->githubRepoOptions() : QList<GitHubRepoOption> {}, m_ports->repos());
    // A choice that another client connected meanwhile leaves the list but keeps
    // "Add" enabled; pressing it then does nothing.
    m_add->setEnabled(m_selection.has_value() && !m_ports->isLoading());
    clearLayout(m_main);
    if (loaded && available.isEmpty()) {
        m_searchBox->hide();
        auto* card = new QWidget;
        auto* cardLayout = new QVBoxLayout(card);
        cardLayout->setContentsMargins(24, 0, 24, 0);
        cardLayout->setSpacing(4);
        cardLayout->addStretch(1);
        auto* title = text(QStringLiteral("No repositories available"),
            ZelmorFonts::font(ZelmorFonts::TextStyle::body, QFont::DemiBold));
        cardLayout->addWidget(title, 0, Qt::AlignHCenter);
        auto* message = text(QStringLiteral("All accessible repositories are already connected, or the GitHub App "
                                            "needs repository access."),
            ZelmorFonts::font(ZelmorFonts::TextStyle::callout), ZelmorPalette::foregroundSecondary());
        message->setWordWrap(true);
        cardLayout->addWidget(message, 0, Qt::AlignHCenter);
        cardLayout->addStretch(1);
        m_main->addWidget(framedBox(card, 288));
        return;
    }
    m_searchBox->show();
    if (!loaded && available.isEmpty()) {
        auto* spinner = new ZelmorSpinner;
        spinner->setAccessibleName(QStringLiteral("Loading repositories"));
        auto* box = framedBox(hbox({ spinner }, 0), 288);
        box->setObjectName(QStringLiteral("githubRepoListLoading"));
        m_main->addWidget(box);
        return;
    }
    // The filter affects only what is shown. A chosen repository that the search hides stays
    // chosen, and add() still finds it, since it searches the unfiltered list.
    const QList<GitHubRepoOption> shown = addRepositoryChoices::filtered(available, m_search->text());
    auto* list = new QWidget;
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(1);
    if (shown.isEmpty())
        rows->addWidget(new InlineEmptyState(addRepositoryChoices::noMatchText(m_search->text()), 8));
    for (const GitHubRepoOption& option : shown) {
        auto* row = new GitHubRepoRow(option, m_selection == option.githubRepoId, m_ports);
        // A copy for the click handler: `option` refers into `shown`, which is gone when the click
        // comes.
        const qint64 id = option.githubRepoId;
        connect(row, &QAbstractButton::clicked, this, [this, id] { select(id); });
        rows->addWidget(row);
    }
    rows->addStretch(1);
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("githubRepoList"));
    // The rows take the focus, not the list around them.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setWidget(list);
    // Both fills are turned off after setWidget(), because that call turns the fill of its widget
    // on. The surface of the framed box then shows through.
    scroll->viewport()->setAutoFillBackground(false);
    list->setAutoFillBackground(false);
    m_main->addWidget(framedBox(scroll, addRepositoryChoices::listHeight(shown.size())));
}

AddGitHubRepositorySheet::AddGitHubRepositorySheet(SettingsPorts* ports, QWidget* parent)
    : QDialog(parent)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Add GitHub repository"));
    setMinimumWidth(440);
    resize(560, 460);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_form = new AddGitHubRepositoryForm(ports, false, [this] { accept(); }, {});
    layout->addWidget(m_form);
}

// ---- repository settings ------------------------------------------------------------------

RepositorySettingsSheet::RepositorySettingsSheet(SettingsPorts* ports, Repo repo, QWidget* parent)
    : QDialog(parent)
    , m_ports(ports)
    , m_repo(std::move(repo))
{
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("repositorySettingsSheet"));
    // Title and header use the repository as it was when the sheet opened; rebuild() refreshes
    // only the merge method and the owner note.
    setWindowTitle(m_repo.name);
    resize(640, 620);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* header = new QWidget;
    header->setFixedHeight(52);
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(20, 0, 20, 0);
    headerLayout->setSpacing(12);
    ZelmorIdentityTile::Fields tile;
    tile.name = m_repo.name;
    tile.size = 20;
    headerLayout->addWidget(new ZelmorIdentityTile(tile));
    headerLayout->addWidget(text(m_repo.name, ZelmorFonts::font(ZelmorFonts::TextStyle::title2, QFont::DemiBold)), 1);
    auto* done = button(
        QStringLiteral("Done"), ZelmorCompactButtonStyle::Emphasis::quiet, QStringLiteral("doneRepositorySettings"));
    done->setShortcut(QKeySequence(Qt::Key_Escape));
    connect(done, &QAbstractButton::clicked, this, &QDialog::accept);
    headerLayout->addWidget(done);
    layout->addWidget(header);

    auto* content = new QWidget;
    auto* contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(20, 20, 20, 20);
    contentLayout->setSpacing(16);
    contentLayout->addWidget(sectionLabel(QStringLiteral("Git workflow")));
    m_merge = new ZelmorSelect;
    m_merge->setObjectName(QStringLiteral("repositoryMergeMethod"));
    m_merge->setAccessibleName(QStringLiteral("Merge method"));
    m_merge->setPlaceholder(QStringLiteral("Choose…"));
    m_merge->setFieldWidth(280);
    contentLayout->addWidget(row(QStringLiteral("Merge method"), m_merge));
    contentLayout->addWidget(sectionLabel(QStringLiteral("Prompt overrides")));
    contentLayout->addWidget(new PromptSettingsPane(ports, m_repo.id));
    m_ownerNote = note(QStringLiteral("Only organization owners can change repository settings."),
        ZelmorPalette::foregroundSecondary());
    contentLayout->addWidget(m_ownerNote);
    contentLayout->addStretch(1);
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setWidget(content);
    layout->addWidget(scroll, 1);

    // Nothing changes here: the select shows the method once the model holds the service's answer.
    connect(m_merge, &ZelmorSelect::selectionChanged, this, [this](const QString& id) {
        OrganizationAdminArea* admin = m_ports ? m_ports->administration() : nullptr;
        // The task's yes or no is dropped, since the outcome is read from the model and not from
        // this result.
        if (admin)
            detachTask(discardChange(admin->updateRepoWorkflowSettings(m_repo.id, mergeMethodForOptionId(id))));
        // Runs even when there is no administration area, so a pick that was not sent falls back
        // to the stored method.
        scheduleRebuild();
    });
    if (ports)
        connect(ports, &SettingsPorts::changed, this, &RepositorySettingsSheet::scheduleRebuild);
    rebuild();
}

// Finds the live record by id, so that a merge method changed elsewhere is shown. When the
// repository has left the list or the ports are gone, the record from the opening is returned, and
// callers need no empty case.
Repo RepositorySettingsSheet::currentRepo() const
{
    const QList<Repo> repos = m_ports ? m_ports->repos() : QList<Repo> {};
    for (const Repo& repo : repos)
        if (repo.id == m_repo.id)
            return repo;
    return m_repo;
}

void RepositorySettingsSheet::scheduleRebuild()
{
    rebuildOnce(this, m_pending, [this] { rebuild(); });
}

void RepositorySettingsSheet::rebuild()
{
    if (!m_ports)
        return;
    const bool owner = isOwner(m_ports->orgDetail());
    QList<ZelmorMenuOption> options;
    for (const MergeMethodOption& option :
        mergeMethodOptions(true, workflowOrg(m_ports->orgDetail(), m_ports->selectedOrg())))
        options.append(ZelmorMenuOption(option.id, option.title));
    {
        // Signals sent while the select is filled would run the handler meant for a pick and send
        // the stored method back as a change. The options go in before the selection, so that its
        // id has an entry to match.
        const QSignalBlocker blocker(m_merge);
        m_merge->setOptions(options);
        m_merge->setSelection(mergeMethodOptionId(currentRepo().mergeMethod));
    }
    m_merge->setEnabled(owner);
    m_ownerNote->setVisible(!owner);
}

// Does nothing without an area or its ports. open() returns at once, and the sheet then lives on
// by itself until it is closed and deletes itself.
void presentRepositorySettings(SettingsArea* area, const Repo& repo, QWidget* parent)
{
    if (!area || !area->ports())
        return;
    auto* sheet = new RepositorySettingsSheet(area->ports(), repo, parent ? parent->window() : nullptr);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->open();
}

} // namespace zelmor
