/*
 * Draws and runs the controls above the home list, and the headers that fold its sections. Values
 * come into the bar through setValues, which compares them with the stored ones and redoes just
 * the menu, the toggle or the layout that they affect. What the user does goes out as signals; a
 * chosen project or a flipped toggle shows once the owner passes it back through setValues. The
 * search text and a header's fold differ: they change on the spot and are reported afterwards.
 */
#include "features/home/ui/HomeFilterBar.h"

#include "design_system/ZelmorFonts.h"
#include "design_system/ZelmorMenu.h"
#include "design_system/ZelmorMotion.h"
#include "design_system/ZelmorPalette.h"
#include "design_system/ZelmorRuntimeControls.h"
#include "design_system/ZelmorSymbols.h"
#include "features/home/ui/HomeAccessibility.h"

#include <QAccessible>
#include <QBoxLayout>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace zelmor {

namespace {

class ClearSearchButton final : public QAbstractButton {
public:
    explicit ClearSearchButton(QWidget* parent)
        : QAbstractButton(parent)
    {
        setFixedSize(16, 16);
        // Reached with Tab; a click does not make the button itself take the focus.
        setFocusPolicy(Qt::TabFocus);
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(QStringLiteral("Clear search"));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        ZelmorSymbols::paint(
            &painter, QRectF(2, 2, 12, 12), QStringLiteral("xmark.circle.fill"), ZelmorPalette::textTertiary().color());
        if (hasFocus()) {
            painter.setPen(QPen(ZelmorPalette::accent().color(), 1.5));
            painter.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
        }
    }
};

} // namespace

HomeSearchField::HomeSearchField(QWidget* parent)
    : QWidget(parent)
    , m_edit(new QLineEdit(this))
    , m_clear(new ClearSearchButton(this))
{
    setObjectName(QStringLiteral("homeSearchField"));
    setFixedHeight(28);
    setCursor(Qt::IBeamCursor);
    auto* row = new QHBoxLayout(this);
    // The left margin of 32 leaves room for the magnifier that paintEvent draws: 12 of inset, 12
    // of icon and 8 of gap. Change it together with the icon's rectangle there.
    row->setContentsMargins(12 + 12 + 8, 0, 12, 0);
    row->setSpacing(8);
    m_edit->setPlaceholderText(QStringLiteral("Search"));
    m_edit->setFrame(false);
    // The ring is painted by paintEvent around the whole field, so the native one around the inner
    // edit is turned off.
    m_edit->setAttribute(Qt::WA_MacShowFocusRect, false);
    m_edit->setFont(ZelmorFonts::font(ZelmorFonts::TextStyle::body));
    m_edit->setAccessibleName(QStringLiteral("Search tasks"));
    m_edit->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; padding: 0; }"));
    m_edit->installEventFilter(this);
    // Its inks come from the appearance, not from whatever palette the window
    // happens to carry.
    applyColours();
    connect(&ZelmorAppearance::shared(), &ZelmorAppearance::appearanceChanged, this, &HomeSearchField::applyColours);
    row->addWidget(m_edit, 1);
    row->addWidget(m_clear);
    // QLineEdit emits textEdited for the user's edits but not for setText, so a query written by
    // setValues is not reported back as a new edit.
    connect(m_edit, &QLineEdit::textEdited, this, [this](const QString& text) {
        refreshClear();
        emit textEdited(text);
    });
    connect(m_clear, &QAbstractButton::clicked, this, [this] {
        // Clearing from code emits no textEdited, so the empty text is reported by hand, and the
        // button's visibility is brought up to date first.
        m_edit->clear();
        refreshClear();
        emit textEdited(QString());
    });
    refreshClear();
}

QString HomeSearchField::text() const
{
    return m_edit->text();
}

void HomeSearchField::setText(const QString& text)
{
    // Writing the same text again would move the cursor to the end and drop the selection and the
    // undo history. The bar passes the query in with each setValues call, so this would happen in
    // the middle of typing.
    if (m_edit->text() != text)
        m_edit->setText(text);
    refreshClear();
}

void HomeSearchField::refreshClear()
{
    m_clear->setVisible(!m_edit->text().isEmpty());
}

void HomeSearchField::applyColours()
{
    // Starts from the edit's present palette, so the roles other than these two keep their
    // colours.
    QPalette inks = m_edit->palette();
    inks.setColor(QPalette::Text, ZelmorPalette::textPrimary().color());
    inks.setColor(QPalette::PlaceholderText, ZelmorPalette::textTertiary().color());
    m_edit->setPalette(inks);
}

QSize HomeSearchField::sizeHint() const
{
    return { maximumRegularWidth, 28 };
}

void HomeSearchField::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath field;
    field.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 7, 7);
    painter.fillPath(field, ZelmorPalette::chipFill().color());
    if (m_edit->hasFocus()) {
        painter.setPen(QPen(ZelmorPalette::accent().color(), 1.5));
        painter.drawPath(field);
    }
    ZelmorSymbols::paint(&painter, QRectF(12, (height() - 12) / 2.0, 12, 12), QStringLiteral("magnifyingglass"),
        ZelmorPalette::textTertiary().color(), ZelmorSymbols::Weight::medium);
}

void HomeSearchField::mousePressEvent(QMouseEvent* event)
{
    m_edit->setFocus(Qt::MouseFocusReason);
    event->accept();
}

// Watches the inner edit for two things. Escape empties the text and is swallowed even when there
// is none, so the key press does not travel on to the widgets around the field. A focus change
// repaints this widget, because the ring is drawn here and not by the edit.
bool HomeSearchField::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_edit) {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            if (!m_edit->text().isEmpty()) {
                m_edit->clear();
                refreshClear();
                emit textEdited(QString());
            }
            return true;
        }
        if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)
            update();
    }
    return QWidget::eventFilter(watched, event);
}

HomeFilterBar::HomeFilterBar(QWidget* parent)
    : QWidget(parent)
    , m_search(new HomeSearchField(this))
    , m_projectLabel(new ZelmorRuntimeControlLabel({}))
    , m_archivedLabel(new ZelmorRuntimeControlLabel({}))
    , m_controls(new QWidget(this))
{
    setObjectName(QStringLiteral("homeFilterBar"));
    // The menu and the toggle are made in the body because m_controls, their parent, is declared
    // after them and so is initialised later than they would be.
    m_project = new ZelmorMenu(ZelmorMenuChrome::runtime, m_projectLabel, m_controls);
    m_project->setObjectName(QStringLiteral("homeProjectMenu"));
    m_project->setEmptyMessage(QStringLiteral("No matches"));
    m_project->setPanelWidth(268);
    m_project->setMaxListHeight(288);
    m_project->setArrowEdge(ZelmorArrowEdge::bottom);
    m_project->setAccessibleName(QStringLiteral("Project"));
    m_archived = new ZelmorStyledButton(ZelmorRuntimeControlStyle {}, m_controls);
    m_archived->setObjectName(QStringLiteral("homeArchivedToggle"));
    m_archived->setContent(m_archivedLabel);
    m_archived->setAccessibleName(QStringLiteral("Archived tasks"));
    auto* controls = new QHBoxLayout(m_controls);
    controls->setContentsMargins(0, 0, 0, 0);
    controls->setSpacing(4);
    // The stretch keeps both controls at the right end when the compact form gives them the full
    // width.
    controls->addStretch(1);
    controls->addWidget(m_project);
    controls->addWidget(m_archived);
    // Each call places its second widget directly after its first, so the pairs have to run in
    // this order, from the text to the toggle.
    setTabOrder(m_search->lineEdit(), m_search->clearButton());
    setTabOrder(m_search->clearButton(), m_project);
    setTabOrder(m_project, m_archived);

    connect(m_search, &HomeSearchField::textEdited, this, &HomeFilterBar::queryEdited);
    connect(m_project, &ZelmorMenu::selected, this, &HomeFilterBar::selectProject);
    // Sends the opposite of the value shown and leaves m_showArchived alone: while it is true, a
    // click emits false, and the label changes when setValues brings that false back.
    connect(m_archived, &QAbstractButton::clicked, this, [this] { emit showArchivedToggled(!m_showArchived); });
    // Gives the labels and the layout a first state. m_laidOut is still false, so each part is
    // built even though these values equal the members' defaults.
    setValues(QString(), QString(), true, {}, false);
}

void HomeFilterBar::setValues(
    const QString& query, const QString& projectId, bool showArchived, const QList<Repo>& repos, bool compact)
{
    m_search->setText(query);
    // Compared before the members are overwritten below; afterwards nothing would look changed.
    const bool menuChanged = !m_laidOut || repos != m_repos || projectId != m_projectId;
    // The toggle is measured again only when its label changes: a search
    // keystroke leaves it as it was.
    const bool toggleChanged = !m_laidOut || showArchived != m_showArchived;
    m_projectId = projectId;
    m_repos = repos;
    m_showArchived = showArchived;
    if (menuChanged) {
        // Reads the members just stored. An id that matches no repository shows as all projects
        // but stays in m_projectId, so it is selected again once a later list contains it.
        const std::optional<Repo> selected = selectedRepo();
        m_project->setOptions(projectOptions());
        m_project->setSelectedId(selected ? selected->id : allProjectsId);
        // The menu gets a search placeholder from nine repositories on: with 8 it is given none.
        m_project->setSearchPlaceholder(
            repos.size() >= 9 ? std::optional<QString>(QStringLiteral("Search projects")) : std::nullopt);
        ZelmorRuntimeControlLabel::Fields fields;
        fields.title = selected ? selected->name : QStringLiteral("In all projects");
        fields.symbol = QStringLiteral("folder");
        fields.mark = ZelmorControlMark::none();
        fields.maxTitleWidth = 180;
        fields.showsChevron = true;
        m_projectLabel->setFields(fields);
        setHomeAccessibleValue(m_project, selected ? selected->name : QStringLiteral("All projects"));
        // The new title may be wider or narrower, so the layout has to ask for the size again.
        m_project->updateGeometry();
    }
    if (toggleChanged) {
        ZelmorRuntimeControlLabel::Fields toggle;
        toggle.title = showArchived ? QStringLiteral("Showing archived") : QStringLiteral("Hiding archived");
        toggle.symbol = QStringLiteral("archivebox");
        toggle.mark = ZelmorControlMark::none();
        m_archivedLabel->setFields(toggle);
        m_archived->setButtonStyle(ZelmorRuntimeControlStyle { showArchived });
        setHomeAccessibleValue(m_archived, showArchived ? QStringLiteral("On") : QStringLiteral("Off"));
        m_archived->updateGeometry();
    }
    if (!m_laidOut || compact != m_compact) {
        m_compact = compact;
        relayout();
    }
    m_laidOut = true;
}

void HomeFilterBar::relayout()
{
    // A widget holds one layout at a time, so the old one has to go before the next is made with
    // this parent. Deleting a layout leaves its widgets alive, and on the first call the pointer
    // is null, which delete accepts.
    delete m_layout;
    if (m_compact) {
        m_layout = new QVBoxLayout(this);
        // Lifts the limit that the regular form sets, so that the field can fill the line when the
        // bar turns compact.
        m_search->setMaximumWidth(QWIDGETSIZE_MAX);
        m_layout->addWidget(m_search);
        m_layout->addWidget(m_controls);
    } else {
        m_layout = new QHBoxLayout(this);
        m_search->setMaximumWidth(HomeSearchField::maximumRegularWidth);
        m_layout->addWidget(m_search, 1);
        m_layout->addSpacing(12);
        m_layout->addWidget(m_controls);
    }
    m_layout->setContentsMargins(8, 0, 8, 0);
    m_layout->setSpacing(4);
}

std::optional<Repo> HomeFilterBar::selectedRepo() const
{
    for (const Repo& repo : m_repos) {
        if (repo.id == m_projectId)
            return repo;
    }
    return std::nullopt;
}

QList<ZelmorMenuOption> HomeFilterBar::projectOptions() const
{
    QList<ZelmorMenuOption> options;
    options.append(
        ZelmorMenuOption(allProjectsId, QStringLiteral("All projects")).withSymbol(QStringLiteral("folder")));
    for (const Repo& repo : m_repos) {
        ZelmorMenuOption option(repo.id, repo.name);
        option.leading = ZelmorMenuLeading::repository(repo.id, repo.name, repo.githubFullName);
        options.append(option);
    }
    return options;
}

void HomeFilterBar::selectProject(const ZelmorMenuOption& option)
{
    // The menu's own id for all projects stays inside the bar; outside, an empty project id means
    // the same.
    emit projectChosen(option.id == allProjectsId ? QString() : option.id);
}

HomeSectionHeader::HomeSectionHeader(const QString& title, int count, bool expanded, int topPadding, QWidget* parent)
    : QAbstractButton(parent)
    , m_title(title)
    , m_count(count)
    , m_expanded(expanded)
    , m_topPadding(topPadding)
{
    setObjectName(QStringLiteral("homeSectionHeader"));
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    // Set before refreshAccessibility stores the first value, since the accessible interface may
    // be made then and takes its role from here.
    setProperty("zelmorHomeAccessibleRole", int(QAccessible::Heading));
    // Starts at the end that fits the state, so a new header does not animate.
    m_turn = new ZelmorAnimatedValue(this, m_expanded ? 1.0 : 0.0);
    connect(this, &QAbstractButton::clicked, this, [this] {
        m_expanded = !m_expanded;
        m_turn->animateTo(m_expanded ? 1.0 : 0.0, ZelmorMotion::quick());
        refreshAccessibility();
        update();
        // Emitted last, when the header is already in its new state; an owner that answers with
        // setValues and the same values meets the early return there.
        emit expandedToggled(m_expanded);
    });
    refreshAccessibility();
}

void HomeSectionHeader::setValues(int count, bool expanded, int topPadding)
{
    if (count == m_count && expanded == m_expanded && topPadding == m_topPadding)
        return;
    m_count = count;
    m_expanded = expanded;
    m_turn->animateTo(m_expanded ? 1.0 : 0.0, ZelmorMotion::quick());
    // The padding is part of the height in sizeHint, whereas the count and the fold need no new
    // layout.
    if (topPadding != m_topPadding) {
        m_topPadding = topPadding;
        updateGeometry();
    }
    refreshAccessibility();
    update();
}

qreal HomeSectionHeader::chevronTurn() const
{
    return m_turn->value();
}

void HomeSectionHeader::refreshAccessibility()
{
    // A section titled "Today" with 3 tasks is named "Today, 3"; whether it is open is told
    // through the value.
    setAccessibleName(m_title + QStringLiteral(", ") + QString::number(m_count));
    setHomeAccessibleValue(this, m_expanded ? QStringLiteral("Expanded") : QStringLiteral("Collapsed"));
}

QSize HomeSectionHeader::sizeHint() const
{
    const QFontMetrics metrics(ZelmorFonts::font(ZelmorFonts::TextStyle::subheadline, QFont::DemiBold));
    // The padding above, one line of text and 8 below, matching where paintEvent puts the line.
    // With a padding of 12 and a line of 16 the header is 36 high.
    return { 200, m_topPadding + metrics.height() + 8 };
}

void HomeSectionHeader::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor tertiary = ZelmorPalette::textTertiary().color();
    QFont titleFont = ZelmorFonts::font(ZelmorFonts::TextStyle::subheadline, QFont::DemiBold);
    // Set before the metrics are made, so that the measured width includes the spacing: ten
    // letters add 3.5 pixels, and the count is placed after them.
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.35);
    const QFontMetrics metrics(titleFont);
    const QRectF line(4, m_topPadding, width() - 4 - 20, metrics.height());
    if (m_keyboardFocus) {
        painter.setPen(QPen(ZelmorPalette::accent().color(), 1.5));
        painter.drawRoundedRect(line.adjusted(-3, -3, 3, 3), 5, 5);
    }
    // The chevron turned a quarter while expanded, about its centre.
    const QPointF centre(line.left() + 4, line.center().y());
    // The turn applies to the chevron alone; without the restore the texts would be rotated too.
    painter.save();
    painter.translate(centre);
    painter.rotate(90.0 * m_turn->value());
    ZelmorSymbols::paint(
        &painter, QRectF(-4, -4, 8, 8), QStringLiteral("chevron.right"), tertiary, ZelmorSymbols::Weight::semibold);
    painter.restore();
    // Past the chevron's 8 pixels and a gap of 8, which puts the title at 20.
    qreal x = line.left() + 8 + 8;
    const QString upper = m_title.toUpper();
    painter.setFont(titleFont);
    painter.setPen(tertiary);
    painter.drawText(QRectF(x, line.top(), metrics.horizontalAdvance(upper) + 2, line.height()),
        Qt::AlignVCenter | Qt::AlignLeft, upper);
    x += metrics.horizontalAdvance(upper) + 8;
    const QFont countFont = ZelmorFonts::monospace(ZelmorFonts::TextStyle::callout);
    painter.setFont(countFont);
    painter.drawText(
        QRectF(x, line.top(), 80, line.height()), Qt::AlignVCenter | Qt::AlignLeft, QString::number(m_count));
}

void HomeSectionHeader::focusInEvent(QFocusEvent* event)
{
    // The ring is for focus that comes by keyboard. A click focuses the header without one, and so
    // does the window becoming active again.
    m_keyboardFocus = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason
        || event->reason() == Qt::ShortcutFocusReason;
    update();
    QAbstractButton::focusInEvent(event);
}

void HomeSectionHeader::focusOutEvent(QFocusEvent* event)
{
    m_keyboardFocus = false;
    update();
    QAbstractButton::focusOutEvent(event);
}

} // namespace zelmor
