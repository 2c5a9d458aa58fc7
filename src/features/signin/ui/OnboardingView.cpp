/*
 * Shows the form that names an organization and creates it, with a way to sign out instead. Typing
 * in the name field makes the button ask canCreate again, and a click or Return ends in create,
 * which repeats that check itself. create raises m_creating, refreshes the button and starts a
 * detached coroutine that waits for the model's work and then lowers the flag. The view can be
 * destroyed while that work runs, so the coroutine holds it through a QPointer.
 */
#include "features/signin/ui/OnboardingView.h"

#include "app/AppModel.h"
#include "app/AppModelShell.h"
#include "app/DetachedTask.h"
#include "design_system/BrandLogo.h"
#include "design_system/ZelmorFonts.h"
#include "design_system/ZelmorPalette.h"
#include "design_system/ZelmorText.h"
#include "features/signin/ui/AuthCard.h"

#include <QBoxLayout>
#include <QLineEdit>
#include <QTimer>

namespace zelmor {

namespace {
// The arguments are taken by value because the coroutine can outlive the call that starts it;
// references to the caller's locals would dangle after the first suspension.
QCoro::Task<> createAndRelease(
    QPointer<AppModel> model, QString name, QPointer<OnboardingView> view, std::function<void()> finished)
{
    QCoro::Task<> creation = createOrganization(model.data(), name);
    co_await std::move(creation);
    // If the view was destroyed during the wait, its QPointer is null here and finished is
    // skipped.
    if (view)
        finished();
}
} // namespace

OnboardingView::OnboardingView(AppModel* model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("onboardingView"));
    setAccessibleName(QStringLiteral("Create your workspace"));
    auto* page = new AuthCardPage(AuthCardPage::Kind::scrolling, Qt::AlignLeft, 24, this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(page);

    page->addToCard(new BrandLogo(28, true, BrandLogo::FontDesign::monospaced));
    auto* heading = new QWidget;
    auto* headingLayout = new QVBoxLayout(heading);
    headingLayout->setContentsMargins(0, 0, 0, 0);
    headingLayout->setSpacing(6);
    auto* title = new ZelmorText(QStringLiteral("Create your workspace"));
    title->setTextFont(ZelmorFonts::font(ZelmorFonts::TextStyle::title, QFont::DemiBold));
    auto* explanation = new ZelmorText(QStringLiteral("Name your organization. You can invite teammates later."));
    explanation->setTextFont(ZelmorFonts::font(ZelmorFonts::TextStyle::body));
    explanation->setColor(ZelmorPalette::textSecondary());
    explanation->setWordWrap(true);
    headingLayout->addWidget(title);
    headingLayout->addWidget(explanation);
    page->addToCard(heading);

    auto* form = new QWidget;
    auto* formLayout = new QVBoxLayout(form);
    formLayout->setContentsMargins(0, 0, 0, 0);
    formLayout->setSpacing(16);
    m_name = makeAuthLineEdit(QStringLiteral("Acme"), QStringLiteral("Organization name"));
    formLayout->addWidget(new AuthFieldGroup(QStringLiteral("Organization name"), m_name));
    m_primary = new AuthPrimaryButton(
        model, QStringLiteral("Create organization"), [this] { return canCreate(); }, [this] { create(); }, page);
    m_primary->takeReturnKey(page);
    formLayout->addWidget(m_primary);
    page->addToCard(form);

    auto* lastRow = new QWidget;
    auto* lastLayout = new QHBoxLayout(lastRow);
    lastLayout->setContentsMargins(0, 0, 0, 0);
    lastLayout->setSpacing(12);
    lastLayout->addStretch(1);
    m_signOut = makeAuthTextButton(
        QStringLiteral("Sign out"), false,
        [this] {
            if (m_model)
                detachTask(m_model->signOut());
        },
        nullptr);
    lastLayout->addWidget(m_signOut);
    page->addToCard(lastRow);

    connect(m_name, &QLineEdit::textChanged, m_primary, &AuthPrimaryButton::refresh);
    // Return in the field runs the button's action, only while it is enabled.
    connect(m_name, &QLineEdit::returnPressed, m_primary, &AuthPrimaryButton::trigger);
}

bool OnboardingView::canCreate() const
{
    // A name made of blanks trims to nothing and is refused, while " Acme " passes.
    if (m_name->text().trimmed().isEmpty() || m_creating)
        return false;
    return m_model && !m_model->isLoading() && !isCreatingOrganization(m_model.data());
}

void OnboardingView::create()
{
    if (!canCreate())
        return;
    // Raised before the task starts, because a QCoro task runs at once up to its first suspension.
    // A creation that finished straight away would otherwise lower the flag before it was raised,
    // and the button would stay disabled.
    m_creating = true;
    m_primary->refresh();
    const QPointer<OnboardingView> self(this);
    detachTask(createAndRelease(m_model, m_name->text(), self, [self] {
        if (!self)
            return;
        self->m_creating = false;
        self->m_primary->refresh();
    }));
}

void OnboardingView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_focusedOnce)
        return;
    m_focusedOnce = true;
    // The zero timer delays the focus until control is back in the event loop, after this show
    // event. With m_name as context, the call is dropped if the field is destroyed first.
    if (m_name->text().isEmpty())
        QTimer::singleShot(0, m_name, [field = m_name] { field->setFocus(Qt::OtherFocusReason); });
}

} // namespace zelmor
