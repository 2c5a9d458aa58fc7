/*
 * Holds one level of a menu's options, filtered by a search query, and turns keys, hovering and
 * clicks into a new highlight, a step into or out of a submenu, or a choice. The list contents
 * follow from the level and the query: `derived()` computes index lists on demand and caches them,
 * so code that changes either must drop the caches before reading again. After such a change the
 * order is fixed: choose the highlight, lay the list out, then scroll to the highlighted row.
 * Choices and dismissal leave through the `onSelect` and `onDismiss` callbacks.
 */
#include "design_system/ZelmorMenuPanel.h"

#include "core/SearchFolding.h"
#include "design_system/ZelmorDividers.h"
#include "design_system/ZelmorFonts.h"
#include "design_system/ZelmorMenuPanelList.h"
#include "design_system/ZelmorPalette.h"
#include "design_system/ZelmorPanelPainting.h"
#include "design_system/ZelmorSymbols.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <cmath>
#include <numeric>

namespace zelmor {

// ---------------------------------------------------------------------------
// Metrics

const ZelmorMenuPanelMetrics& ZelmorMenuPanelMetrics::popover()
{
    // Built on the first call and shared by later ones, so the fonts are asked for only once a
    // panel needs them.
    static const ZelmorMenuPanelMetrics metrics { 32, 28, ZelmorFonts::font(ZelmorFonts::TextStyle::body),
        ZelmorFonts::font(ZelmorFonts::TextStyle::body), true };
    return metrics;
}

const ZelmorMenuPanelMetrics& ZelmorMenuPanelMetrics::palette()
{
    static const ZelmorMenuPanelMetrics metrics { 48, 36, ZelmorFonts::font(ZelmorFonts::TextStyle::body),
        ZelmorFonts::font(ZelmorFonts::TextStyle::body), false };
    return metrics;
}

namespace {

// The magnifying glass before the search field.
class SearchGlyph : public QWidget {
public:
    explicit SearchGlyph(QWidget* parent)
        : QWidget(parent)
    {
        const int side = ZelmorFonts::symbolPixels(12);
        setFixedSize(side, side);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        paintSymbolCentred(painter, QRectF(rect()), QStringLiteral("magnifyingglass"), 12,
            ZelmorPalette::textTertiary().color(), int(ZelmorSymbols::Weight::medium));
    }
};

} // namespace

ZelmorMenuPanel::SearchText ZelmorMenuPanel::SearchText::of(const ZelmorMenuOption& option)
{
    // An absent field becomes empty text, in which a non-empty query is never found.
    const auto fold = [](const std::optional<QString>& text) { return text ? foldedForSearch(*text) : QString(); };
    return { foldedForSearch(option.title), fold(option.detail), fold(option.section), fold(option.searchAliases) };
}

bool ZelmorMenuPanel::SearchText::matches(const QString& foldedQuery) const
{
    // The query must be folded the same way as the stored texts. Since the section counts too,
    // typing a section's name lists all of its options.
    return title.contains(foldedQuery) || detail.contains(foldedQuery) || section.contains(foldedQuery)
        || aliases.contains(foldedQuery);
}

// ---------------------------------------------------------------------------
// Construction

ZelmorMenuPanel::ZelmorMenuPanel(Inputs inputs, QWidget* parent)
    : QWidget(parent)
    , m_inputs(std::move(inputs))
{
    // Leaves the corners outside the rounded frame transparent instead of filling them with the
    // widget's background.
    setAttribute(Qt::WA_TranslucentBackground);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    const bool framed = m_inputs.metrics.framed;
    // Without a placeholder there is no search row at all, and a null `m_searchField` is how the
    // other methods recognise such a panel.
    if (m_inputs.searchPlaceholder) {
        m_searchRow = new QWidget(this);
        m_searchRow->setFixedHeight(int(std::lround(m_inputs.metrics.searchHeight)));
        auto* row = new QHBoxLayout(m_searchRow);
        const int side = framed ? 12 : 16;
        row->setContentsMargins(side, 0, side, 0);
        row->setSpacing(8);
        row->addWidget(new SearchGlyph(m_searchRow), 0, Qt::AlignVCenter);
        m_searchField = new QLineEdit(m_searchRow);
        m_searchField->setObjectName(QStringLiteral("menuSearchField"));
        m_searchField->setFrame(false);
        m_searchField->setAttribute(Qt::WA_MacShowFocusRect, false);
        m_searchField->setPlaceholderText(*m_inputs.searchPlaceholder);
        m_searchField->setAccessibleName(*m_inputs.searchPlaceholder);
        m_searchField->setFont(m_inputs.metrics.searchFont);
        m_searchField->installEventFilter(this);
        row->addWidget(m_searchField, 1, Qt::AlignVCenter);
        connect(m_searchField, &QLineEdit::textChanged, this, [this](const QString& text) {
            // `setSearchSilently()` sets this flag while it writes to the field, because its
            // callers do their own layout afterwards.
            if (m_updatingField)
                return;
            // The raw text is stored and `query()` trims it. The cached lists must go before the
            // reaction reads them.
            m_search = text;
            invalidate();
            onQueryChanged();
        });
        column->addWidget(m_searchRow);
        m_divider = new RowDivider(this);
        column->addWidget(m_divider);
    }

    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    m_list = new ZelmorMenuPanelList(this);
    // The scroll area becomes the list's parent and owner here.
    m_scroll->setWidget(m_list);
    if (!m_searchField) {
        // Without a search field the list holds the focus, so that a reader
        // lands on its highlighted row; the panel hands it the focus it is given.
        // The list draws no ring of its own: the accent outline of the
        // highlighted row is where the keys act, and one mark is enough.
        m_list->setFocusPolicy(Qt::StrongFocus);
        m_list->installEventFilter(this);
        setFocusPolicy(Qt::StrongFocus);
        setFocusProxy(m_list);
    }
    m_list->setAutoFillBackground(false); // the scroll area turns it on
    m_scroll->viewport()->setAutoFillBackground(false);
    column->addWidget(m_scroll);

    // Needs the scroll area and the search field to exist already, as it styles both.
    applyColours();
    connect(&ZelmorAppearance::shared(), &ZelmorAppearance::appearanceChanged, this, [this] {
        applyColours();
        update();
        m_list->update();
    });
    // Records the starting query so that `onQueryChanged()` has something to compare with. The
    // highlight is chosen later, in `showEvent()`.
    m_lastQuery = query();
    relayoutList();
}

ZelmorMenuPanel::~ZelmorMenuPanel() = default;

void ZelmorMenuPanel::applyColours()
{
    // A thin scroll indicator in place of the platform's full scroll bar.
    QColor handle = ZelmorPalette::textTertiary().color();
    handle.setAlphaF(0.45f);
    // The colour is written in its ARGB form to carry the alpha of 0.45; the default form of
    // `name()` leaves alpha out and the handle would be opaque.
    m_scroll->verticalScrollBar()->setStyleSheet(
        QStringLiteral("QScrollBar:vertical { background: transparent; width: 8px; margin: 2px 2px 2px 0; }"
                       "QScrollBar::handle:vertical { background: %1; border-radius: 3px; min-height: 24px; }"
                       "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
                       "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }")
            .arg(handle.name(QColor::HexArgb)));
    if (!m_searchField)
        return;
    QPalette palette = m_searchField->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Text, ZelmorPalette::foreground().color());
    palette.setColor(QPalette::PlaceholderText, ZelmorPalette::textTertiary().color());
    // Selected text sits on the accent's 0.16 wash and keeps the text colour,
    // so it stays readable in both appearances.
    QColor selection = ZelmorPalette::accent().color();
    selection.setAlphaF(0.16f);
    palette.setColor(QPalette::Highlight, selection);
    palette.setColor(QPalette::HighlightedText, ZelmorPalette::foreground().color());
    m_searchField->setPalette(palette);
}

// ---------------------------------------------------------------------------
// Derived lists

const QList<ZelmorMenuOption>& ZelmorMenuPanel::currentLevelOptions() const
{
    // The reference points into the panel's inputs or into the last option of the path, so it must
    // not be used after the path changes. Index lists refer to positions in this level, not in the
    // filtered list.
    return m_path.isEmpty() ? m_inputs.options : m_path.last().children;
}

QString ZelmorMenuPanel::query() const
{
    return m_search.trimmed();
}

const ZelmorMenuPanel::Derived& ZelmorMenuPanel::derived() const
{
    // The result stays cached until `invalidate()`, and so does the reference handed out. It is
    // filled from a const method, so readers need not ask for it to be computed.
    if (m_derived)
        return *m_derived;
    Derived d;
    const QList<ZelmorMenuOption>& level = currentLevelOptions();
    const QString q = query();
    // Which options of the level match the query. A query that contains the
    // last one can only match a subset of what that matched, so typing on
    // searches only the options still listed.
    QList<int> candidates;
    // An empty query lists the whole level and forgets the last match, so the next query starts
    // from all options again.
    if (q.isEmpty()) {
        m_lastMatch.reset();
        candidates.resize(level.size());
        std::iota(candidates.begin(), candidates.end(), 0);
    } else {
        // Folding is done once per level, at the first non-empty query, and covers every option so
        // that the texts share the level's indexes.
        if (!m_searchTexts) {
            QList<SearchText> texts;
            texts.reserve(level.size());
            for (const ZelmorMenuOption& option : level)
                texts.append(SearchText::of(option));
            m_searchTexts = std::move(texts);
        }
        const QString folded = foldedForSearch(q);
        QList<int> matched;
        const auto keepMatching = [&](int i) {
            if (m_searchTexts->at(i).matches(folded))
                matched.append(i);
        };
        // After "ma", typing "mai" tests only the options already matched, while going back to "m"
        // tests the whole level again. Either way the indexes stay in level order.
        if (m_lastMatch && folded.contains(m_lastMatch->query)) {
            for (int i : std::as_const(m_lastMatch->indexes))
                keepMatching(i);
        } else {
            for (int i = 0; i < level.size(); ++i)
                keepMatching(i);
        }
        m_lastMatch = Match { folded, matched };
        candidates = std::move(matched);
    }
    QHash<QString, int> sectionIndex;
    for (int i : std::as_const(candidates)) {
        const ZelmorMenuOption& option = level.at(i);
        d.visible.append(i);
        if (option.isEnabled)
            d.navigable.append(i);
        // Options without a section share the empty key, and sections appear in the order in which
        // their first match appears. Options 0, 1 and 2 with sections A, B and A give A with 0 and
        // 2, then B with 1.
        const QString key = option.section.value_or(QString());
        auto found = sectionIndex.constFind(key);
        if (found == sectionIndex.constEnd()) {
            sectionIndex.insert(key, int(d.sections.size()));
            d.sections.append({ key, { i } });
        } else {
            d.sections[*found].second.append(i);
        }
    }
    m_derived = std::move(d);
    return *m_derived;
}

void ZelmorMenuPanel::invalidate()
{
    // Only the lists that depend on the query are dropped. The folded texts and the last match
    // belong to the level and remain useful while typing.
    m_derived.reset();
}

void ZelmorMenuPanel::levelChanged()
{
    // These caches were computed for the old level. Keeping the last match, for instance, would
    // apply its indexes to a different list of options, possibly beyond its end.
    m_leadingColumn.reset();
    m_searchTexts.reset();
    m_lastMatch.reset();
    invalidate();
}

QList<ZelmorMenuOption> ZelmorMenuPanel::visibleOptions() const
{
    QList<ZelmorMenuOption> result;
    const auto& level = currentLevelOptions();
    for (int i : derived().visible)
        result.append(level.at(i));
    return result;
}

QList<ZelmorMenuOption> ZelmorMenuPanel::navigableOptions() const
{
    QList<ZelmorMenuOption> result;
    const auto& level = currentLevelOptions();
    for (int i : derived().navigable)
        result.append(level.at(i));
    return result;
}

QList<ZelmorMenuSection> ZelmorMenuPanel::optionSections() const
{
    QList<ZelmorMenuSection> result;
    const auto& level = currentLevelOptions();
    for (const auto& [key, indexes] : derived().sections) {
        ZelmorMenuSection section;
        section.id = key;
        // The empty key stands for options without a section, so that group keeps its id but gets
        // no title.
        if (!key.isEmpty())
            section.title = key;
        for (int i : indexes)
            section.options.append(level.at(i));
        result.append(std::move(section));
    }
    return result;
}

std::optional<qreal> ZelmorMenuPanel::leadingColumnWidth() const
{
    if (m_leadingColumn)
        return *m_leadingColumn;
    std::optional<qreal> width;
    // Scans the whole level rather than the matches, so the column keeps its width while the user
    // types. One option with a `leading` mark settles it at 16 and ends the scan; a symbol or
    // provider gives 12, but a later option may still raise it.
    for (const ZelmorMenuOption& option : currentLevelOptions()) {
        if (option.leading) {
            width = 16.0;
            break;
        }
        if (option.providerId || option.symbol)
            width = 12.0;
    }
    m_leadingColumn = width;
    return width;
}

std::optional<qreal> ZelmorMenuPanel::exactListHeight() const
{
    if (!m_inputs.metrics.framed)
        return std::nullopt;
    const Derived& d = derived();
    // A named section adds headers that this sum doesn't count, so no exact height is given and
    // `relayoutList()` measures the list instead.
    for (const auto& section : d.sections) {
        if (!section.first.isEmpty())
            return std::nullopt;
    }
    const auto& level = currentLevelOptions();
    const qreal rowHeight = m_inputs.metrics.rowHeight;
    // With no match the list still shows one row, the empty one.
    const int n = d.visible.isEmpty() ? 1 : int(d.visible.size());
    int s = 0;
    for (int i : d.visible)
        s += level.at(i).isSeparatorBefore ? 1 : 0;
    int items = n + s;
    // Adds rows, 9 for each separator, 1 between neighbouring items and 8 around the list. With a
    // row height of 28, three options and one separator make 4 items: 84 + 9 + 3 + 8 = 104. Inside
    // a submenu the back row and its separator add 2 items and 37, giving 130 + 5 + 8 = 143.
    qreal height = n * rowHeight + 9 * s;
    if (!m_path.isEmpty()) {
        items += 2;
        height += rowHeight + 9;
    }
    height += std::max(items - 1, 0) * 1 + 8;
    return std::min(height, m_inputs.maxListHeight);
}

bool ZelmorMenuPanel::isNavigable(const QString& id) const
{
    // Navigable means enabled, in the current level and matching the query; an id from another
    // level or one filtered out gives false.
    const auto& level = currentLevelOptions();
    for (int i : derived().navigable) {
        if (level.at(i).id == id)
            return true;
    }
    return false;
}

std::optional<QString> ZelmorMenuPanel::firstNavigableId() const
{
    const Derived& d = derived();
    if (d.navigable.isEmpty())
        return std::nullopt;
    return currentLevelOptions().at(d.navigable.first()).id;
}

// ---------------------------------------------------------------------------
// Operations

void ZelmorMenuPanel::setSearch(const QString& text)
{
    if (m_searchField) {
        // The field emits `textChanged` only when its text differs, so setting the same text again
        // does nothing.
        m_searchField->setText(text); // runs the query reaction through textChanged
        return;
    }
    m_search = text;
    invalidate();
    onQueryChanged();
}

void ZelmorMenuPanel::setSearchSilently(const QString& text)
{
    m_search = text;
    if (m_searchField) {
        // The signal fires inside `setText()`, so the flag has to surround exactly that call.
        m_updatingField = true;
        m_searchField->setText(text);
        m_updatingField = false;
    }
    invalidate();
}

void ZelmorMenuPanel::onQueryChanged()
{
    const QString q = query();
    // Queries are compared after trimming, so adding a space to "ma" neither moves the highlight
    // nor lays the list out again.
    if (q == m_lastQuery) {
        return;
    }
    m_lastQuery = q;
    // The highlight stays on its option as long as that still matches and is enabled. Otherwise it
    // moves to the first navigable option, or to none when there is none.
    if (!(m_highlightedId && isNavigable(*m_highlightedId)))
        m_highlightedId = firstNavigableId();
    // The list must be rebuilt first, since scrolling reads the new row positions.
    relayoutList();
    nudgeScroll();
}

void ZelmorMenuPanel::onPathChanged()
{
    // The search was cleared silently, so the remembered query is brought up to date here.
    // Otherwise entering the same query in the new level as in the old one would look like no
    // change.
    m_lastQuery = query();
    // Going back returns to the option whose submenu was open; failing that the selected option is
    // highlighted, then the first navigable one. The remembered id serves once and is then
    // cleared.
    if (m_restoreHighlightId && isNavigable(*m_restoreHighlightId))
        m_highlightedId = m_restoreHighlightId;
    else if (isNavigable(m_inputs.selectedId))
        m_highlightedId = m_inputs.selectedId;
    else
        m_highlightedId = firstNavigableId();
    m_restoreHighlightId.reset();
    relayoutList();
    nudgeScroll();
}

void ZelmorMenuPanel::openSubmenu(const ZelmorMenuOption& option)
{
    // The search ends with the level it belonged to. The caches are dropped after the path grows
    // and before `onPathChanged()` looks for a highlight, which would otherwise be sought among
    // the old level's indexes.
    setSearchSilently(QString());
    m_path.append(option);
    levelChanged();
    onPathChanged();
}

bool ZelmorMenuPanel::goBack()
{
    if (m_path.isEmpty())
        return false;
    setSearchSilently(QString());
    // Read before the path shrinks, because the id lives in the entry being removed.
    m_restoreHighlightId = m_path.last().id;
    m_path.removeLast();
    levelChanged();
    onPathChanged();
    return true;
}

void ZelmorMenuPanel::moveHighlight(int delta)
{
    const Derived& d = derived();
    if (d.navigable.isEmpty())
        return;
    const auto& level = currentLevelOptions();
    int index = -1;
    if (m_highlightedId) {
        for (int i = 0; i < d.navigable.size(); ++i) {
            if (level.at(d.navigable.at(i)).id == *m_highlightedId) {
                index = i;
                break;
            }
        }
    }
    // Without a usable highlight either arrow key lands on the first option. Otherwise the
    // movement stops at the ends: with five options, Down on index 4 stays at 4 and Up on 0 stays
    // at 0.
    if (index < 0)
        index = 0;
    else
        index = std::clamp(index + delta, 0, int(d.navigable.size()) - 1);
    m_highlightedId = level.at(d.navigable.at(index)).id;
    m_list->update();
    m_list->announceHighlight();
    nudgeScroll();
}

void ZelmorMenuPanel::activateHighlighted()
{
    // Once a leaf has been chosen here, a repeated Return does not choose again. Opening a submenu
    // leaves the flag alone, so Return goes on working there.
    if (m_committed)
        return;
    const Derived& d = derived();
    if (d.navigable.isEmpty())
        return;
    const auto& level = currentLevelOptions();
    // If the highlight is missing or no longer navigable, the first navigable option is taken.
    int target = d.navigable.first();
    if (m_highlightedId) {
        for (int i : d.navigable) {
            if (level.at(i).id == *m_highlightedId) {
                target = i;
                break;
            }
        }
    }
    // A copy, because opening a submenu changes the path that the level's reference may point
    // into, and the selection callback is free to replace the options.
    const ZelmorMenuOption option = level.at(target);
    if (option.hasChildren()) {
        openSubmenu(option);
        return;
    }
    // Set before the callback, so that a second Return arriving while it runs is already ignored.
    m_committed = true;
    if (m_inputs.onSelect)
        m_inputs.onSelect(option);
}

bool ZelmorMenuPanel::openHighlightedSubmenu()
{
    // A disabled or filtered-out option can't be opened. False tells `handleKey()` that the key
    // was not used, so Right then moves the cursor in the search field.
    if (!m_highlightedId || !isNavigable(*m_highlightedId))
        return false;
    for (const ZelmorMenuOption& option : currentLevelOptions()) {
        if (option.id == *m_highlightedId) {
            if (!option.hasChildren())
                return false;
            openSubmenu(option);
            return true;
        }
    }
    return false;
}

void ZelmorMenuPanel::highlightOnHover(const ZelmorMenuOption& option, bool hovering)
{
    // When the pointer leaves, the highlight stays where it was, so the keys continue from the
    // last hovered row. Nothing scrolls here, which keeps the row under the pointer.
    if (!hovering || !option.isEnabled)
        return;
    if (m_highlightedId == option.id)
        return;
    m_highlightedId = option.id;
    m_list->update();
    m_list->announceHighlight();
}

void ZelmorMenuPanel::chooseByClick(int levelIndex)
{
    const auto& level = currentLevelOptions();
    // The index counts options of the whole level, including those the query hides.
    if (levelIndex < 0 || levelIndex >= level.size())
        return;
    const ZelmorMenuOption option = level.at(levelIndex);
    if (!option.isEnabled)
        return;
    if (option.hasChildren()) {
        openSubmenu(option);
        return;
    }
    if (m_inputs.onSelect)
        m_inputs.onSelect(option);
}

bool ZelmorMenuPanel::handleKey(int key)
{
    // The result says whether the key was used up; one that was not goes on to the search field or
    // to the normal handling.
    switch (key) {
    case Qt::Key_Up:
        moveHighlight(-1);
        return true;
    case Qt::Key_Down:
        moveHighlight(+1);
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        activateHighlighted();
        return true;
    case Qt::Key_Right:
        return openHighlightedSubmenu();
    case Qt::Key_Left:
        // While the field has text, even just a space, Left belongs to its cursor. Once it is
        // empty, Left leaves the submenu.
        if (m_searchField && !m_search.isEmpty())
            return false;
        return goBack();
    case Qt::Key_Escape:
        // Escape climbs one level at a time and dismisses only at the root: two submenus deep, the
        // third press closes the menu. The key counts as used in each case.
        if (!goBack() && m_inputs.onDismiss)
            m_inputs.onDismiss();
        return true;
    default:
        return false;
    }
}

// ---------------------------------------------------------------------------
// Layout and scrolling

void ZelmorMenuPanel::relayoutList()
{
    m_list->rebuild();
    const qreal content = m_list->contentHeight();
    // A framed panel is fixed at its content height, capped at the maximum. An unframed one may
    // take any height up to the maximum, so its surrounding layout decides.
    if (const auto exact = exactListHeight()) {
        m_scroll->setFixedHeight(int(std::lround(*exact)));
    } else if (m_inputs.metrics.framed) {
        m_scroll->setFixedHeight(int(std::lround(std::min(content, m_inputs.maxListHeight))));
    } else {
        m_scroll->setMinimumHeight(0);
        m_scroll->setMaximumHeight(int(std::lround(m_inputs.maxListHeight)));
    }
    // The size hint depends on the height just set, so layouts are told before listeners hear of
    // the change.
    updateGeometry();
    emit listChanged();
}

void ZelmorMenuPanel::nudgeScroll()
{
    ++m_scrollNudge;
    if (!m_highlightedId)
        return;
    const ZelmorMenuPanelList::Item* item = m_list->optionItem(*m_highlightedId);
    if (!item)
        return;
    QScrollBar* bar = m_scroll->verticalScrollBar();
    const int viewport = m_scroll->viewport()->height();
    // Rounding outwards keeps the whole row in view. The scroll moves only as far as needed: with
    // a viewport of 100 scrolled to 0, a row from 112 to 140 moves it to 40, and a row already in
    // view doesn't move it.
    const int top = int(std::floor(item->y));
    const int bottom = int(std::ceil(item->y + item->height));
    if (top < bar->value())
        bar->setValue(top);
    else if (bottom > bar->value() + viewport)
        bar->setValue(bottom - viewport);
}

void ZelmorMenuPanel::scrollToCentre(const QString& optionId)
{
    const ZelmorMenuPanelList::Item* item = m_list->optionItem(optionId);
    if (!item)
        return;
    QScrollBar* bar = m_scroll->verticalScrollBar();
    const qreal centre = item->y + item->height / 2;
    // A row at 280 with height 28 has its centre at 294; in a viewport of 200 that asks for 194.
    // The scroll bar clamps values near either end of the list.
    bar->setValue(int(std::lround(centre - m_scroll->viewport()->height() / 2.0)));
}

QRect ZelmorMenuPanel::rowRect(const QString& optionId) const
{
    const ZelmorMenuPanelList::Item* item = m_list->optionItem(optionId);
    if (!item)
        return {};
    // Mapping through the list takes the scroll position into account, so a row scrolled out of
    // view gives a rectangle outside the visible list. An option not listed gives an empty one.
    const QRectF local = m_list->itemRect(*item);
    return QRect(m_list->mapTo(this, local.topLeft().toPoint()), local.size().toSize());
}

QRect ZelmorMenuPanel::backRowRect() const
{
    const ZelmorMenuPanelList::Item* item = m_list->backItem();
    if (!item)
        return {};
    const QRectF local = m_list->itemRect(*item);
    return QRect(m_list->mapTo(this, local.topLeft().toPoint()), local.size().toSize());
}

bool ZelmorMenuPanel::isRowVisible(const QString& optionId) const
{
    const ZelmorMenuPanelList::Item* item = m_list->optionItem(optionId);
    if (!item)
        return false;
    const int scrolled = m_scroll->verticalScrollBar()->value();
    // The row has to be in view completely; a partly cut row counts as not visible.
    return item->y >= scrolled && item->y + item->height <= scrolled + m_scroll->viewport()->height();
}

QSize ZelmorMenuPanel::sizeHint() const
{
    int height = 0;
    if (m_searchRow)
        height += m_searchRow->height() + 1;
    // The maximum set by `relayoutList()` is used when there is one, so an unframed panel asks for
    // its full allowed height even when its rows need less.
    height += m_scroll->maximumHeight() < QWIDGETSIZE_MAX ? m_scroll->maximumHeight() : int(m_list->contentHeight());
    return QSize(280, height);
}

// ---------------------------------------------------------------------------
// Events

void ZelmorMenuPanel::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Each showing starts afresh from the selected option, or from the first navigable one if the
    // selected one is not in this level or is disabled.
    if (isNavigable(m_inputs.selectedId))
        m_highlightedId = m_inputs.selectedId;
    else
        m_highlightedId = firstNavigableId();
    // Without a search field the focus passes through the panel's focus proxy to the list.
    if (m_searchField)
        m_searchField->setFocus(Qt::PopupFocusReason);
    else
        setFocus(Qt::PopupFocusReason);
    // Opening centres the row, unlike later moves, which scroll only as far as needed.
    if (isNavigable(m_inputs.selectedId))
        scrollToCentre(m_inputs.selectedId);
    else if (const auto first = firstNavigableId())
        scrollToCentre(*first);
    m_list->update();
    m_list->announceHighlight();
}

void ZelmorMenuPanel::keyPressEvent(QKeyEvent* event)
{
    // Serves keys that reach the panel itself; the filter below handles those sent to the field or
    // the list.
    if (handleKey(event->key())) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool ZelmorMenuPanel::eventFilter(QObject* watched, QEvent* event)
{
    // The filter sees a key before its widget does, so arrows and Return drive the menu while the
    // search field keeps the focus. Unused keys, such as letters, pass on to the field.
    if ((watched == m_searchField || watched == m_list) && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (handleKey(key->key())) {
            key->accept();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ZelmorMenuPanel::paintEvent(QPaintEvent*)
{
    // An unframed panel paints no background or border of its own.
    if (!m_inputs.metrics.framed)
        return;
    QPainter painter(this);
    paintRoundedPanel(painter, rect(), 10, ZelmorPalette::surface().color(), ZelmorPalette::borderStrong().color());
}

} // namespace zelmor
