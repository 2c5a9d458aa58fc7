/*
 * Shows pull request status as one custom-painted widget: headers, rows with an icon, texts and
 * text actions, and an error line are entries drawn in a single paint pass, next to a small
 * standalone text button. New data enters through display, which rebuilds the entries and keeps
 * unchanged text layouts. Heights are guessed until an entry is needed, then measured, so
 * positions must be recomputed after each measurement that differs. Mouse, keyboard and
 * accessibility all address the same places, an entry index plus an action index where -1 means
 * the entry itself. Activating a place either opens its link or hands a command to the callback.
 */
#include "features/pullrequests/ui/PrStatusRowView.h"

#include "design_system/ZelmorFocusRing.h"
#include "design_system/ZelmorFonts.h"
#include "design_system/ZelmorPalette.h"
#include "design_system/ZelmorSpinner.h"
#include "design_system/ZelmorSymbols.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QDesktopServices>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QTextLayout>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace zelmor {

namespace {

// The word spoken before a row's title by assistive technology, since the drawn icon carries no
// text of its own. entryName joins the two, as in "Failed: " followed by the title.
QString iconWord(PrRowIcon icon)
{
    // With no default case, a compiler can warn here when an icon is added to the enum.
    switch (icon) {
    case PrRowIcon::todo:
        return QStringLiteral("To do");
    case PrRowIcon::done:
        return QStringLiteral("Done");
    case PrRowIcon::failed:
        return QStringLiteral("Failed");
    case PrRowIcon::warning:
        return QStringLiteral("Warning");
    case PrRowIcon::working:
        return QStringLiteral("In progress");
    }
    return {};
}

} // namespace

PrLinkButton::PrLinkButton(const QString& title, QWidget* parent)
    : QAbstractButton(parent)
{
    setText(title);
    setFont(ZelmorFonts::font(ZelmorFonts::TextStyle::body));
    setCursor(Qt::PointingHandCursor);
    // Strong focus takes both Tab and clicks, so the button can be reached without a mouse.
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(title);
}

QSize PrLinkButton::sizeHint() const
{
    // The 4 extra pixels leave 2 on each side of the centred text, room for the focus ring drawn
    // along the edge of the widget.
    const QFontMetrics metrics(font());
    return QSize(metrics.horizontalAdvance(text()) + 4, metrics.height() + 4);
}

void PrLinkButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QColor color;
    // Disabled is tested first, so a disabled button under the pointer keeps its disabled colour.
    if (!isEnabled())
        color = ZelmorPalette::foregroundTertiary().color(); // plainly, not faded further
    else if (m_hovering || isDown())
        color = ZelmorPalette::textPrimary().color();
    else
        color = ZelmorPalette::foregroundSecondary().color();
    painter.setPen(color);
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter, text());
    if (hasFocus())
        ZelmorFocusRing::paint(painter, rect(), 4);
}

void PrLinkButton::enterEvent(QEnterEvent*)
{
    // The flag only picks the colour in paintEvent, so each change of it needs an update to show.
    m_hovering = true;
    update();
}

void PrLinkButton::leaveEvent(QEvent*)
{
    m_hovering = false;
    update();
}

namespace {

// The measures of a row: padding above and below, the icon cell, the gap
// before the texts, between title and detail, and around the actions.
constexpr int statusRowPadding = 6;
// The icon cell is 16 by 18 and texts start at 16 + 10 = 26. timerEvent repaints exactly this
// cell, so the icon drawn by paintEntry has to stay inside it.
constexpr int iconWidth = 16;
constexpr int iconHeight = 18;
constexpr int textLeft = iconWidth + 10;
constexpr int titleDetailGap = 2;
constexpr int actionSpacing = 12;
constexpr int actionsGap = 22;
constexpr int trailingGap = 22;
constexpr int headerAbove = 24;
constexpr int headerBelow = 8;
constexpr int errorAbove = 8;
constexpr int bottomGap = 16;
// A floor for wrapping: in a very narrow widget the width left beside the actions could be zero or
// negative, and text is then wrapped at 24 pixels instead.
constexpr int minimumTextWidth = 24;

// Fonts with their line heights and average character widths, kept together so that guessing the
// height of many rows needs no font measuring.
struct RowFonts {
    QFont body;
    QFont callout;
    QFont header;
    int bodyLine = 0;
    int calloutLine = 0;
    int headerLine = 0;
    int bodyAverage = 0;
    int calloutAverage = 0;
};

const RowFonts& rowFonts()
{
    // Built on first use and kept for the life of the process, so a later change to what
    // ZelmorFonts returns is not picked up here.
    static const RowFonts fonts = [] {
        RowFonts made;
        made.body = ZelmorFonts::font(ZelmorFonts::TextStyle::body);
        made.callout = ZelmorFonts::font(ZelmorFonts::TextStyle::callout);
        made.header = ZelmorFonts::font(ZelmorFonts::TextStyle::body, QFont::Medium);
        const QFontMetrics body(made.body);
        const QFontMetrics callout(made.callout);
        made.bodyLine = body.height();
        made.calloutLine = callout.height();
        made.headerLine = QFontMetrics(made.header).height();
        // At least 1, so that text in a font reporting no average width still counts for some
        // width in the guess.
        made.bodyAverage = std::max(1, body.averageCharWidth());
        made.calloutAverage = std::max(1, callout.averageCharWidth());
        return made;
    }();
    return fonts;
}

// Text wrapped at `width`, at word boundaries where it can.
std::shared_ptr<QTextLayout> wrappedText(const QString& text, const QFont& font, int width, int* height)
{
    // Returned as a shared pointer because entries are moved between lists and hand their layouts
    // on, while a QTextLayout itself cannot be copied.
    auto layout = std::make_shared<QTextLayout>(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout->setTextOption(option);
    // Keeps the shaped text after layout ends, so the repeated draws from paintEntry need not
    // shape it again.
    layout->setCacheEnabled(true);
    layout->beginLayout();
    qreal y = 0;
    // Each line needs its width set before its height is read, because the width decides what text
    // the line holds. The loop ends when createLine has no text left and returns an invalid line.
    for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout->endLayout();
    *height = int(std::ceil(y));
    return layout;
}

// Lines a text takes at `width`, guessed from the font's average character.
int guessedLines(const QString& text, int average, int width)
{
    // Adding width - 1 rounds the division up: 50 characters of 7 pixels at width 100 give (350 +
    // 99) / 100 = 4 lines. The result is at least one line, and a width of zero or less divides by
    // 1 instead.
    return std::max<int>(1, int((text.size() * average + width - 1) / std::max(1, width)));
}

void paintRowIcon(QPainter& painter, PrRowIcon icon, const QRectF& rect, int spinnerPhase)
{
    QString name;
    // Set by each symbol case below and read only after the switch. The working case returns
    // before that, since the spinner is painted from its phase and takes no symbol name.
    const ZelmorColor* color = nullptr;
    switch (icon) {
    case PrRowIcon::todo:
        name = QStringLiteral("circle");
        color = &ZelmorPalette::foregroundSecondary();
        break;
    case PrRowIcon::done:
        name = QStringLiteral("checkmark.circle");
        color = &ZelmorPalette::success();
        break;
    case PrRowIcon::failed:
        name = QStringLiteral("xmark.circle");
        color = &ZelmorPalette::danger();
        break;
    case PrRowIcon::warning:
        name = QStringLiteral("exclamationmark.triangle");
        color = &ZelmorPalette::warning();
        break;
    case PrRowIcon::working:
        ZelmorSpinner::paintSpinner(&painter, rect, spinnerPhase, ZelmorPalette::textSecondary().color());
        return;
    }
    painter.setRenderHint(QPainter::Antialiasing);
    ZelmorSymbols::paint(&painter, rect, name, color->color());
}

} // namespace

// One drawn item: its content, its position and its cached layout. Content comes from display;
// position and layout are filled in later, by placeEntries and layOut, and may be stale. Compare
// laidOutWidth with the current width before trusting height, title, detail or actions.
struct PrStatusSections::Entry {
    enum class Kind { header, row, error };
    Kind kind = Kind::row;
    PrStatusRow row;
    QString text; // a header's or the error's
    // The gap above lies outside the entry: top is counted after it, so a point in the gap belongs
    // to no entry.
    int spaceAbove = 0;
    int top = 0;
    // The text as laid out at `laidOutWidth` (-1: not laid out, its height guessed).
    int laidOutWidth = -1;
    int height = 0;
    int titleHeight = 0;
    std::shared_ptr<QTextLayout> title;
    std::shared_ptr<QTextLayout> detail;
    QList<QRect> actions; // from the entry's top left

    // Compares only what display supplies. The top and the cached layout are left out, because an
    // item that merely moved up or down can still reuse its text.
    bool sameContent(const Entry& other) const
    {
        return kind == other.kind && spaceAbove == other.spaceAbove && text == other.text && row == other.row;
    }
    // The width travels with the layout, so if the widget has been resized since, heightAt and
    // layOut still see that it belongs to another width. The source entry is left without its
    // texts and must not be painted afterwards.
    void takeLayout(Entry& other)
    {
        laidOutWidth = other.laidOutWidth;
        height = other.height;
        titleHeight = other.titleHeight;
        title = std::move(other.title);
        detail = std::move(other.detail);
        actions = std::move(other.actions);
    }
};

namespace {

class PrStatusSectionsAccessible;

// An item of the status list (a header, a row or the error), or one of a
// row's actions as a button.
class PrStatusItemAccessible final : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    // An action of -1 stands for the item itself. The object stores only indices and reads the
    // content afresh on each call, so it goes out of date when the entries are replaced; display
    // therefore drops all items handed out.
    PrStatusItemAccessible(PrStatusSections* sections, int entry, int action)
        : m_sections(sections)
        , m_entry(entry)
        , m_action(action)
    { }

    PrStatusSections* sections() const { return m_sections; }
    int entry() const { return m_entry; }
    int action() const { return m_action; }

    // The other methods lean on this check before they use an index. The widget pointer is a
    // QPointer that turns null when the widget is destroyed, and an action index is valid only on
    // a row that has that many actions.
    bool isValid() const override
    {
        if (!m_sections || m_entry < 0 || m_entry >= m_sections->entryCount())
            return false;
        if (m_action < 0)
            return true;
        const PrStatusRow* row = m_sections->rowAt(m_entry);
        return row && m_action < row->actions.size();
    }
    // There is no QObject behind a drawn item, so assistive technology can reach it only through
    // the id registered in accessibleItem.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_sections ? m_sections->window()->windowHandle() : nullptr; }
    // The tree has three levels: the list, its items, and the actions of a row. An action's parent
    // is therefore the item with the same entry index and action -1.
    QAccessibleInterface* parent() const override
    {
        if (!m_sections)
            return nullptr;
        return m_action < 0 ? QAccessible::queryAccessibleInterface(m_sections.data())
                            : m_sections->accessibleItem(m_entry, -1);
    }
    int childCount() const override
    {
        if (!isValid() || m_action >= 0)
            return 0;
        const PrStatusRow* row = m_sections->rowAt(m_entry);
        return row ? int(row->actions.size()) : 0;
    }
    QAccessibleInterface* child(int index) const override
    {
        if (index < 0 || index >= childCount())
            return nullptr;
        return m_sections->accessibleItem(m_entry, index);
    }
    // Actions of the same entry are the only children. The item itself has action -1, so asking an
    // item for its own index also yields -1, not found.
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        const auto* item = dynamic_cast<const PrStatusItemAccessible*>(child);
        if (!item || item->m_sections != m_sections || item->m_entry != m_entry || m_action >= 0)
            return -1;
        return item->m_action;
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        for (int i = 0; i < childCount(); ++i) {
            if (QAccessibleInterface* action = child(i); action->rect().contains(x, y))
                return action;
        }
        return nullptr;
    }
    // Answers only for a focused action. When the row itself is the current place there is no
    // focused child, and state reports the focus on the item instead.
    QAccessibleInterface* focusChild() const override
    {
        if (!isValid() || m_action >= 0 || !m_sections->hasFocus())
            return nullptr;
        const std::optional<PrStatusSections::Place> place = m_sections->currentPlace();
        if (place && place->entry == m_entry && place->action >= 0)
            return m_sections->accessibleItem(m_entry, place->action);
        return nullptr;
    }
    QString text(QAccessible::Text t) const override
    {
        if (!isValid())
            return {};
        // The row is null for headers and the error. For an action it cannot be, because isValid
        // has already required a row holding that action.
        const PrStatusRow* row = m_sections->rowAt(m_entry);
        if (m_action >= 0) {
            if (t == QAccessible::Name)
                return row->actions.at(m_action).title;
            if (t == QAccessible::Description)
                return m_sections->actionHelp(m_entry, m_action);
            return {};
        }
        if (t == QAccessible::Name)
            return m_sections->entryName(m_entry);
        if (t == QAccessible::Description && row && row->link)
            return row->link->help;
        return {};
    }
    void setText(QAccessible::Text, const QString&) override { }
    // placeRect measures the entry first if needed, so the reported rectangle matches what will be
    // painted and is not a guess.
    QRect rect() const override
    {
        if (!isValid())
            return {};
        const QRect local = m_sections->placeRect({ m_entry, m_action });
        return QRect(m_sections->mapToGlobal(local.topLeft()), local.size());
    }
    QAccessible::Role role() const override
    {
        if (m_action >= 0)
            return QAccessible::Button;
        if (!isValid())
            return QAccessible::NoRole;
        if (m_sections->isHeader(m_entry))
            return QAccessible::Heading;
        return m_sections->rowAt(m_entry) ? QAccessible::ListItem : QAccessible::StaticText;
    }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        const PrStatusRow* row = m_sections->rowAt(m_entry);
        // A row can take focus only through its link, an action only while enabled. These are the
        // same conditions that places uses, so the reported state agrees with where the keyboard
        // can go.
        const bool focusable = row && (m_action >= 0 ? row->actions.at(m_action).enabled : row->link.has_value());
        s.focusable = focusable;
        s.disabled = m_action >= 0 && !focusable;
        s.linked = m_action < 0 && row && row->link.has_value();
        const std::optional<PrStatusSections::Place> place = m_sections->currentPlace();
        s.focused
            = focusable && m_sections->hasFocus() && place && *place == PrStatusSections::Place { m_entry, m_action };
        s.invisible = !m_sections->isVisible();
        return s;
    }
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        // Qt finds the press and focus actions only through this cast; any other interface type is
        // answered with null.
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }
    QStringList actionNames() const override
    {
        if (!state().focusable)
            return {};
        return { pressAction(), setFocusAction() };
    }
    void doAction(const QString& name) override
    {
        // Checked again here, because the caller may hold a list of action names from before the
        // row changed.
        if (!state().focusable)
            return;
        if (name == pressAction())
            m_sections->activate({ m_entry, m_action });
        else if (name == setFocusAction())
            m_sections->setCurrentPlace({ m_entry, m_action });
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QPointer<PrStatusSections> m_sections;
    int m_entry;
    int m_action;
};

// The status rows as a list whose items are drawn, not widgets.
class PrStatusSectionsAccessible final : public QAccessibleWidget {
public:
    explicit PrStatusSectionsAccessible(PrStatusSections* sections)
        : QAccessibleWidget(sections, QAccessible::List)
    { }

    int childCount() const override { return sections()->entryCount(); }
    QAccessibleInterface* child(int index) const override
    {
        if (index < 0 || index >= childCount())
            return nullptr;
        return sections()->accessibleItem(index, -1);
    }
    // Actions are rejected because their parent is the row item, not the list; accepting them
    // would give the tree two conflicting parents.
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        const auto* item = dynamic_cast<const PrStatusItemAccessible*>(child);
        if (!item || item->sections() != sections() || item->action() >= 0)
            return -1;
        return item->entry();
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        const QPoint local = sections()->mapFromGlobal(QPoint(x, y));
        // Goes from the top down. Asking for a rectangle may measure that entry and shift those
        // below it, but never the ones already tested. A point in a gap between entries has no
        // child.
        for (int i = 0; i < childCount(); ++i) {
            if (sections()->placeRect({ i, -1 }).contains(local))
                return child(i);
        }
        return nullptr;
    }
    QAccessibleInterface* focusChild() const override
    {
        const std::optional<PrStatusSections::Place> place = sections()->currentPlace();
        if (!sections()->hasFocus() || !place)
            return nullptr;
        return sections()->accessibleItem(place->entry, place->action);
    }

private:
    PrStatusSections* sections() const { return static_cast<PrStatusSections*>(widget()); }
};

QAccessibleInterface* statusSectionsFactory(const QString& className, QObject* object)
{
    // Qt offers every class name to each installed factory, so anything other than the status list
    // must return null to leave it to the other factories. The static cast relies on the class
    // name test.
    if (className == QLatin1String("zelmor::PrStatusSections") && object && object->isWidgetType())
        return new PrStatusSectionsAccessible(static_cast<PrStatusSections*>(object));
    return nullptr;
}

} // namespace

PrStatusSections::PrStatusSections(std::function<void(const PrRowCommand&)> perform, QWidget* parent)
    : QWidget(parent)
    , m_perform(std::move(perform))
{
    // The static makes the installation happen once per process, however many lists are created;
    // the factory list is global to the application.
    static const bool accessibleInstalled = [] {
        QAccessible::installFactory(statusSectionsFactory);
        return true;
    }();
    Q_UNUSED(accessibleInstalled);
    setAccessibleName(QStringLiteral("Status"));
    // Without tracking, move events arrive only while a button is held, and hovering would never
    // be noticed.
    setMouseTracking(true);
    // There is nothing to focus until rows arrive; display switches to strong focus once some
    // place can be reached.
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_InputMethodEnabled, false);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Lets a layout ask heightForWidth, which is needed because wrapped text makes the height
    // depend on the width. The fixed policy then keeps the layout from stretching the list beyond
    // it.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

PrStatusSections::~PrStatusSections()
{
    // No event about a list that is going away: its items just go.
    for (const unsigned id : std::as_const(m_accessibleItems))
        QAccessible::deleteAccessibleInterface(id);
}

// Rebuilds the entries from the sections and carries over text layouts, keyboard place and
// scrolling height where it can. Returns false, with nothing touched, when the sections equal
// those already drawn. The order matters: entries are placed before the keyboard place is sought,
// and old accessible items go before a new focus is announced.
bool PrStatusSections::display(const prRows::Sections& sections)
{
    if (m_drawn == sections)
        return false;
    std::vector<Entry> entries;
    // The 4 covers the three possible headers and the error.
    entries.reserve(size_t(
        sections.git.size() + sections.checks.size() + sections.deployments.size() + sections.bottom.size() + 4));
    // Space owed to whichever entry comes next. The first entry to take it resets it to zero, so
    // the gap is used once; if none takes it, it ends up below the list as trailing space.
    int pendingSpace = 0;
    const auto addHeader = [&](const QString& title) {
        Entry entry;
        entry.kind = Entry::Kind::header;
        entry.text = title;
        entries.push_back(std::move(entry));
    };
    const auto addRows = [&](const QList<PrStatusRow>& rows) {
        for (const PrStatusRow& row : rows) {
            Entry entry;
            entry.row = row;
            entry.spaceAbove = std::exchange(pendingSpace, 0);
            entries.push_back(std::move(entry));
        }
    };
    addHeader(QStringLiteral("Git status"));
    addRows(sections.git);
    if (sections.showsChecks) {
        addHeader(QStringLiteral("Checks"));
        addRows(sections.checks);
        if (!sections.deployments.isEmpty()) {
            addHeader(QStringLiteral("Deployments"));
            addRows(sections.deployments);
        }
    }
    // The first bottom row takes the 16 pixels. With no bottom rows the error gets 16 + 8 = 24
    // above it, otherwise just 8. With neither, the 16 remain as trailing space.
    pendingSpace = bottomGap;
    addRows(sections.bottom);
    if (sections.error) {
        Entry entry;
        entry.kind = Entry::Kind::error;
        entry.text = *sections.error;
        entry.spaceAbove = std::exchange(pendingSpace, 0) + errorAbove;
        entries.push_back(std::move(entry));
    }

    // Items equal to the ones in their place keep their laid-out text.
    QList<int> changed;
    // Taken before the new entries are moved into place, after which the old count is gone.
    const bool sameCount = entries.size() == m_entries.size();
    for (size_t i = 0; i < entries.size(); ++i) {
        // Matching goes by index, so a row inserted near the top makes the entries after it differ
        // from those in their old positions, and unless they happen to be equal they are laid out
        // again.
        if (i < m_entries.size() && entries[i].sameContent(m_entries[i]))
            entries[i].takeLayout(m_entries[i]);
        else
            changed.append(int(i));
    }
    const std::optional<Place> previous = m_current;
    const int oldHeight = m_totalHeight;
    m_entries = std::move(entries);
    m_drawn = sections;
    m_trailingSpace = pendingSpace;
    // Hover and press name entries by index, which may now mean different rows, so both are
    // forgotten until the next mouse event.
    m_hovered.reset();
    m_pressed.reset();
    placeEntries();

    // The keyboard keeps its place, or takes the nearest one after it.
    const QList<Place> after = places();
    m_current.reset();
    if (previous && !after.isEmpty()) {
        if (after.contains(*previous)) {
            m_current = previous;
        } else {
            // Places are ordered by entry, then action. If {3, 1} is gone and {3, 0} and {4, -1}
            // remain, the keyboard moves to {4, -1}. With nothing later, the last place is taken.
            const auto next = std::find_if(after.cbegin(), after.cend(), [&](const Place& place) {
                return place.entry > previous->entry
                    || (place.entry == previous->entry && place.action > previous->action);
            });
            m_current = next != after.cend() ? *next : after.last();
        }
    }
    // With no link and no enabled action the list leaves the Tab chain, so the keyboard does not
    // stop where nothing can be done.
    setFocusPolicy(after.isEmpty() ? Qt::NoFocus : Qt::StrongFocus);
    dropAccessibleItems();
    syncSpinnerTimer();
    // Rows on screen are laid out now, so the height given to the layout is theirs.
    layOutArea(visibleRegion().boundingRect());
    // The reported height is what the layout was last told. Comparing with it, and not with the
    // height before this call, also catches changes measured in between.
    if (m_totalHeight != m_reportedHeight) {
        m_reportedHeight = m_totalHeight;
        updateGeometry();
        update();
    } else if (!sameCount || m_totalHeight != oldHeight) {
        update();
    } else {
        // Nothing has moved here, so only the changed entries are repainted, with 2 pixels to
        // spare above and below.
        for (int index : changed) {
            const Entry& entry = m_entries[size_t(index)];
            update(QRect(0, entry.top - 2, width(), heightAt(entry, width()) + 4));
        }
    }
    if (hasFocus() && m_current != previous)
        announceFocus();
    return true;
}

int PrStatusSections::entryCount() const
{
    return int(m_entries.size());
}

// Despite the name this covers every entry, on screen or not, and includes the headers and the
// error text.
QStringList PrStatusSections::visibleRowTitles() const
{
    QStringList titles;
    for (const Entry& entry : m_entries)
        titles << (entry.kind == Entry::Kind::row ? entry.row.title : entry.text);
    return titles;
}

// The pointer leads into the entry list and is valid only until display replaces it. Callers that
// run outside code must copy what they need first.
const PrStatusRow* PrStatusSections::rowAt(int entry) const
{
    if (entry < 0 || entry >= entryCount() || m_entries[size_t(entry)].kind != Entry::Kind::row)
        return nullptr;
    return &m_entries[size_t(entry)].row;
}

bool PrStatusSections::isHeader(int entry) const
{
    return entry >= 0 && entry < entryCount() && m_entries[size_t(entry)].kind == Entry::Kind::header;
}

QString PrStatusSections::entryName(int entry) const
{
    if (entry < 0 || entry >= entryCount())
        return {};
    const Entry& item = m_entries[size_t(entry)];
    if (item.kind != Entry::Kind::row)
        return item.text;
    QString name = iconWord(item.row.icon) + QStringLiteral(": ") + item.row.title;
    if (item.row.detail)
        name += QStringLiteral(". ") + *item.row.detail;
    return name;
}

// The places the keyboard can reach, in Tab order from top to bottom: a row's link comes before
// its actions, and disabled actions are left out. Navigation, clicks and setCurrentPlace all use
// this list to decide what may become current.
QList<PrStatusSections::Place> PrStatusSections::places() const
{
    QList<Place> found;
    for (int i = 0; i < entryCount(); ++i) {
        const Entry& entry = m_entries[size_t(i)];
        if (entry.kind != Entry::Kind::row)
            continue;
        if (entry.row.link)
            found.append({ i, -1 });
        for (int a = 0; a < entry.row.actions.size(); ++a) {
            if (entry.row.actions.at(a).enabled)
                found.append({ i, a });
        }
    }
    return found;
}

// Counts rows measured at any width, including one the widget no longer has; headers and the error
// are not counted.
int PrStatusSections::laidOutRowCount() const
{
    return int(std::count_if(m_entries.cbegin(), m_entries.cend(),
        [](const Entry& entry) { return entry.kind == Entry::Kind::row && entry.laidOutWidth >= 0; }));
}

int PrStatusSections::estimatedHeight(const Entry& entry, int width) const
{
    const RowFonts& fonts = rowFonts();
    switch (entry.kind) {
    case Entry::Kind::header:
        return headerAbove + fonts.headerLine + headerBelow;
    case Entry::Kind::error:
        return guessedLines(entry.text, fonts.calloutAverage, width) * fonts.calloutLine;
    case Entry::Kind::row:
        break;
    }
    int actionsWidth = 0;
    for (const PrRowAction& action : entry.row.actions)
        actionsWidth += int(action.title.size()) * fonts.bodyAverage + 4 + actionSpacing;
    // At width 400 with one 5-character action and an average of 7, the action takes 35 + 4 + 12 =
    // 51, leaving 400 - 26 - (51 + 22) = 301 for text. A 60-character title is then guessed at
    // (420 + 300) / 301 = 2 lines.
    const int textWidth
        = std::max(minimumTextWidth, width - textLeft - (actionsWidth > 0 ? actionsWidth + actionsGap : trailingGap));
    int texts = guessedLines(entry.row.title, fonts.bodyAverage, textWidth) * fonts.bodyLine;
    if (entry.row.detail)
        texts += titleDetailGap + guessedLines(*entry.row.detail, fonts.calloutAverage, textWidth) * fonts.calloutLine;
    return statusRowPadding + std::max({ texts, iconHeight, entry.row.actions.isEmpty() ? 0 : fonts.bodyLine + 4 })
        + statusRowPadding;
}

int PrStatusSections::heightAt(const Entry& entry, int width) const
{
    // The one place that chooses between a measured and a guessed height. A layout made at another
    // width counts as none.
    return entry.laidOutWidth == width ? entry.height : estimatedHeight(entry, width);
}

// Measures one entry at the current width and caches the result in it; a second call at the same
// width does nothing. It does not move the entries below, so the caller must run placeEntries if
// the height differs from the one used before.
void PrStatusSections::layOut(int index) const
{
    Entry& entry = m_entries[size_t(index)];
    const int width = this->width();
    if (entry.laidOutWidth == width)
        return;
    const RowFonts& fonts = rowFonts();
    entry.laidOutWidth = width;
    switch (entry.kind) {
    case Entry::Kind::header:
        entry.height = headerAbove + fonts.headerLine + headerBelow;
        return;
    case Entry::Kind::error:
        // The error has no icon or actions and takes the full width. Its text is stored in the
        // title slot, from which paintEntry draws it.
        entry.title = wrappedText(entry.text, fonts.callout, std::max(minimumTextWidth, width), &entry.height);
        return;
    case Entry::Kind::row:
        break;
    }
    const QFontMetrics metrics(fonts.body);
    QList<int> widths;
    int actionsWidth = 0;
    for (const PrRowAction& action : entry.row.actions) {
        widths.append(metrics.horizontalAdvance(action.title) + 4);
        actionsWidth += widths.last();
    }
    if (!widths.isEmpty())
        actionsWidth += actionSpacing * int(widths.size() - 1);
    // At width 400 with actions 50 and 70 wide, actionsWidth is 50 + 70 + 12 = 132 and the text
    // gets 400 - 26 - (132 + 22) = 220. Without actions it gets 400 - 26 - 22 = 352.
    const int textWidth
        = std::max(minimumTextWidth, width - textLeft - (widths.isEmpty() ? trailingGap : actionsWidth + actionsGap));
    entry.title = wrappedText(entry.row.title, fonts.body, textWidth, &entry.titleHeight);
    int texts = entry.titleHeight;
    entry.detail.reset();
    if (entry.row.detail) {
        int detailHeight = 0;
        entry.detail = wrappedText(*entry.row.detail, fonts.callout, textWidth, &detailHeight);
        texts += titleDetailGap + detailHeight;
    }
    const int actionHeight = metrics.height() + 4;
    // The tallest of the texts, the icon and the actions sets the height, so a row with a short
    // title still has room for its icon.
    const int content = std::max({ texts, iconHeight, widths.isEmpty() ? 0 : actionHeight });
    entry.height = statusRowPadding + content + statusRowPadding;
    entry.actions.clear();
    // Actions are set against the right edge. With widths 50 and 70 in 400 pixels they start at
    // 268 and 330, the second ending at 400. Their rectangles count from the entry's top, so they
    // stay valid when the entry moves.
    int x = width - actionsWidth;
    for (int w : widths) {
        entry.actions.append(QRect(x, statusRowPadding + (content - actionHeight) / 2, w, actionHeight));
        x += w + actionSpacing;
    }
}

// Stacks all entries from the top with measured or guessed heights. It runs from const methods
// too, since positions are a cache, and it notes the width it used so that others can tell when a
// resize has made the tops stale.
void PrStatusSections::placeEntries() const
{
    const int width = this->width();
    int y = 0;
    for (Entry& entry : m_entries) {
        y += entry.spaceAbove;
        entry.top = y;
        y += heightAt(entry, width);
    }
    m_totalHeight = y + m_trailingSpace;
    m_placedWidth = width;
}

// Measures the entries that touch the area, leaving the others guessed. An empty area, as when the
// list is hidden, has its bottom above the first entry and measures nothing.
void PrStatusSections::layOutArea(const QRect& area) const
{
    if (m_placedWidth != width())
        placeEntries();
    // Laying a row out may change its height and bring more rows into the area.
    for (int pass = 0; pass < 16; ++pass) {
        bool moved = false;
        // Tops grow with the index, so the first entry below the area ends the search.
        for (int i = 0; i < entryCount(); ++i) {
            const Entry& entry = m_entries[size_t(i)];
            if (entry.top > area.bottom())
                break;
            if (entry.laidOutWidth == width() || entry.top + heightAt(entry, width()) < area.top())
                continue;
            // The guess has to be read before layOut, which replaces it. Only a height that
            // differs moves the entries below and calls for another pass.
            const int guessed = heightAt(entry, width());
            layOut(i);
            moved = moved || entry.height != guessed;
        }
        if (!moved)
            break;
        placeEntries();
    }
}

// Layouts may ask about widths the widget does not have. For those the heights are summed without
// touching the stored positions; the answer is then mostly guesses and is put right once the rows
// are measured.
int PrStatusSections::heightForWidth(int width) const
{
    if (width == m_placedWidth)
        return m_totalHeight;
    int y = m_trailingSpace;
    for (const Entry& entry : m_entries)
        y += entry.spaceAbove + heightAt(entry, width);
    return y;
}

QSize PrStatusSections::sizeHint() const
{
    // The 300 is used only until the entries have been placed at a real width.
    const int width = m_placedWidth > 0 ? m_placedWidth : 300;
    return QSize(width, heightForWidth(width));
}

QSize PrStatusSections::minimumSizeHint() const
{
    return QSize(160, 0);
}

int PrStatusSections::entryAt(int y) const
{
    if (m_placedWidth != width())
        placeEntries();
    // Finds the first entry starting below y; the one before it is the only candidate. The last
    // check drops points in the gap under that entry or past the end of the list.
    const auto after = std::upper_bound(
        m_entries.cbegin(), m_entries.cend(), y, [](int value, const Entry& entry) { return value < entry.top; });
    if (after == m_entries.cbegin())
        return -1;
    const int index = int(after - m_entries.cbegin()) - 1;
    const Entry& entry = m_entries[size_t(index)];
    return y < entry.top + heightAt(entry, width()) ? index : -1;
}

// The exact rectangle of a place, measuring its entry on demand. A null rectangle comes back for
// an entry or action that does not exist. The call may shift the entries below, so rectangles
// fetched earlier for those can be out of date.
QRect PrStatusSections::placeRect(Place place) const
{
    if (place.entry < 0 || place.entry >= entryCount())
        return {};
    if (m_placedWidth != width())
        placeEntries();
    const Entry& entry = m_entries[size_t(place.entry)];
    if (entry.laidOutWidth != width()) {
        const int guessed = heightAt(entry, width());
        layOut(place.entry);
        // The reference to the entry stays good here, because placing only rewrites tops and does
        // not rebuild the list.
        if (entry.height != guessed)
            placeEntries();
    }
    if (place.action < 0)
        return QRect(0, entry.top, width(), entry.height);
    if (place.action >= entry.actions.size())
        return {};
    return entry.actions.at(place.action).translated(0, entry.top);
}

// Finds the first enabled action with this title from the top; when several rows share a title,
// the later ones are not reachable this way.
QRect PrStatusSections::actionRect(const QString& title) const
{
    for (int i = 0; i < entryCount(); ++i) {
        const Entry& entry = m_entries[size_t(i)];
        for (int a = 0; a < entry.row.actions.size(); ++a) {
            if (entry.kind == Entry::Kind::row && entry.row.actions.at(a).enabled
                && entry.row.actions.at(a).title == title)
                return placeRect({ i, a });
        }
    }
    return {};
}

// Unlike places, this also returns disabled actions and rows without a link, which tooltips and
// hovering need. Callers must check for themselves whether the place can be pressed.
std::optional<PrStatusSections::Place> PrStatusSections::placeAt(const QPoint& point) const
{
    const int index = entryAt(point.y());
    if (index < 0 || m_entries[size_t(index)].kind != Entry::Kind::row)
        return std::nullopt;
    const Entry& entry = m_entries[size_t(index)];
    for (int a = 0; a < entry.row.actions.size(); ++a) {
        if (placeRect({ index, a }).contains(point))
            return Place { index, a };
    }
    return Place { index, -1 };
}

std::optional<PrStatusSections::Place> PrStatusSections::currentPlace() const
{
    return m_current;
}

// Moves the keyboard's place, ignoring one that cannot be reached. Passing false for focus leaves
// the focus itself alone, as mousePressEvent does.
void PrStatusSections::setCurrentPlace(Place place, bool focus)
{
    if (!places().contains(place))
        return;
    const std::optional<Place> previous = m_current;
    // Set before setFocus, because focusInEvent picks the first place when there is no current
    // one.
    m_current = place;
    if (previous)
        update(placeRect(*previous).adjusted(-2, -2, 2, 2));
    update(placeRect(place).adjusted(-2, -2, 2, 2));
    if (focus && !hasFocus())
        setFocus(Qt::OtherFocusReason);
    revealCurrent();
    if (hasFocus() && previous != m_current)
        announceFocus();
}

// The common end of clicks, keys and accessibility presses. It checks everything again, so a place
// that is disabled, has no link or no longer exists is ignored.
void PrStatusSections::activate(Place place)
{
    const PrStatusRow* row = rowAt(place.entry);
    if (!row)
        return;
    if (place.action < 0) {
        if (row->link)
            openLink(*row);
        return;
    }
    if (place.action >= row->actions.size() || !row->actions.at(place.action).enabled)
        return;
    // Performing may redraw the rows: the command is copied first.
    const PrRowCommand command = row->actions.at(place.action).command;
    if (m_perform)
        m_perform(command);
}

void PrStatusSections::openLink(const PrStatusRow& row)
{
    // Only http and https addresses reach the desktop (the rows drop others).
    const QUrl url = row.link->url;
    if (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"))
        QDesktopServices::openUrl(url);
}

// Measures what is about to be painted first, since paintEntry needs finished layouts.
void PrStatusSections::paintEvent(QPaintEvent* event)
{
    layOutArea(event->rect());
    if (m_totalHeight != m_reportedHeight) {
        m_reportedHeight = m_totalHeight;
        // Measuring during the paint may have changed the total height; this asks the layout for a
        // new size, and it must record the reported height first so that the next paint does not
        // ask again.
        updateGeometry();
    }
    QPainter painter(this);
    for (int i = 0; i < entryCount(); ++i) {
        const Entry& entry = m_entries[size_t(i)];
        if (entry.top > event->rect().bottom())
            break;
        // Entries without a layout at this width are skipped because their text pointers may be
        // null or wrapped for another width.
        if (entry.laidOutWidth != width() || entry.top + entry.height < event->rect().top())
            continue;
        paintEntry(painter, entry, i);
    }
}

void PrStatusSections::paintEntry(QPainter& painter, const Entry& entry, int index) const
{
    const RowFonts& fonts = rowFonts();
    switch (entry.kind) {
    case Entry::Kind::header:
        painter.setFont(fonts.header);
        painter.setPen(ZelmorPalette::foregroundSecondary().color());
        painter.drawText(
            QRect(0, entry.top + headerAbove, width(), fonts.headerLine), Qt::AlignLeft | Qt::AlignVCenter, entry.text);
        return;
    case Entry::Kind::error:
        painter.setPen(ZelmorPalette::danger().color());
        entry.title->draw(&painter, QPointF(0, entry.top));
        return;
    case Entry::Kind::row:
        break;
    }
    const QRectF box(0, entry.top, width(), entry.height);
    const bool focused = hasFocus() && m_current;
    // The hover fill, ring and icon may change the painter's settings, antialiasing among them;
    // restoring keeps those from affecting the texts drawn next.
    painter.save();
    // The fill shows for a hover anywhere in the row, its actions included, but only when the row
    // itself has a link.
    if (entry.row.link && m_hovered && m_hovered->entry == index) {
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(box, 6, 6);
        painter.fillPath(path, ZelmorPalette::hoverFill().color());
    }
    if (focused && *m_current == Place { index, -1 })
        ZelmorFocusRing::paint(painter, box, 6);
    paintRowIcon(painter, entry.row.icon, QRectF(1, entry.top + statusRowPadding + 2, 14, 14), m_spinnerPhase);
    painter.restore();
    painter.setPen(ZelmorPalette::textPrimary().color());
    entry.title->draw(&painter, QPointF(textLeft, entry.top + statusRowPadding));
    if (entry.detail) {
        painter.setPen(entry.row.icon == PrRowIcon::failed ? ZelmorPalette::danger().color()
                                                           : ZelmorPalette::foregroundSecondary().color());
        entry.detail->draw(
            &painter, QPointF(textLeft, entry.top + statusRowPadding + entry.titleHeight + titleDetailGap));
    }
    painter.setFont(fonts.body);
    for (int a = 0; a < entry.row.actions.size() && a < entry.actions.size(); ++a) {
        const PrRowAction& action = entry.row.actions.at(a);
        const QRect rect = entry.actions.at(a).translated(0, entry.top);
        const bool hovered = m_hovered && *m_hovered == Place { index, a };
        // An action looks pressed only while the pointer is still over it, matching
        // mouseReleaseEvent, which ignores a release elsewhere.
        const bool down = m_pressed && *m_pressed == Place { index, a } && hovered;
        QColor color;
        if (!action.enabled)
            color = ZelmorPalette::foregroundTertiary().color(); // off: the tertiary ink as it is
        else if (hovered || down)
            color = ZelmorPalette::textPrimary().color();
        else
            color = ZelmorPalette::foregroundSecondary().color();
        painter.setPen(color);
        painter.drawText(rect, Qt::AlignCenter, action.title);
        if (focused && *m_current == Place { index, a })
            ZelmorFocusRing::paint(painter, rect, 4);
    }
}

void PrStatusSections::setHovered(std::optional<Place> place)
{
    if (place == m_hovered)
        return;
    // The whole entry is repainted for the old and the new place, as the hover fill spans the row
    // even when only an action is hovered.
    if (m_hovered)
        update(placeRect({ m_hovered->entry, -1 }));
    m_hovered = place;
    if (m_hovered)
        update(placeRect({ m_hovered->entry, -1 }));
    const PrStatusRow* row = place ? rowAt(place->entry) : nullptr;
    const bool pressable = row
        && (place->action >= 0 ? place->action < row->actions.size() && row->actions.at(place->action).enabled
                               : row->link.has_value());
    if (pressable)
        setCursor(Qt::PointingHandCursor);
    else
        unsetCursor();
}

void PrStatusSections::mouseMoveEvent(QMouseEvent* event)
{
    setHovered(placeAt(event->position().toPoint()));
    QWidget::mouseMoveEvent(event);
}

void PrStatusSections::leaveEvent(QEvent* event)
{
    setHovered(std::nullopt);
    QWidget::leaveEvent(event);
}

void PrStatusSections::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    m_pressed = placeAt(event->position().toPoint());
    // Only reachable places become current. Others are still remembered as pressed, so that the
    // release can be compared with them.
    if (m_pressed && places().contains(*m_pressed))
        setCurrentPlace(*m_pressed, false);
    if (m_pressed)
        update(placeRect({ m_pressed->entry, -1 }));
}

void PrStatusSections::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(event);
    // Cleared before activating, because the command may call display and replace the entries that
    // the press refers to.
    const std::optional<Place> pressed = std::exchange(m_pressed, std::nullopt);
    const std::optional<Place> released = placeAt(event->position().toPoint());
    if (pressed)
        update(placeRect({ pressed->entry, -1 }));
    // Press and release must hit the same place, so dragging off an action before letting go
    // cancels it.
    if (pressed && released == pressed)
        activate(*pressed);
}

void PrStatusSections::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    if (m_current && (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space)
        && event->modifiers() == Qt::NoModifier) {
        activate(*m_current);
        return;
    }
    if ((key == Qt::Key_Up || key == Qt::Key_Down) && event->modifiers() == Qt::NoModifier) {
        const QList<Place> all = places();
        if (!all.isEmpty()) {
            const qsizetype at = m_current ? all.indexOf(*m_current) : -1;
            // Arrows stop at both ends instead of wrapping round. With no current place, Down
            // starts at the first and Up at the last.
            const qsizetype to = key == Qt::Key_Down ? (at < 0 ? 0 : std::min(at + 1, all.size() - 1))
                                                     : (at < 0 ? all.size() - 1 : std::max<qsizetype>(at - 1, 0));
            setCurrentPlace(all.at(to));
        }
        return;
    }
    QWidget::keyPressEvent(event);
}

bool PrStatusSections::focusNextPrevChild(bool next)
{
    if (hasFocus()) {
        const QList<Place> all = places();
        // With no current place, the start lies just outside the list, so that one step lands on
        // the first place going forward or the last going back.
        const qsizetype at = m_current ? all.indexOf(*m_current) : (next ? -1 : all.size());
        const qsizetype to = at + (next ? 1 : -1);
        if (to >= 0 && to < all.size()) {
            setCurrentPlace(all.at(to));
            return true;
        }
    }
    // Past either end, or with no places, the focus leaves for the neighbouring widget. This is
    // what keeps Tab from being trapped in the list.
    return QWidget::focusNextPrevChild(next);
}

void PrStatusSections::focusInEvent(QFocusEvent* event)
{
    const QList<Place> all = places();
    if (!all.isEmpty()) {
        // Tabbing in starts at the end the user came from. A click leaves the place to
        // mousePressEvent, and other reasons, such as the window becoming active again, keep the
        // place there was.
        if (event->reason() == Qt::TabFocusReason)
            m_current = all.first();
        else if (event->reason() == Qt::BacktabFocusReason)
            m_current = all.last();
        else if (!m_current && event->reason() != Qt::MouseFocusReason)
            m_current = all.first();
    }
    QWidget::focusInEvent(event);
    update();
    announceFocus();
}

void PrStatusSections::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    update();
}

QVariant PrStatusSections::inputMethodQuery(Qt::InputMethodQuery query) const
{
    // The scroll area brings the keyboard's place into view, not the whole list.
    if (query == Qt::ImCursorRectangle && m_current)
        return placeRect(*m_current);
    return QWidget::inputMethodQuery(query);
}

void PrStatusSections::revealCurrent()
{
    if (!m_current)
        return;
    for (QWidget* ancestor = parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
        if (auto* area = qobject_cast<QScrollArea*>(ancestor); area && area->widget()) {
            // QScrollArea asks the widget for its cursor rectangle, which inputMethodQuery answers
            // with the current place. Only the nearest scroll area is scrolled.
            area->ensureWidgetVisible(this, 8, 8);
            return;
        }
    }
}

void PrStatusSections::announceFocus()
{
    // The isActive test avoids creating accessible items when no assistive technology is
    // listening.
    if (!QAccessible::isActive() || !hasFocus() || !m_current)
        return;
    QAccessibleEvent focused(accessibleItem(m_current->entry, m_current->action), QAccessible::Focus);
    QAccessible::updateAccessibility(&focused);
}

QAccessibleInterface* PrStatusSections::accessibleItem(int entry, int action) const
{
    if (entry < 0 || entry >= entryCount())
        return nullptr;
    // The action is shifted by one so that -1 fits in the low 16 bits: entry 2 itself has key
    // 131072 and its first action 131073. Action indices must stay below 65535 to keep keys
    // distinct.
    const qint64 key = (qint64(entry) << 16) | qint64(action + 1);
    if (const auto found = m_accessibleItems.constFind(key); found != m_accessibleItems.cend()) {
        // Qt may already have dropped the interface behind a stored id; a new one is then made and
        // its id replaces the old.
        if (QAccessibleInterface* item = QAccessible::accessibleInterface(*found))
            return item;
    }
    auto* item = new PrStatusItemAccessible(const_cast<PrStatusSections*>(this), entry, action);
    // Registering hands the object to Qt's cache, which deletes it when deleteAccessibleInterface
    // is called with its id. It must not be deleted directly.
    m_accessibleItems.insert(key, QAccessible::registerAccessibleInterface(item));
    return item;
}

void PrStatusSections::dropAccessibleItems()
{
    if (m_accessibleItems.isEmpty())
        return;
    for (const unsigned id : std::as_const(m_accessibleItems))
        QAccessible::deleteAccessibleInterface(id);
    m_accessibleItems.clear();
    // Sent after the items are gone, so that a client reading the list in response gets items for
    // the new entries.
    if (QAccessible::isActive()) {
        QAccessibleEvent reordered(this, QAccessible::ObjectReorder);
        QAccessible::updateAccessibility(&reordered);
    }
}

// Needs no repaint, since the reason is only read when help for a disabled action is asked for.
void PrStatusSections::setUnavailableReason(const QString& reason)
{
    m_unavailableReason = reason;
}

// The text for both tooltips and accessible descriptions: the action's own help, then on a new
// line the reason when the action is disabled. It is empty when neither applies.
QString PrStatusSections::actionHelp(int entry, int action) const
{
    const PrStatusRow* row = rowAt(entry);
    if (!row || action < 0 || action >= row->actions.size())
        return {};
    const PrRowAction& found = row->actions.at(action);
    QStringList parts;
    if (found.help && !found.help->isEmpty())
        parts << *found.help;
    if (!found.enabled && !m_unavailableReason.isEmpty())
        parts << m_unavailableReason;
    return parts.join(QLatin1Char('\n'));
}

bool PrStatusSections::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const std::optional<Place> place = placeAt(help->pos());
        const PrStatusRow* row = place ? rowAt(place->entry) : nullptr;
        QString text;
        if (row && place->action >= 0 && place->action < row->actions.size())
            text = actionHelp(place->entry, place->action);
        else if (row && place->action < 0 && row->link)
            text = row->link->help;
        // Hiding matters when the pointer moves from a place with help to one without, where the
        // old tip would otherwise linger.
        if (text.isEmpty()) {
            QToolTip::hideText();
            event->ignore();
        } else {
            // The rectangle ties the tip to its place, so Qt hides it once the pointer leaves that
            // row or action.
            QToolTip::showText(help->globalPos(), text, this, placeRect(*place));
        }
        return true;
    }
    return QWidget::event(event);
}

void PrStatusSections::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Visibility is part of the timer's condition, so it is checked again on show and on hide; a
    // hidden list runs no timer.
    syncSpinnerTimer();
}

void PrStatusSections::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    syncSpinnerTimer();
}

void PrStatusSections::syncSpinnerTimer()
{
    const bool turning = isVisible() && std::any_of(m_entries.cbegin(), m_entries.cend(), [](const Entry& entry) {
        return entry.kind == Entry::Kind::row && entry.row.icon == PrRowIcon::working;
    });
    // A timer already running is left alone, so that new data does not restart the interval and
    // make the spinner stutter. Twelve phases of 83 ms make a turn of about one second.
    if (turning && !m_spinnerTimer.isActive())
        m_spinnerTimer.start(83, this);
    else if (!turning)
        m_spinnerTimer.stop();
}

void PrStatusSections::timerEvent(QTimerEvent* event)
{
    // Timers other than the spinner's belong to the base class and are passed on.
    if (event->timerId() != m_spinnerTimer.timerId())
        return QWidget::timerEvent(event);
    m_spinnerPhase = (m_spinnerPhase + 1) % 12;
    // Only the spinners are drawn again; those off screen cost nothing.
    const QRect shown = visibleRegion().boundingRect();
    for (const Entry& entry : m_entries) {
        if (entry.kind != Entry::Kind::row || entry.row.icon != PrRowIcon::working)
            continue;
        const QRect icon(0, entry.top + statusRowPadding, iconWidth, iconHeight);
        if (icon.intersects(shown))
            update(icon);
    }
}

} // namespace zelmor
