/*
 * Lays out sign-in pages as a rounded card in the middle of a painted background, and supplies the
 * fields and buttons that go on it. A page puts its controls on the card through addToCard. The
 * primary button's click and its keyboard shortcuts all meet in trigger, which asks the ready
 * callback again before it runs the action. Readiness is pulled, not watched: apart from loading
 * changes and a new title, whoever changes what the callback reads must call refresh for the
 * button to look right.
 */
#include "features/signin/ui/AuthCard.h"

#include "app/AppModel.h"
#include "design_system/ZelmorButtons.h"
#include "design_system/ZelmorFieldChrome.h"
#include "design_system/ZelmorFocusRing.h"
#include "design_system/ZelmorFonts.h"
#include "design_system/ZelmorPalette.h"
#include "design_system/ZelmorText.h"

#include <QBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QShortcut>
#include <QStyle>
#include <QStyleOptionFrame>

namespace zelmor {

namespace {

// Qt hides a centred field's placeholder while the field has the focus; the
// sign-in fields keep it until something is typed.
class AuthLineEdit : public QLineEdit {
public:
    using QLineEdit::QLineEdit;

protected:
    // The base class paints first, and the placeholder is added just for a focused, empty,
    // horizontally centred field. Without these conditions it would be painted twice where Qt
    // already shows it.
    void paintEvent(QPaintEvent* event) override
    {
        QLineEdit::paintEvent(event);
        if (!hasFocus() || !text().isEmpty() || placeholderText().isEmpty() || !(alignment() & Qt::AlignHCenter))
            return;
        QPainter painter(this);
        QStyleOptionFrame option;
        initStyleOption(&option);
        // The text area is the style's contents rectangle less the text margins and 2 pixels on
        // each side: contents 200 wide without margins leave 196, and a longer placeholder is
        // elided to that.
        const QRect area = style()
                               ->subElementRect(QStyle::SE_LineEditContents, &option, this)
                               .marginsRemoved(textMargins())
                               .adjusted(2, 0, -2, 0);
        painter.setPen(palette().color(QPalette::PlaceholderText));
        painter.setFont(font());
        const QString shown = fontMetrics().elidedText(placeholderText(), Qt::ElideRight, area.width());
        painter.drawText(area, (alignment() & (Qt::AlignHorizontal_Mask | Qt::AlignVertical_Mask)).toInt(), shown);
    }
};

// The card itself: a rounded surface.
class CardSurface : public QWidget {
public:
    explicit CardSurface(QWidget* parent)
        : QWidget(parent)
    {
        setMaximumWidth(AuthCardPage::cardMaxWidth);
        // A vertical Maximum policy keeps the card from growing past its size hint, so spare
        // height goes to the stretches around it.
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), AuthCardPage::cardRadius, AuthCardPage::cardRadius);
        painter.fillPath(path, ZelmorPalette::surface().color());
    }
};

// The ground behind the card in both kinds of page. CardSurface fills just its rounded path, so
// this colour shows at the card's corners.
class CanvasWidget : public QWidget {
public:
    explicit CanvasWidget(QWidget* parent)
        : QWidget(parent)
    {
        // It paints every pixel of its rectangle, so nothing under it is painted first.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), ZelmorPalette::windowBackground().color());
    }
};

class TextButton : public QAbstractButton {
public:
    // Room on each side for the focus ring.
    static constexpr int ringPadding = 5;

    TextButton(const QString& title, bool accent, QWidget* parent)
        : QAbstractButton(parent)
        , m_accent(accent)
    {
        setText(title);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setFont(ZelmorFonts::font(ZelmorFonts::TextStyle::callout));
        setAccessibleName(title);
        // The ring is drawn inside the button's padding, clear of the text.
        ZelmorFocusRing::attach(this, 4);
    }
    // Text of 80 by 16 pixels gives a button of 90 by 26, the padding counted on both sides.
    QSize sizeHint() const override
    {
        const QFontMetrics metrics(font());
        return QSize(metrics.horizontalAdvance(text()) + 2 * ringPadding, metrics.height() + 2 * ringPadding);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        QColor colour = m_accent ? ZelmorPalette::accent().color() : ZelmorPalette::textSecondary().color();
        if (isDown())
            colour.setAlphaF(0.7);
        painter.setPen(colour);
        painter.setFont(font());
        QFont font = painter.font();
        // The underline follows the pointer, which is why entering and leaving each request a
        // repaint.
        font.setUnderline(underMouse());
        painter.setFont(font);
        painter.drawText(rect(), Qt::AlignCenter, text());
    }
    void enterEvent(QEnterEvent* event) override
    {
        update();
        QAbstractButton::enterEvent(event);
    }
    void leaveEvent(QEvent* event) override
    {
        update();
        QAbstractButton::leaveEvent(event);
    }
    // A plain QAbstractButton is pressed by Space but not by Return, so both Return keys are
    // handled here. Returning early keeps the base class from ignoring the key and passing it on
    // to the parent.
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            click();
            return;
        }
        QAbstractButton::keyPressEvent(event);
    }

private:
    bool m_accent;
};

} // namespace

// The card is made without a parent; adding it to the column of either branch gives it to that
// branch's content widget. The kind decides just whether the content can scroll.
AuthCardPage::AuthCardPage(Kind kind, Qt::Alignment cardAlignment, int spacing, QWidget* parent)
    : QWidget(parent)
    , m_card(new CardSurface(nullptr))
    , m_cardLayout(new QVBoxLayout(m_card))
    , m_alignment(cardAlignment)
{
    // It paints every pixel of its rectangle, so nothing under it is painted first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_cardLayout->setContentsMargins(cardPadding, cardPadding, cardPadding, cardPadding);
    m_cardLayout->setSpacing(spacing);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    if (kind == Kind::scrolling) {
        auto* scroll = new QScrollArea(this);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setFocusPolicy(Qt::NoFocus); // Tab moves between the controls, never onto the page
        // Lets the content grow to the height of the viewport. Otherwise it would keep its own
        // size and the stretches would have no room to centre the card.
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        auto* content = new CanvasWidget(scroll);
        auto* column = new QVBoxLayout(content);
        column->setContentsMargins(24, 0, 24, 0);
        column->setSpacing(0);
        // The fixed 48 pixels remain when the stretches shrink to nothing. A card 500 high needs
        // 596; in a viewport of 800 the other 204 are split into 102 each, and the card starts at
        // 150.
        column->addSpacing(48);
        column->addStretch(1);
        column->addWidget(m_card, 0, Qt::AlignHCenter);
        column->addStretch(1);
        column->addSpacing(48);
        scroll->setWidget(content);
        outer->addWidget(scroll);
    } else {
        auto* content = new CanvasWidget(this);
        auto* column = new QVBoxLayout(content);
        column->setContentsMargins(24, 24, 24, 24);
        column->setSpacing(0);
        column->addStretch(1);
        column->addWidget(m_card, 0, Qt::AlignHCenter);
        column->addStretch(1);
        outer->addWidget(content);
    }
    // Together with the equal maximum set in CardSurface this fixes the width. An aligned widget
    // gets its size hint instead of the full column, so the card would otherwise change width with
    // its content.
    m_card->setMinimumWidth(cardMaxWidth);
}

// A centred widget keeps the width of its size hint, while one added without an alignment may fill
// the card between its paddings.
void AuthCardPage::addToCard(QWidget* widget)
{
    const bool centred = m_alignment & Qt::AlignHCenter;
    m_cardLayout->addWidget(widget, 0, centred ? Qt::AlignHCenter : Qt::Alignment());
}

void AuthCardPage::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), ZelmorPalette::windowBackground().color());
}

// The ready callback already runs inside this constructor, through refresh, so whatever it reads
// must exist before the button is made. The page is the widget whose focus scope gets the
// shortcuts, not necessarily the parent.
AuthPrimaryButton::AuthPrimaryButton(AppModel* model, QString title, std::function<bool()> ready,
    std::function<void()> action, QWidget* page, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_button(new ZelmorPrimaryButton(title, this))
    , m_ready(std::move(ready))
    , m_action(std::move(action))
    , m_title(title)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_button);
    m_button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_button->setAccessibleName(title);
    connect(m_button, &QAbstractButton::clicked, this, [this] { trigger(); });
    // The hidden twin of the button: Ctrl+Return runs the action while it is enabled.
    for (const QKeySequence& sequence :
        { QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter) }) {
        auto* shortcut = new QShortcut(sequence, page);
        // The keys work while the page or one of its descendants has the focus. The shortcuts
        // belong to the page, but the connection ends with this button.
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, [this] { trigger(); });
    }
    if (model)
        connect(model, &AppModel::isLoadingChanged, this, &AuthPrimaryButton::refresh);
    refresh();
}

// A title set while loading is stored and appears when loading ends; the accessible name changes
// at once, since the visible label is empty meanwhile.
void AuthPrimaryButton::setTitle(const QString& title)
{
    m_title = title;
    m_button->setAccessibleName(title);
    refresh();
}

// Loading changes the label but does not disable the button. A ready callback that should refuse a
// second run while loading has to test that itself; an empty callback leaves the button disabled.
void AuthPrimaryButton::refresh()
{
    const bool busy = m_model && m_model->isLoading();
    // While busy the small spinner takes the title's place.
    m_button->setLabelContent(ZelmorCompactLabelContent { busy ? QString() : m_title, std::nullopt, busy });
    m_button->setEnabled(m_ready && m_ready());
}

// Shortcuts do not pass through the button, and its enabled state may be out of date, so it is
// refreshed before it is tested. The result tells whether the action ran.
bool AuthPrimaryButton::trigger()
{
    refresh();
    if (!m_button->isEnabled() || !m_action)
        return false;
    m_action();
    return true;
}

// Call this once per page. A second shortcut for the same key in the same scope is ambiguous to
// Qt, which then does not emit activated for either.
void AuthPrimaryButton::takeReturnKey(QWidget* page)
{
    for (const QKeySequence& sequence : { QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter) }) {
        auto* shortcut = new QShortcut(sequence, page);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, [this] { trigger(); });
    }
}

AuthFieldGroup::AuthFieldGroup(const QString& label, QLineEdit* field, QWidget* parent)
    : QWidget(parent)
    , m_label(new ZelmorText(label, this))
    , m_field(field)
    , m_chrome(new ZelmorFieldChrome(field, {}, this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    m_label->setTextFont(ZelmorFonts::font(ZelmorFonts::TextStyle::body, QFont::Medium));
    m_label->setColor(ZelmorPalette::textPrimary());
    layout->addWidget(m_label);
    layout->addWidget(m_chrome);
    // A name the field already has is kept; the label serves just as a fallback for screen
    // readers.
    if (field->accessibleName().isEmpty())
        field->setAccessibleName(label);
}

// The connection owns the action and frees it with the button. An empty action gives a button that
// does nothing when clicked.
QWidget* makeAuthTextButton(const QString& title, bool accent, std::function<void()> action, QWidget* parent)
{
    auto* button = new TextButton(title, accent, parent);
    QObject::connect(button, &QAbstractButton::clicked, button, [action = std::move(action)] {
        if (action)
            action();
    });
    return button;
}

// The field comes back without a parent, so the caller owns it until a widget or layout takes it.
// Alignment is also left to the caller, and the placeholder stays visible under focus just when it
// is centred.
QLineEdit* makeAuthLineEdit(const QString& placeholder, const QString& accessibleName, bool secure)
{
    auto* field = new AuthLineEdit;
    field->setPlaceholderText(placeholder);
    field->setAccessibleName(accessibleName);
    field->setFont(ZelmorFonts::font(ZelmorFonts::TextStyle::body));
    if (secure)
        field->setEchoMode(QLineEdit::Password);
    return field;
}

} // namespace zelmor
