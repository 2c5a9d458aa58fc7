/*
 * Runs one form in two modes, signing in and creating an account, switched by m_creatingAccount.
 * The constructor builds the widgets of both modes once, and applyMode then shows, hides and
 * rewords them. Edits in the three fields refresh the button, which asks canSubmit whether it may
 * be enabled; its click and Return in a field lead to submit. submit passes the field texts to the
 * model as a detached task and does not wait for the outcome. The model is held by QPointer, so
 * its uses here test for null first.
 */
#include "features/signin/ui/SignInView.h"

#include "app/AppModel.h"
#include "app/DetachedTask.h"
#include "design_system/BrandLogo.h"
#include "design_system/ZelmorButtons.h"
#include "design_system/ZelmorFieldChrome.h"
#include "design_system/ZelmorFonts.h"
#include "design_system/ZelmorPalette.h"
#include "design_system/ZelmorText.h"
#include "features/signin/ui/AuthCard.h"
#include "platform/ui/SystemDesktopLauncher.h"

#include <QBoxLayout>
#include <QLineEdit>
#include <QTextBoundaryFinder>
#include <QTimer>

namespace zelmor {

namespace {

// Counts grapheme clusters, the characters a reader sees, instead of UTF-16 units. Each step moves
// to the next boundary until the finder returns -1 at the end: "abc" stops at 1, 2 and 3 and gives
// 3, an emoji stored as two units gives 1, and empty text gives 0.
int perceivedLength(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() >= 0)
        ++count;
    return count;
}

} // namespace

SignInView::SignInView(AppModel* model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_page(new AuthCardPage(AuthCardPage::Kind::scrolling, Qt::AlignLeft, 24, this))
{
    setObjectName(QStringLiteral("signInView"));
    setAccessibleName(QStringLiteral("Sign in"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_page);

    m_page->addToCard(new BrandLogo(28, true, BrandLogo::FontDesign::monospaced));

    auto* header = new QWidget;
    auto* headerLayout = new QVBoxLayout(header);
    headerLayout->setContentsMargins(0, 0, 0, 0);
    headerLayout->setSpacing(6);
    m_title = new ZelmorText(QStringLiteral("Create your account"));
    m_title->setTextFont(ZelmorFonts::font(ZelmorFonts::TextStyle::title, QFont::DemiBold));
    m_subtitle = new ZelmorText;
    m_subtitle->setTextFont(ZelmorFonts::font(ZelmorFonts::TextStyle::body));
    m_subtitle->setColor(ZelmorPalette::textSecondary());
    m_subtitle->setWordWrap(true);
    headerLayout->addWidget(m_title);
    headerLayout->addWidget(m_subtitle);
    m_page->addToCard(header);

    auto* form = new QWidget;
    auto* formLayout = new QVBoxLayout(form);
    formLayout->setContentsMargins(0, 0, 0, 0);
    formLayout->setSpacing(16);
    m_name = makeAuthLineEdit(QStringLiteral("Your name"), QStringLiteral("Name"));
    m_nameGroup = new AuthFieldGroup(QStringLiteral("Name"), m_name);
    m_email = makeAuthLineEdit(QStringLiteral("you@company.com"), QStringLiteral("Email"));
    auto* emailGroup = new AuthFieldGroup(QStringLiteral("Email"), m_email);

    auto* passwordGroup = new QWidget;
    auto* passwordLayout = new QVBoxLayout(passwordGroup);
    passwordLayout->setContentsMargins(0, 0, 0, 0);
    passwordLayout->setSpacing(6);
    auto* passwordRow = new QHBoxLayout;
    passwordRow->setContentsMargins(0, 0, 0, 0);
    auto* passwordLabel = new ZelmorText(QStringLiteral("Password"));
    passwordLabel->setTextFont(ZelmorFonts::font(ZelmorFonts::TextStyle::body, QFont::Medium));
    passwordLabel->setColor(ZelmorPalette::textPrimary());
    passwordRow->addWidget(passwordLabel);
    passwordRow->addStretch(1);
    m_forgot = makeAuthTextButton(
        QStringLiteral("Forgot password?"), false,
        [this] {
            if (!m_model)
                return;
            // The URL is a copy, so changing its path leaves the model's origin alone. setPath
            // replaces the whole path and keeps scheme, host and port.
            QUrl url = m_model->origin().url;
            url.setPath(QStringLiteral("/forgot-password"));
            // Tested at click time, so an opener set after construction is still used.
            if (m_openUrl)
                m_openUrl(url);
            else
                SystemDesktopLauncher::shared().openUrl(url);
        },
        nullptr);
    passwordRow->addWidget(m_forgot);
    passwordLayout->addLayout(passwordRow);
    m_password = makeAuthLineEdit(QStringLiteral("Password"), QStringLiteral("Password"), true);
    passwordLayout->addWidget(new ZelmorFieldChrome(m_password));
    m_hint = new ZelmorText(QStringLiteral("At least 8 characters."));
    m_hint->setTextFont(ZelmorFonts::font(ZelmorFonts::TextStyle::callout));
    m_hint->setColor(ZelmorPalette::textSecondary());
    passwordLayout->addWidget(m_hint);

    m_primary = new AuthPrimaryButton(
        model, QStringLiteral("Sign in"), [this] { return canSubmit(); }, [this] { submit(); }, m_page);

    formLayout->addWidget(m_nameGroup);
    formLayout->addWidget(emailGroup);
    formLayout->addWidget(passwordGroup);
    formLayout->addWidget(m_primary);
    m_page->addToCard(form);

    auto* footer = new QWidget;
    auto* footerLayout = new QHBoxLayout(footer);
    footerLayout->setContentsMargins(0, 0, 0, 0);
    footerLayout->setSpacing(4);
    m_footerText = new ZelmorText;
    m_footerText->setTextFont(ZelmorFonts::font(ZelmorFonts::TextStyle::callout));
    m_footerText->setColor(ZelmorPalette::textSecondary());
    m_modeSwitch = makeAuthTextButton(
        QStringLiteral("Create account"), true,
        [this] {
            // The mode changes first because the name field is hidden while signing in, and a
            // hidden field cannot take the keyboard focus.
            setCreatingAccount(true);
            m_name->setFocus(Qt::OtherFocusReason);
        },
        nullptr);
    m_signInSwitch = makeAuthTextButton(
        QStringLiteral("Sign in"), true, [this] { setCreatingAccount(false); }, nullptr);
    footerLayout->addWidget(m_footerText);
    footerLayout->addWidget(m_modeSwitch);
    footerLayout->addWidget(m_signInSwitch);
    footerLayout->addStretch(1);
    m_page->addToCard(footer);

    for (QLineEdit* field : { m_name, m_email, m_password }) {
        connect(field, &QLineEdit::textChanged, m_primary, &AuthPrimaryButton::refresh);
        connect(field, &QLineEdit::returnPressed, this, &SignInView::submit);
    }
    // Chains name, email and password directly, so Tab goes from email to password without
    // stopping at the "Forgot password?" button laid out between them. Qt needs both widgets of a
    // pair in the same window, hence the calls come after the form is in the page.
    setTabOrder(m_name, m_email);
    setTabOrder(m_email, m_password);
    // Must stay after the last widget is created: applyMode dereferences the labels, both switches
    // and the button, and those members have no initial value.
    applyMode();
}

void SignInView::setCreatingAccount(bool creating)
{
    // Choosing the current mode again changes nothing, so the widgets are updated just on a real
    // switch.
    if (m_creatingAccount == creating)
        return;
    m_creatingAccount = creating;
    applyMode();
}

// Derives everything that differs between the modes from m_creatingAccount, so a new difference
// belongs here. The fields are not cleared: an email typed for signing in is still there after
// switching to account creation, and so is a name after switching back.
void SignInView::applyMode()
{
    m_title->setVisible(m_creatingAccount);
    m_subtitle->setText(m_creatingAccount ? QStringLiteral("Set up your Zelmor login, then create or join a workspace.")
                                          : QStringLiteral("Break free from your IDE."));
    m_nameGroup->setVisible(m_creatingAccount);
    m_forgot->setVisible(!m_creatingAccount);
    m_hint->setVisible(m_creatingAccount);
    m_primary->setTitle(m_creatingAccount ? QStringLiteral("Create account") : QStringLiteral("Sign in"));
    m_footerText->setText(
        m_creatingAccount ? QStringLiteral("Already have an account?") : QStringLiteral("New to Zelmor?"));
    m_modeSwitch->setVisible(!m_creatingAccount);
    m_signInSwitch->setVisible(m_creatingAccount);
}

bool SignInView::canSubmit() const
{
    if (m_email->text().isEmpty() || m_password->text().isEmpty())
        return false;
    if (m_creatingAccount) {
        // The minimum length applies to new accounts; signing in accepts any non-empty password.
        // While creating, "abcdefg" counts 7 and is refused, "abcdefgh" counts 8 and passes.
        if (m_name->text().isEmpty() || perceivedLength(m_password->text()) < 8)
            return false;
    }
    return m_model && !m_model->isLoading();
}

void SignInView::submit()
{
    if (!m_model || m_email->text().isEmpty() || m_password->text().isEmpty())
        return;
    // The texts go to the model exactly as typed, without trimming. A name left over from the
    // other mode is not sent when signing in.
    if (m_creatingAccount)
        detachTask(m_model->signUp(m_name->text(), m_email->text(), m_password->text()));
    else
        detachTask(m_model->signIn(m_email->text(), m_password->text()));
}

void SignInView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_focusedOnce)
        return;
    m_focusedOnce = true;
    // Picks the first visible field of the current mode. The focus waits for the next pass of the
    // event loop, and m_focusedOnce keeps later shows from pulling it away from where the user
    // left it.
    QLineEdit* target = m_creatingAccount ? m_name : m_email;
    QTimer::singleShot(0, target, [target] { target->setFocus(Qt::OtherFocusReason); });
}

} // namespace zelmor
