/*
 * Asks for the second sign-in factor, either an authenticator code or a backup code, with m_backup
 * telling which. Edits refresh the button through canVerify, and both the button and Return lead
 * to submit, which hands the model, the text and the kind to a detached coroutine. That coroutine
 * either seeds the demo workspace or sends the code to the model. toggleKind flips the kind and
 * empties the field, then applyKind rewrites the texts that depend on it.
 */
#include "features/signin/ui/TwoFactorView.h"

#include "app/AppModel.h"
#include "app/DemoSeeding.h"
#include "app/DetachedTask.h"
#include "design_system/ZelmorFieldChrome.h"
#include "design_system/ZelmorFonts.h"
#include "design_system/ZelmorPalette.h"
#include "design_system/ZelmorSymbols.h"
#include "design_system/ZelmorText.h"
#include "features/signin/ui/AuthCard.h"
#include "networking/SessionEpochBox.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QTimer>

namespace zelmor {

namespace {

// Draws one named symbol across its whole fixed square. The colour is looked up on each paint
// instead of being stored with the widget.
class SymbolView : public QWidget {
public:
    SymbolView(QString name, int size, QWidget* parent = nullptr)
        : QWidget(parent)
        , m_name(std::move(name))
        , m_size(size)
    {
        setFixedSize(size, size);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        ZelmorSymbols::paint(
            &painter, QRectF(rect()), m_name, ZelmorPalette::textSecondary().color(), ZelmorSymbols::Weight::light);
    }

private:
    QString m_name;
    int m_size;
};

QCoro::Task<> verify(QPointer<AppModel> model, QString code, bool backup)
{
    if (!model)
        co_return;
    // A demo model gets its workspace seeded right here, and the code is not sent for
    // verification.
    if (model->isDemo()) {
        seedDemoWorkspace(*model);
        co_return;
    }
    // Read before the operation is built and captured by value, so verifyTwoFactor receives the
    // epoch as it was at submission, even if the box changes before the operation runs.
    const quint64 epoch = model->epochBox()->read();
    std::function<QCoro::Task<>()> operation
        = [model, code, backup, epoch]() { return model->verifyTwoFactor(code, backup, epoch); };
    QCoro::Task<> wrapped = model->performWithNotice(true, std::move(operation));
    co_await std::move(wrapped);
}

} // namespace

TwoFactorView::TwoFactorView(AppModel* model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("twoFactorView"));
    setAccessibleName(QStringLiteral("Two-factor verification"));
    auto* page = new AuthCardPage(AuthCardPage::Kind::fixed, Qt::AlignHCenter, 16, this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(page);

    page->addToCard(new SymbolView(QStringLiteral("lock.shield"), 28));
    auto* title = new ZelmorText(QStringLiteral("Two-factor verification"));
    title->setTextFont(ZelmorFonts::font(ZelmorFonts::TextStyle::title, QFont::DemiBold));
    page->addToCard(title);

    m_instruction = new ZelmorText;
    m_instruction->setTextFont(ZelmorFonts::font(ZelmorFonts::TextStyle::body));
    m_instruction->setColor(ZelmorPalette::textSecondary());
    m_instruction->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_instruction->setWordWrap(true);
    m_instruction->setMinimumHeight(38);
    m_instruction->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Added to the layout directly instead of through addToCard, which would apply the centred
    // alignment. Without an alignment the label fills the card's width, so its text wraps there;
    // the field and the button below are added the same way.
    page->cardLayout()->addWidget(m_instruction);

    m_code = makeAuthLineEdit(QStringLiteral("123456"), QStringLiteral("Verification code"));
    m_code->setFont(ZelmorFonts::monospace(ZelmorFonts::TextStyle::body));
    m_code->setAlignment(Qt::AlignCenter);
    auto* chrome = new ZelmorFieldChrome(m_code);
    chrome->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    page->cardLayout()->addWidget(chrome);

    m_primary = new AuthPrimaryButton(
        model, QStringLiteral("Verify"), [this] { return canVerify(); }, [this] { submit(); }, page);
    page->cardLayout()->addWidget(m_primary);

    m_kindSwitch = makeAuthTextButton(
        QString(), true, [this] { toggleKind(); }, nullptr);
    page->addToCard(m_kindSwitch);
    m_back = makeAuthTextButton(
        QStringLiteral("Back to sign in"), false,
        [this] {
            if (m_model)
                m_model->cancelTwoFactor();
        },
        nullptr);
    page->addToCard(m_back);

    connect(m_code, &QLineEdit::textChanged, m_primary, &AuthPrimaryButton::refresh);
    connect(m_code, &QLineEdit::returnPressed, this, &TwoFactorView::submit);
    // Supplies the instruction and the switch's title, both created empty, and so has to follow
    // the creation of every widget it touches.
    applyKind();
}

bool TwoFactorView::canVerify() const
{
    return !m_code->text().isEmpty() && m_model && !m_model->isLoading();
}

void TwoFactorView::submit()
{
    // Return in the field arrives here even while the button is disabled, so the check is
    // repeated; it also ignores a second Return while the model is loading.
    if (!canVerify())
        return;
    detachTask(verify(m_model, m_code->text(), m_backup));
}

void TwoFactorView::toggleKind()
{
    m_backup = !m_backup;
    // A code of one kind is no use as the other, so the field starts empty. Clearing non-empty
    // text also emits textChanged, which refreshes the button.
    m_code->clear();
    applyKind();
}

void TwoFactorView::applyKind()
{
    m_instruction->setText(m_backup ? QStringLiteral("Enter one of your backup codes.")
                                    : QStringLiteral("Enter the six-digit code from your authenticator app."));
    m_code->setPlaceholderText(m_backup ? QStringLiteral("xxxxx-xxxxx") : QStringLiteral("123456"));
    // makeAuthTextButton returns a plain QWidget pointer and this cast is unchecked, so the
    // function has to keep returning a QAbstractButton.
    auto* button = static_cast<QAbstractButton*>(m_kindSwitch);
    const QString title = m_backup ? QStringLiteral("Use authenticator code") : QStringLiteral("Use a backup code");
    button->setText(title);
    button->setAccessibleName(title);
    // The two titles differ in length, so the layout is told to ask for the button's size again.
    button->updateGeometry();
    m_primary->refresh();
}

void TwoFactorView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_focusedOnce)
        return;
    m_focusedOnce = true;
    // Delayed to the next pass of the event loop; using the field as context cancels the call if
    // it is destroyed before then.
    QTimer::singleShot(0, m_code, [field = m_code] { field->setFocus(Qt::OtherFocusReason); });
}

} // namespace zelmor
