/*
 * Paints the trigger that shows the chosen repositories and builds the panels for picking
 * repositories and a schedule. A panel works on its own inputs: a control changes them, onChange
 * receives the new value, and the panel then brings its controls back in line with them. The
 * repository panel makes new rows when the search text changes but only marks the existing ones
 * again after a choice. The schedule panel replaces its whole body, and does so through the event
 * loop because the control just used belongs to that body. Escape merely calls onDismiss, so
 * closing is up to the owner.
 */
#include "features/automations/ui/AutomationPickerPanels.h"

#include "design_system/SidebarRowText.h"
#include "design_system/StableWeightLabel.h"
#include "design_system/ZelmorButtons.h"
#include "design_system/ZelmorDividers.h"
#include "design_system/ZelmorFocusRing.h"
#include "design_system/ZelmorFonts.h"
#include "design_system/ZelmorIdentityTile.h"
#include "design_system/ZelmorMenu.h"
#include "design_system/ZelmorMotion.h"
#include "design_system/ZelmorPalette.h"
#include "design_system/ZelmorSectionLabel.h"
#include "design_system/ZelmorSegmentedControl.h"
#include "design_system/ZelmorSymbols.h"
#include "design_system/ZelmorText.h"
#include "features/automations/AutomationPickerLogic.h"
#include "features/automations/AutomationTexts.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

namespace zelmor {

namespace {

void fillSurface(QWidget* widget)
{
    QPainter painter(widget);
    painter.fillRect(widget->rect(), ZelmorPalette::surface().color());
}

// A day of a weekly schedule: its short name, drawn on the selected fill when on.
class AutomationDayToggle : public QAbstractButton {
public:
    // Colour and tooltip are set once from these arguments and do not follow a later check change.
    // The schedule panel therefore makes new toggles after a change instead of updating the old
    // ones.
    AutomationDayToggle(qint64 day, bool on, bool isOnlyDay, QWidget* parent)
        : QAbstractButton(parent)
        , m_label(new StableWeightLabel(automationWeekdayName(day, QLocale::ShortFormat), on, false,
              ZelmorFonts::font(ZelmorFonts::TextStyle::callout), false, this))
        , m_hover(new ZelmorAnimatedValue(this))
    {
        const QString name = automationWeekdayName(day, QLocale::LongFormat);
        setCheckable(true);
        setChecked(on);
        setFocusPolicy(Qt::StrongFocus);
        setAccessibleName(name);
        setToolTip(isOnlyDay ? QStringLiteral("A weekly schedule needs at least one day") : name);
        setFixedHeight(28);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        m_label->setColor(on ? ZelmorPalette::textPrimary() : ZelmorPalette::foregroundSecondary());
        // The label lies over the button, so the mouse has to pass through it for hover and clicks
        // to reach the button.
        m_label->setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    // Leaves 4 on either side of the name.
    QSize sizeHint() const override { return QSize(m_label->sizeHint().width() + 8, 28); }

protected:
    void resizeEvent(QResizeEvent*) override
    {
        // The label is in no layout, so it is centred by hand on each resize: a hint 30 wide in a
        // button 50 wide starts at 10.
        const QSize hint = m_label->sizeHint();
        m_label->setGeometry(QRect(QPoint((width() - hint.width()) / 2, (height() - hint.height()) / 2), hint));
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 6, 6);
        // The selected fill takes precedence, so hovering changes nothing on a day that is on.
        if (isChecked()) {
            painter.fillPath(shape, ZelmorPalette::selectedFill().color());
        } else if (m_hover->value() > 0.0) {
            QColor fill = ZelmorPalette::hoverFill().color();
            // Scales the hover colour's own alpha by the animation: halfway through the fade, at
            // 0.5, the fill has half its usual opacity.
            fill.setAlphaF(float(fill.alphaF() * m_hover->value()));
            painter.fillPath(shape, fill);
        }
        if (hasFocus()) {
            painter.setPen(QPen(ZelmorPalette::accent().color(), 1.5));
            painter.drawPath(shape);
        }
    }
    void enterEvent(QEnterEvent*) override { m_hover->animateTo(1.0, ZelmorMotion::hover()); }
    void leaveEvent(QEvent*) override { m_hover->animateTo(0.0, ZelmorMotion::hover()); }

private:
    StableWeightLabel* m_label;
    // The hover fill, faded in and out.
    ZelmorAnimatedValue* m_hover;
};

// The label of an hour or minute menu: its text and a chevron.
QWidget* menuLabel(const QString& text)
{
    // Has no parent yet; the callers pass it straight to a ZelmorMenu. Its text is fixed, so a new
    // hour or minute needs a new label.
    auto* label = new QWidget;
    auto* row = new QHBoxLayout(label);
    row->setContentsMargins(8, 0, 8, 0);
    row->setSpacing(6);
    auto* title = new ZelmorText(text, label);
    title->setTextFont(ZelmorFonts::font(ZelmorFonts::TextStyle::body, QFont::Medium));
    title->setColor(ZelmorPalette::textPrimary());
    auto* chevron = new QLabel(label);
    chevron->setPixmap(ZelmorSymbols::pixmap(
        QStringLiteral("chevron.down"), ZelmorPalette::textSecondary().color(), 8, ZelmorSymbols::Weight::semibold));
    row->addWidget(title);
    // Takes up the spare width, which keeps the chevron at the right edge however short the text
    // is.
    row->addStretch();
    row->addWidget(chevron);
    return label;
}

} // namespace

// ---- repository trigger ------------------------------------------------------------------

void paintRepositoryCountTile(QPainter& painter, const QRectF& square, qint64 count)
{
    const qreal size = square.width();
    // The corner grows with the tile but not below 4: a square 20 wide would give 3.4 and gets 4,
    // one 40 wide gets 6.8.
    const qreal radius = std::max(0.17 * size, 4.0);
    // Font, pen and render hint change below, and the caller goes on painting with the same
    // painter, so its state is put back at the end.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // Half a pixel inwards on each side keeps the 1 wide border inside the square instead of
    // straddling its edge.
    shape.addRoundedRect(square.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    painter.fillPath(shape, ZelmorPalette::selectedFill().color());
    painter.setPen(QPen(ZelmorPalette::border().color(), 1));
    painter.drawPath(shape);
    const QString text = QStringLiteral("+") + QString::number(count);
    QFont font = ZelmorFonts::monospace(ZelmorFonts::TextStyle::body, QFont::DemiBold);
    // Half the tile's width, but at least 8: a tile of 20 starts at 10, a tile of 12 at 8.
    font.setPointSizeF(std::max(0.5 * size, 8.0));
    // Shrinks to at most 0.7 of its size when the number does not fit.
    const qreal room = size - 2;
    const qreal natural = QFontMetricsF(font).horizontalAdvance(text);
    // With room for 18, text 24 wide is scaled by 0.75. Text 36 wide would need 0.5 and stops at
    // 0.7.
    if (natural > room)
        font.setPointSizeF(font.pointSizeF() * std::max(0.7, room / natural));
    painter.setFont(font);
    painter.setPen(ZelmorPalette::foregroundSecondary().color());
    painter.drawText(square.adjusted(1, 0, -1, 0), Qt::AlignCenter, text);
    painter.restore();
}

AutomationRepositoryTrigger::AutomationRepositoryTrigger(QWidget* parent)
    : QToolButton(parent)
{
    setObjectName(QStringLiteral("automationRepositoryPicker"));
    setPopupMode(QToolButton::InstantPopup);
    setToolButtonStyle(Qt::ToolButtonTextOnly);
    setAutoRaise(true);
    setFocusPolicy(Qt::StrongFocus);
    setToolTip(QStringLiteral("Repositories this automation works in"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    ZelmorFocusRing::attach(this, 6);
    // An empty choice gives the button its text and accessible name before the first real one
    // arrives.
    setChoice({}, {});
}

void AutomationRepositoryTrigger::setChoice(const QList<Repo>& repos, const QSet<QString>& selection)
{
    const QList<Repo> chosen = automationChosenRepos(repos, selection);
    m_leading = chosen.isEmpty() ? std::nullopt : std::optional<Repo>(chosen.first());
    // Counts the ids in the selection, whether or not a repository was found for them, so it can
    // differ from the number of chosen repositories.
    m_selectionSize = selection.size();
    const QString title = automationRepositoryPickerTitle(repos, selection);
    setText(title);
    setAccessibleName(QStringLiteral("Repositories: ") + title);
    // Setting an unchanged text does not repaint the button, yet the tile or the count may have
    // changed, so the repaint is requested here.
    update();
}

void AutomationRepositoryTrigger::setPresented(bool presented)
{
    if (m_presented == presented)
        return;
    m_presented = presented;
    update();
}

std::optional<qint64> AutomationRepositoryTrigger::countTileValue() const
{
    // The leading repository has its own tile and the count covers the rest: one selected id gives
    // no count, four give 3, painted as "+3". Without a leading repository there is nothing to add
    // to, so there is no count either.
    if (!m_leading || m_selectionSize < 2)
        return std::nullopt;
    return qint64(m_selectionSize - 1);
}

QSize AutomationRepositoryTrigger::sizeHint() const
{
    // Independent of the title, so the trigger keeps its width when the choice changes and a long
    // title is cut while painting.
    return QSize(labelWidth + 2 * padding, 28);
}

void AutomationRepositoryTrigger::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath chrome;
    chrome.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    // An open panel keeps the trigger looking pressed, and this outranks the hover fill. A
    // disabled trigger shows no hover.
    if (m_presented || isDown())
        painter.fillPath(chrome, ZelmorPalette::selectedFill().color());
    else if (m_hovering && isEnabled())
        painter.fillPath(chrome, ZelmorPalette::hoverFill().color());
    const qreal centre = height() / 2.0;
    // x moves right past whatever is painted at the left, so that the title later gets exactly the
    // space that remains.
    qreal x = padding;
    if (m_leading) {
        ZelmorIdentityTile::Fields tile;
        tile.name = m_leading->name;
        tile.size = tileSize;
        tile.letter = repoMonogram(m_leading->name, m_leading->githubFullName);
        ZelmorIdentityTile::paintTile(painter, QPointF(x, centre - tileSize / 2.0), tile, nullptr);
        x += tileSize;
        if (const std::optional<qint64> count = countTileValue()) {
            x += 2;
            paintRepositoryCountTile(painter, QRectF(x, centre - tileSize / 2.0, tileSize, tileSize), *count);
            x += tileSize;
        }
    } else {
        ZelmorSymbols::paint(&painter, QRectF(x, centre - 6, 12, 12), QStringLiteral("shippingbox"),
            ZelmorPalette::foregroundSecondary().color(), ZelmorSymbols::Weight::medium);
        x += 12;
    }
    x += 6;
    // The chevron is placed from the right end of the label area and not after the text, so it
    // does not move with the title.
    const qreal chevronRight = padding + labelWidth;
    const QRectF chevron(chevronRight - 8, centre - 4, 8, 8);
    ZelmorSymbols::paint(&painter, chevron, QStringLiteral("chevron.down"), ZelmorPalette::textTertiary().color(),
        ZelmorSymbols::Weight::semibold);
    const QFont body = ZelmorFonts::font(ZelmorFonts::TextStyle::body, QFont::Medium);
    painter.setFont(body);
    painter.setPen(hasSelection() ? ZelmorPalette::textPrimary().color() : ZelmorPalette::textTertiary().color());
    // What remains between the left symbols and the chevron. With no repository this is labelWidth
    // less 32: 12 for the symbol, 6 after it, 6 before the chevron and 8 for the chevron itself.
    // It is held at zero so that the elision never gets a negative width.
    const int room = std::max(0, int(chevron.left() - 6 - x));
    painter.drawText(QRectF(x, 0, room, height()), Qt::AlignVCenter | Qt::AlignLeft,
        QFontMetrics(body).elidedText(text(), Qt::ElideRight, room));
}

void AutomationRepositoryTrigger::enterEvent(QEnterEvent* event)
{
    m_hovering = true;
    update();
    // The base class still gets the event, so the tool button's own hover handling goes on working
    // beside m_hovering.
    QToolButton::enterEvent(event);
}

void AutomationRepositoryTrigger::leaveEvent(QEvent* event)
{
    m_hovering = false;
    update();
    QToolButton::leaveEvent(event);
}

// ---- repository rows -----------------------------------------------------------------------

AutomationRepositoryRow::AutomationRepositoryRow(const Repo& repo, bool chosen, bool enabled, QWidget* parent)
    : QAbstractButton(parent)
    , m_repo(repo)
{
    // A click flips the check mark by itself before the panel hears of it. The panel's selection
    // has the final say and sets the mark again afterwards.
    setCheckable(true);
    setChecked(chosen);
    setEnabled(enabled);
    setFocusPolicy(Qt::StrongFocus);
    setText(repo.name);
    setAccessibleName(repo.name);
    if (repo.githubFullName)
        setAccessibleDescription(*repo.githubFullName);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize AutomationRepositoryRow::sizeHint() const
{
    // The 8 are the list's margins of 4 on both sides. The height follows the font but not below
    // 28: a font 16 high gives 28, one 22 high gives 32.
    return QSize(AutomationRepositoryPanel::panelWidth - 8, std::max(28, fontMetrics().height() + 10));
}

void AutomationRepositoryRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(bounds, 6, 6);
    if (m_hovering && isEnabled())
        painter.fillPath(shape, ZelmorPalette::hoverFill().color());
    if (hasFocus()) {
        painter.setPen(QPen(ZelmorPalette::accent().color(), 1.5));
        painter.drawPath(shape);
    }
    const QColor primary = ZelmorPalette::textPrimary().color();
    const QColor secondary = ZelmorPalette::textSecondary().color();
    int x = 8;
    const int centre = height() / 2;
    ZelmorSymbols::paint(&painter, QRectF(x, centre - 7, 14, 14),
        isChecked() ? QStringLiteral("checkmark.square.fill") : QStringLiteral("square"),
        isChecked() ? primary : secondary, ZelmorSymbols::Weight::medium);
    // The check box starts at 8 and is 14 wide, so the tile begins at 30.
    x += 14 + 8;
    ZelmorIdentityTile::Fields tile;
    tile.name = m_repo.name;
    tile.size = AutomationRepositoryTrigger::tileSize;
    tile.letter = repoMonogram(m_repo.name, m_repo.githubFullName);
    ZelmorIdentityTile::paintTile(painter, QPointF(x, centre - tile.size / 2.0), tile, nullptr);
    x += AutomationRepositoryTrigger::tileSize + 8;
    const QFont body = ZelmorFonts::font(ZelmorFonts::TextStyle::body);
    const QFont callout = ZelmorFonts::font(ZelmorFonts::TextStyle::callout);
    int right = width() - 8;
    // The full name is placed first, from the right edge, and the short name gets what is left.
    // Without a full name the short name may run up to the right padding.
    if (m_repo.githubFullName) {
        const QFontMetrics metrics(callout);
        // Cut at its start to at most 110, so the end of the name, where the repository itself is
        // named, stays readable.
        const QString full = metrics.elidedText(*m_repo.githubFullName, Qt::ElideLeft, 110);
        const int fullWidth = metrics.horizontalAdvance(full);
        painter.setFont(callout);
        painter.setPen(secondary);
        painter.drawText(QRect(right - fullWidth, 0, fullWidth, height()), Qt::AlignVCenter | Qt::AlignRight, full);
        right -= fullWidth + 8;
    }
    painter.setFont(body);
    painter.setPen(isEnabled() ? primary : secondary);
    // In a very narrow row the full name can reach past x; the limit of zero keeps the width from
    // turning negative.
    const QString name = QFontMetrics(body).elidedText(m_repo.name, Qt::ElideRight, std::max(0, right - x));
    painter.drawText(QRect(x, 0, std::max(0, right - x), height()), Qt::AlignVCenter | Qt::AlignLeft, name);
}

void AutomationRepositoryRow::enterEvent(QEnterEvent*)
{
    m_hovering = true;
    update();
}

void AutomationRepositoryRow::leaveEvent(QEvent*)
{
    m_hovering = false;
    update();
}

// ---- repository panel ----------------------------------------------------------------------

AutomationRepositoryPanel::AutomationRepositoryPanel(Inputs inputs, QWidget* parent)
    : QWidget(parent)
    , m_inputs(std::move(inputs))
{
    setObjectName(QStringLiteral("automationRepositoryPanel"));
    setAccessibleName(QStringLiteral("Repositories"));
    setFixedWidth(panelWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* searchRow = new QWidget(this);
    searchRow->setFixedHeight(32);
    auto* searchLayout = new QHBoxLayout(searchRow);
    searchLayout->setContentsMargins(12, 0, 12, 0);
    searchLayout->setSpacing(8);
    auto* glass = new QLabel(searchRow);
    glass->setPixmap(ZelmorSymbols::pixmap(
        QStringLiteral("magnifyingglass"), ZelmorPalette::textSecondary().color(), 12, ZelmorSymbols::Weight::medium));
    m_search = new QLineEdit(searchRow);
    m_search->setFrame(false);
    m_search->setPlaceholderText(QStringLiteral("Search repositories…"));
    m_search->setAccessibleName(QStringLiteral("Search repositories"));
    m_search->setFont(ZelmorFonts::font(ZelmorFonts::TextStyle::body));
    searchLayout->addWidget(glass);
    searchLayout->addWidget(m_search, 1);
    column->addWidget(searchRow);
    column->addWidget(new RowDivider(this));

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFixedHeight(listHeight);
    // The list takes the viewport's width, so rows stretch across it and long names are cut by the
    // row. This is why no horizontal scroll bar is needed.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list = new QWidget(scroll);
    m_listColumn = new QVBoxLayout(m_list);
    m_listColumn->setContentsMargins(4, 4, 4, 4);
    m_listColumn->setSpacing(1);
    // QScrollArea turns on the widget's background fill in this call, so the fill can only be
    // switched off after it.
    scroll->setWidget(m_list);
    // The list lies on the panel's surface.
    m_list->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    column->addWidget(scroll);
    column->addWidget(new RowDivider(this));

    auto* footer = new QWidget(this);
    auto* footerRow = new QHBoxLayout(footer);
    footerRow->setContentsMargins(12, 8, 12, 8);
    footerRow->setSpacing(8);
    m_summary = new ZelmorText(QString(), footer);
    m_summary->setTextFont(ZelmorFonts::font(ZelmorFonts::TextStyle::callout));
    m_summary->setColor(ZelmorPalette::textSecondary());
    m_clear
        = new ZelmorCompactButton(QStringLiteral("Clear"), ZelmorCompactButtonStyle::Emphasis::borderless, 22, footer);
    m_clear->setAccessibleName(QStringLiteral("Clear"));
    footerRow->addWidget(m_summary);
    footerRow->addStretch();
    footerRow->addWidget(m_clear);
    // The button's 22 plus the margins of 8 above and below. The height is fixed, so the footer
    // does not shrink when Clear is hidden.
    footer->setFixedHeight(22 + 16);
    column->addWidget(footer);

    connect(m_search, &QLineEdit::textChanged, this, &AutomationRepositoryPanel::rebuild);
    connect(m_clear, &QAbstractButton::clicked, this, [this] {
        m_inputs.selection.clear();
        if (m_inputs.onChange)
            m_inputs.onChange(m_inputs.selection);
        // Focus leaves the Clear button before refreshRows hides it; hiding a focused button would
        // let Qt pick the next focus.
        m_search->setFocus();
        refreshRows();
    });
    // Must stay last: rebuild uses the search field, the list, the summary and the Clear button,
    // which all have to exist by now.
    rebuild();
}

QList<AutomationRepositoryRow*> AutomationRepositoryPanel::rows() const
{
    // The rows are not stored anywhere else; the list widget's direct children are the record, so
    // a row must have m_list as its parent to be found.
    return m_list->findChildren<AutomationRepositoryRow*>(QString(), Qt::FindDirectChildrenOnly);
}

QString AutomationRepositoryPanel::listMessage() const
{
    // Empty while rows are shown, because the message exists only when the list has none.
    return m_message ? m_message->text() : QString();
}

void AutomationRepositoryPanel::rebuild()
{
    // The row under the keyboard focus keeps it across a rebuild.
    QString focused;
    for (AutomationRepositoryRow* row : rows()) {
        if (row->hasFocus())
            focused = row->repoId();
    }
    // takeAt hands over the layout item but not its widget, so both are deleted; the stretch at
    // the end has no widget. Rows go at once, so rows() cannot return old ones. For the same
    // reason a row's click handler must not call rebuild, which would delete the row in the middle
    // of its click.
    while (QLayoutItem* item = m_listColumn->takeAt(0)) {
        if (QWidget* widget = item->widget())
            delete widget;
        delete item;
    }
    // The old message was just deleted with the other widgets, and listMessage reads this pointer.
    m_message = nullptr;
    const QList<Repo> shown = automationFilteredRepos(m_inputs.repos, m_search->text());
    if (shown.isEmpty()) {
        // With no repositories at all the owner's text explains why; otherwise the search is what
        // left the list empty.
        m_message = new ZelmorText(
            m_inputs.repos.isEmpty() ? m_inputs.emptyMessage : QStringLiteral("No matching repositories."), m_list);
        m_message->setWordWrap(true);
        m_message->setColor(ZelmorPalette::textSecondary());
        m_message->setContentsMargins(12, 8, 12, 8);
        m_listColumn->addWidget(m_message);
    }
    for (const Repo& repo : shown) {
        auto* row = new AutomationRepositoryRow(
            repo, m_inputs.selection.contains(repo.id), automationRepoRowEnabled(m_inputs.selection, repo.id), m_list);
        // The handler outlives this loop, so it captures its own copy of the id and not the
        // repository.
        const QString id = repo.id;
        connect(row, &QAbstractButton::clicked, this, [this, id] { toggle(id); });
        m_listColumn->addWidget(row);
        // Matched by id because the row is a new object. If the search has filtered that
        // repository out, no row takes the focus.
        if (id == focused)
            row->setFocus();
    }
    // Keeps a short list at the top instead of spreading its rows over the fixed height.
    m_listColumn->addStretch();
    // Counts the whole selection, including repositories the search currently hides.
    m_summary->setText(automationRepositorySelectionSummary(m_inputs.selection.size()));
    m_clear->setVisible(!m_inputs.selection.isEmpty());
}

void AutomationRepositoryPanel::toggle(const QString& repoId)
{
    // False means the change was refused: onChange is not called, and only the marks are restored.
    if (!automationToggleRepo(m_inputs.selection, repoId)) {
        refreshRows(); // the click's own check mark goes back
        return;
    }
    if (m_inputs.onChange)
        m_inputs.onChange(m_inputs.selection);
    // The rows stay (the clicked one is still handling its click): only their
    // marks and what may still be chosen change.
    refreshRows();
}

void AutomationRepositoryPanel::refreshRows()
{
    // Whether a row may be chosen depends on the whole selection, so one click can change the
    // other rows too. setChecked emits toggled but not clicked, so this does not lead back into
    // toggle.
    for (AutomationRepositoryRow* row : rows()) {
        row->setChecked(m_inputs.selection.contains(row->repoId()));
        row->setEnabled(automationRepoRowEnabled(m_inputs.selection, row->repoId()));
    }
    m_summary->setText(automationRepositorySelectionSummary(m_inputs.selection.size()));
    m_clear->setVisible(!m_inputs.selection.isEmpty());
}

void AutomationRepositoryPanel::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        // Without a callback the key is still consumed and does not travel on to the parent.
        if (m_inputs.onDismiss)
            m_inputs.onDismiss();
        return;
    }
    // Return in the search field chooses nothing and closes nothing.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        return;
    QWidget::keyPressEvent(event);
}

void AutomationRepositoryPanel::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Done on showing rather than in the constructor, so typing goes to the search field each time
    // the panel appears.
    m_search->setFocus(Qt::PopupFocusReason);
}

void AutomationRepositoryPanel::paintEvent(QPaintEvent*)
{
    fillSurface(this);
}

// ---- schedule panel ------------------------------------------------------------------------

AutomationSchedulePanel::AutomationSchedulePanel(Inputs inputs, QWidget* parent)
    : QWidget(parent)
    , m_inputs(std::move(inputs))
{
    setObjectName(QStringLiteral("automationSchedulePanel"));
    setAccessibleName(QStringLiteral("Schedule"));
    setFixedWidth(panelWidth);
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    rebuild();
}

QString AutomationSchedulePanel::timeSectionTitle() const
{
    // An hourly schedule has no hour to choose, so the title names the one value left.
    return m_inputs.draft.kind == AutomationScheduleKind::hourly ? QStringLiteral("Minute past the hour")
                                                                 : QStringLiteral("Time");
}

void AutomationSchedulePanel::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The keyboard starts on the chosen frequency.
    for (ZelmorSegmentTab* tab : m_frequency->tabs()) {
        if (tab->isActive())
            tab->setFocus(Qt::PopupFocusReason);
    }
}

QString AutomationSchedulePanel::timezoneText() const
{
    return m_zone ? m_zone->text() : QString();
}

void AutomationSchedulePanel::apply(const AutomationScheduleDraft& draft)
{
    // An unchanged draft is neither reported nor followed by a rebuild. A control that has already
    // changed its own look must therefore ask for the rebuild itself, as the day toggles do.
    if (draft == m_inputs.draft)
        return;
    // Stored before it is reported, so the queued rebuild and later handlers start from the new
    // draft.
    m_inputs.draft = draft;
    if (m_inputs.onChange)
        m_inputs.onChange(m_inputs.draft);
    // Rebuilt once the control that was used has finished with its event.
    QMetaObject::invokeMethod(this, &AutomationSchedulePanel::rebuild, Qt::QueuedConnection);
}

void AutomationSchedulePanel::rebuild()
{
    // The controls are replaced, so the focus is carried over by accessible name. Those names must
    // stay the same from one body to the next and differ within a body. The name is read before
    // the old body is hidden, because hiding it moves the focus.
    QString focusedName;
    if (QWidget* focus = focusWidget(); focus && m_body && m_body->isAncestorOf(focus))
        focusedName = focus->accessibleName();
    if (m_body) {
        // Hidden at once so that the layout stops counting it beside the new body, while the
        // deletion waits for the event loop.
        m_body->hide();
        m_body->deleteLater();
    }
    // These pointers belong to the old body. For a schedule that is not weekly the list stays
    // empty.
    m_days.clear();
    const AutomationScheduleDraft& draft = m_inputs.draft;
    const bool hourly = draft.kind == AutomationScheduleKind::hourly;
    m_body = new QWidget(this);
    auto* column = new QVBoxLayout(m_body);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(12);

    column->addWidget(new ZelmorSectionLabel(QStringLiteral("Frequency"), m_body));
    m_frequency = new ZelmorSegmentedControl({ { int(AutomationScheduleKind::hourly), QStringLiteral("Hourly") },
                                                 { int(AutomationScheduleKind::daily), QStringLiteral("Daily") },
                                                 { int(AutomationScheduleKind::weekly), QStringLiteral("Weekly") } },
        int(draft.kind), m_body);
    m_frequency->setAccessibleName(QStringLiteral("Frequency"));
    connect(m_frequency, &ZelmorSegmentedControl::selectionWritten, this, [this](const QVariant& value) {
        // Starts from the draft as it is when the choice is made and changes only the kind, so the
        // days and the time survive a switch to another frequency.
        AutomationScheduleDraft next = m_inputs.draft;
        next.kind = static_cast<AutomationScheduleKind>(value.toInt());
        apply(next);
    });
    column->addWidget(m_frequency);

    if (draft.kind == AutomationScheduleKind::weekly) {
        column->addWidget(new ZelmorSectionLabel(QStringLiteral("Days"), m_body));
        auto* days = new QWidget(m_body);
        days->setAccessibleName(QStringLiteral("Days of the week"));
        auto* row = new QHBoxLayout(days);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(2);
        // This is the order on screen, with day 0 after 6; the numbers themselves are what the
        // draft stores.
        for (const qint64 day : { 1, 2, 3, 4, 5, 6, 0 }) {
            const bool on = draft.daysOfWeek.contains(day);
            // True when the draft holds this day and no other: for a draft of just 3 it is true
            // for 3, and for 3 and 5 it is true for neither.
            const bool only = draft.daysOfWeek == QList<qint64> { day };
            auto* toggle = new AutomationDayToggle(day, on, only, days);
            connect(toggle, &QAbstractButton::clicked, this, [this, day] {
                AutomationScheduleDraft next = m_inputs.draft;
                next.toggleDay(day);
                // The click has already flipped the button, but apply would ignore an equal draft
                // and leave the wrong mark on screen.
                if (next == m_inputs.draft) {
                    // The only day stays on; the button shows it again.
                    QMetaObject::invokeMethod(this, &AutomationSchedulePanel::rebuild, Qt::QueuedConnection);
                    return;
                }
                apply(next);
            });
            row->addWidget(toggle, 1);
            m_days.append(toggle);
        }
        column->addWidget(days);
    }

    column->addWidget(new ZelmorSectionLabel(timeSectionTitle(), m_body));
    auto* times = new QHBoxLayout;
    times->setSpacing(8);
    // Hourly schedules have no hour menu, and the old pointer would refer to the body being
    // deleted.
    m_hour = nullptr;
    if (!hourly) {
        QList<ZelmorMenuOption> hours;
        for (int hour = 0; hour < 24; ++hour) {
            ZelmorMenuOption option;
            // Hour ids are plain numbers, "7" and not "07", and must match the id selected below.
            // Minute ids are padded instead.
            option.id = QString::number(hour);
            option.title = automationHourLabel(hour);
            hours.append(option);
        }
        m_hour = new ZelmorMenu(ZelmorMenuChrome::field, menuLabel(automationHourLabel(draft.clockHour())), m_body);
        m_hour->setOptions(hours);
        m_hour->setSelectedId(QString::number(draft.clockHour()));
        m_hour->setEmptyMessage(QString());
        m_hour->setPanelWidth(180);
        m_hour->setMaxListHeight(288);
        m_hour->setAccessibleName(QStringLiteral("Hour"));
        connect(m_hour, &ZelmorMenu::selected, this,
            [this](const ZelmorMenuOption& option) { apply(automationChooseHour(m_inputs.draft, option.id)); });
        times->addWidget(m_hour);
    }
    const QString minuteText = automationCurrentMinuteText(draft);
    QList<ZelmorMenuOption> minutes;
    for (const int minute : automationMinuteList(minuteText)) {
        ZelmorMenuOption option;
        // Padded to two digits: minute 5 has the id "05" and the title ":05". The current minute
        // text serves as the selected id, so both need the same form.
        option.id = QStringLiteral("%1").arg(minute, 2, 10, QLatin1Char('0'));
        option.title = QLatin1Char(':') + option.id;
        minutes.append(option);
    }
    m_minute = new ZelmorMenu(ZelmorMenuChrome::field, menuLabel(QLatin1Char(':') + minuteText), m_body);
    m_minute->setOptions(minutes);
    m_minute->setSelectedId(minuteText);
    m_minute->setEmptyMessage(QString());
    m_minute->setPanelWidth(160);
    m_minute->setMaxListHeight(288);
    m_minute->setAccessibleName(QStringLiteral("Minute"));
    // The handler reads the draft when a minute is picked and hands the option's id to the logic
    // that changes it; apply then reports the result and queues the rebuild.
    connect(m_minute, &ZelmorMenu::selected, this,
        [this](const ZelmorMenuOption& option) { apply(automationChooseMinute(m_inputs.draft, option.id)); });
    times->addWidget(m_minute);
    times->addStretch();
    column->addLayout(times);

    m_zone = new ZelmorText(automationTimezoneText(draft.timezone), m_body);
    m_zone->setTextFont(ZelmorFonts::font(ZelmorFonts::TextStyle::callout));
    m_zone->setColor(ZelmorPalette::textSecondary());
    // The panel's width is fixed, so a long time zone text is cut instead of pushing the panel
    // wider.
    m_zone->setElided(true);
    column->addWidget(m_zone);

    m_column->addWidget(m_body);
    // A child added to a panel already on screen starts out hidden, and a hidden widget does not
    // count in the layout. Showing it first lets adjustSize find the right height, which is larger
    // for a weekly schedule with its row of days.
    m_body->show();
    adjustSize();
    if (!focusedName.isEmpty()) {
        for (QWidget* child : m_body->findChildren<QWidget*>()) {
            // The focus policy test skips containers and labels that have a name but take no
            // focus. If the control is gone, like the hour menu after a switch to hourly, nothing
            // is focused here.
            if (child->accessibleName() == focusedName && child->focusPolicy() != Qt::NoFocus) {
                child->setFocus();
                break;
            }
        }
    }
}

void AutomationSchedulePanel::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        // Keys that the focused control does not use arrive here. Escape ends here even when no
        // callback is set.
        if (m_inputs.onDismiss)
            m_inputs.onDismiss();
        return;
    }
    QWidget::keyPressEvent(event);
}

void AutomationSchedulePanel::paintEvent(QPaintEvent*)
{
    fillSurface(this);
}

} // namespace zelmor
