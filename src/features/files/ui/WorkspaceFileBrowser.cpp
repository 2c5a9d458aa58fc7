#include "features/files/ui/WorkspaceFileBrowser.h"

#include "app/AppModel.h"
#include "app/CodeEditor.h"
#include "app/LocalWorktreeFiles.h"
#include "design_system/ZelmorFonts.h"
#include "design_system/ZelmorPalette.h"
#include "design_system/ZelmorSymbols.h"
#include "features/files/FileViewsArea.h"
#include "features/files/FilesArea.h"
#include "features/files/ui/WorkspacePathLabel.h"
#include "features/worktrees/WorktreesArea.h"
#include "platform/ui/SystemDesktopLauncher.h"

#include <QAbstractListModel>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace zelmor {

namespace {

constexpr int treeRowHeight = 32;
constexpr int treeMessageHeight = 24;

// A task started and not awaited; it catches its own failure.
QCoro::Task<> runTreeTaskDetached(QCoro::Task<> task)
{
    try {
        co_await std::move(task);
    } catch (...) { }
}

QColor treeFaintColour()
{
    return ZelmorAppearance::shared().isDark() ? QColor(0x7D8693) : QColor(0x5F6976);
}

QColor treeMutedColour()
{
    return ZelmorAppearance::shared().isDark() ? QColor(0xA6ADB8) : QColor(0x555E6B);
}

} // namespace

class FileTreeModel final : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    void setRows(QList<FileTreeRow> rows)
    {
        if (rows == m_rows)
            return;
        beginResetModel();
        m_rows = std::move(rows);
        endResetModel();
    }
    void setSelectedPath(const std::optional<QString>& path)
    {
        if (path == m_selected)
            return;
        m_selected = path;
        if (!m_rows.isEmpty())
            emit dataChanged(index(0), index(int(m_rows.size()) - 1));
    }
    const QList<FileTreeRow>& rows() const { return m_rows; }
    // Only a file row is ever drawn selected: a folder sharing the open tab's path is not.
    bool isSelected(const FileTreeRow& row) const
    {
        return row.kind == FileTreeRow::Kind::file && m_selected == row.path;
    }

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(m_rows.size()); }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || index.row() >= m_rows.size())
            return {};
        const FileTreeRow& row = m_rows.at(index.row());
        if (role == Qt::DisplayRole)
            return row.text;
        if (role == Qt::AccessibleTextRole) {
            if (row.kind == FileTreeRow::Kind::folder)
                return row.text + QStringLiteral(", folder")
                    + (row.expanded ? QStringLiteral(", expanded") : QString());
            return row.text;
        }
        if (role == Qt::ToolTipRole && row.kind != FileTreeRow::Kind::message)
            return row.path;
        return {};
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        if (!index.isValid())
            return Qt::NoItemFlags;
        return m_rows.at(index.row()).kind == FileTreeRow::Kind::message ? Qt::ItemIsEnabled
                                                                         : Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    }

private:
    QList<FileTreeRow> m_rows;
    std::optional<QString> m_selected;
};

namespace {

class FileTreeDelegate final : public QStyledItemDelegate {
public:
    FileTreeDelegate(FileTreeModel* rows, QObject* parent)
        : QStyledItemDelegate(parent)
        , m_rows(rows)
    { }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const FileTreeRow& row = m_rows->rows().at(index.row());
        return { option.rect.width(), row.kind == FileTreeRow::Kind::message ? treeMessageHeight : treeRowHeight };
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const FileTreeRow& row = m_rows->rows().at(index.row());
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QRectF frame = QRectF(option.rect).adjusted(8, 0, -8, 0);
        if (row.kind == FileTreeRow::Kind::message) {
            painter->setFont(ZelmorFonts::font(ZelmorFonts::TextStyle::subheadline));
            painter->setPen(treeFaintColour());
            const QRectF text = frame.adjusted(14 * row.depth + 27, 0, -8, 0);
            painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                painter->fontMetrics().elidedText(row.text, Qt::ElideMiddle, int(text.width())));
            painter->restore();
            return;
        }
        const bool selected = m_rows->isSelected(row);
        const bool hovered = option.state & QStyle::State_MouseOver;
        if (selected || hovered) {
            QPainterPath path;
            path.addRoundedRect(frame, 5, 5);
            painter->fillPath(
                path, selected ? ZelmorPalette::selectedFill().color() : ZelmorPalette::hoverFill().color());
        }
        if (option.state & QStyle::State_HasFocus) {
            painter->setPen(QPen(ZelmorPalette::accent().color(), 1.5));
            painter->drawRoundedRect(frame.adjusted(1, 1, -1, -1), 5, 5);
        }
        qreal x = frame.left() + 14 * row.depth + 6;
        const qreal middle = frame.center().y();
        if (row.kind == FileTreeRow::Kind::folder) {
            ZelmorSymbols::paint(painter, QRectF(x + 1, middle - 4, 8, 8),
                row.expanded ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"), treeFaintColour(),
                ZelmorSymbols::Weight::bold);
            x += 10 + 6;
            ZelmorSymbols::paint(painter, QRectF(x, middle - 7.5, 15, 15),
                row.expanded ? QStringLiteral("folder.fill") : QStringLiteral("folder"),
                row.expanded ? treeMutedColour() : treeFaintColour());
        } else {
            x += 10 + 6;
            FileTypeIcon::paintGlyph(painter, QRectF(x, middle - 7.5, 15, 15), row.path);
        }
        x += 15 + 6;
        painter->setFont(ZelmorFonts::monospace(ZelmorFonts::TextStyle::callout));
        painter->setPen(selected ? ZelmorPalette::textPrimary().color() : treeMutedColour());
        const QRectF text(x, frame.top(), frame.right() - 8 - x, frame.height());
        painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
            painter->fontMetrics().elidedText(row.text, Qt::ElideMiddle, int(text.width())));
        painter->restore();
    }

private:
    FileTreeModel* m_rows;
};

} // namespace

WorkspaceFileBrowser::WorkspaceFileBrowser(AppModel* model, FilesArea* files, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_files(files)
{
    setObjectName(QStringLiteral("WorkspaceFileBrowser"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 8, 0, 8);
    m_rows = new FileTreeModel(this);
    m_list = new QListView(this);
    m_list->setObjectName(QStringLiteral("fileTree"));
    m_list->setAccessibleName(QStringLiteral("Files"));
    m_list->setModel(m_rows);
    m_list->setItemDelegate(new FileTreeDelegate(m_rows, m_list));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setMouseTracking(true);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setAutoFillBackground(false);
    m_list->viewport()->setAutoFillBackground(false);
    m_list->viewport()->installEventFilter(this);
    m_list->installEventFilter(this);
    column->addWidget(m_list);

    connect(m_list, &QListView::clicked, this, [this](const QModelIndex& index) { activate(index.row(), false); });
    connect(m_list, &QListView::doubleClicked, this, [this](const QModelIndex& index) {
        if (index.row() < rows().size() && rows().at(index.row()).kind == FileTreeRow::Kind::file)
            activate(index.row(), true);
    });
    if (m_model) {
        connect(&m_model->area<FileViewsArea>(), &FileViewsArea::directoryListingsChanged, this,
            &WorkspaceFileBrowser::sync);
        // A shown folder whose listing was dropped (another worktree selected,
        // or the same one selected afresh) is asked for again, once the
        // reset that dropped it has also dropped the reads it made stale.
        connect(&m_model->area<FileViewsArea>(), &FileViewsArea::directoryListingsChanged, this,
            &WorkspaceFileBrowser::loadMissing, Qt::QueuedConnection);
        connect(&m_model->area<FileViewsArea>(), &FileViewsArea::directoryGenerationsChanged, this,
            &WorkspaceFileBrowser::loadMissing);
        connect(&m_model->area<FileViewsArea>(), &FileViewsArea::selectedDocumentPreviewIDChanged, this,
            &WorkspaceFileBrowser::sync);
        connect(&m_model->area<FileViewsArea>(), &FileViewsArea::isDocumentPreviewSelectedChanged, this,
            &WorkspaceFileBrowser::sync);
    }
    sync();
    loadMissing();
}

const QList<FileTreeRow>& WorkspaceFileBrowser::rows() const
{
    return m_rows->rows();
}

void WorkspaceFileBrowser::sync()
{
    if (!m_model)
        return;
    const QString current
        = m_list->currentIndex().isValid() ? rows().value(m_list->currentIndex().row()).path : QString();
    m_rows->setRows(fileTreeRows(m_model->area<FileViewsArea>().directoryListings(), m_expanded));
    std::optional<QString> selected;
    if (m_model->area<FileViewsArea>().isDocumentPreviewSelected()) {
        const std::optional<WorkspaceDocumentPreview> preview
            = m_model->area<FileViewsArea>().selectedDocumentPreview();
        if (preview && preview->kind == WorkspaceDocumentPreview::Kind::file)
            selected = preview->path;
    }
    m_rows->setSelectedPath(selected);
    // Keyboard focus stays on the same path across a rebuild.
    if (!current.isEmpty()) {
        for (int i = 0; i < rows().size(); ++i) {
            if (rows().at(i).path == current && rows().at(i).kind != FileTreeRow::Kind::message) {
                m_list->setCurrentIndex(m_rows->index(i));
                break;
            }
        }
    }
}

WorkspaceFileBrowser::~WorkspaceFileBrowser()
{
    for (CancellationSource load : std::as_const(m_loads))
        load.cancel();
}

void WorkspaceFileBrowser::loadMissing()
{
    if (!m_model)
        return;
    const QMap<QString, DirectoryListingState>& listings = m_model->area<FileViewsArea>().directoryListings();
    const QStringList shown = shownFolders(listings, m_expanded);
    // A folder no longer shown (collapsed, or inside a collapsed one) stops
    // its load, and is asked for afresh when it is shown again.
    for (auto load = m_loads.begin(); load != m_loads.end();) {
        if (shown.contains(load.key())) {
            ++load;
            continue;
        }
        load->cancel();
        m_requested.remove(load.key());
        load = m_loads.erase(load);
    }
    if (!m_model->area<WorktreesArea>().selectedWorktree())
        return;
    for (const QString& folder : shown) {
        const qint64 generation = m_model->area<FileViewsArea>().directoryGeneration(folder);
        const auto asked = m_requested.constFind(folder);
        if (asked != m_requested.cend() && *asked == generation && listings.contains(folder))
            continue;
        m_requested.insert(folder, generation);
        // A new load of the folder replaces the one before it.
        if (const auto previous = m_loads.find(folder); previous != m_loads.end())
            previous->cancel();
        const CancellationSource load;
        m_loads.insert(folder, load);
        runTreeTaskDetached(m_model->area<FileViewsArea>().loadDirectory(folder, load.token()));
    }
}

void WorkspaceFileBrowser::activate(int row, bool inNewTab)
{
    if (row < 0 || row >= rows().size())
        return;
    const FileTreeRow entry = rows().at(row);
    if (entry.kind == FileTreeRow::Kind::folder) {
        if (inNewTab)
            return;
        if (!m_expanded.remove(entry.path))
            m_expanded.insert(entry.path);
        sync();
        loadMissing();
        return;
    }
    if (entry.kind == FileTreeRow::Kind::file && m_files)
        runTreeTaskDetached(m_files->openFile(entry.path, inNewTab, std::nullopt));
}

QMenu* WorkspaceFileBrowser::makeContextMenu(int row, QWidget* parent)
{
    if (row < 0 || row >= rows().size() || rows().at(row).kind == FileTreeRow::Kind::message)
        return nullptr;
    const FileTreeRow entry = rows().at(row);
    auto* menu = new QMenu(parent);
    const QColor ink = ZelmorPalette::textPrimary().color();
    if (entry.kind == FileTreeRow::Kind::file) {
        menu->addAction(ZelmorSymbols::icon(QStringLiteral("plus.rectangle.on.rectangle"), ink, 14),
            QStringLiteral("Open in new tab"), this, [this, row] { activate(row, true); });
    }
    menu->addAction(ZelmorSymbols::icon(QStringLiteral("doc.on.doc"), ink, 14), QStringLiteral("Copy path"), this,
        [path = entry.path] {
            QClipboard* clipboard = QGuiApplication::clipboard();
            clipboard->clear();
            clipboard->setText(path);
        });
    // On this computer: the user's editor and the file manager.
    const std::optional<Worktree> worktree = m_model ? m_model->area<WorktreesArea>().selectedWorktree() : std::nullopt;
    const std::optional<QUrl> folder
        = worktree ? m_model->area<WorktreesArea>().localWorktreeURL(*worktree) : std::nullopt;
    if (!folder || !folder->isLocalFile())
        return menu;
    // The row's item, only when it lies inside the worktree's folder.
    const std::optional<QString> item
        = resolveLocalWorktreePath(QFileInfo(folder->toLocalFile()).canonicalFilePath(), entry.path);
    if (!item)
        return menu;
    menu->addSeparator();
    DesktopLauncher* launcher = m_launcher ? m_launcher : &SystemDesktopLauncher::shared();
    if (const std::optional<CodeEditor> editor = CodeEditor::preferred(m_model->defaults(), *launcher)) {
        menu->addAction(ZelmorSymbols::icon(QStringLiteral("chevron.left.forwardslash.chevron.right"), ink, 14),
            QStringLiteral("Open in ") + editor->name, this,
            [editor = *editor, launcher, path = *item] { editor.open(path, *launcher); });
    }
    menu->addAction(ZelmorSymbols::icon(QStringLiteral("folder"), ink, 14), QStringLiteral("Show in Files"), this,
        [launcher, path = *item] { launcher->revealInFileManager(path); });
    return menu;
}

bool WorkspaceFileBrowser::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::ContextMenu && (watched == m_list->viewport() || watched == m_list)) {
        auto* menuEvent = static_cast<QContextMenuEvent*>(event);
        const QModelIndex index
            = watched == m_list->viewport() ? m_list->indexAt(menuEvent->pos()) : m_list->currentIndex();
        if (QMenu* menu = makeContextMenu(index.row(), this)) {
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->popup(watched == m_list->viewport()
                    ? menuEvent->globalPos()
                    : m_list->viewport()->mapToGlobal(m_list->visualRect(index).bottomLeft()));
        }
        return true;
    }
    if (watched == m_list && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Space) {
            activate(m_list->currentIndex().row(), key->modifiers() & Qt::ControlModifier);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace zelmor
