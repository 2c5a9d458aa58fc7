/*
 * Lists the changed files of the selected worktree, opens their diffs and asks before discarding
 * one. sync() takes the snapshot from WorktreesArea, picks one of two stacked pages and hands the
 * entries to ChangedFilesModel, from which ChangeRowDelegate paints the rows. Selection and hover
 * are kept in the model as paths: the selected row follows the document in front, through
 * syncSelection(), and not the list's own selection. Opening a row goes through openDiff() to
 * FilesArea. A discard goes from the context menu to a confirmation box, which is closed when
 * another worktree is selected.
 */
#include "features/files/ui/ChangesPane.h"

#include "app/AppModel.h"
#include "design_system/EmptyStateView.h"
#include "design_system/ZelmorFocusRing.h"
#include "design_system/ZelmorFonts.h"
#include "design_system/ZelmorPalette.h"
#include "design_system/ZelmorSymbols.h"
#include "design_system/ZelmorText.h"
#include "features/files/ChangedFiles.h"
#include "features/files/FileViewsArea.h"
#include "features/files/FilesArea.h"
#include "features/files/ui/WorkspacePathLabel.h"
#include "features/worktrees/WorktreesArea.h"

#include <QAbstractListModel>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStackedLayout>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace zelmor {

namespace {

constexpr int changeRowHeight = 32;

// Numbered above Qt::UserRole to stay clear of Qt's own roles. Selection and hover have separate
// roles so that a change of one can be announced without the other.
enum ChangeRowRole { ChangePathRole = Qt::UserRole + 1, ChangeSelectedRole, ChangeHoveredRole };

QColor changeToneColour(ChangeMark::Tone tone)
{
    switch (tone) {
    case ChangeMark::Tone::danger:
        return ZelmorPalette::danger().color();
    case ChangeMark::Tone::success:
        return ZelmorPalette::success().color();
    case ChangeMark::Tone::pending:
        return ZelmorPalette::warning().color();
    }
    // Reached only by a value outside the cases above, and gives an invalid colour.
    return {};
}

// A started task not waited for; it catches its own failure.
QCoro::Task<> runDiscardDetached(QCoro::Task<bool> task)
{
    // The task moves into this coroutine's frame, which lives until the discard ends, so the
    // caller can return at once. The bool is dropped because discardChanges shows its own notice
    // when sending fails.
    try {
        co_await std::move(task);
    } catch (...) { }
}

// How a row reads aloud: the change's state in words (not its letter), the
// path and both totals.
QString spokenChange(const SnapshotFileSummary& entry)
{
    QString state;
    // A conflict takes the place of the status, so a modified file in conflict is read as
    // conflicted.
    if (entry.conflicted.value_or(false)) {
        state = QStringLiteral("Conflicted");
    } else {
        switch (entry.status) {
        case FileChangeStatus::added:
            state = QStringLiteral("Added");
            break;
        case FileChangeStatus::modified:
            state = QStringLiteral("Modified");
            break;
        case FileChangeStatus::deleted:
            state = QStringLiteral("Deleted");
            break;
        case FileChangeStatus::renamed:
            state = QStringLiteral("Renamed");
            break;
        case FileChangeStatus::untracked:
            state = QStringLiteral("Untracked");
            break;
        }
    }
    // One takes the singular and every other number the plural, zero included. A modified a.cpp
    // with 1 addition and 3 deletions reads "Modified a.cpp, 1 addition, 3 deletions".
    const auto count = [](qint64 n, const char* word) {
        return QStringLiteral("%1 %2%3").arg(n).arg(QLatin1String(word)).arg(n == 1 ? QString() : QStringLiteral("s"));
    };
    return state + QLatin1Char(' ') + entry.path + QStringLiteral(", ") + count(entry.additions, "addition")
        + QStringLiteral(", ") + count(entry.deletions, "deletion");
}

} // namespace

// The listed entries; the view builds rows only as they scroll into view.
class ChangedFilesModel final : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    // The same paths in the same order keep their rows: only the rows whose
    // marks or totals changed are drawn again. Any other change rebuilds.
    void setEntries(const QList<SnapshotFileSummary>& entries)
    {
        if (entries.size() != m_entries.size()) {
            reset(entries);
            return;
        }
        // Runs are collected first and announced after the loop, because a path that differs
        // further down still turns the whole update into a reset. Neighbouring rows share a run:
        // changes in rows 2, 3, 4 and 7 give (2, 4) and (7, 7), so two signals.
        QList<std::pair<int, int>> changedRuns;
        for (qsizetype i = 0; i < entries.size(); ++i) {
            const SnapshotFileSummary& next = entries.at(i);
            const SnapshotFileSummary& shown = m_entries.at(i);
            if (next.path != shown.path) {
                reset(entries);
                return;
            }
            if (next == shown)
                continue;
            if (!changedRuns.isEmpty() && changedRuns.last().second == int(i) - 1)
                changedRuns.last().second = int(i);
            else
                changedRuns.append({ int(i), int(i) });
        }
        // The new entries must be in place before the signals, since views read the data again in
        // response to them.
        m_entries = entries;
        for (const auto& [first, last] : changedRuns)
            emit dataChanged(index(first), index(last));
    }
    const QList<SnapshotFileSummary>& entries() const { return m_entries; }
    void setSelectedPath(const std::optional<QString>& path)
    {
        if (m_selected == path)
            return;
        m_selected = path;
        // The whole range is announced because neither the old nor the new row is looked up. An
        // empty list is skipped, as its last row would be -1. A path that is not listed simply
        // marks no row.
        if (!m_entries.isEmpty())
            emit dataChanged(index(0), index(int(m_entries.size()) - 1), { ChangeSelectedRole });
    }
    void setHoveredPath(const std::optional<QString>& path)
    {
        if (m_hovered == path)
            return;
        m_hovered = path;
        if (!m_entries.isEmpty())
            emit dataChanged(index(0), index(int(m_entries.size()) - 1), { ChangeHoveredRole });
    }

    // A valid parent is itself a row, and the rows of a flat list have no children.
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(m_entries.size()); }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || index.row() >= m_entries.size())
            return {};
        const SnapshotFileSummary& entry = m_entries.at(index.row());
        switch (role) {
        case Qt::DisplayRole:
        case ChangePathRole:
            return entry.path;
        case Qt::AccessibleTextRole:
            return spokenChange(entry);
        case Qt::ToolTipRole:
            return entry.path;
        case ChangeSelectedRole:
            // An empty optional equals no path, so without a selection this is false for each row.
            return m_selected == entry.path;
        case ChangeHoveredRole:
            return m_hovered == entry.path;
        default:
            return {};
        }
    }

private:
    void reset(const QList<SnapshotFileSummary>& entries)
    {
        // A reset makes the attached views drop their current index. The selected and hovered
        // files are held as paths, so they still mark the right rows in the rebuilt list.
        beginResetModel();
        m_entries = entries;
        endResetModel();
    }

    QList<SnapshotFileSummary> m_entries;
    std::optional<QString> m_selected;
    std::optional<QString> m_hovered;
};

namespace {

class ChangeRowDelegate final : public QStyledItemDelegate {
public:
    explicit ChangeRowDelegate(ChangedFilesModel* rows, QObject* parent)
        : QStyledItemDelegate(parent)
        , m_rows(rows)
    { }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override
    {
        return { option.rect.width(), changeRowHeight };
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The row is used directly on the model's entries, so the index has to come from that
        // model and not from a proxy placed in between.
        const SnapshotFileSummary& entry = m_rows->entries().at(index.row());
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QRectF highlight = QRectF(option.rect).adjusted(8, 0, -8, 0);
        const bool selected = index.data(ChangeSelectedRole).toBool();
        const bool hovered = index.data(ChangeHoveredRole).toBool();
        // Selection wins over hover when a row is both.
        if (selected || hovered) {
            QPainterPath path;
            path.addRoundedRect(highlight, 6, 6);
            painter->fillPath(
                path, selected ? ZelmorPalette::selectedFill().color() : ZelmorPalette::hoverFill().color());
        }
        if (option.state & QStyle::State_HasFocus)
            ZelmorFocusRing::paint(*painter, highlight, 6);
        // For a row from 0 to 300 the highlight spans 8 to 292 and the content 16 to 284. The mark
        // takes 16 to 28. With both totals 20 wide, deletions fill 264 to 284 and additions 238 to
        // 258, and the path gets what is left, 36 to 230.
        const QRectF content = highlight.adjusted(8, 0, -8, 0);
        const ChangeMark mark = changeMark(entry);
        painter->setFont(ZelmorFonts::monospace(ZelmorFonts::TextStyle::callout, QFont::Bold));
        painter->setPen(changeToneColour(mark.tone));
        painter->drawText(
            QRectF(content.left(), content.top(), 12, content.height()), Qt::AlignLeft | Qt::AlignVCenter, mark.text);

        // Totals at the trailing edge.
        const QFont totalsFont = ZelmorFonts::monospace(ZelmorFonts::TextStyle::caption);
        // Measured in the font the totals are drawn with. The widths place the totals from the
        // right edge inwards and also decide where the path has to end.
        const QFontMetrics totals(totalsFont);
        const QString added = QStringLiteral("+") + QString::number(entry.additions);
        const QString removed = QStringLiteral("\u2212") + QString::number(entry.deletions);
        const int removedWidth = totals.horizontalAdvance(removed);
        const int addedWidth = totals.horizontalAdvance(added);
        painter->setFont(totalsFont);
        painter->setPen(ZelmorPalette::diffDeletion().color());
        painter->drawText(QRectF(content.right() - removedWidth, content.top(), removedWidth, content.height()),
            Qt::AlignRight | Qt::AlignVCenter, removed);
        painter->setPen(ZelmorPalette::diffAddition().color());
        const qreal addedRight = content.right() - removedWidth - 6;
        painter->drawText(QRectF(addedRight - addedWidth, content.top(), addedWidth, content.height()),
            Qt::AlignRight | Qt::AlignVCenter, added);

        const QRectF pathRect(content.left() + 12 + 8, content.top(),
            addedRight - addedWidth - 8 - (content.left() + 20), content.height());
        WorkspacePathLabel::paintPath(painter, pathRect, entry.path,
            ZelmorFonts::monospace(ZelmorFonts::TextStyle::callout), ZelmorPalette::textPrimary().color(),
            ZelmorPalette::textSecondary().color());
        painter->restore();
    }

private:
    // Not owned: the pane is the model's parent, while the list is the delegate's.
    ChangedFilesModel* m_rows;
};

} // namespace

ChangesPane::ChangesPane(AppModel* model, FilesArea* files, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_files(files)
{
    setObjectName(QStringLiteral("ChangesPane"));
    m_stack = new QStackedLayout(this);
    // The first of two pages, shown while there is no snapshot. A snapshot without changes uses
    // the second page with its own short message instead.
    m_empty = new EmptyStateView(QStringLiteral("plusminus"), QStringLiteral("No changes yet"),
        QStringLiteral("A diff will appear after the agent edits the worktree."));
    m_stack->addWidget(m_empty);

    m_content = new QWidget;
    auto* column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* header = new QWidget;
    header->setAccessibleName(QStringLiteral("Changed files"));
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(16, 12, 16, 4);
    headerRow->setSpacing(8);
    // In capitals, measured as drawn.
    auto* title = new ZelmorText(QStringLiteral("Changed files").toUpper());
    QFont titleFont = ZelmorFonts::font(ZelmorFonts::TextStyle::subheadline, QFont::DemiBold);
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.35);
    title->setTextFont(titleFont);
    title->setColor(ZelmorPalette::textTertiary());
    m_count = new ZelmorText(QStringLiteral("0"));
    m_count->setTextFont(ZelmorFonts::monospace(ZelmorFonts::TextStyle::subheadline));
    m_count->setColor(ZelmorPalette::textTertiary());
    headerRow->addWidget(title);
    headerRow->addStretch(1);
    headerRow->addWidget(m_count);
    column->addWidget(header);

    m_noChanges = new InlineEmptyState(QStringLiteral("No changes on this branch yet"), 16);
    column->addWidget(m_noChanges);

    m_rows = new ChangedFilesModel(this);
    m_list = new QListView;
    m_list->setObjectName(QStringLiteral("ChangedFilesList"));
    m_list->setAccessibleName(QStringLiteral("Changed files"));
    m_list->setModel(m_rows);
    m_list->setItemDelegate(new ChangeRowDelegate(m_rows, m_list));
    // Holds because the delegate gives every row the same height. The view may then measure one
    // row and apply the result to all.
    m_list->setUniformItemSizes(true);
    m_list->setFrameShape(QFrame::NoFrame);
    // Without tracking, the view would report entered rows only while a mouse button is held, and
    // hover and prefetching would not work.
    m_list->setMouseTracking(true);
    // The marked row comes from the open document through ChangeSelectedRole. A selection kept by
    // the view itself could disagree with it.
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setContextMenuPolicy(Qt::DefaultContextMenu);
    // Two filters are needed: the viewport receives the mouse's leave and context menu events, the
    // list itself the focus changes and the keyboard's context menu.
    m_list->viewport()->installEventFilter(this);
    m_list->installEventFilter(this);
    m_list->setAutoFillBackground(false);
    m_list->viewport()->setAutoFillBackground(false);
    column->addWidget(m_list, 1);
    column->addStretch(0);
    m_stack->addWidget(m_content);

    connect(m_list, &QListView::entered, this, [this](const QModelIndex& index) {
        const SnapshotFileSummary& entry = m_rows->entries().at(index.row());
        // Entering a row also starts loading its diff, so the content may be there by the time the
        // row is clicked.
        m_rows->setHoveredPath(entry.path);
        if (m_files)
            m_files->prefetchDiff(entry);
    });
    connect(m_list, &QListView::clicked, this, [this](const QModelIndex& index) { openDiff(index.row(), false); });
    connect(m_list, &QListView::activated, this, [this](const QModelIndex& index) {
        // Return on the focused row opens it like a click.
        if (!QApplication::mouseButtons())
            openDiff(index.row(), false);
    });
    // The first click of a double click has already arrived as clicked, so openDiff runs once for
    // the current tab and then once for a new one.
    connect(m_list, &QListView::doubleClicked, this, [this](const QModelIndex& index) { openDiff(index.row(), true); });

    if (m_model) {
        connect(&m_model->area<WorktreesArea>(), &WorktreesArea::snapshotChanged, this, &ChangesPane::sync);
        // The marked row depends on which document is selected, on whether a document is in front
        // at all and on the list of open ones, so a change of each of these brings it up to date.
        connect(&m_model->area<FileViewsArea>(), &FileViewsArea::selectedDocumentPreviewIDChanged, this,
            &ChangesPane::syncSelection);
        connect(&m_model->area<FileViewsArea>(), &FileViewsArea::isDocumentPreviewSelectedChanged, this,
            &ChangesPane::syncSelection);
        connect(&m_model->area<FileViewsArea>(), &FileViewsArea::documentPreviewsChanged, this,
            &ChangesPane::syncSelection);
        connect(&m_model->area<WorktreesArea>(), &WorktreesArea::selectedWorktreeChanged, this, [this] {
            const std::optional<Worktree>& selected = m_model->area<WorktreesArea>().selectedWorktree();
            // Ids are compared because the signal may also come for a changed record of the same
            // worktree, and that must not close a question the user is still reading.
            const std::optional<QString> id = selected ? std::optional<QString>(selected->id) : std::nullopt;
            if (id != m_worktreeId)
                dismissConfirmation();
            m_worktreeId = id;
        });
        // Without this starting value, the first signal for the worktree already selected would
        // look like a switch.
        if (m_model->area<WorktreesArea>().selectedWorktree())
            m_worktreeId = m_model->area<WorktreesArea>().selectedWorktree()->id;
    }
    sync();
}

ChangesPane::~ChangesPane()
{
    // As a child widget the box would otherwise be deleted by the base class, after this class's
    // members are gone.
    if (m_confirmation)
        delete m_confirmation.data();
}

bool ChangesPane::showsEmptyState() const
{
    return m_stack->currentWidget() == m_empty;
}

bool ChangesPane::showsNoChanges() const
{
    // isHidden() tells whether the label itself was hidden, so the answer also holds while the
    // pane is not on screen. isVisible() would be false then.
    return m_stack->currentWidget() == m_content && !m_noChanges->isHidden();
}

void ChangesPane::sync()
{
    const std::optional<SnapshotSummary> snapshot = m_model ? m_model->area<WorktreesArea>().snapshot() : std::nullopt;
    // Without a model or a snapshot the rows are cleared too, so no stale entries stay behind the
    // empty page.
    if (!snapshot) {
        m_stack->setCurrentWidget(m_empty);
        m_rows->setEntries({});
        return;
    }
    const QList<SnapshotFileSummary> entries = listedChanges(snapshot);
    m_rows->setEntries(entries);
    m_count->setText(QString::number(entries.size()));
    m_noChanges->setVisible(entries.isEmpty());
    m_list->setVisible(!entries.isEmpty());
    m_stack->setCurrentWidget(m_content);
    // Comes after the entries are set, so the path marked is that of the document in front now.
    syncSelection();
}

void ChangesPane::syncSelection()
{
    std::optional<QString> path;
    if (m_model && m_model->area<FileViewsArea>().isDocumentPreviewSelected()) {
        const std::optional<WorkspaceDocumentPreview> selected
            = m_model->area<FileViewsArea>().selectedDocumentPreview();
        // Only a diff marks a row. A file opened as a plain document leaves the list unmarked,
        // even when its path is listed.
        if (selected && selected->kind == WorkspaceDocumentPreview::Kind::diff)
            path = selected->summary.path;
    }
    m_rows->setSelectedPath(path);
}

void ChangesPane::openDiff(int row, bool inNewTab)
{
    // An invalid index has row -1 and is turned away here, as is a row past the end of the list.
    if (!m_files || !m_model || row < 0 || row >= m_rows->entries().size())
        return;
    m_files->openDocumentPreview(WorkspaceDocumentPreview::diff(
                                     m_rows->entries().at(row), listedScope(m_model->area<WorktreesArea>().snapshot())),
        inNewTab);
}

QMenu* ChangesPane::makeContextMenu(int row, QWidget* parent)
{
    // Null tells the event filter that there is no row to offer a menu for, such as below the last
    // one.
    if (row < 0 || row >= m_rows->entries().size())
        return nullptr;
    // A copy, because the copy action runs after this function has returned, when the model may
    // have replaced its list.
    const SnapshotFileSummary entry = m_rows->entries().at(row);
    auto* menu = new QMenu(parent);
    const QColor ink = ZelmorPalette::textPrimary().color();
    menu->addAction(ZelmorSymbols::icon(QStringLiteral("plus.rectangle.on.rectangle"), ink, 14),
        QStringLiteral("Open in new tab"), this, [this, row] { openDiff(row, true); });
    menu->addAction(ZelmorSymbols::icon(QStringLiteral("doc.on.doc"), ink, 14), QStringLiteral("Copy path"), this,
        [path = entry.path] {
            QClipboard* clipboard = QGuiApplication::clipboard();
            clipboard->clear();
            clipboard->setText(path);
        });
    // Looked up in the current snapshot and not taken from the row. If the path is not found
    // there, the menu has no discard entry at all.
    const std::optional<SnapshotFileSummary> change
        = changeForPath(entry.path, m_model ? m_model->area<WorktreesArea>().snapshot() : std::nullopt);
    if (change) {
        menu->addSeparator();
        QAction* discard = menu->addAction(
            ZelmorSymbols::icon(QStringLiteral("arrow.uturn.backward"), ZelmorPalette::danger().color(), 14),
            discardMenuTitle(*change), this, [this, found = *change] { askToDiscard(found); });
        // Read once, when the menu is built. The entry stays visible but disabled while a git
        // action runs on the selected worktree or when that worktree is archived.
        const bool running = m_files && m_files->isSelectedWorktreeRunningGitAction();
        const bool archived = m_model && m_model->area<WorktreesArea>().selectedWorktree()
            && m_model->area<WorktreesArea>().selectedWorktree()->status == WorktreeStatus::archived;
        discard->setEnabled(!running && !archived);
    }
    return menu;
}

void ChangesPane::askToDiscard(const SnapshotFileSummary& entry)
{
    // Has to come first: it clears m_pendingDiscard, and closing an earlier box clears it again
    // through the finished signal, so an entry stored before this call would be lost.
    dismissConfirmation();
    m_pendingDiscard = entry;
    auto* box = new QMessageBox(this);
    box->setIcon(QMessageBox::Warning);
    // With Qt's automatic format, text that looks like HTML would be rendered. Plain text shows
    // characters such as < as they are.
    box->setTextFormat(Qt::PlainText);
    box->setWindowTitle(discardConfirmationTitle(entry));
    box->setText(discardConfirmationTitle(entry));
    box->setInformativeText(discardConfirmationMessage(entry));
    QPushButton* destructive = box->addButton(discardButtonTitle(entry), QMessageBox::DestructiveRole);
    box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    box->setDefaultButton(qobject_cast<QPushButton*>(box->buttons().last()));
    box->setAttribute(Qt::WA_DeleteOnClose);
    connect(box, &QMessageBox::buttonClicked, this, [this, destructive, entry](QAbstractButton* clicked) {
        // Cancel and every other way of closing the box do nothing beyond the finished handler,
        // which clears the pending entry.
        if (clicked == destructive && m_files) {
            // The discard keeps its own copy of the entry and is not waited for.
            QCoro::Task<bool> discarding = m_files->discardChange(entry);
            runDiscardDetached(std::move(discarding));
        }
    });
    connect(box, &QDialog::finished, this, [this] { m_pendingDiscard.reset(); });
    m_confirmation = box;
    // open() returns at once and leaves the box on screen, so the answer comes through the signals
    // connected above.
    box->open();
}

void ChangesPane::dismissConfirmation()
{
    m_pendingDiscard.reset();
    if (m_confirmation)
        m_confirmation->close();
}

bool ChangesPane::eventFilter(QObject* watched, QEvent* event)
{
    // The view's entered signal reports the row the mouse moves onto but not the mouse leaving the
    // list, so the last hover is cleared here.
    if (watched == m_list->viewport() && event->type() == QEvent::Leave)
        m_rows->setHoveredPath(std::nullopt);
    if (watched == m_list->viewport() && event->type() == QEvent::ContextMenu) {
        auto* menuEvent = static_cast<QContextMenuEvent*>(event);
        const QModelIndex index = m_list->indexAt(menuEvent->pos());
        // Beside the rows, indexAt gives an invalid index with row -1 and there is no menu. The
        // event is consumed either way.
        if (QMenu* menu = makeContextMenu(index.row(), this)) {
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->popup(menuEvent->globalPos());
        }
        return true;
    }
    if (watched == m_list && event->type() == QEvent::FocusOut) {
        // A list without the focus has no current row: assistive technology
        // reads the current row as focused, and the focus is elsewhere.
        const QModelIndex current = m_list->currentIndex();
        // The path is remembered, not the row number, because the list may be rebuilt while the
        // focus is elsewhere.
        m_rowBeforeFocusLeft = current.isValid() && current.row() < m_rows->entries().size()
            ? std::optional<QString>(m_rows->entries().at(current.row()).path)
            : std::nullopt;
        // NoUpdate moves the current index without touching the selection.
        m_list->selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    }
    // The filter sees the event before the list does, so the remembered row is current by the time
    // the list handles its focus. If that path is no longer listed, the loop ends without setting
    // a row.
    if (watched == m_list && event->type() == QEvent::FocusIn && !m_list->currentIndex().isValid()
        && m_rowBeforeFocusLeft) {
        // Back where the user left it.
        const QList<SnapshotFileSummary>& entries = m_rows->entries();
        for (qsizetype row = 0; row < entries.size(); ++row) {
            if (entries.at(row).path == *m_rowBeforeFocusLeft) {
                m_list->selectionModel()->setCurrentIndex(m_rows->index(int(row)), QItemSelectionModel::NoUpdate);
                break;
            }
        }
    }
    if (watched == m_list && event->type() == QEvent::ContextMenu) {
        // From the keyboard: the focused row's menu under it.
        const QModelIndex index = m_list->currentIndex();
        if (QMenu* menu = makeContextMenu(index.row(), this)) {
            menu->setAttribute(Qt::WA_DeleteOnClose);
            // visualRect() is in viewport coordinates, so the viewport has to do the mapping to
            // the screen.
            menu->popup(m_list->viewport()->mapToGlobal(m_list->visualRect(index).bottomLeft()));
        }
        return true;
    }
    // Leave and focus events also end here, so the widgets still handle them after the work above.
    return QWidget::eventFilter(watched, event);
}

} // namespace zelmor
