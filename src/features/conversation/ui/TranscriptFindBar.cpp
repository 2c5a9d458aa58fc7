/*
 * Lays out and paints the find bar and turns its keys and clicks into signals, leaving the search
 * itself to the owner. Typing emits queryEdited, the arrow buttons and Return emit stepRequested
 * with -1 or 1, and Escape or the close button emits closeRequested. The owner's answer comes back
 * through setState, which shows the query, the counter text and whether stepping is possible.
 * m_noMatches keeps the last empty-result state, so that applyColors can tint the counter again
 * when only the palette has changed.
 */
#include "features/conversation/ui/TranscriptFindBar.h"

#include "design_system/ZelmorFocusReturn.h"
#include "design_system/ZelmorFonts.h"
#include "design_system/ZelmorSymbols.h"
#include "features/conversation/ui/ConversationIconButton.h"
#include "features/conversation/ui/TranscriptFind.h"
#include "features/conversation/ui/TranscriptRowLayout.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QToolButton>

namespace zelmor {

namespace C = ConversationColors;

namespace {

QToolButton* iconButton(const QString& accessibleName, const QString& help, QWidget* parent)
{
    return makeConversationIconButton(24, {}, accessibleName, help, parent);
}

} // namespace

TranscriptFindBar::TranscriptFindBar(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("transcriptFindBar"));
    setAccessibleName(tr("Find in transcript"));
    setFixedHeight(40);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 0, 12, 0);
    layout->setSpacing(8);

    m_icon = new QLabel(this);
    m_icon->setFixedSize(14, 14);
    layout->addWidget(m_icon);

    m_field = new QLineEdit(this);
    m_field->setObjectName(QStringLiteral("transcriptFindField"));
    m_field->setPlaceholderText(tr("Find in transcript"));
    m_field->setAccessibleName(tr("Find in transcript"));
    m_field->setFrame(false);
    m_field->setFont(ZelmorFonts::font(ZelmorFonts::TextStyle::body));
    // The filter sees a key press before the line edit does, which is what lets Shift+Return and
    // Escape be taken away from it.
    m_field->installEventFilter(this);
    layout->addWidget(m_field, 1);
    // textEdited fires for the user's edits but not for setText, so a query written by setState
    // does not come back as queryEdited.
    connect(m_field, &QLineEdit::textEdited, this, &TranscriptFindBar::queryEdited);

    m_counter = new QLabel(this);
    m_counter->setTextFormat(Qt::PlainText);
    m_counter->setMinimumWidth(64);
    m_counter->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QFont digits = ZelmorFonts::font(ZelmorFonts::TextStyle::callout);
    m_counter->setFont(digits);
    layout->addWidget(m_counter);

    m_previous = iconButton(tr("Previous match"), tr("Previous match (Shift+Return)"), this);
    m_next = iconButton(tr("Next match"), tr("Next match (Return)"), this);
    auto* pair = new QHBoxLayout;
    pair->setSpacing(2);
    pair->addWidget(m_previous);
    pair->addWidget(m_next);
    layout->addLayout(pair);
    m_close = iconButton(tr("Close find"), tr("Close find (Esc)"), this);
    layout->addWidget(m_close);
    connect(m_previous, &QToolButton::clicked, this, [this] { Q_EMIT stepRequested(-1); });
    connect(m_next, &QToolButton::clicked, this, [this] { Q_EMIT stepRequested(1); });
    connect(m_close, &QToolButton::clicked, this, &TranscriptFindBar::closeRequested);
    // Plain Return steps forward through this signal; eventFilter swallows Shift+Return before it
    // can get here.
    connect(m_field, &QLineEdit::returnPressed, this, [this] { Q_EMIT stepRequested(1); });
    // Both calls touch the icon, field, counter and buttons, so they come after all of these
    // exist. The zero count leaves the arrows disabled until the owner reports matches.
    applyColors();
    setState(QString(), 0, 0);
}

void TranscriptFindBar::setState(const QString& query, qsizetype cursor, qsizetype matchCount)
{
    // setText moves the text cursor to the end and drops the undo history, so a query that merely
    // echoes the field's text must not be written back.
    if (m_field->text() != query)
        m_field->setText(query);
    const QString status = TranscriptFind::statusText(query, cursor, matchCount);
    m_counter->setText(status);
    m_counter->setAccessibleName(status);
    m_previous->setEnabled(matchCount > 0);
    m_next->setEnabled(matchCount > 0);
    // An empty field is not a failed search: "" with 0 matches gives false, "abc" with 0 gives
    // true, "abc" with 3 gives false.
    const bool noMatches = matchCount == 0 && !query.isEmpty();
    // Recolouring renders every icon again, so it is done only when the state flips and not on
    // each keystroke.
    if (noMatches != m_noMatches) {
        m_noMatches = noMatches;
        applyColors();
    }
}

void TranscriptFindBar::focusField()
{
    // Only where the bar shows in front: behind settings or a card it opens
    // without taking the keys.
    if (focusOnCommand(m_field))
        m_field->selectAll();
}

void TranscriptFindBar::applyColors()
{
    // Each palette is copied and changed in a few roles, which keeps the other roles. They are set
    // on the children, so the bar's own changeEvent is not entered again from here.
    QPalette field = m_field->palette();
    field.setColor(QPalette::Base, Qt::transparent);
    field.setColor(QPalette::Text, C::textPrimary());
    field.setColor(QPalette::PlaceholderText, C::textTertiary());
    m_field->setPalette(field);
    QPalette counter = m_counter->palette();
    counter.setColor(QPalette::WindowText, m_noMatches ? C::pending() : C::textTertiary());
    m_counter->setPalette(counter);
    m_icon->setPixmap(ZelmorSymbols::pixmap(
        QStringLiteral("magnifyingglass"), C::textTertiary(), 14, ZelmorSymbols::Weight::medium, devicePixelRatioF()));
    m_previous->setIcon(
        ZelmorSymbols::icon(QStringLiteral("chevron.up"), C::textSecondary(), 14, ZelmorSymbols::Weight::semibold));
    m_next->setIcon(
        ZelmorSymbols::icon(QStringLiteral("chevron.down"), C::textSecondary(), 14, ZelmorSymbols::Weight::semibold));
    m_close->setIcon(
        ZelmorSymbols::icon(QStringLiteral("xmark"), C::textSecondary(), 12, ZelmorSymbols::Weight::semibold));
    update();
}

bool TranscriptFindBar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_field && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Returning true keeps the press from the line edit, whose returnPressed would otherwise
        // add a step of 1 to this step of -1.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && key->modifiers() == Qt::ShiftModifier) {
            Q_EMIT stepRequested(-1);
            return true;
        }
        if (key->key() == Qt::Key_Escape) {
            Q_EMIT closeRequested();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TranscriptFindBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), C::chromeBackground());
}

void TranscriptFindBar::changeEvent(QEvent* event)
{
    // Colours and icons were fixed when applyColors last ran, so a new palette shows only after it
    // runs again.
    if (event->type() == QEvent::PaletteChange)
        applyColors();
    QWidget::changeEvent(event);
}

} // namespace zelmor
