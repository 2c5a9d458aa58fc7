/*
 * Builds the widgets that show one open document: a file, a diff or an attachment, with
 * makeDocumentView() choosing among them. Each view keeps its states as pages of a QStackedWidget
 * and switches pages as the state changes. The file and diff views hold no loaded content of their
 * own: model signals call sync(), which reads the current state again and picks the page.
 * Attachments and changed images are instead loaded by coroutines, which may outlive the widget
 * and so reach it through a QPointer after waiting. Diff tabs also share a static list, through
 * which a layout choice in one reaches the others.
 */
#include "features/files/ui/WorkspaceDocumentView.h"

#include "app/AppModel.h"
#include "app/ModelErrors.h"
#include "core/DefaultsStore.h"
#include "design_system/EmptyStateView.h"
#include "design_system/ZelmorButtons.h"
#include "design_system/ZelmorDelayedSpinner.h"
#include "design_system/ZelmorFonts.h"
#include "design_system/ZelmorPalette.h"
#include "design_system/ZelmorPanelPainting.h"
#include "design_system/ZelmorSectionLabel.h"
#include "design_system/ZelmorSegmentedControl.h"
#include "design_system/ZelmorSymbols.h"
#include "design_system/ZelmorText.h"
#include "features/composer/AttachmentImageStore.h"
#include "features/files/AttachmentPreviewDecoding.h"
#include "features/files/ChangedFiles.h"
#include "features/files/FileViewsArea.h"
#include "features/files/FilesArea.h"
#include "features/files/ui/HighlightedFileView.h"
#include "features/files/ui/WorkspacePathLabel.h"
#include "features/worktrees/WorktreesArea.h"
#include "networking/APIClient.h"
#include "rendering/FilePreviewImage.h"
#include "rendering/ui/DiffView.h"

#include <QBuffer>
#include <QCoro/QCoroFuture>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QtConcurrent/qtconcurrentrun.h>

#include <stdexcept>

namespace zelmor {

namespace {

// Takes the task by value, so this coroutine's frame owns it until it ends and the caller can drop
// the returned handle at once.
QCoro::Task<> runDocumentTaskDetached(QCoro::Task<> task)
{
    // Nobody awaits the outer task, so an exception has no one to go to and ends here.
    try {
        co_await std::move(task);
    } catch (...) { }
}

// The same for a task that yields a bool; the result is dropped, so a caller that needs to know
// whether the discard went through can't use this.
QCoro::Task<> runDocumentDiscardDetached(QCoro::Task<bool> task)
{
    try {
        co_await std::move(task);
    } catch (...) { }
}

// The 40-point strip over a document, with a hairline under it.
QWidget* makeDocumentHeader(QHBoxLayout*& row)
{
    // Returns the header without a parent, for the caller to put in a layout, and hands back the
    // inner row through the reference so that the caller can fill it.
    auto* header = new QWidget;
    header->setFixedHeight(40);
    auto* column = new QVBoxLayout(header);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The row sits in a widget of its own so that its 12-point side margins don't shorten the
    // hairline, which runs the full width.
    auto* strip = new QWidget;
    row = new QHBoxLayout(strip);
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(8);
    // The stretch gives the strip whatever the hairline leaves: 40 - 1 = 39 points.
    column->addWidget(strip, 1);
    auto* hairline = new QWidget;
    hairline->setFixedHeight(1);
    // A plain QWidget doesn't paint its palette's Window colour by itself; without this the
    // hairline would not show.
    hairline->setAutoFillBackground(true);
    setAdaptivePaletteColor(hairline, QPalette::Window, ZelmorPalette::divider());
    column->addWidget(hairline);
    return header;
}

QWidget* makeDocumentLoading(const QString& message)
{
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    // Equal stretches above and below keep the spinner in the vertical middle at any height.
    column->addStretch(1);
    auto* spinner = new ZelmorDelayedSpinner(message);
    column->addWidget(spinner, 0, Qt::AlignCenter);
    column->addStretch(1);
    return page;
}

QString documentLoadingMessage(const QString& path)
{
    // Only the last part of the path is named: "src/ui/main.cpp" gives "Loading main.cpp…".
    return QStringLiteral("Loading ") + QFileInfo(path).fileName() + QStringLiteral("\u2026");
}

// An image scaled down to fit the room, never up.
void showScaledImage(QLabel* label, const QImage& image, QSize room)
{
    QPixmap pixmap = QPixmap::fromImage(image);
    // QSize::isEmpty() is true when either side is zero or less, so this also catches a room that
    // went negative after a caller took its margins off.
    if (room.isEmpty())
        room = QSize(800, 600);
    // One side too long is enough to scale, and the ratio is kept: 1600×600 in a room of 800×600
    // becomes 800×300. A null image gives a 0×0 pixmap, which passes through and clears the label.
    if (pixmap.width() > room.width() || pixmap.height() > room.height())
        pixmap = pixmap.scaled(room, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    label->setPixmap(pixmap);
}

// Every diff tab's layout switch shows the one setting.
QList<WorkspaceDiffPreview*>& liveDiffPreviews()
{
    // Made on first use and kept for the whole run. It holds bare pointers, so a preview must add
    // itself when built and take itself out when destroyed. There is no lock: use it from the
    // window's thread only.
    static QList<WorkspaceDiffPreview*> previews;
    return previews;
}

FilesArea* filesAreaOf(AppModel* model)
{
    // Null without a model, and also when the registry finds no such area; the views therefore
    // test their m_files before each use.
    return model ? model->areaRegistry().find<FilesArea>() : nullptr;
}

} // namespace

// ---- file ------------------------------------------------------------------------------

WorkspaceFilePreview::WorkspaceFilePreview(AppModel* model, FilesArea* files, const QString& path, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_files(files)
    , m_path(path)
{
    // The pages must all exist before the signals are connected and sync() runs, since sync()
    // switches among them. The failure page is the exception: it is made when a load fails.
    setObjectName(QStringLiteral("filePreview"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    QHBoxLayout* row = nullptr;
    column->addWidget(makeDocumentHeader(row));
    row->setSpacing(6);
    row->addWidget(new FileTypeIcon(path));
    auto* label = new WorkspacePathLabel(path);
    label->setFont(ZelmorFonts::monospace(ZelmorFonts::TextStyle::subheadline));
    // The path takes all the spare width, which pushes the "Read only" mark to the right edge.
    row->addWidget(label, 1);
    auto* readOnly = new ZelmorText(QStringLiteral("Read only"));
    readOnly->setFont(ZelmorFonts::font(ZelmorFonts::TextStyle::caption, QFont::DemiBold));
    readOnly->setColor(ZelmorPalette::textTertiary());
    row->addWidget(readOnly);

    m_stack = new QStackedWidget;
    column->addWidget(m_stack, 1);
    m_blank = new QWidget;
    m_loading = makeDocumentLoading(documentLoadingMessage(path));
    m_text = new HighlightedFileView;
    m_image = new QLabel;
    m_image->setObjectName(QStringLiteral("filePreviewImage"));
    m_image->setAlignment(Qt::AlignCenter);
    m_image->setContentsMargins(16, 16, 16, 16);
    m_binary = new EmptyStateView(QStringLiteral("doc.badge.ellipsis"), QStringLiteral("Binary file"),
        QStringLiteral("This file cannot be previewed as text."));
    // The casts give the braced list a single element type, without which the loop would not
    // compile. The first page added becomes the current one, so a view without a model stays on
    // m_blank.
    for (QWidget* page :
        { m_blank, m_loading, static_cast<QWidget*>(m_text), static_cast<QWidget*>(m_image), m_binary })
        m_stack->addWidget(page);

    if (m_model) {
        connect(&m_model->area<FileViewsArea>(), &FileViewsArea::fileStatesByPathChanged, this,
            &WorkspaceFilePreview::sync);
    }
    if (m_files)
        connect(m_files, &FilesArea::fileLineRevealChanged, this, &WorkspaceFilePreview::syncReveal);
    // The signals tell only of later changes, so the state that already holds is read once here.
    sync();
}

// Maps the model's state for this path to a page. It can run any number of times, since it starts
// from the model's state and not from what was shown before.
void WorkspaceFilePreview::sync()
{
    if (!m_model)
        return;
    const QMap<QString, FileViewState>& states = m_model->area<FileViewsArea>().fileStatesByPath();
    // The signal carries no path here, so each open file view looks up its own; a path the model
    // has no entry for is treated as a default-constructed state.
    const auto found = states.constFind(m_path);
    const FileViewState state = found == states.cend() ? FileViewState {} : *found;
    switch (state.kind) {
    case FileViewState::Kind::idle:
        m_shown = Shown::nothing;
        m_stack->setCurrentWidget(m_blank);
        break;
    case FileViewState::Kind::loading:
        m_shown = Shown::loading;
        m_stack->setCurrentWidget(m_loading);
        break;
    case FileViewState::Kind::content:
        // Set before syncReveal() below, which does nothing unless m_shown is text.
        m_shown = Shown::text;
        m_text->setFile(m_path, state.text);
        m_stack->setCurrentWidget(m_text);
        // A reveal asked for while the file was still loading was passed over then, so it is tried
        // again now that the lines exist. Later syncs repeat the call without scrolling again,
        // because the text view acts once per request id.
        syncReveal();
        break;
    case FileViewState::Kind::image: {
        m_shown = Shown::image;
        const QImage image = state.image ? state.image->image() : QImage();
        // Scaled down to fit, never up.
        QPixmap pixmap = QPixmap::fromImage(image);
        // The room is what the header and the label's margins leave: 16 + 16 = 32 across, and 32 +
        // 40 for the header = 72 down. A view of 900×672 leaves 868×600. Before the first layout
        // the size may be empty, hence the fixed fallback.
        const QSize room = size().isEmpty() ? QSize(800, 600) : size() - QSize(32, 72);
        if (pixmap.width() > room.width() || pixmap.height() > room.height())
            pixmap = pixmap.scaled(room, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        m_image->setPixmap(pixmap);
        m_stack->setCurrentWidget(m_image);
        break;
    }
    case FileViewState::Kind::failed: {
        m_shown = Shown::failed;
        // The message is given to the page when it is made, so every failure gets a new page and
        // the old one must leave the stack first.
        if (m_failed) {
            m_stack->removeWidget(m_failed);
            // Deleted later and not at once, because a click on this page's own "Try again" may
            // still be running.
            m_failed->deleteLater();
        }
        // The retry callback captures a guarded model and a copy of the path, so it depends
        // neither on this widget nor on the model still being there.
        const QPointer<AppModel> model = m_model;
        const QString path = m_path;
        m_failed = new EmptyStateView(QStringLiteral("exclamationmark.triangle"),
            QStringLiteral("Couldn\u2019t load file"), state.text, QStringLiteral("Try again"), [model, path] {
                if (model)
                    runDocumentTaskDetached(model->area<FileViewsArea>().loadFileContent(path, false));
            });
        m_stack->addWidget(m_failed);
        m_stack->setCurrentWidget(m_failed);
        break;
    }
    case FileViewState::Kind::binary:
        m_shown = Shown::binary;
        m_stack->setCurrentWidget(m_binary);
        break;
    }
}

// Passes the files area's current reveal request on to the text view. Called both when the request
// changes and when text arrives, as either may come first.
void WorkspaceFilePreview::syncReveal()
{
    // Without text there are no lines to mark. The request stays in the files area, and sync()
    // comes back for it once the text is in.
    if (!m_files || m_shown != Shown::text)
        return;
    const std::optional<FileLineReveal>& reveal = m_files->fileLineReveal();
    // Every open file view hears the same signal, so a request for another path is ignored.
    if (reveal && reveal->path == m_path)
        m_text->reveal(reveal->id, reveal->start, reveal->end);
}

// ---- diff ------------------------------------------------------------------------------

QString WorkspaceDiffPreview::confirmationTitle(const std::optional<SnapshotFileSummary>& entry)
{
    // Without an entry there is neither an action nor a file to name, so the question stays
    // general.
    if (!entry)
        return QStringLiteral("Discard changes?");
    QString action = discardMenuTitle(*entry);
    // Drops the last character of the menu title, which therefore must end in one that is not part
    // of the action. A menu title of "Revert…" for src/a.txt would give "Revert — a.txt?".
    action.chop(1);
    return action + QStringLiteral(" \u2014 ") + QFileInfo(entry->path).fileName() + QStringLiteral("?");
}

WorkspaceDiffPreview::WorkspaceDiffPreview(
    AppModel* model, FilesArea* files, const WorkspaceDocumentPreview& preview, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_files(files)
    , m_preview(preview)
{
    // Builds the header from the summary as it was when the tab opened, then the pages, and only
    // then connects the signals and makes the first load() and sync(), both of which need the
    // finished widgets.
    setObjectName(QStringLiteral("diffPreview"));
    const SnapshotFileSummary& change = preview.summary;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    QHBoxLayout* row = nullptr;
    column->addWidget(makeDocumentHeader(row));
    auto* mark = new QLabel;
    mark->setPixmap(ZelmorSymbols::pixmap(QStringLiteral("plusminus"), ZelmorPalette::warning().color(), 13,
        ZelmorSymbols::Weight::regular, devicePixelRatioF()));
    mark->setFixedWidth(15);
    row->addWidget(mark);
    const QFont pathFont = ZelmorFonts::monospace(ZelmorFonts::TextStyle::subheadline);
    // A summary with an old path is a rename and shows both names, as in "a.txt → b.txt";
    // otherwise the path label alone is enough.
    if (change.oldPath) {
        auto* renamed = new ZelmorText(*change.oldPath + QStringLiteral(" \u2192 ") + change.path);
        renamed->setFont(pathFont);
        row->addWidget(renamed, 1);
    } else {
        auto* label = new WorkspacePathLabel(change.path);
        label->setFont(pathFont);
        row->addWidget(label, 1);
    }
    m_conflict = new ZelmorText(QStringLiteral("Merge conflict"));
    m_conflict->setFont(ZelmorFonts::font(ZelmorFonts::TextStyle::callout));
    m_conflict->setColor(ZelmorPalette::danger());
    row->addWidget(m_conflict);
    // A count of zero gets no label, so a file with only deletions shows no "+0".
    if (change.additions >= 1) {
        auto* added = new ZelmorText(QStringLiteral("+") + QString::number(change.additions));
        added->setFont(pathFont);
        added->setColor(ZelmorPalette::success());
        row->addWidget(added);
    }
    if (change.deletions >= 1) {
        auto* removed = new ZelmorText(QStringLiteral("\u2212") + QString::number(change.deletions));
        removed->setFont(pathFont);
        removed->setColor(ZelmorPalette::danger());
        row->addWidget(removed);
    }
    m_layout = new ZelmorSegmentedControl({ { QStringLiteral("unified"), QStringLiteral("Unified") },
                                              { QStringLiteral("split"), QStringLiteral("Split") } },
        QStringLiteral("unified"));
    m_layout->setObjectName(QStringLiteral("diffLayout"));
    m_layout->setAccessibleName(QStringLiteral("Diff layout"));
    m_layout->setContentsMargins(8, 0, 0, 0);
    // Stores the choice first and tells the others after, since the diff previews read the setting
    // back from the store and would otherwise show the old one.
    connect(m_layout, &ZelmorSegmentedControl::selectionWritten, this, [this](const QVariant& value) {
        if (!m_model)
            return;
        // Going through fromRaw() and back means that only text the setting itself produces is
        // stored, whatever value the control sends.
        m_model->defaults().setValue(
            DiffLayoutSetting::key, DiffLayoutSetting::raw(DiffLayoutSetting::fromRaw(value.toString())));
        DiffView::notifyLayoutChanged();
        // This preview is in the list too, so its own switch is set from the store like the rest.
        // std::as_const keeps the loop from detaching the shared list.
        for (WorkspaceDiffPreview* preview : std::as_const(liveDiffPreviews()))
            preview->syncLayout();
    });
    row->addWidget(m_layout);
    auto* discard = new ZelmorCompactButton(QString(), ZelmorCompactButtonStyle::Emphasis::borderless, 24);
    discard->setSymbol(QStringLiteral("arrow.uturn.backward"));
    discard->setObjectName(QStringLiteral("discardChanges"));
    connect(discard, &QAbstractButton::clicked, this, &WorkspaceDiffPreview::askToDiscard);
    // Kept under a more general type; sync() casts it back to ZelmorCompactButton, so nothing else
    // may be assigned here.
    m_discard = discard;
    row->addWidget(discard);

    m_stack = new QStackedWidget;
    column->addWidget(m_stack, 1);
    m_loading = makeDocumentLoading(QStringLiteral("Loading diff\u2026"));
    m_loading->setObjectName(QStringLiteral("diffLoading"));
    // Made up front with an empty message, so m_failed is never null and sync() can compare
    // messages before it replaces the page.
    m_failed = makeFailure(QString());
    m_diffPage = new QWidget;
    auto* diffColumn = new QVBoxLayout(m_diffPage);
    diffColumn->setContentsMargins(0, 0, 0, 0);
    diffColumn->setSpacing(0);
    m_diff = new DiffView;
    if (m_model)
        m_diff->setDefaultsStore(&m_model->defaults());
    m_diff->setHighlighter(&SyntaxHighlighter::shared());
    diffColumn->addWidget(m_diff, 1);
    auto* note = new ZelmorText(QStringLiteral("This diff is too large to show in full."));
    note->setFont(ZelmorFonts::font(ZelmorFonts::TextStyle::callout));
    note->setColor(ZelmorPalette::textTertiary());
    note->setContentsMargins(12, 8, 12, 8);
    m_truncatedNote = note;
    diffColumn->addWidget(note);
    m_tooLarge = new InlineEmptyState(QStringLiteral("This diff is too large to show in full."), 16);
    m_unavailable = new InlineEmptyState(QStringLiteral("Binary file or diff unavailable."), 16);
    m_changedImage = new ChangedImagePreview(files, change.path);
    for (QWidget* page : { m_loading, static_cast<QWidget*>(m_failed), m_diffPage, static_cast<QWidget*>(m_tooLarge),
             static_cast<QWidget*>(m_unavailable), static_cast<QWidget*>(m_changedImage) })
        m_stack->addWidget(page);
    // Joins the list that the layout switches walk; the destructor must undo this.
    liveDiffPreviews().append(this);
    syncLayout();

    if (m_model) {
        connect(&m_model->area<FileViewsArea>(), &FileViewsArea::diffStoreChanged, this, &WorkspaceDiffPreview::sync);
        // A new snapshot makes the diff on show out of date. load() comes first so that sync()
        // already sees the state of the new request.
        connect(&m_model->area<WorktreesArea>(), &WorktreesArea::snapshotChanged, this, [this] {
            load();
            sync();
        });
        connect(&m_model->area<FileViewsArea>(), &FileViewsArea::documentPreviewsChanged, this, [this] {
            // The tab may now show the same path in the other scope.
            for (const WorkspaceDocumentPreview& open : m_model->area<FileViewsArea>().documentPreviews()) {
                // The same id with different contents means that this very tab was changed in
                // place; other tabs, and an unchanged preview, are passed over.
                if (open.id() == m_preview.id() && !(open == m_preview)) {
                    m_preview = open;
                    load();
                    sync();
                }
            }
        });
    }
    if (m_files)
        connect(m_files, &FilesArea::runningGitActionWorktreeIDsChanged, this, &WorkspaceDiffPreview::sync);
    load();
    sync();
}

WorkspaceDiffPreview::~WorkspaceDiffPreview()
{
    // Without this, a layout switch in another tab would call syncLayout() on a destroyed widget.
    liveDiffPreviews().removeAll(this);
}

void WorkspaceDiffPreview::syncLayout()
{
    // Any stored value but "split" reads as unified.
    const QString raw
        = m_model ? m_model->defaults().stringValue(DiffLayoutSetting::key).value_or(QString()) : QString();
    // With no model or no stored value the raw text is empty and so falls to unified as well.
    m_layout->setSelection(DiffLayoutSetting::raw(DiffLayoutSetting::fromRaw(raw)));
}

EmptyStateView* WorkspaceDiffPreview::makeFailure(const QString& message)
{
    // Remembered so that sync() rebuilds the page only for a different message; a new failure page
    // should therefore be made through this method.
    m_failedMessage = message;
    // The callback reads m_preview when it is clicked, not when the page is made, so a retry uses
    // the scope the tab shows by then.
    return new EmptyStateView(QStringLiteral("exclamationmark.triangle"), QStringLiteral("Couldn\u2019t load diff"),
        message, QStringLiteral("Try again"), [this] {
            if (m_files)
                m_files->retryDiff(m_preview.summary, m_preview.scope);
        });
}

// Asks for the diff against the current snapshot. The result doesn't come back here: it lands in
// the diff store, whose change signal runs sync().
void WorkspaceDiffPreview::load()
{
    if (!m_model || !m_files || !m_model->area<WorktreesArea>().snapshot())
        return;
    // The snapshot signal can come again for a snapshot that was already asked about; the same id
    // then starts no second request.
    if (m_loadedSnapshot == m_model->area<WorktreesArea>().snapshot()->id)
        return;
    // Noted before the request goes out, so that a load() reached from within loadDiff() stops at
    // the check above.
    m_loadedSnapshot = m_model->area<WorktreesArea>().snapshot()->id;
    m_files->loadDiff(m_preview.summary, m_preview.scope);
}

// Brings the header and the page in line with the model. It starts no loads, so connecting it to
// further signals costs no requests.
void WorkspaceDiffPreview::sync()
{
    if (!m_model)
        return;
    const SnapshotFileSummary& change = m_preview.summary;
    const std::optional<SnapshotSummary> snapshot = m_model->area<WorktreesArea>().snapshot();
    // The file's entry in the current snapshot, as opposed to the summary the tab was opened with.
    // It is empty once the file is no longer among the changes, and then there is nothing to
    // discard and the button is hidden.
    const std::optional<SnapshotFileSummary> live = changeForPath(change.path, snapshot);
    // Either source is enough: the summary the tab holds or the live entry. A missing flag counts
    // as no conflict.
    m_conflict->setVisible(change.conflicted.value_or(false) || (live && live->conflicted.value_or(false)));
    m_discard->setVisible(live.has_value());
    if (live) {
        QString title = discardMenuTitle(*live);
        title.chop(1);
        // The cast holds because the constructor puts only a ZelmorCompactButton in m_discard.
        static_cast<ZelmorCompactButton*>(m_discard)->setTitle(title);
        m_discard->setAccessibleName(title);
        m_discard->setToolTip(plainToolTip(discardConfirmationMessage(*live)));
        // An archived worktree, or one with a git action running, keeps the button in sight but
        // disabled.
        const bool archived = m_model->area<WorktreesArea>().selectedWorktree()
            && m_model->area<WorktreesArea>().selectedWorktree()->status == WorktreeStatus::archived;
        m_discard->setEnabled(!(m_files && m_files->isSelectedWorktreeRunningGitAction()) && !archived);
    }

    std::optional<SnapshotDiffStore::Load> load;
    if (snapshot)
        load = m_model->area<FileViewsArea>().diffState({ snapshot->id, change.path, m_preview.scope });
    // No state yet looks the same as a load under way, which covers both a missing snapshot and a
    // request that has not reached the store.
    if (!load || load->kind == SnapshotDiffStore::Load::Kind::loading) {
        m_shown = Shown::loading;
        m_stack->setCurrentWidget(m_loading);
    } else if (load->kind == SnapshotDiffStore::Load::Kind::failed) {
        m_shown = Shown::failed;
        // sync() runs on many signals; keeping the page while the message is the same avoids
        // replacing the button under the user's pointer.
        if (m_failedMessage != load->message) {
            m_stack->removeWidget(m_failed);
            m_failed->deleteLater();
            m_failed = makeFailure(load->message);
            m_stack->addWidget(m_failed);
        }
        m_stack->setCurrentWidget(m_failed);
    } else if (load->diff) {
        m_shown = Shown::diff;
        m_diff->setDiff(*load->diff, change.path);
        // A truncated diff that still has content is shown with the note beneath it; the branch
        // below handles truncation with no content at all.
        m_truncatedNote->setVisible(load->truncated);
        m_stack->setCurrentWidget(m_diffPage);
    } else if (load->truncated || change.diffTruncated.value_or(false)) {
        // Reached only without a diff to draw. Either the store or the file's summary may say that
        // it was cut for size.
        m_shown = Shown::tooLarge;
        m_stack->setCurrentWidget(m_tooLarge);
    } else if (change.status != FileChangeStatus::deleted
        && previewImageExtensions().contains(QFileInfo(change.path).suffix().toLower())) {
        // A changed image has no text diff, so the picture itself is shown. A deleted one is left
        // out, as there is no file to load, and the suffix is lowered so that "A.PNG" counts as
        // well.
        m_shown = Shown::image;
        // Snapshot, path and scope make the key, as in "s1|icons/a.png|branch", so a new snapshot
        // or scope gives a new key. The snapshot is present here, because load has a value only
        // when it is.
        m_changedImage->setKey(snapshot->id + QLatin1Char('|') + change.path + QLatin1Char('|')
            + (m_preview.scope == SnapshotDiffScope::branch ? QStringLiteral("branch") : QStringLiteral("changes")));
        m_stack->setCurrentWidget(m_changedImage);
    } else {
        m_shown = Shown::unavailable;
        m_stack->setCurrentWidget(m_unavailable);
    }
}

void WorkspaceDiffPreview::askToDiscard()
{
    if (!m_model)
        return;
    // Looked up again at the click, so that the question and the discard are about the entry as it
    // is now and not as it was at the last sync().
    const std::optional<SnapshotFileSummary> live
        = changeForPath(m_preview.summary.path, m_model->area<WorktreesArea>().snapshot());
    if (!live)
        return;
    QString action = discardMenuTitle(*live);
    action.chop(1);
    auto* box = new QMessageBox(this);
    box->setIcon(QMessageBox::Warning);
    box->setTextFormat(Qt::PlainText);
    box->setWindowTitle(confirmationTitle(live));
    box->setText(confirmationTitle(live));
    box->setInformativeText(discardConfirmationMessage(*live));
    QPushButton* destructive = box->addButton(action, QMessageBox::DestructiveRole);
    box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    // The box is made anew for each question and frees itself when closed; nothing keeps a pointer
    // to it.
    box->setAttribute(Qt::WA_DeleteOnClose);
    const QPointer<FilesArea> files = m_files;
    // The entry is captured by value, so what is discarded is what the question named, even if the
    // tab or the snapshot changes while the box is open.
    connect(box, &QMessageBox::buttonClicked, this, [files, destructive, entry = *live](QAbstractButton* clicked) {
        // Any button but the destructive one does nothing, and so does a files area that has gone
        // in the meantime.
        if (clicked == destructive && files)
            runDocumentDiscardDetached(files->discardChange(entry));
    });
    // A question never carries over to another worktree.
    connect(&m_model->area<WorktreesArea>(), &WorktreesArea::selectedWorktreeChanged, box, &QWidget::close);
    // open() returns at once, with no event loop nested in this call; the answer arrives through
    // buttonClicked.
    box->open();
}

// ---- changed image ------------------------------------------------------------------------

ChangedImagePreview::ChangedImagePreview(FilesArea* files, const QString& path, QWidget* parent)
    : QWidget(parent)
    , m_files(files)
    , m_path(path)
{
    // Only builds the pages and waits on the loading one; nothing is fetched until the first
    // setKey().
    setObjectName(QStringLiteral("changedImagePreview"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    m_stack = new QStackedWidget(this);
    column->addWidget(m_stack);
    m_loading = makeDocumentLoading(documentLoadingMessage(path));
    m_image = new QLabel;
    m_image->setAlignment(Qt::AlignCenter);
    m_image->setContentsMargins(16, 16, 16, 16);
    m_image->setAccessibleName(QFileInfo(path).fileName());
    m_unavailable = new InlineEmptyState(QStringLiteral("Binary file or diff unavailable."), 16);
    for (QWidget* page : { m_loading, static_cast<QWidget*>(m_image), static_cast<QWidget*>(m_unavailable) })
        m_stack->addWidget(page);
    m_stack->setCurrentWidget(m_loading);
}

void ChangedImagePreview::setKey(const QString& key)
{
    // load() never reads the key: the path was fixed by the constructor. The key only tells one
    // run from another.
    m_task.start(
        key, [this](CancellationToken token) { return load(token); }, "changed image");
}

QCoro::Task<> ChangedImagePreview::load(CancellationToken token)
{
    // Taken before the first wait, while this is known to exist; the widget may be destroyed
    // before the image arrives.
    QPointer<ChangedImagePreview> self(this);
    QPointer<FilesArea> files = m_files;
    if (!files) {
        present(Content::unavailable);
        co_return;
    }
    QCoro::Task<std::shared_ptr<const FilePreviewImage>> loading = files->loadPreviewImage(m_path);
    const std::shared_ptr<const FilePreviewImage> image = co_await std::move(loading);
    // Checked before the widget is touched, so that a cancelled run doesn't put its image over
    // that of a newer one.
    token.throwIfCancelled();
    // A null image is an ordinary result here and leads to the unavailable page.
    requireAlive(self)->present(image ? Content::image : Content::unavailable, image);
}

void ChangedImagePreview::present(Content content, const std::shared_ptr<const FilePreviewImage>& image)
{
    m_content = content;
    if (content == Content::image && image) {
        // Only the label's margins come off, 16 + 16 = 32 each way. This widget has no header of
        // its own, unlike the views that take 72 off the height.
        showScaledImage(m_image, image->image(), size() - QSize(32, 32));
        m_stack->setCurrentWidget(m_image);
    } else {
        // Also reached for image content with a null pointer, which falls through to the
        // unavailable page.
        m_stack->setCurrentWidget(content == Content::loading ? m_loading : static_cast<QWidget*>(m_unavailable));
    }
}

// ---- attachment --------------------------------------------------------------------------

WorkspaceAttachmentPreview::WorkspaceAttachmentPreview(
    const AttachmentDocument& document, AttachmentPreviewSources sources, QWidget* parent)
    : QWidget(parent)
    , m_document(document)
    , m_sources(std::move(sources))
{
    // Builds every page but the failure one, then starts the load. The load must come last,
    // because a coroutine runs at once up to its first wait and may already switch pages.
    setObjectName(QStringLiteral("attachmentPreview"));
    const QString name = AttachmentPreviewDecoding::displayName(document);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    QHBoxLayout* row = nullptr;
    column->addWidget(makeDocumentHeader(row));
    row->setSpacing(6);
    auto* clip = new QLabel;
    clip->setPixmap(ZelmorSymbols::pixmap(QStringLiteral("paperclip"), ZelmorPalette::textTertiary().color(), 13,
        ZelmorSymbols::Weight::regular, devicePixelRatioF()));
    clip->setFixedWidth(15);
    row->addWidget(clip);
    auto* title = new ZelmorText(name);
    title->setObjectName(QStringLiteral("attachmentName"));
    title->setTextFont(ZelmorFonts::monospace(ZelmorFonts::TextStyle::subheadline));
    title->setElided(true);
    // No stretch on the name: the size follows right after it, and the stretch added further on
    // pushes the section label to the right edge.
    row->addWidget(title, 0);
    auto* size = new ZelmorText(QLocale::system().formattedDataSize(document.size));
    size->setTextFont(ZelmorFonts::font(ZelmorFonts::TextStyle::callout));
    size->setColor(ZelmorPalette::textTertiary());
    row->addWidget(size);
    row->addStretch(1);
    row->addWidget(new ZelmorSectionLabel(QStringLiteral("Attachment")));

    m_stack = new QStackedWidget;
    column->addWidget(m_stack, 1);
    m_loading = makeDocumentLoading(QStringLiteral("Loading ") + name + QStringLiteral("\u2026"));
    m_image = new QLabel;
    m_image->setObjectName(QStringLiteral("attachmentImage"));
    m_image->setAccessibleName(name);
    m_image->setAlignment(Qt::AlignCenter);
    m_image->setContentsMargins(16, 16, 16, 16);
    m_text = new HighlightedFileView;
    m_binary = new EmptyStateView(QStringLiteral("doc.badge.ellipsis"), QStringLiteral("No preview"),
        QStringLiteral("This attachment cannot be previewed as text."));
    for (QWidget* page : { m_loading, static_cast<QWidget*>(m_image), static_cast<QWidget*>(m_text), m_binary })
        m_stack->addWidget(page);
    showState(Shown::loading);
    const QPointer<WorkspaceAttachmentPreview> self(this);
    // The guarded pointer is passed as a parameter and so copied into the coroutine's frame; the
    // load depends neither on this lambda nor on the widget living on.
    m_task.start(
        document.id, [self](CancellationToken token) { return load(self, token); }, "attachment preview");
}

void WorkspaceAttachmentPreview::reload()
{
    // Runs apart from m_task with a token of its own, so cancelling m_task doesn't reach a retry;
    // the guarded pointer is what stops it once the widget is gone.
    runDetached(load(QPointer<WorkspaceAttachmentPreview>(this), CancellationToken()), "attachment preview");
}

// Gets the content in one of three ways: local bytes are at hand, cached image types come from the
// image store already decoded, and the rest are downloaded. Local and downloaded bytes then go
// through the same decoding. Each wait is followed by a check of self, which must be kept when a
// step is added.
QCoro::Task<> WorkspaceAttachmentPreview::load(QPointer<WorkspaceAttachmentPreview> self, CancellationToken token)
{
    if (!self)
        co_return;
    self->showState(Shown::loading);
    // Copied before the first wait, so that the later steps don't have to read them from a widget
    // that may be gone.
    const AttachmentDocument document = self->m_document;
    const AttachmentPreviewSources sources = self->m_sources;
    QByteArray bytes;
    if (document.source.kind == AttachmentDocument::Source::Kind::local) {
        bytes = document.source.bytes;
    } else if (AttachmentPreviewDecoding::isCachedImageType(document.mediaType)) {
        QImage image;
        // With no source for cached images the image stays null and ends in the same failure page
        // as a failed download.
        if (sources.cachedImage) {
            QCoro::Task<QImage> loading = sources.cachedImage(document.source.orgId, document.source.attachmentId);
            image = co_await std::move(loading);
        }
        if (!self)
            co_return;
        if (image.isNull())
            self->showFailure(QStringLiteral("The attachment could not be downloaded."));
        else
            self->showImage(image);
        // The image is already decoded, so the decoding step below is skipped.
        co_return;
    } else {
        try {
            // Thrown inside the try so that a missing source takes the same way to the failure
            // page as a download that fails.
            if (!sources.download)
                throw std::runtime_error("no attachment source");
            QCoro::Task<QByteArray> downloading = sources.download(document.source.orgId, document.source.attachmentId);
            bytes = co_await std::move(downloading);
        } catch (...) {
            // A cancelled download may also end up here as an exception; it must not be shown as a
            // failure.
            if (!self || token.isCancelled())
                co_return;
            self->showFailure(localizedDescription(std::current_exception()));
            co_return;
        }
        if (!self || token.isCancelled())
            co_return;
    }
    // Decoding a large attachment stays off the window's thread.
    QFuture<AttachmentPreviewDecoding::Result> decoding = QtConcurrent::run(
        [bytes, type = document.mediaType] { return AttachmentPreviewDecoding::decode(bytes, type); });
    // The worker's lambda holds its own reference to the bytes, which QByteArray shares without
    // copying, so decoding goes on unharmed if the widget is destroyed during this wait.
    const AttachmentPreviewDecoding::Result result = co_await decoding;
    if (!self || token.isCancelled())
        co_return;
    switch (result.kind) {
    case AttachmentPreviewDecoding::Result::Kind::image:
        self->showImage(result.image->image());
        break;
    case AttachmentPreviewDecoding::Result::Kind::text:
        self->showText(result.text);
        break;
    case AttachmentPreviewDecoding::Result::Kind::binary:
        self->showState(Shown::binary);
        break;
    }
}

// Records the state and shows its page. The page's content must be set first, which is why
// showImage(), showText() and showFailure() call this last.
void WorkspaceAttachmentPreview::showState(Shown shown)
{
    m_shown = shown;
    switch (shown) {
    case Shown::loading:
        m_stack->setCurrentWidget(m_loading);
        break;
    case Shown::image:
        m_stack->setCurrentWidget(m_image);
        break;
    case Shown::text:
        m_stack->setCurrentWidget(m_text);
        break;
    case Shown::failed:
        // There is no failure page until showFailure() has made one; until then the current page
        // stays.
        if (m_failed)
            m_stack->setCurrentWidget(m_failed);
        break;
    case Shown::binary:
        m_stack->setCurrentWidget(m_binary);
        break;
    }
}

void WorkspaceAttachmentPreview::showImage(const QImage& image)
{
    // Before the first layout a room of 1200×900 is assumed. Otherwise 32 comes off the width for
    // margins and 72 off the height for margins and header. A view of 300×60 gives 268×-12, which
    // showScaledImage() counts as empty and replaces with its own 800×600.
    showScaledImage(m_image, image, size().isEmpty() ? QSize(1200, 900) : size() - QSize(32, 72));
    showState(Shown::image);
}

void WorkspaceAttachmentPreview::showText(const QString& text)
{
    // Highlighted by the name's extension; an unnamed attachment is plain text.
    m_text->setFile(AttachmentPreviewDecoding::displayName(m_document), text);
    showState(Shown::text);
}

void WorkspaceAttachmentPreview::showFailure(const QString& message)
{
    if (m_failed) {
        m_stack->removeWidget(m_failed);
        // Must not be a plain delete. "Try again" on this page calls reload(), and a load that
        // fails without waiting, as with no download source, gets back here while the button's
        // click is still being handled.
        m_failed->deleteLater();
    }
    m_failed = new EmptyStateView(QStringLiteral("exclamationmark.triangle"),
        QStringLiteral("Couldn\u2019t load attachment"), message, QStringLiteral("Try again"), [this] { reload(); });
    m_stack->addWidget(m_failed);
    showState(Shown::failed);
}

// ---- sources of uploaded attachments ------------------------------------------------------------

namespace {

// The parameters are taken by value because a coroutine's frame keeps copies of those, while
// references could dangle once the caller has returned.
QCoro::Task<QImage> loadCachedAttachmentImage(QPointer<AttachmentImageStore> images, QString orgId, QString id)
{
    // A store that is gone gives a null image and not an exception; the attachment view turns that
    // into its failure page.
    if (!images)
        co_return QImage();
    QCoro::Task<QImage> loading = images->load(orgId, id);
    co_return co_await std::move(loading);
}

// The shared pointer lives in this frame, so the client stays alive until the download ends, even
// if the model lets go of it.
QCoro::Task<QByteArray> downloadAttachmentBytes(std::shared_ptr<const APIClient> api, QString orgId, QString id)
{
    // No client means no session to download with. The exception reaches the attachment view's
    // catch block, which shows its text with a retry.
    if (!api)
        throw std::runtime_error("signed out");
    QCoro::Task<QByteArray> downloading = api->downloadAttachment(orgId, id);
    co_return co_await std::move(downloading);
}

} // namespace

// Ties an attachment view to the model without the view knowing either class. Both functions hold
// guarded pointers, so they may be called after the model or the store is gone.
AttachmentPreviewSources modelAttachmentSources(AppModel* model, AttachmentImageStore* images)
{
    AttachmentPreviewSources sources;
    const QPointer<AttachmentImageStore> store = images;
    sources.cachedImage = [store](QString orgId, QString id) {
        return loadCachedAttachmentImage(store, std::move(orgId), std::move(id));
    };
    const QPointer<AppModel> owner = model;
    sources.download = [owner](QString orgId, QString id) {
        // The client is asked for at each download and not once up front, so a retry uses
        // whichever one the model has at that moment.
        return downloadAttachmentBytes(owner ? owner->api() : nullptr, std::move(orgId), std::move(id));
    };
    return sources;
}

// ---- the centre's document view ----------------------------------------------------------------

QWidget* makeDocumentView(
    AppModel* model, const WorkspaceDocumentPreview& preview, QWidget* parent, AttachmentPreviewSources sources)
{
    // Null without a model or a files area; the file and diff views accept both as null and then
    // stay on their first page or load nothing.
    FilesArea* files = filesAreaOf(model);
    switch (preview.kind) {
    case WorkspaceDocumentPreview::Kind::file:
        return new WorkspaceFilePreview(model, files, preview.path, parent);
    case WorkspaceDocumentPreview::Kind::diff:
        return new WorkspaceDiffPreview(model, files, preview, parent);
    case WorkspaceDocumentPreview::Kind::attachment:
        // Only this kind uses the sources, so they can be moved; for the other kinds they are
        // dropped.
        return new WorkspaceAttachmentPreview(preview.document, std::move(sources), parent);
    }
    // Reached only by a kind without a case above, so a newly added kind gives null until it gets
    // its own view.
    return nullptr;
}

} // namespace zelmor
