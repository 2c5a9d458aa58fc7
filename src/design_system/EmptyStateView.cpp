/*
 * Builds the placeholder content shown where there is nothing to list: a centred column for a
 * whole pane, and a plain note for use within a list. The content is assembled once in the
 * constructors; the child widgets belong to their Qt parents, and button clicks run callbacks that
 * the connections hold as copies. Painting looks up the symbol and background colours afresh each
 * time.
 */
#include "design_system/EmptyStateView.h"

#include "design_system/ZelmorButtons.h"
#include "design_system/ZelmorFonts.h"
#include "design_system/ZelmorPalette.h"
#include "design_system/ZelmorSymbols.h"
#include "design_system/ZelmorText.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace zelmor {

namespace {

// The empty state's symbol, drawn light in textTertiary.
class SymbolImage : public QWidget {
public:
    SymbolImage(const QString& name, qreal size, QWidget* parent)
        : QWidget(parent)
        , m_name(name)
        , m_size(size)
    {
        setAttribute(Qt::WA_TranslucentBackground);
        // Rounded up so that a fractional size is not cut: 35.2 gives a 36 by 36 widget.
        const int side = int(std::ceil(size));
        setFixedSize(side, side);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        ZelmorSymbols::paint(
            &p, QRectF(rect()), m_name, ZelmorPalette::textTertiary().color(), ZelmorSymbols::Weight::light);
    }

private:
    QString m_name;
    qreal m_size;
};

} // namespace

EmptyStateView::EmptyStateView(const QString& symbol, const QString& title, const QString& message,
    std::optional<QString> actionTitle, std::function<void()> action, std::optional<QString> secondaryActionTitle,
    std::function<void()> secondaryAction, QWidget* parent)
    : QWidget(parent)
    , m_symbol(symbol)
{
    // Promises Qt that paintEvent covers every pixel, so Qt does not erase the background first;
    // paintEvent must keep filling the whole rectangle.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(padding, padding, padding, padding);
    outer->setSpacing(0);
    // This stretch and the equal one after the stack share the spare height, which keeps the
    // column vertically centred.
    outer->addStretch(1);

    auto* stack = new QVBoxLayout;
    stack->setSpacing(12);
    stack->setAlignment(Qt::AlignHCenter);

    m_icon = new SymbolImage(symbol, iconSize(), this);
    stack->addWidget(m_icon, 0, Qt::AlignHCenter);
    // The spacer adds to the stack's spacing of 12, so the symbol sits 16 above the title.
    stack->addSpacing(4);

    auto* titleLabel = new ZelmorText(title, this);
    titleLabel->setTextFont(ZelmorFonts::font(ZelmorFonts::TextStyle::title, QFont::DemiBold));
    titleLabel->setAlignment(Qt::AlignCenter);
    titleLabel->setObjectName(QStringLiteral("title"));
    stack->addWidget(titleLabel, 0, Qt::AlignHCenter);

    auto* messageLabel = new ZelmorText(message, this);
    messageLabel->setTextFont(ZelmorFonts::font(ZelmorFonts::TextStyle::body));
    messageLabel->setColor(ZelmorPalette::textSecondary());
    messageLabel->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    messageLabel->setWordWrap(true);
    messageLabel->setMaximumTextWidth(messageMaxWidth);
    messageLabel->setMaximumWidth(messageMaxWidth);
    messageLabel->setObjectName(QStringLiteral("message"));
    stack->addWidget(messageLabel, 0, Qt::AlignHCenter);

    // One title is enough to create the row, but a button also needs a callable action, since
    // calling an empty std::function throws. With a title alone the row has no button, and the
    // matching button pointer stays null.
    if (actionTitle || secondaryActionTitle) {
        stack->addSpacing(8);
        m_buttonRow = new QWidget(this);
        m_buttonRow->setObjectName(QStringLiteral("buttonRow"));
        auto* row = new QHBoxLayout(m_buttonRow);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        if (secondaryActionTitle && secondaryAction) {
            m_secondaryButton = new ZelmorCompactButton(
                *secondaryActionTitle, ZelmorCompactButtonStyle::Emphasis::borderless, 28, m_buttonRow);
            // The lambda keeps its own copy of the callback, because the constructor's parameter
            // is gone by the time of a click; `this` as context ends the connection with the view.
            connect(m_secondaryButton, &QAbstractButton::clicked, this, [secondaryAction] { secondaryAction(); });
            row->addWidget(m_secondaryButton, 0, Qt::AlignVCenter);
        }
        if (actionTitle && action) {
            m_mainButton
                = new ZelmorCompactButton(*actionTitle, ZelmorCompactButtonStyle::Emphasis::quiet, 28, m_buttonRow);
            connect(m_mainButton, &QAbstractButton::clicked, this, [action] { action(); });
            row->addWidget(m_mainButton, 0, Qt::AlignVCenter);
        }
        stack->addWidget(m_buttonRow, 0, Qt::AlignHCenter);
    }

    outer->addLayout(stack);
    outer->addStretch(1);
}

qreal EmptyStateView::iconSize() const
{
    return ZelmorFonts::scaled(baseIconSize);
}

void EmptyStateView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), ZelmorPalette::paneBackground().color());
}

InlineEmptyState::InlineEmptyState(const QString& message, int inset, QWidget* parent)
    : QWidget(parent)
    , m_label(new ZelmorText(message, this))
{
    setAttribute(Qt::WA_TranslucentBackground);
    m_label->setTextFont(ZelmorFonts::font(ZelmorFonts::TextStyle::body));
    m_label->setColor(ZelmorPalette::textTertiary());
    m_label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_label->setWordWrap(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(inset, 12, inset, 12);
    layout->setSpacing(0);
    layout->addWidget(m_label);
    // Expanding lets the note use the full width it is offered, while Preferred treats its height
    // hint, which includes 24 of vertical margin, as the best height.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

} // namespace zelmor
