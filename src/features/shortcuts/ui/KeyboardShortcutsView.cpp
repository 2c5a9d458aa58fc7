/*
 * Draws the shortcuts sheet and its rows, and turns arrows, Return and the mouse into a selection
 * or an open recorder. The sheet's m_selectedCommand decides the selection; rows mirror it through
 * setSelected and ask for changes by signal. The list is rebuilt whole from filteredSections when
 * the search text or the store's overrides change, so row pointers last only until the next
 * rebuild. Keys reach handleListKey through the monitor ahead of the focused search field, and
 * those it does not claim go on their usual way. The monitor is off while a recorder is open.
 */
#include "features/shortcuts/ui/KeyboardShortcutsView.h"

#include "design_system/EmptyStateView.h"
#include "design_system/ZelmorButtons.h"
#include "design_system/ZelmorDividers.h"
#include "design_system/ZelmorFonts.h"
#include "design_system/ZelmorMotion.h"
#include "design_system/ZelmorPalette.h"
#include "design_system/ZelmorScrollFade.h"
#include "design_system/ZelmorSectionLabel.h"
#include "design_system/ZelmorSymbols.h"
#include "design_system/ZelmorText.h"
#include "features/shortcuts/ui/ShortcutKeycaps.h"
#include "features/shortcuts/ui/ShortcutRecorderView.h"
#include "features/shortcuts/ui/ZelmorShortcutKeys.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>

namespace zelmor {

using namespace Qt::Literals::StringLiterals;

namespace {

using Emphasis = ZelmorCompactButtonStyle::Emphasis;

constexpr int sheetWidth = 640;
// The header takes 52 of this and the search row 40, which leaves the list 468 less the two
// dividers.
constexpr int sheetHeight = 560;

} // namespace

// ---- row ------------------------------------------------------------------------

ShortcutReferenceRow::ShortcutReferenceRow(
    const ZelmorAppCommand& command, const ZelmorShortcutBinding& binding, QWidget* parent)
    : QWidget(parent)
    , m_command(command)
    , m_keycaps(new ShortcutKeycaps(binding, false, this))
    , m_customise(new ZelmorCompactButton(u"Customise"_s, Emphasis::borderless, 24, this))
    , m_hover(new ZelmorAnimatedValue(this))
{
    setObjectName(command.id());
    setAttribute(Qt::WA_Hover);
    setFixedHeight(36);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 0, 8, 0);
    layout->setSpacing(16);
    auto* title = new ZelmorText(command.commandTitle(), this);
    title->setTextFont(ZelmorFonts::font(ZelmorFonts::TextStyle::body));
    title->setColor(ZelmorPalette::textPrimary());
    layout->addWidget(title);
    layout->addStretch(1);
    // Hidden, it keeps its space so that the caps do not move.
    QSizePolicy policy = m_customise->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    m_customise->setSizePolicy(policy);
    // Clicking the button must not take the keyboard focus from the search field.
    m_customise->setFocusPolicy(Qt::NoFocus);
    m_customise->setAccessibleName(u"Customise "_s + command.commandTitle());
    layout->addWidget(m_customise);
    layout->addWidget(m_keycaps);
    // Read out as the title, a comma and the cap labels joined by plus signs: labels A and B give
    // "Title, A+B".
    setAccessibleName(command.commandTitle() + u", "_s + m_keycaps->labels().join(u'+'));
    connect(m_customise, &QAbstractButton::clicked, this, [this] { Q_EMIT customiseRequested(m_command); });
    // A new row is neither selected nor hovered, so this hides the button at the start.
    updateCustomise();
}

ZelmorShortcutBinding ShortcutReferenceRow::binding() const
{
    return m_keycaps->binding();
}

void ShortcutReferenceRow::setSelected(bool selected)
{
    if (selected == m_selected)
        return;
    m_selected = selected;
    updateCustomise();
    update();
}

void ShortcutReferenceRow::updateCustomise()
{
    // Either condition is enough, so a row selected with the arrow keys offers the button without
    // the pointer being near it.
    m_customise->setVisible(m_selected || m_hovering);
}

void ShortcutReferenceRow::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    m_hovering = true;
    m_hover->animateTo(1, ZelmorMotion::hover());
    updateCustomise();
    Q_EMIT selectRequested(m_command); // hovering selects
}

void ShortcutReferenceRow::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    // Leaving ends the hover but not the selection: the row stays selected, and keeps its button,
    // until another command is selected.
    m_hovering = false;
    m_hover->animateTo(0, ZelmorMotion::hover());
    updateCustomise();
}

void ShortcutReferenceRow::mousePressEvent(QMouseEvent* event)
{
    QWidget::mousePressEvent(event);
    Q_EMIT selectRequested(m_command);
}

void ShortcutReferenceRow::paintEvent(QPaintEvent*)
{
    // Selection takes precedence over hover, so the two fills are not laid over each other. The
    // hover fill takes its opacity from the animated value and so fades in and out; at 0 on an
    // unselected row nothing is painted.
    QColor fill;
    if (m_selected)
        fill = ZelmorPalette::selectedFill().color();
    else if (m_hover->value() > 0)
        fill = ZelmorPalette::hoverFill().withOpacity(m_hover->value()).color();
    else
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 6, 6);
    painter.fillPath(shape, fill);
}

// ---- sheet ----------------------------------------------------------------------

ShortcutRecorderView* KeyboardShortcutsView::recorder() const
{
    return m_recorder;
}

KeyboardShortcutsView::KeyboardShortcutsView(ZelmorKeyboardShortcutStore* store, ShortcutSaver save, QWidget* parent)
    : QDialog(parent)
    , m_store(store)
    , m_save(std::move(save))
{
    setObjectName(u"keyboardShortcutsSheet"_s);
    setWindowTitle(u"Keyboard shortcuts"_s);
    setAccessibleName(u"Keyboard shortcuts"_s);
    setFixedSize(sheetWidth, sheetHeight);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = new QWidget(this);
    header->setFixedHeight(52);
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(20, 0, 20, 0);
    headerLayout->setSpacing(12);
    auto* title = new ZelmorText(u"Keyboard shortcuts"_s, header);
    title->setTextFont(ZelmorFonts::font(ZelmorFonts::TextStyle::title2, QFont::DemiBold));
    title->setColor(ZelmorPalette::textPrimary());
    headerLayout->addWidget(title);
    headerLayout->addStretch(1);
    m_done = new ZelmorCompactButton(u"Done"_s, Emphasis::quiet, 28, header);
    m_done->setAccessibleName(u"Close keyboard shortcuts"_s);
    headerLayout->addWidget(m_done);
    layout->addWidget(header);
    layout->addWidget(new RowDivider(this));

    auto* searchRow = new QWidget(this);
    searchRow->setFixedHeight(40);
    auto* searchLayout = new QHBoxLayout(searchRow);
    searchLayout->setContentsMargins(20, 0, 20, 0);
    searchLayout->setSpacing(8);
    auto* glass = new QLabel(searchRow);
    glass->setPixmap(ZelmorSymbols::pixmap(u"magnifyingglass"_s, ZelmorPalette::textTertiary().color(),
        ZelmorFonts::symbolPixels(12), ZelmorSymbols::Weight::medium, devicePixelRatioF()));
    glass->setAccessibleName(QString());
    searchLayout->addWidget(glass);
    m_search = new QLineEdit(searchRow);
    m_search->setFrame(false);
    m_search->setPlaceholderText(u"Search shortcuts…"_s);
    m_search->setAccessibleName(u"Search shortcuts"_s);
    m_search->setFont(ZelmorFonts::font(ZelmorFonts::TextStyle::body));
    m_search->setAttribute(Qt::WA_MacShowFocusRect, false);
    m_search->setAutoFillBackground(false);
    applySearchColours();
    // The palette holds plain colours resolved at the time of the call, so they have to be set
    // again when the appearance changes.
    connect(&ZelmorAppearance::shared(), &ZelmorAppearance::appearanceChanged, this,
        &KeyboardShortcutsView::applySearchColours);
    searchLayout->addWidget(m_search, 1);
    layout->addWidget(searchRow);
    layout->addWidget(new RowDivider(this));

    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the viewport's size, which gives the stretch at the end of a short list
    // room to fill.
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_content = new QWidget;
    m_content->setAutoFillBackground(false);
    m_contentLayout = new QVBoxLayout(m_content);
    m_contentLayout->setContentsMargins(12, 12, 12, 12);
    m_contentLayout->setSpacing(20);
    m_scroll->setWidget(m_content);
    // QScrollArea::setWidget turns this property on, so it has to be cleared after that call;
    // clearing it beforehand is not enough.
    m_content->setAutoFillBackground(false); // the sheet's surface shows through
    layout->addWidget(m_scroll, 1);
    new ZelmorScrollFade(m_scroll, Qt::Vertical, 14);

    m_scrollAnimation = new QVariantAnimation(this);
    connect(m_scrollAnimation, &QVariantAnimation::valueChanged, this,
        [this](const QVariant& value) { m_scroll->verticalScrollBar()->setValue(value.toInt()); });

    // Asks for key presses only. When the handler returns true the key is claimed and does not
    // reach the search field.
    m_monitor = new LocalKeyEventMonitor(
        this, ShortcutKeyEvent::Type::keyDown, [this](const ShortcutKeyEvent& event) { return handleListKey(event); });

    // Done closes the sheet the way Escape does, with the rejected result.
    connect(m_done, &QAbstractButton::clicked, this, &QDialog::reject);
    connect(m_search, &QLineEdit::textChanged, this, &KeyboardShortcutsView::searchChanged);
    if (m_store)
        connect(m_store, &ZelmorKeyboardShortcutStore::overridesChanged, this, &KeyboardShortcutsView::rebuildList);

    // Comes after the widgets are built, because it reads m_search and fills m_contentLayout.
    rebuildList();
}

QList<KeyboardShortcutsView::SectionCommands> KeyboardShortcutsView::filteredSections(const QString& searchText)
{
    const QString query = searchText.trimmed();
    QList<SectionCommands> sections;
    for (const ZelmorShortcutSection section : allShortcutSections()) {
        SectionCommands entry { section, {} };
        for (const ZelmorAppCommand& command : ZelmorAppCommand::allCommands()) {
            // The commands are scanned once per section, so sections keep the order of
            // allShortcutSections and commands that of allCommands. A section left with no match
            // is dropped, heading included.
            if (command.section() != section)
                continue;
            // A blank query lets every command through. Otherwise case is ignored and the match
            // may be anywhere in the title: " tab " is trimmed to "tab" and finds "New Tab".
            if (!query.isEmpty() && !command.commandTitle().contains(query, Qt::CaseInsensitive))
                continue;
            entry.commands.append(command);
        }
        if (!entry.commands.isEmpty())
            sections.append(entry);
    }
    return sections;
}

void KeyboardShortcutsView::applySearchColours()
{
    // Starts from the field's current palette so that the roles not set below keep their values.
    QPalette palette = m_search->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Text, ZelmorPalette::textPrimary().color());
    palette.setColor(QPalette::PlaceholderText, ZelmorPalette::textTertiary().color());
    m_search->setPalette(palette);
}

QString KeyboardShortcutsView::searchText() const
{
    return m_search->text();
}

QList<ZelmorAppCommand> KeyboardShortcutsView::visibleCommands() const
{
    // Flattened in the order the rows are shown, so one step can lead from the last command of a
    // section to the first of the next.
    QList<ZelmorAppCommand> commands;
    for (const SectionCommands& entry : filteredSections(searchText()))
        commands.append(entry.commands);
    return commands;
}

void KeyboardShortcutsView::setSelectedCommand(const ZelmorAppCommand& command)
{
    // Hovering comes through here too, so the list is not scrolled: the rows would move away under
    // the pointer. Only moveSelection scrolls.
    if (command == m_selectedCommand)
        return;
    m_selectedCommand = command;
    updateRowSelection();
}

ShortcutReferenceRow* KeyboardShortcutsView::row(const ZelmorAppCommand& command) const
{
    for (ShortcutReferenceRow* row : m_rows) {
        if (row->command() == command)
            return row;
    }
    // The command is filtered out at present, so it has no row.
    return nullptr;
}

QString KeyboardShortcutsView::emptyMessage() const
{
    return m_empty ? m_empty->label()->text() : QString();
}

void KeyboardShortcutsView::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Typing goes into the search field at once.
    QTimer::singleShot(0, m_search, [search = m_search] { search->setFocus(Qt::OtherFocusReason); });
    // The queued call above repeats this once control is back in the event loop. It has the field
    // as its context, so it is dropped if the field is destroyed first.
    m_search->setFocus(Qt::OtherFocusReason);
}

void KeyboardShortcutsView::searchChanged()
{
    // The selection is settled first because the rebuild marks the selected row as it creates it.
    reconcileSelection();
    rebuildList();
}

void KeyboardShortcutsView::reconcileSelection()
{
    const QList<ZelmorAppCommand> visible = visibleCommands();
    // A selection that still matches is kept; otherwise the first match takes over. When nothing
    // matches the old selection stays, so clearing the search finds it again. The member is set
    // directly, since the rebuild that follows updates the rows.
    if (!visible.isEmpty() && !visible.contains(m_selectedCommand))
        m_selectedCommand = visible.first();
}

void KeyboardShortcutsView::rebuildList()
{
    // Both are cleared before the widgets go, so that row() and emptyMessage() cannot reach one
    // that is waiting for deletion.
    m_rows.clear();
    m_empty = nullptr;
    // takeAt hands over the layout item but not its widget, so the two are disposed of separately.
    // The closing stretch is an item without a widget.
    while (QLayoutItem* item = m_contentLayout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide(); // gone from the list at once, deleted once its events are done
            widget->deleteLater();
        }
        delete item;
    }
    const QList<SectionCommands> sections = filteredSections(searchText());
    if (sections.isEmpty()) {
        m_empty = new InlineEmptyState(u"No shortcuts match “"_s + searchText() + u"”."_s, 8, m_content);
        m_contentLayout->addWidget(m_empty);
        m_empty->show();
    }
    for (const SectionCommands& entry : sections) {
        auto* block = new QWidget(m_content);
        auto* blockLayout = new QVBoxLayout(block);
        blockLayout->setContentsMargins(0, 0, 0, 0);
        blockLayout->setSpacing(1);
        auto* heading = new QWidget(block);
        auto* headingLayout = new QHBoxLayout(heading);
        headingLayout->setContentsMargins(8, 0, 8, 4);
        headingLayout->addWidget(new ZelmorSectionLabel(shortcutSectionTitle(entry.section), heading));
        blockLayout->addWidget(heading);
        for (const ZelmorAppCommand& command : entry.commands) {
            // The binding is read once, when the row is made; a later change shows because
            // overridesChanged rebuilds the list. Without a store the command's default is shown.
            const ZelmorShortcutBinding binding = m_store ? m_store->binding(command) : command.defaultBinding();
            auto* row = new ShortcutReferenceRow(command, binding, block);
            row->setSelected(command == m_selectedCommand);
            connect(row, &ShortcutReferenceRow::selectRequested, this, &KeyboardShortcutsView::setSelectedCommand);
            connect(row, &ShortcutReferenceRow::customiseRequested, this, &KeyboardShortcutsView::openRecorder);
            blockLayout->addWidget(row);
            m_rows.append(row);
        }
        m_contentLayout->addWidget(block);
        // Shown now, not on the next turn of the event loop, so that the list
        // is measured with its rows (a scroll target may be wanted at once).
        block->show();
    }
    // Takes up the spare height, so that a few matches stay together at the top.
    m_contentLayout->addStretch(1);
}

void KeyboardShortcutsView::updateRowSelection()
{
    for (ShortcutReferenceRow* row : m_rows)
        row->setSelected(row->command() == m_selectedCommand);
}

bool KeyboardShortcutsView::handleListKey(const ShortcutKeyEvent& event)
{
    // Combinations with Control, Alt or Meta are left for others to handle. Shift is not tested,
    // so Shift+Down moves the selection just as Down does.
    if (event.modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    if (event.key == Qt::Key_Return || event.key == Qt::Key_Enter) {
        // When nothing matches the search, the selection is still held but has no row, so Return
        // is passed on and no recorder opens.
        if (!visibleCommands().contains(m_selectedCommand))
            return false;
        openRecorder(m_selectedCommand);
        return true;
    }
    if (event.key == Qt::Key_Down) {
        moveSelection(1);
        return true;
    }
    if (event.key == Qt::Key_Up) {
        moveSelection(-1);
        return true;
    }
    return false;
}

void KeyboardShortcutsView::moveSelection(int step)
{
    const QList<ZelmorAppCommand> visible = visibleCommands();
    if (visible.isEmpty())
        return;
    // indexOf gives -1 for a selection that is not in the list, which counts here as the first
    // row.
    const qsizetype current = std::max<qsizetype>(visible.indexOf(m_selectedCommand), 0);
    // The selection stops at the ends and does not wrap: with 5 commands, Down at index 4 gives 5,
    // held at 4, and Up at index 0 gives -1, held at 0.
    const qsizetype index = std::clamp<qsizetype>(current + step, 0, visible.size() - 1);
    setSelectedCommand(visible.at(index));
    scrollToSelection();
}

void KeyboardShortcutsView::scrollToSelection()
{
    ShortcutReferenceRow* selected = row(m_selectedCommand);
    if (!selected)
        return;
    // Applies any pending layout first; just after a rebuild the row's position would otherwise be
    // out of date.
    m_content->layout()->activate();
    const int rowCentre = selected->mapTo(m_content, QPoint(0, selected->height() / 2)).y();
    QScrollBar* bar = m_scroll->verticalScrollBar();
    // Puts the row in the middle of the viewport where the range allows. With a viewport 400 high,
    // a row centred at 500 gives 300, while one at 60 gives -140 and is held at the bar's minimum.
    const int target = std::clamp(rowCentre - m_scroll->viewport()->height() / 2, bar->minimum(), bar->maximum());
    m_scrollAnimation->stop();
    ZelmorMotion::quick().apply(m_scrollAnimation);
    // With no duration there is nothing to animate, so the bar jumps straight to the target.
    if (m_scrollAnimation->duration() == 0) {
        bar->setValue(target);
        return;
    }
    // Starting from the bar's present position lets a second key press carry on smoothly from
    // wherever the stopped animation had got to.
    m_scrollAnimation->setStartValue(bar->value());
    m_scrollAnimation->setEndValue(target);
    m_scrollAnimation->start();
}

void KeyboardShortcutsView::openRecorder(const ZelmorAppCommand& command)
{
    // One recorder at a time: further requests are ignored until the open one has finished.
    if (m_customizingCommand)
        return;
    m_customizingCommand = command;
    // While the recorder is up, arrows and Return must not move the list's selection or be claimed
    // here.
    m_monitor->setEnabled(false);
    auto* recorder = new ShortcutRecorderView(command, m_store, m_save, this);
    m_recorder = recorder;
    // Runs however the recorder is closed, and undoes the steps above. The recorder is still
    // emitting this signal, so it is deleted later and not on the spot.
    connect(recorder, &QDialog::finished, this, [this, recorder] {
        m_customizingCommand.reset();
        m_monitor->setEnabled(true);
        recorder->deleteLater();
        m_search->setFocus(Qt::OtherFocusReason);
    });
    // open() returns at once and does not wait for the dialog, which is why the clean-up hangs on
    // finished.
    recorder->open();
}

void KeyboardShortcutsView::paintEvent(QPaintEvent*)
{
    // Paints the surface behind the whole sheet; the scroll area's viewport and content leave
    // their own backgrounds unfilled, so it shows there too.
    QPainter painter(this);
    painter.fillRect(rect(), ZelmorPalette::surface().color());
}

} // namespace zelmor
