/*
 * Draws the panel for choosing a task's start point and passes the user's input on to a
 * TaskStartPanelModel. Clicks, hovering, search text and keys in the search field call the model;
 * its changed signal runs refresh, which reads the state back and brings tabs, message, rows and
 * highlight into line with it. Row widgets are pooled: refresh refills those already built,
 * buildRows takes up hidden ones before making more, and scrolling near the end adds another page.
 * Rows shape their text on first paint through a shared cache, and a custom accessible interface
 * describes them to assistive technologies.
 */
#include "features/tasks/ui/TaskStartPanelView.h"

#include "design_system/ZelmorAccessibility.h"
#include "design_system/ZelmorFonts.h"
#include "design_system/ZelmorPalette.h"
#include "design_system/ZelmorSegmentedControl.h"
#include "design_system/ZelmorSymbols.h"
#include "design_system/ZelmorText.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QBoxLayout>
#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextLayout>

#include <algorithm>
#include <mutex>

namespace zelmor {

namespace {

// The constructor makes one button per entry in this order, and refresh matches m_tabs to this
// array by index, so the two must stay parallel.
constexpr TaskStartTab tabOrder[] = { TaskStartTab::pullRequests, TaskStartTab::branches, TaskStartTab::issues };

// An issue without a state, or whose colour yields no hex value, falls back to the secondary text
// colour.
QColor issueColor(const LinearIssueOption& issue)
{
    const std::optional<QString> hex = issueStateHexColor(issue.state ? issue.state->color : std::nullopt);
    return hex ? QColor(*hex) : ZelmorPalette::textSecondary().color();
}

// A text shaped in one font, kept for the rows that show it again: typing on
// mostly lists rows the last keystroke listed too.
struct ShapedText {
    QList<QGlyphRun> glyphs;
    qreal advance = 0;
};

// The reference points into the static hash and holds only until the next call, which may clear or
// rehash it; a caller copies what it needs before shaping another text. The hash has no lock, so
// calls must stay on one thread.
const ShapedText& shapedText(const QString& text, const QFont& font)
{
    // A few pages of rows' texts; the whole memory is let go when it fills.
    static constexpr qsizetype capacity = 1024;
    static QHash<QString, ShapedText> shaped;
    // The null character keeps the font's key and the text apart, so two different pairs do not
    // run together into one key.
    const QString key = font.key() + QChar(0) + text;
    const auto found = shaped.constFind(key);
    if (found != shaped.constEnd())
        return *found;
    // Clearing comes before the insertion, so the entry returned below is never the one thrown
    // away.
    if (shaped.size() >= capacity)
        shaped.clear();
    // The line is given no width, so the text is not wrapped; cutting it to fit is left to the
    // caller. The width is read after endLayout, once the line has been filled.
    QTextLayout layout(text, font);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setPosition(QPointF(0, 0));
    layout.endLayout();
    return *shaped.insert(key, ShapedText { layout.glyphRuns(), line.naturalTextWidth() });
}

// A row for assistive technologies: an item of the list, named by its start
// point, checked while it is the current choice, selected while the arrow
// keys stand on it (the search field keeps the focus), pressed to pick it.
class TaskStartRowAccessible final : public QAccessibleWidget {
public:
    explicit TaskStartRowAccessible(TaskStartRowButton* row)
        : QAccessibleWidget(row, QAccessible::ListItem)
    { }

    // The state is worked out on each query from the row's flags and the current focus, so nothing
    // here has to be kept in step with setRow.
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        const auto* row = static_cast<const TaskStartRowButton*>(widget());
        const QWidget* panel = row->parentWidget();
        // The row sits inside the list, which sits inside the scroll area, so the panel is found
        // by climbing. A row outside a panel ends with null here and is not reported as selected.
        while (panel && !qobject_cast<const TaskStartPanelView*>(panel))
            panel = panel->parentWidget();
        const QWidget* focus = QApplication::focusWidget();
        s.selectable = true;
        s.selected = row->isHighlighted() && panel && focus && panel->isAncestorOf(focus);
        s.checkable = true;
        s.checked = row->isSelected();
        return s;
    }

    QStringList actionNames() const override { return { pressAction() }; }

    // A press goes through click(), so it emits the same clicked signal as the pointer and reaches
    // the model by the same path.
    void doAction(const QString& name) override
    {
        if (name == pressAction() && widget()->isEnabled())
            static_cast<TaskStartRowButton*>(widget())->click();
    }
};

// The name must match the meta-object's, namespace included: after a rename the comparison would
// fail silently and rows would get Qt's standard button interface. Returning null lets Qt go on to
// its other factories.
QAccessibleInterface* taskStartRowFactory(const QString& className, QObject* object)
{
    if (className == QLatin1String("zelmor::TaskStartRowButton") && object && object->isWidgetType())
        return new TaskStartRowAccessible(static_cast<TaskStartRowButton*>(object));
    return nullptr;
}

} // namespace

TaskStartRowButton::TaskStartRowButton(TaskStartPanelModel::Row row, bool selected, bool highlighted, QWidget* parent)
    : QAbstractButton(parent)
    , m_row(std::move(row))
    , m_selected(selected)
    , m_highlighted(highlighted)
{
    // Before the row's name is given: Qt keeps the first interface it makes.
    static std::once_flag once;
    std::call_once(once, [] { QAccessible::installFactory(taskStartRowFactory); });
    // A click on a row must not take the focus from the search field, whose event filter handles
    // the arrow keys.
    setFocusPolicy(Qt::NoFocus);
    setMouseTracking(true);
    // The check mark comes from m_selected alone; a checkable button would also toggle a state of
    // its own on each click.
    setCheckable(false);
    describe();
}

// Does the least work the change allows: nothing when all is equal, a repaint when only the flags
// differ, and new text, description and perhaps size when the row itself differs.
void TaskStartRowButton::setRow(const TaskStartPanelModel::Row& row, bool selected, bool highlighted)
{
    if (row == m_row) {
        if (selected != m_selected || highlighted != m_highlighted) {
            m_selected = selected;
            m_highlighted = highlighted;
            update();
        }
        return;
    }
    // Compared before m_row is overwritten. The height depends on the kind alone: a branch row
    // that takes up a pull request grows from 28 to 44 and the layout must be told.
    const bool resized = row.value.kind() != m_row.value.kind();
    m_row = row;
    m_selected = selected;
    m_highlighted = highlighted;
    m_laidOut = false;
    describe();
    if (resized)
        updateGeometry();
    update();
}

// Derives enabled state, tooltip and accessible texts from m_row, so it has to run after each
// change of m_row.
void TaskStartRowButton::describe()
{
    setEnabled(m_row.isEnabled);
    const QString tip = m_row.isEnabled ? QString() : QStringLiteral("Forks can't be checked out");
    setToolTip(tip);
    // A reader hears what the row shows: the first line as the name, the
    // rest (a pull request's branch, author and fork mark, an issue's state)
    // as the description, then why a row cannot be picked.
    QString name = m_row.value.label();
    QStringList details;
    if (const RepoPullRequestOption* pr = m_row.value.pullRequestOption()) {
        if (pr->draft)
            name += QStringLiteral(", Draft");
        details.append(pr->headBranch);
        if (pr->author)
            details.append(*pr->author);
        if (pr->fromFork)
            details.append(QStringLiteral("Fork"));
    } else if (const LinearIssueOption* issue = m_row.value.issueOption()) {
        if (issue->state)
            details.append(issue->state->name);
    }
    // Empty parts go before the join, so a pull request with an empty branch name leaves no stray
    // comma at the start.
    details.removeAll(QString());
    if (!tip.isEmpty())
        details.append(tip);
    setAccessibleName(name);
    setAccessibleDescription(details.join(QStringLiteral(", ")));
}

// The 8 taken off the width are the list layout's margins, 4 on each side. A pull request shows
// two lines, other kinds one.
QSize TaskStartRowButton::sizeHint() const
{
    const bool twoLines = m_row.value.kind() == TaskStartSelection::Kind::pullRequest;
    return QSize(TaskStartPanelView::panelWidth - 8, twoLines ? 44 : 28);
}

void TaskStartRowButton::enterEvent(QEnterEvent* event)
{
    QAbstractButton::enterEvent(event);
    // A disabled row stays silent, so moving the pointer onto it leaves the highlight where it
    // was.
    if (m_row.isEnabled)
        emit hovered(m_row.id());
}

void TaskStartRowButton::resizeEvent(QResizeEvent* event)
{
    QAbstractButton::resizeEvent(event);
    // The text is only marked stale here; several resizes before the next paint cost one layout.
    m_laidOut = false;
}

// Each run of text is elided to the room left on its line, centred in its
// band, and shaped once; painting then only draws the shaped runs.
void TaskStartRowButton::layOutText()
{
    m_pieces.clear();
    m_laidOut = true;
    const QFont body = ZelmorFonts::font(ZelmorFonts::TextStyle::body);
    const QFont mono = ZelmorFonts::monospace(ZelmorFonts::TextStyle::body);
    const QFont callout = ZelmorFonts::font(ZelmorFonts::TextStyle::callout);
    qreal x = 8;
    // Keeps room for the check mark: an 11 wide symbol with 8 on either side. A row 432 wide ends
    // its text at 405 and draws the mark from 413 to 424. The room is kept on unselected rows too,
    // which is why setRow can change the selection without a new layout.
    const qreal right = width() - 8 - 11 - 8;
    // Each call places one piece at x and moves x past it plus a gap of 8, so the order of calls
    // is the order on screen. Pieces with Qt::ElideNone are drawn whole even when they pass the
    // limit.
    const auto text = [&](const QString& value, const QFont& font, Tone tone, qreal top, qreal height,
                          Qt::TextElideMode elide, qreal limit) {
        // The whole text is shaped first; only a text too wide is elided and shaped again.
        const QFontMetricsF metrics(font);
        // Earlier pieces may already have passed the limit; the room is then zero, not negative.
        const qreal room = std::max<qreal>(0, limit - x);
        const ShapedText* shown = &shapedText(value, font);
        if (elide != Qt::ElideNone && shown->advance > room)
            shown = &shapedText(metrics.elidedText(value, elide, room), font);
        // Copied out of the cache at once, because shaping the next piece may invalidate the
        // entry. The glyph list is implicitly shared, so the copy is cheap.
        const QList<QGlyphRun> glyphs = shown->glyphs;
        const qreal advance = shown->advance;
        m_pieces.append(TextPiece { glyphs, QPointF(x, top + (height - metrics.height()) / 2.0), tone });
        x += advance + 8;
    };
    const TaskStartSelection& value = m_row.value;
    if (value.kind() == TaskStartSelection::Kind::branch) {
        // Skips the symbol that paintEvent draws from 8 to 22, plus a gap of 8: the name starts at
        // 30. Both places must change together.
        x += 22;
        text(value.branchName(), mono, Tone::primary, 0, height(), Qt::ElideMiddle, right);
    } else if (const RepoPullRequestOption* pr = value.pullRequestOption()) {
        // In a row 44 high, half is 22: the first line is centred in the band from 2 to 24, the
        // second in the band from 22 to 42.
        const qreal half = height() / 2.0;
        text(QLatin1Char('#') + QString::number(pr->number), mono, Tone::secondary, 2, half, Qt::ElideNone, right);
        // A draft's title stops 50 short of the edge to leave room for its mark. With the edge at
        // 405 the title ends by 355, and the mark starts by 363.
        text(pr->title, body, Tone::primary, 2, half, Qt::ElideRight, pr->draft ? right - 50 : right);
        if (pr->draft)
            text(QStringLiteral("Draft"), ZelmorFonts::font(ZelmorFonts::TextStyle::subheadline, QFont::DemiBold),
                Tone::secondary, 2, half, Qt::ElideNone, right);
        // The first line has moved x to the right; the second starts again at the left margin.
        x = 8;
        text(pr->headBranch, ZelmorFonts::monospace(ZelmorFonts::TextStyle::callout), Tone::tertiary, half, half - 2,
            Qt::ElideMiddle, right);
        if (pr->author)
            text(*pr->author, callout, Tone::tertiary, half, half - 2, Qt::ElideRight, right);
        if (pr->fromFork)
            text(QStringLiteral("Fork"), callout, Tone::tertiary, half, half - 2, Qt::ElideNone, right);
    } else if (const LinearIssueOption* issue = value.issueOption()) {
        x += 22;
        text(issue->identifier, ZelmorFonts::monospace(ZelmorFonts::TextStyle::callout), Tone::secondary, 0, height(),
            Qt::ElideNone, right);
        // The state's width is measured first, so that a long title is cut before it. With the
        // edge at 405 and a name 60 wide, this is 68: the title ends by 337 and the state runs
        // from 345 to 405.
        const qreal stateWidth = issue->state ? QFontMetricsF(callout).horizontalAdvance(issue->state->name) + 8 : 0;
        text(issue->title, body, Tone::primary, 0, height(), Qt::ElideRight, right - stateWidth);
        if (issue->state) {
            // Set outright, not carried on from the title, so the states of all issue rows line up
            // at the right however short the titles are.
            x = right - stateWidth + 8;
            text(issue->state->name, callout, Tone::tertiary, 0, height(), Qt::ElideNone, right + 8);
        }
    }
}

void TaskStartRowButton::paintEvent(QPaintEvent*)
{
    // Laid out here because the width is final by the time the row is painted, and rows that are
    // never painted are never shaped.
    if (!m_laidOut)
        layOutText();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (m_highlighted) {
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 6, 6);
        painter.fillPath(path, ZelmorPalette::selectedFill().color());
    }
    // A disabled row's main text is dimmed to the tertiary colour; its other tones stay as they
    // are.
    const QColor primary
        = m_row.isEnabled ? ZelmorPalette::textPrimary().color() : ZelmorPalette::textTertiary().color();
    const QColor secondary = ZelmorPalette::textSecondary().color();
    const QColor tertiary = ZelmorPalette::textTertiary().color();
    const TaskStartSelection& value = m_row.value;
    if (value.kind() == TaskStartSelection::Kind::branch) {
        ZelmorSymbols::paint(
            &painter, QRectF(8, (height() - 14) / 2.0, 14, 14), QStringLiteral("arrow.triangle.branch"), secondary);
    } else if (const LinearIssueOption* issue = value.issueOption()) {
        const std::optional<QString> type = issue->state ? std::optional<QString>(issue->state->type) : std::nullopt;
        ZelmorSymbols::paint(
            &painter, QRectF(8, (height() - 14) / 2.0, 14, 14), issueStateSymbol(type), issueColor(*issue));
    }
    // Pieces store a tone, not a colour, so a change of light or dark needs a repaint but no new
    // layout.
    for (const TextPiece& piece : std::as_const(m_pieces)) {
        painter.setPen(piece.tone == Tone::primary ? primary : piece.tone == Tone::secondary ? secondary : tertiary);
        for (const QGlyphRun& run : piece.glyphs)
            painter.drawGlyphRun(piece.topLeft, run);
    }
    if (m_selected)
        ZelmorSymbols::paint(
            &painter, QRectF(width() - 8 - 11, (height() - 11) / 2.0, 11, 11), QStringLiteral("checkmark"), primary);
}

// The model may be null: the widgets are still built, and every handler checks it first. The
// closing calls to applySearchColours and refresh use the child widgets, so they must follow the
// creation of all of them.
TaskStartPanelView::TaskStartPanelView(TaskStartPanelModel* model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("taskStartPanel"));
    setZelmorAccessibleRole(this, QAccessible::Grouping);
    setAccessibleName(QStringLiteral("Start from"));
    setFixedWidth(panelWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* tabs = new QHBoxLayout;
    tabs->setContentsMargins(4, 4, 4, 4);
    tabs->setSpacing(2);
    for (const TaskStartTab tab : tabOrder) {
        auto* button = new ZelmorSegmentTab(taskStartTabTitle(tab), false, this);
        button->setAccessibleName(taskStartTabTitle(tab));
        // Tabs are reached with the Tab key only; clicking one leaves the focus in the search
        // field.
        button->setFocusPolicy(Qt::TabFocus);
        // Only the model is told. The button turns active in refresh, once the model reports the
        // change.
        connect(button, &QAbstractButton::clicked, this, [this, tab] {
            if (m_model)
                m_model->setTab(tab);
        });
        tabs->addWidget(button);
        m_tabs << button;
    }
    tabs->addStretch(1);
    // Its role before its text: Qt keeps the interface it makes when a text is announced.
    m_refreshing = new QLabel(this);
    setZelmorAccessibleRole(m_refreshing, QAccessible::Animation);
    m_refreshing->setText(QStringLiteral("\u2026"));
    m_refreshing->setAccessibleName(QStringLiteral("Refreshing"));
    m_refreshing->setFixedSize(14, 14);
    tabs->addWidget(m_refreshing);
    column->addLayout(tabs);

    auto* searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(12, 0, 12, 0);
    searchRow->setSpacing(8);
    auto* glass = new QLabel(this);
    glass->setPixmap(ZelmorSymbols::icon(QStringLiteral("magnifyingglass"), ZelmorPalette::textTertiary().color(), 12)
                         .pixmap(12, 12));
    searchRow->addWidget(glass);
    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("taskStartSearchField"));
    m_search->setFrame(false);
    m_search->setFont(ZelmorFonts::font(ZelmorFonts::TextStyle::body));
    m_search->setFixedHeight(32);
    // Lets eventFilter see key presses before the line edit uses them.
    m_search->installEventFilter(this);
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (m_model)
            m_model->setSearch(text);
    });
    searchRow->addWidget(m_search, 1);
    column->addLayout(searchRow);

    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFixedHeight(listHeight);
    m_scroll->setFocusPolicy(Qt::NoFocus);
    // Rows cut their texts to the width: nothing to scroll sideways.
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list = new QWidget;
    m_list->setObjectName(QStringLiteral("taskStartList"));
    setZelmorAccessibleRole(m_list, QAccessible::List);
    m_list->setAccessibleName(QStringLiteral("Start points"));
    m_rows = new QVBoxLayout(m_list);
    m_rows->setContentsMargins(4, 4, 4, 4);
    m_rows->setSpacing(1);
    m_message = new ZelmorText(QString(), m_list);
    m_message->setTextFont(ZelmorFonts::font(ZelmorFonts::TextStyle::body));
    m_message->setColor(ZelmorPalette::textTertiary());
    m_message->setWordWrap(true);
    m_message->setContentsMargins(12, 8, 12, 8);
    // The message stays at index 0 and the stretch stays last; buildRows counts on this when it
    // inserts rows between them.
    m_rows->addWidget(m_message);
    m_rows->addStretch(1);
    m_scroll->setWidget(m_list);
    // The panel's surface shows through the list, in light and dark alike.
    m_scroll->viewport()->setAutoFillBackground(false);
    // Must follow setWidget, which turns the list's own background filling on.
    m_list->setAutoFillBackground(false);
    column->addWidget(m_scroll);
    connect(
        m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, &TaskStartPanelView::buildMoreWhenNearTheEnd);

    if (m_model)
        connect(m_model, &TaskStartPanelModel::changed, this, &TaskStartPanelView::refresh);
    connect(&ZelmorAppearance::shared(), &ZelmorAppearance::appearanceChanged, this,
        &TaskStartPanelView::applySearchColours);
    applySearchColours();
    refresh();
    m_search->setFocus(Qt::OtherFocusReason);
}

void TaskStartPanelView::applySearchColours()
{
    QPalette colours = m_search->palette();
    colours.setColor(QPalette::Text, ZelmorPalette::textPrimary().color());
    colours.setColor(QPalette::PlaceholderText, ZelmorPalette::textTertiary().color());
    colours.setColor(QPalette::Base, ZelmorPalette::surface().color());
    m_search->setPalette(colours);
}

// Leaves out the hidden spare widgets beyond m_inUse.
QList<TaskStartRowButton*> TaskStartPanelView::rowButtons() const
{
    return m_buttons.first(m_inUse);
}

// Brings the whole view into line with the model. The order matters: rows are filled and built
// first, then the list's height is fitted, then the highlighted row is scrolled into view and
// announced.
void TaskStartPanelView::refresh()
{
    if (!m_model)
        return;
    for (qsizetype i = 0; i < m_tabs.size(); ++i)
        m_tabs.at(i)->setActive(tabOrder[i] == m_model->tab());
    m_refreshing->setVisible(m_model->isRefreshing());
    const QString placeholder = taskStartTabPlaceholder(m_model->tab());
    m_search->setPlaceholderText(placeholder);
    m_search->setAccessibleName(placeholder);

    const std::optional<QString> message = m_model->emptyMessage();
    m_message->setVisible(message.has_value());
    if (m_message->text() != message.value_or(QString()))
        m_message->setText(message.value_or(QString()));
    const std::optional<QString> selectedId
        = m_model->selection() ? std::optional<QString>(m_model->selection()->id()) : std::nullopt;
    m_selectedId = selectedId;
    // A message takes the place of the rows, so the list counts as empty while one is shown.
    m_shownRows = message ? QList<TaskStartPanelModel::Row>() : m_model->rows();
    // Rows are built as the list needs them: a page, and through the highlighted row.
    qsizetype wanted = rowPage;
    const std::optional<QString> highlightedId = m_model->highlightedId();
    if (highlightedId) {
        for (qsizetype index = 0; index < m_shownRows.size(); ++index) {
            if (m_shownRows.at(index).id() == *highlightedId) {
                // Goes half a page past the highlight, so the next arrow presses find rows ready.
                // Index 40 asks for 41 + 12 = 53 rows; index 5 asks for 18 and keeps the page of
                // 24.
                wanted = std::max(wanted, index + 1 + rowPage / 2);
                break;
            }
        }
    }
    // Rows already built show the new list's first rows. Those beyond it are
    // hidden for the next search to take up, and a page of them at most is
    // kept; a row may be delivering the event that led here, so rows go later.
    const qsizetype kept = std::min(wanted, m_shownRows.size());
    // With 80 rows built and 10 to show, the limit is 34: 46 are deleted and 24 stay hidden as
    // spares. Taking them from the end keeps m_buttons in list order.
    while (m_buttons.size() > kept + rowPage) {
        TaskStartRowButton* button = m_buttons.takeLast();
        m_rows->removeWidget(button);
        button->hide();
        button->deleteLater();
    }
    // Set before buildRows, which carries on from this count.
    m_inUse = std::min(kept, m_buttons.size());
    for (qsizetype index = 0; index < m_inUse; ++index)
        showRow(index);
    for (qsizetype index = m_inUse; index < m_buttons.size(); ++index)
        m_buttons.at(index)->hide();
    buildRows(wanted);
    fitListHeight();
    for (qsizetype index = 0; index < m_inUse; ++index) {
        if (m_buttons.at(index)->isHighlighted()) {
            // Scrolling can set off buildMoreWhenNearTheEnd, which appends to m_buttons; the loop
            // ends right after, so it does not go on over a changed list.
            m_scroll->ensureWidgetVisible(m_buttons.at(index), 0, 0);
            break;
        }
    }
    announceHighlight();
}

// setFixedHeight makes the minimum the exact height, so this is right even before the panel's
// layout has run.
int TaskStartPanelView::listViewHeight() const
{
    return m_scroll->minimumHeight();
}

void TaskStartPanelView::fitListHeight()
{
    // Brings the layout up to date at once, so that rows just shown or hidden count in the height
    // read next.
    m_rows->activate();
    // The wrapped message needs its height worked out for a width; a plain size hint serves when
    // nothing in the list wraps.
    const int wanted = m_list->hasHeightForWidth() ? m_list->heightForWidth(panelWidth) : m_list->sizeHint().height();
    const int height = std::clamp(wanted, 0, int(listHeight));
    if (m_scroll->minimumHeight() != height || m_scroll->maximumHeight() != height)
        m_scroll->setFixedHeight(height);
}

void TaskStartPanelView::announceHighlight()
{
    const std::optional<QString> highlighted = m_model ? m_model->highlightedId() : std::nullopt;
    if (highlighted == m_announcedId)
        return;
    const QWidget* focus = QApplication::focusWidget();
    // Leaves without noting the id, so the row is still announced by a later refresh once the
    // focus is inside the panel.
    if (highlighted && (!focus || !isAncestorOf(focus)))
        return;
    // A cleared highlight is noted too, without an event, so coming back to the same row is
    // announced again.
    m_announcedId = highlighted;
    for (qsizetype index = 0; index < m_inUse && highlighted; ++index) {
        TaskStartRowButton* button = m_buttons.at(index);
        if (button->isHighlighted()) {
            QAccessibleEvent event(button, QAccessible::Selection);
            QAccessible::updateAccessibility(&event);
            return;
        }
    }
}

// The index must be valid in both m_shownRows and m_buttons.
void TaskStartPanelView::showRow(qsizetype index)
{
    const TaskStartPanelModel::Row& row = m_shownRows.at(index);
    // A disabled row is not drawn as highlighted, even if the model names it.
    const bool isHighlighted = row.isEnabled && m_model && m_model->highlightedId() == row.id();
    m_buttons.at(index)->setRow(row, m_selectedId == row.id(), isHighlighted);
    m_buttons.at(index)->show();
}

// The count is the total to have on show, not the number to add; it is cut to the length of the
// list. Starting at m_inUse leaves rows already showing untouched.
void TaskStartPanelView::buildRows(qsizetype count)
{
    const qsizetype end = std::min(count, m_shownRows.size());
    for (; m_inUse < end; ++m_inUse) {
        if (m_inUse < m_buttons.size()) {
            showRow(m_inUse);
            continue;
        }
        const TaskStartPanelModel::Row& row = m_shownRows.at(m_inUse);
        const bool isHighlighted = row.isEnabled && m_model && m_model->highlightedId() == row.id();
        auto* button = new TaskStartRowButton(row, m_selectedId == row.id(), isHighlighted, m_list);
        // The row is read from the button at the moment of the click, since the same widget may
        // show another start point by then.
        connect(button, &QAbstractButton::clicked, this, [this, button] {
            // Taken as a copy: picking may change the model and lead to a refresh that gives this
            // button another row.
            const TaskStartSelection value = button->row().value;
            if (m_model)
                m_model->pick(value);
        });
        connect(button, &TaskStartRowButton::hovered, this, [this](const QString& id) {
            if (m_model)
                m_model->setHighlightedId(id);
        });
        // The 1 steps over the message at the head of the layout.
        m_rows->insertWidget(1 + int(m_inUse), button);
        // Shown now, not on the next turn, so the list's height counts it.
        button->show();
        m_buttons.append(button);
    }
}

void TaskStartPanelView::buildMoreWhenNearTheEnd()
{
    const QScrollBar* bar = m_scroll->verticalScrollBar();
    // Near the end means within 160 of it, half the list's full height. With a maximum of 700,
    // scrolling to 540 takes 24 rows to 48, so more are ready before the user reaches the last
    // one.
    if (m_inUse < m_shownRows.size() && bar->value() >= bar->maximum() - listHeight / 2)
        buildRows(m_inUse + rowPage);
}

// Returning true keeps the key from the line edit. Other keys, and all keys when there is no
// model, go on to it as usual, so typing still edits the search.
bool TaskStartPanelView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_search && event->type() == QEvent::KeyPress && m_model) {
        auto* key = static_cast<QKeyEvent*>(event);
        switch (key->key()) {
        case Qt::Key_Up:
            m_model->moveHighlight(-1);
            return true;
        case Qt::Key_Down:
            m_model->moveHighlight(1);
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            m_model->pickHighlighted();
            return true;
        case Qt::Key_Escape:
            m_model->dismiss();
            return true;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TaskStartPanelView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), ZelmorPalette::surface().color());
}

} // namespace zelmor
