/*
 * Checks the root view, its screens and the flows around them against a model that runs on test
 * doubles. A typical test builds a ScreenFixture, puts a single view or a whole AppRootView on its
 * model, acts through key presses, clicks or model calls, then reads the widgets, the model's
 * state or the calls the doubles recorded. Results that come on a later turn of the event loop are
 * awaited with the QTRY macros; plain checks straight after an action mean the effect must be
 * there at once. Views hold a plain pointer to the model, so the fixture is declared before them
 * and outlives them.
 */
#include "ModelTestDoubles.h"
#include "ShellTestTypes.h"
#include "TestRegistry.h"
#include "WidgetAudit.h"
#include "app/AppModel.h"
#include "app/PendingRoutesArea.h"
#include "design_system/ZelmorButtons.h"
#include "design_system/ZelmorFocusRing.h"
#include "design_system/ZelmorPalette.h"
#include "design_system/ZelmorText.h"
#include "features/orgadmin/OrganizationAdminArea.h"
#include "features/organisation/RealtimeArea.h"
#include "features/signin/ui/AuthCard.h"
#include "features/signin/ui/OnboardingView.h"
#include "features/signin/ui/SignInView.h"
#include "features/signin/ui/TwoFactorView.h"
#include "features/tasks/TasksArea.h"
#include "features/worktrees/WorktreesArea.h"
#include "platform/NotificationCenter.h"
#include "shell/AppRootView.h"
#include "shell/CommandPalettePresenter.h"
#include "shell/CommandShortcuts.h"
#include "shell/QuitFlow.h"
#include "shell/ToastViews.h"
#include "wiring/AppModelTasksPorts.h"

#include <QAccessible>
#include <QCoro/QCoroTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QtTest>

using namespace zelmor;
using namespace zelmor::test;

namespace {

// What the screen tests share: the test doubles, a model made from them and a shortcut source. The
// member order matters: the model is made from the fixture in the initialiser list, so the fixture
// has to be declared first, and it is then destroyed after the model.
struct ScreenFixture {
    ScreenFixture()
        : model(fixture.makeModel())
    {
        // These areas are added only to the model made here. A test that assigns a new model from
        // the fixture does not run these two lines again.
        model->areaRegistry().add(makeTasksArea(*model));
        model->areaRegistry().add(makeOrganizationAdminArea(*model));
    }
    // The parent owns the returned root. The root is given plain pointers to this struct's model,
    // defaults and shortcuts, so the parent must be destroyed before the struct; tests get that by
    // declaring the window after it.
    AppRootView* makeRoot(QWidget* parent)
    {
        auto* root = new AppRootView({ model.get(), fixture.defaults.get(), &shortcuts, nullptr }, parent);
        return root;
    }
    ModelFixture fixture;
    // A test may replace the model, for instance once a token is stored, but only before it builds
    // a view, as views are given the raw pointer.
    std::unique_ptr<AppModel> model;
    CommandShortcutSource shortcuts;
};

// A window of the usual size showing the screen of one phase.
struct PhaseWindow {
    // The window has no layout, so the root is sized by hand to match it. The phase is set before
    // the window is shown, so the screen under test is already in place when the window appears.
    explicit PhaseWindow(AppPhase phase)
    {
        window.resize(1200, 800);
        root = screens.makeRoot(&window);
        root->resize(window.size());
        screens.model->setPhase(phase);
        window.show();
    }
    // Declared before the window so that it is destroyed after it: the window takes the root with
    // it while the model the root points to still exists.
    ScreenFixture screens;
    QWidget window;
    AppRootView* root = nullptr;
};

// Replaces a field's text through key events rather than setText, so the field handles it as it
// would a user's typing.
void type(QLineEdit* field, const QString& text)
{
    field->setFocus();
    field->clear();
    QTest::keyClicks(field, text);
}

// Scripted quit-flow worker.
class ScriptedWorker : public DesktopWorkerControl {
public:
    // Counts the call before it suspends, so even a snapshot that never finishes would show up in
    // the count.
    QCoro::Task<DesktopWorkerActivity> activitySnapshot() override
    {
        ++snapshots;
        // Answers on a later turn, as the worker tool does.
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        co_return activity;
    }
    // The force flag is noted before the scripted failure, so a refused stop is still seen as an
    // attempt. The exception is kept in the task and reaches the caller where it awaits the
    // result.
    QCoro::Task<> stopService(bool force) override
    {
        stops << force;
        if (failStop)
            throw std::runtime_error("worker refused to stop");
        co_return;
    }
    DesktopWorkerActivity activity;
    bool failStop = false;
    int snapshots = 0;
    QList<bool> stops;
};

} // namespace

// The class has no fields: each test makes its own fixture, and so its own model. What a test
// changes for the whole process, the appearance setting or the cursor flash time, it resets before
// its checks, because a failed check returns from the test at once.
class tst_ShellScreens : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void eachPhaseShowsItsScreen_data()
    {
        QTest::addColumn<AppPhase>("phase");
        QTest::addColumn<QString>("screen");
        QTest::newRow("launching") << AppPhase::launching << "launchingView";
        QTest::newRow("signed out") << AppPhase::signedOut << "signInView";
        QTest::newRow("two-factor") << AppPhase::twoFactor << "twoFactorView";
        QTest::newRow("onboarding") << AppPhase::onboarding << "onboardingView";
        QTest::newRow("workspace") << AppPhase::workspace << "workspaceView";
        QTest::newRow("offline") << AppPhase::offline << "offlineView";
    }

    void eachPhaseShowsItsScreen()
    {
        QFETCH(AppPhase, phase);
        QFETCH(QString, screen);
        ScreenFixture f;
        QWidget window;
        AppRootView* root = f.makeRoot(&window);
        // Leave launching first so the launching row also sees a rebuilt screen.
        f.model->setPhase(phase == AppPhase::launching ? AppPhase::offline : AppPhase::launching);
        f.model->setPhase(phase);
        // Read with no wait and without showing the window: the root has to swap its screen within
        // setPhase itself.
        QCOMPARE(root->phaseScreen()->objectName(), screen);
    }

    // These rows also serve the appearance test further down, so a phase added here is run through
    // both.
    void tabWalksNamedControlsWithAVisibleRing_data()
    {
        QTest::addColumn<AppPhase>("phase");
        QTest::newRow("sign-in") << AppPhase::signedOut;
        QTest::newRow("two-factor") << AppPhase::twoFactor;
        QTest::newRow("onboarding") << AppPhase::onboarding;
    }

    // A keyboard user tabs through every control of a screen: each stop can be
    // named by a screen reader and shows where focus is.
    void tabWalksNamedControlsWithAVisibleRing()
    {
        QFETCH(AppPhase, phase);
        PhaseWindow shown(phase);
        QWidget& window = shown.window;
        AppRootView* root = shown.root;
        // Qt reports a focus widget only while one of the application's windows is active, so the
        // walk cannot start before this has taken effect.
        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QWidget* first = nullptr;
        // The child list includes hidden fields as well, which cannot take the focus, so the first
        // visible one is looked for.
        for (QLineEdit* field : root->phaseScreen()->findChildren<QLineEdit*>()) {
            if (field->isVisible()) {
                first = field;
                break;
            }
        }
        QVERIFY(first);
        // Arrive on the first field as a Tab would.
        if (QWidget* focus = QApplication::focusWidget())
            focus->clearFocus();
        // Focus was cleared just before so that this is a real change of focus. Setting it on a
        // field that already had it would send no focus event, and the Tab reason would not
        // arrive.
        first->setFocus(Qt::TabFocusReason);

        QList<QWidget*> stops;
        // Follows the focus until it reaches a widget seen before or is lost, so the loop ends
        // even if Tab gets stuck. With stops A, B and C, the third Tab leads back to A, which is
        // in the list, and the loop ends with the focus on A. If Tab stayed on B instead, the loop
        // would end there and the last comparison with A would fail.
        for (QWidget* focus = QApplication::focusWidget(); focus && !stops.contains(focus);
             focus = QApplication::focusWidget()) {
            stops << focus;
            QVERIFY2(focus->isVisible(), qPrintable(focus->metaObject()->className()));
            QAccessibleInterface* access = QAccessible::queryAccessibleInterface(focus);
            QVERIFY(access);
            QVERIFY2(!access->text(QAccessible::Name).isEmpty(), qPrintable(focus->metaObject()->className()));
            const ZelmorFocusRing* ring = ZelmorFocusRing::of(focus);
            // The ring must exist for this widget and be showing at this moment; having one
            // attached is not enough.
            QVERIFY2(ring && ring->isShowing(),
                qPrintable(access->text(QAccessible::Name) + QStringLiteral(" shows no focus ring")));
            QTest::keyClick(focus, Qt::Key_Tab);
        }
        // Needed beside the next check: if Tab never left the first field, the list would hold
        // that one stop and the focus would still equal it, so the comparison alone would pass.
        QVERIFY(stops.size() >= 2);
        QCOMPARE(QApplication::focusWidget(), stops.first()); // the walk came round without a hidden stop
    }

    // Each phase's screen, shown while the appearance changes to dark, has
    // the colours it has when shown in dark from the start, and every widget
    // answers assistive technology through the interface made for it now.
    void aPhaseScreenFollowsTheAppearanceAndAnswersAsMadeNow_data() { tabWalksNamedControlsWithAVisibleRing_data(); }

    void aPhaseScreenFollowsTheAppearanceAndAnswersAsMadeNow()
    {
        QFETCH(AppPhase, phase);
        // Shows the phase in the starting appearance, switches to dark and returns the colours
        // then on screen. A run that starts in dark goes through the same steps and waits, so the
        // two results differ only in where they began. The window is gone when the lambda returns,
        // so stale interfaces are gathered inside it, and only for a caller that passes a list.
        const auto coloursOnScreen = [phase](Appearance startIn, QStringList* stale) {
            ZelmorAppearance::shared().setAppearanceSetting(startIn);
            PhaseWindow shown(phase);
            QWidget& window = shown.window;
            QTest::qWait(50);
            ZelmorAppearance::shared().setAppearanceSetting(Appearance::dark);
            QTest::qWait(50);
            if (stale)
                *stale = staleAccessibleInterfaces(shownWidgets(&window));
            return shownWidgetColours(&window);
        };
        QStringList stale;
        const auto switched = coloursOnScreen(Appearance::light, &stale);
        const auto started = coloursOnScreen(Appearance::dark, nullptr);
        // Reset ahead of the checks: a failed one leaves the function, and the tests that follow
        // would otherwise run in dark.
        ZelmorAppearance::shared().setAppearanceSetting(std::nullopt);
        // Without this, a run that found no widgets could pass, as there would be no colours to
        // differ.
        QVERIFY(!switched.isEmpty());
        const QStringList kept = differingColours(switched, started);
        QVERIFY2(kept.isEmpty(), qPrintable(QStringLiteral("kept the light colours: ") + kept.join(QLatin1Char('\n'))));
        QVERIFY2(stale.isEmpty(), qPrintable(QStringLiteral("stale interface: ") + stale.join(QLatin1Char('\n'))));
    }

    void phaseScreenStartsAfreshEachTime()
    {
        ScreenFixture f;
        QWidget window;
        AppRootView* root = f.makeRoot(&window);
        f.model->setPhase(AppPhase::signedOut);
        auto* signIn = qobject_cast<SignInView*>(root->phaseScreen());
        QVERIFY(signIn);
        signIn->emailField()->setText(QStringLiteral("a@b.c"));
        f.model->setPhase(AppPhase::twoFactor);
        f.model->setPhase(AppPhase::signedOut);
        // Fetched again because the earlier pointer belongs to the screen that was left when the
        // phase changed.
        signIn = qobject_cast<SignInView*>(root->phaseScreen());
        QVERIFY(signIn->emailField()->text().isEmpty());
    }

    // The rows spell out when the form may be sent. Signing in needs a non-empty email and
    // password; creating an account also needs a name and a password of at least eight characters;
    // a busy model blocks a form that is otherwise complete.
    void signInReadiness_data()
    {
        QTest::addColumn<bool>("creating");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("busy");
        QTest::addColumn<bool>("ready");
        QTest::newRow("one character each") << false << ""
                                            << "a"
                                            << "b" << false << true;
        QTest::newRow("empty email") << false << ""
                                     << ""
                                     << "secret" << false << false;
        QTest::newRow("empty password") << false << ""
                                        << "a@b.c"
                                        << "" << false << false;
        // A single space is enough in either field: the form tests for emptiness and does not
        // trim.
        QTest::newRow("spaces count as filled") << false << ""
                                                << " "
                                                << " " << false << true;
        QTest::newRow("busy model") << false << ""
                                    << "a@b.c"
                                    << "secret" << true << false;
        QTest::newRow("create: seven characters") << true << "Ada"
                                                  << "a@b.c"
                                                  << "1234567" << false << false;
        QTest::newRow("create: eight characters") << true << "Ada"
                                                  << "a@b.c"
                                                  << "12345678" << false << true;
        QTest::newRow("create: eight emoji") << true << "Ada"
                                             << "a@b.c" << QString::fromUtf8("😀😀😀😀😀😀😀😀") << false << true;
        // Each of these emoji takes two UTF-16 units, so seven of them have a QString size of 14.
        // The row expects them to be too short, which holds only if the length is counted in
        // characters; counting units would let them through.
        QTest::newRow("create: seven emoji") << true << "Ada"
                                             << "a@b.c" << QString::fromUtf8("😀😀😀😀😀😀😀") << false << false;
        QTest::newRow("create: empty name") << true << ""
                                            << "a@b.c"
                                            << "12345678" << false << false;
    }

    void signInReadiness()
    {
        QFETCH(bool, creating);
        QFETCH(QString, name);
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(bool, busy);
        QFETCH(bool, ready);
        ScreenFixture f;
        SignInView view(f.model.get());
        view.setCreatingAccount(creating);
        view.nameField()->setText(name);
        view.emailField()->setText(email);
        view.passwordField()->setText(password);
        // Set after the fields are filled, so the button has to follow a change in the model as
        // well as edits to the text.
        f.model->setLoading(busy);
        QCOMPARE(view.canSubmit(), ready);
        QCOMPARE(view.primaryButton()->button()->isEnabled(), ready);
        // Busy shows the spinner in place of the title.
        QCOMPARE(view.primaryButton()->button()->labelContent().pending, busy);
        // The title is empty exactly when the model is busy, so one comparison covers both kinds
        // of row.
        QCOMPARE(view.primaryButton()->button()->labelContent().title.isEmpty(), busy);
    }

    void signInSubmitsToTheModel()
    {
        ScreenFixture f;
        // With this answer the model moves on to the two-factor phase, which the last check waits
        // for.
        f.fixture.auth->signInResult = SignInResult { true, std::nullopt };
        SignInView view(f.model.get());
        view.show();
        type(view.emailField(), QStringLiteral("ada@example.com"));
        type(view.passwordField(), QStringLiteral("pw"));
        QTest::mouseClick(view.primaryButton()->button(), Qt::LeftButton);
        QTRY_COMPARE(f.fixture.auth->calls, QStringList { QStringLiteral("signIn:ada@example.com") });
        QTRY_COMPARE(f.model->phase(), AppPhase::twoFactor);
    }

    void returnInAFieldSubmitsEvenWhenTheButtonIsDisabled()
    {
        ScreenFixture f;
        SignInView view(f.model.get());
        view.show();
        view.setCreatingAccount(true);
        type(view.emailField(), QStringLiteral("ada@example.com"));
        type(view.passwordField(), QStringLiteral("short"));
        // The password has five characters of the eight needed and no name was entered, so the
        // button stays disabled. Return is not held back by that: the call goes out and the auth
        // service is left to judge the input.
        QVERIFY(!view.primaryButton()->button()->isEnabled());
        QVERIFY(view.passwordHint()->isVisibleTo(&view));
        // Shows that typing alone sent nothing, so the call awaited below comes from the Return
        // key.
        QVERIFY(f.fixture.auth->calls.isEmpty());
        QTest::keyClick(view.passwordField(), Qt::Key_Return);
        QTRY_COMPARE(f.fixture.auth->calls, QStringList { QStringLiteral("signUp::ada@example.com") });
    }

    void modeSwitchKeepsWhatWasTyped()
    {
        ScreenFixture f;
        SignInView view(f.model.get());
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.emailField()->setText(QStringLiteral("ada@example.com"));
        view.passwordField()->setText(QStringLiteral("secret"));
        QVERIFY(view.forgotPasswordLink()->isVisible());
        QTest::mouseClick(view.modeSwitchButton(), Qt::LeftButton);
        QVERIFY(view.creatingAccount());
        QVERIFY(view.nameField()->isVisible());
        QVERIFY(!view.forgotPasswordLink()->isVisible());
        // Awaited, unlike the visibility checks above, because the focus may move to the name
        // field on a later turn.
        QTRY_VERIFY(view.nameField()->hasFocus());
        QCOMPARE(view.emailField()->text(), QStringLiteral("ada@example.com"));
        view.nameField()->setText(QStringLiteral("Ada"));
        // Goes to sign-in and back, which hides and shows the name field again; its text has to
        // survive that.
        view.setCreatingAccount(false);
        view.setCreatingAccount(true);
        QCOMPARE(view.nameField()->text(), QStringLiteral("Ada"));
        QCOMPARE(view.passwordField()->text(), QStringLiteral("secret"));
    }

    void twoFactorSendsTheCodeAsTyped_data()
    {
        QTest::addColumn<bool>("backup");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("call");
        QTest::newRow("authenticator") << false << "123456"
                                       << "verify:123456";
        QTest::newRow("one letter") << false << "x"
                                    << "verify:x";
        // The leading space is part of the expected call: the code is passed on untrimmed.
        QTest::newRow("backup code") << true << " abcde-12345"
                                     << "verify: abcde-12345:backup";
    }

    void twoFactorSendsTheCodeAsTyped()
    {
        QFETCH(bool, backup);
        QFETCH(QString, code);
        QFETCH(QString, call);
        ScreenFixture f;
        TwoFactorView view(f.model.get());
        view.show();
        // The kind is switched before anything is typed, because switching empties the code field.
        if (backup)
            view.toggleKind();
        QVERIFY(!view.primaryButton()->button()->isEnabled());
        type(view.codeField(), code);
        QVERIFY(view.primaryButton()->button()->isEnabled());
        QTest::keyClick(view.codeField(), Qt::Key_Return);
        QTRY_COMPARE(f.fixture.auth->calls, QStringList { call });
    }

    void twoFactorKindSwitchEmptiesTheCode()
    {
        ScreenFixture f;
        TwoFactorView view(f.model.get());
        view.codeField()->setText(QStringLiteral("123"));
        view.toggleKind();
        QVERIFY(view.backup());
        QVERIFY(view.codeField()->text().isEmpty());
        QCOMPARE(view.codeField()->placeholderText(), QStringLiteral("xxxxx-xxxxx"));
        QCOMPARE(view.instruction()->text(), QStringLiteral("Enter one of your backup codes."));
        QCOMPARE(
            static_cast<QAbstractButton*>(view.kindSwitchButton())->text(), QStringLiteral("Use authenticator code"));
    }

    void twoFactorPlaceholderShowsWhileFocused()
    {
        ScreenFixture f;
        TwoFactorView view(f.model.get());
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QApplication::setActiveWindow(&view);
        QLineEdit* field = view.codeField();
        field->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(field->hasFocus());
        // The two pictures may differ by the placeholder alone. A cursor that blinked between them
        // would make them unequal, and the test would pass with no placeholder drawn. The flash
        // time belongs to the whole application, so the old value is kept here and put back before
        // the check.
        const int flash = QApplication::cursorFlashTime();
        QApplication::setCursorFlashTime(0); // a steady cursor
        const QImage withPlaceholder = field->grab().toImage();
        const QString placeholder = field->placeholderText();
        field->setPlaceholderText(QString());
        const QImage without = field->grab().toImage();
        field->setPlaceholderText(placeholder);
        QApplication::setCursorFlashTime(flash);
        QVERIFY2(withPlaceholder != without, "the focused, empty code field shows its placeholder");
    }

    void twoFactorDoesNothingWhileBusy()
    {
        ScreenFixture f;
        TwoFactorView view(f.model.get());
        view.show();
        type(view.codeField(), QStringLiteral("123456"));
        f.model->setLoading(true);
        QTest::keyClick(view.codeField(), Qt::Key_Return);
        QTest::keyClick(view.codeField(), Qt::Key_Return, Qt::ControlModifier);
        // Gives a submit that was queued rather than run at once the chance to reach the auth
        // double before the list is found empty.
        QCoreApplication::processEvents();
        QVERIFY(f.fixture.auth->calls.isEmpty());
        // Back to sign in still works.
        f.model->setPhase(AppPhase::twoFactor);
        QTest::mouseClick(view.backButton(), Qt::LeftButton);
        QCOMPARE(f.model->phase(), AppPhase::signedOut);
    }

    void onboardingReadiness_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("ready");
        QTest::newRow("empty") << "" << false;
        QTest::newRow("spaces and newlines") << " \n\t " << false;
        // Readiness only asks whether something is left besides white space; the padding stays in
        // the field, and the name is trimmed when the organization is created.
        QTest::newRow("padded name") << "  Acme  " << true;
    }

    void onboardingReadiness()
    {
        QFETCH(QString, name);
        QFETCH(bool, ready);
        ScreenFixture f;
        OnboardingView view(f.model.get());
        view.nameField()->setText(name);
        QCOMPARE(view.primaryButton()->button()->isEnabled(), ready);
    }

    void onboardingDoubleSubmitCreatesOneOrganization()
    {
        ScreenFixture f;
        f.fixture.storeToken(QStringLiteral("tok"), QStringLiteral("u1"));
        // The fixture's first model was made before the token was stored, so a new one is made,
        // and this happens before the view takes its pointer.
        f.model = f.fixture.makeModel();
        // The reply is held for 150 ms so that the first request is still unanswered while the
        // other three submits below arrive.
        f.fixture.service.route("POST", QStringLiteral("/api/orgs"),
            FakeReply::json(QJsonObject { { QStringLiteral("org"), orgJson(QStringLiteral("o1")) } }).withDelay(150));
        f.fixture.service.route(
            "GET", QStringLiteral("/api/me"), FakeReply::json(meJson(QStringLiteral("u1"), { QStringLiteral("o1") })));
        f.model->setPhase(AppPhase::onboarding);
        OnboardingView view(f.model.get());
        view.show();
        type(view.nameField(), QStringLiteral("  Acme  "));
        QTest::mouseClick(view.primaryButton()->button(), Qt::LeftButton);
        QTest::mouseClick(view.primaryButton()->button(), Qt::LeftButton);
        QTest::keyClick(view.nameField(), Qt::Key_Return);
        QTest::keyClick(view.nameField(), Qt::Key_Return, Qt::ControlModifier);
        QVERIFY(!view.primaryButton()->button()->isEnabled());
        QTRY_COMPARE(f.fixture.service.requests("POST", QStringLiteral("/api/orgs")).size(), 1);
        QTRY_VERIFY(f.fixture.service.requests("GET", QStringLiteral("/api/me")).size() >= 1);
        // Longer than the 150 ms delay, so that a second request sent late, after the first was
        // answered, would also be counted. The wait above ends as soon as one request is there and
        // could not tell.
        QTest::qWait(200);
        const auto posts = f.fixture.service.requests("POST", QStringLiteral("/api/orgs"));
        QCOMPARE(posts.size(), 1);
        // The model trims the name.
        QCOMPARE(posts.first().json().toObject().value(QStringLiteral("name")).toString(), QStringLiteral("Acme"));
    }

    void onboardingFailureBecomesANoticeAndKeepsTheName()
    {
        ScreenFixture f;
        f.fixture.storeToken(QStringLiteral("tok"), QStringLiteral("u1"));
        f.model = f.fixture.makeModel();
        f.fixture.service.route("POST", QStringLiteral("/api/orgs"),
            FakeReply::json(QJsonObject { { QStringLiteral("error"), QStringLiteral("name taken") } }, 409));
        OnboardingView view(f.model.get());
        view.nameField()->setText(QStringLiteral("Acme"));
        view.create();
        QTRY_VERIFY(f.model->notice().has_value());
        QCOMPARE(view.nameField()->text(), QStringLiteral("Acme"));
        // The button comes back only once the failed request has ended, which may be a turn after
        // the notice appears.
        QTRY_VERIFY(view.primaryButton()->button()->isEnabled());
    }

    // A running task is what leads to the question; a delivery stall without one does not. Without
    // work the worker is stopped unforced, and after a yes it is stopped with force. A no leaves
    // it running and the app open, and so does a stop that fails.
    void quitFlowDecisions_data()
    {
        QTest::addColumn<int>("tasks");
        QTest::addColumn<bool>("stall");
        QTest::addColumn<bool>("confirm");
        QTest::addColumn<bool>("failStop");
        QTest::addColumn<int>("confirmations");
        QTest::addColumn<QList<bool>>("stops");
        QTest::addColumn<bool>("quits");
        QTest::newRow("no active work") << 0 << false << false << false << 0 << QList<bool> { false } << true;
        QTest::newRow("stall alone is no work") << 0 << true << false << false << 0 << QList<bool> { false } << true;
        QTest::newRow("work, wait") << 1 << false << false << false << 1 << QList<bool> {} << false;
        // Traced: two tasks lead to one question, the scripted answer is yes, the worker gets
        // stopService(true), and the flow decides to quit.
        QTest::newRow("work, quit and stop") << 2 << false << true << false << 1 << QList<bool> { true } << true;
        QTest::newRow("stop fails") << 0 << false << false << true << 0 << QList<bool> { false } << false;
    }

    void quitFlowDecisions()
    {
        QFETCH(int, tasks);
        QFETCH(bool, stall);
        QFETCH(bool, confirm);
        QFETCH(bool, failStop);
        QFETCH(int, confirmations);
        QFETCH(QList<bool>, stops);
        QFETCH(bool, quits);
        auto worker = std::make_shared<ScriptedWorker>();
        worker->activity.taskCount = tasks;
        if (stall)
            worker->activity.deliveryStall = QStringLiteral("Delivery stalled.");
        worker->failStop = failStop;
        int asked = 0;
        QStringList failures;
        // The first callback puts the question and returns the answer, the second reports a
        // failure. Both refer to locals of this test, which are declared before the flow and so
        // outlive it.
        QuitFlow flow(worker,
            { [&](const QString&, const QString&) {
                 ++asked;
                 return confirm;
             },
                [&](const QString& message, const QString& informative) { failures << message + informative; } });
        QSignalSpy decided(&flow, &QuitFlow::decided);
        // Returns while the snapshot is still pending, as the worker answers only after a short
        // sleep. The second request therefore falls within the first decision, and the single
        // snapshot counted below shows that it was dropped.
        flow.requestQuit();
        // A second request while deciding starts nothing.
        flow.requestQuit();
        QTRY_COMPARE(decided.count(), 1);
        QCOMPARE(worker->snapshots, 1);
        QCOMPARE(asked, confirmations);
        QCOMPARE(worker->stops, stops);
        QCOMPARE(
            decided.first().first().value<QuitFlow::Reply>(), quits ? QuitFlow::Reply::quit : QuitFlow::Reply::stay);
        QCOMPARE(failures.size(), failStop ? 1 : 0);
        if (failStop)
            QVERIFY(failures.first().contains(QStringLiteral("worker refused to stop")));
        // After staying open a later quit decides afresh.
        QCOMPARE(flow.isDeciding(), quits);
    }

    void quitWarningNamesTheWork()
    {
        DesktopWorkerActivity activity;
        // One task and two terminals, so that the message shows both the singular and the plural
        // form.
        activity.taskCount = 1;
        activity.terminalCount = 2;
        QCOMPARE(activity.quitWarningMessage(),
            QStringLiteral("The background worker is running 1 task, 2 terminals. Quitting now will stop the "
                           "worker and interrupt this work."));
    }

    void failureToastShowsTheNoticeUntilDismissed()
    {
        ScreenFixture f;
        QWidget window;
        window.resize(1200, 800);
        AppRootView* root = f.makeRoot(&window);
        root->resize(window.size());
        // The text holds markup so that the check on the accessible name shows it is passed on
        // letter by letter.
        f.model->setNoticeMessage(QStringLiteral("<b>boom</b>"));
        NoticeToastView* toast = root->toasts()->failureToast();
        QVERIFY(toast);
        QCOMPARE(toast->accessibleName(), QStringLiteral("Error: <b>boom</b>"));
        QCOMPARE(toast->objectName(), QStringLiteral("error-toast"));
        QCOMPARE(toast->displayTimeMs(), 10000);
        // The same text posted again is a fresh toast.
        f.model->setNoticeMessage(QStringLiteral("<b>boom</b>"));
        QVERIFY(root->toasts()->failureToast() != toast);
        QTest::mouseClick(root->toasts()->failureToast()->dismissButton(), Qt::LeftButton);
        QVERIFY(!f.model->notice());
        // The notice is gone at once, but the toast may leave on a later turn, hence the wait.
        QTRY_VERIFY(!root->toasts()->failureToast());
    }

    void infoToastExpiresUnlessHovered()
    {
        ScreenFixture f;
        QWidget window;
        AppRootView* root = f.makeRoot(&window);
        f.model->showDeepLinkNotice(QStringLiteral("Sign in to open this Zelmor link."));
        NoticeToastView* toast = root->toasts()->infoToast();
        QVERIFY(toast);
        QCOMPARE(toast->displayTimeMs(), 6000);
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        // The enter event is sent by hand so that the test does not depend on where the real
        // pointer is. It has to come before the display time is cut to 20 ms, or the toast could
        // expire before it counts as hovered.
        QCoreApplication::sendEvent(toast, &enter);
        toast->setDisplayTimeForTesting(20);
        // Four times the shortened display time: the notice would be gone by now if hovering did
        // not hold it.
        QTest::qWait(80);
        QVERIFY(f.model->deepLinkNotice().has_value());
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(toast, &leave);
        QTRY_VERIFY(!f.model->deepLinkNotice().has_value());
    }

    void archiveToastExpiryLeavesAnotherTaskAlone()
    {
        ScreenFixture f;
        QWidget window;
        AppRootView* root = f.makeRoot(&window);
        Worktree a;
        a.id = QStringLiteral("a");
        a.name = QStringLiteral("Task A");
        Worktree b = a;
        b.id = QStringLiteral("b");
        f.model->area<WorktreesArea>().setArchivedToast(a);
        ArchiveToastView* toast = root->toasts()->archiveToast();
        QVERIFY(toast);
        f.model->area<WorktreesArea>().setArchivedToast(b);
        // Archiving a second task reuses the toast on screen and points it at the new one. The two
        // tasks share a name, so only the id tells them apart.
        QCOMPARE(root->toasts()->archiveToast(), toast);
        QCOMPARE(toast->worktree().id, QStringLiteral("b"));
        toast->setDisplayTimeForTesting(10);
        QTRY_VERIFY(!f.model->area<WorktreesArea>().archivedToast());
    }

    void storageWarningStaysClosedForTheSameText()
    {
        ScreenFixture f;
        QWidget window;
        window.resize(1200, 800);
        AppRootView* root = f.makeRoot(&window);
        // The warning can count as visible only when its window is shown, so the checks below
        // depend on this.
        window.show();
        f.model->markEventCacheDegraded(QStringLiteral("disk full"));
        QVERIFY(root->storageWarning()->isVisible());
        auto* close = root->storageWarning()->findChild<QAbstractButton*>();
        // Also makes sure that the button found is the one that dismisses the warning before it is
        // clicked.
        QCOMPARE(close->accessibleName(), QStringLiteral("Dismiss local history warning"));
        close->click();
        QVERIFY(!root->storageWarning()->isVisible());
        // Recovery clears the model's error but not the memory of what was dismissed. The same
        // text, "disk full", therefore stays hidden when it comes back, while "permission denied"
        // is new and opens the warning again.
        f.model->markEventCacheHealthy();
        QVERIFY(!f.model->storageError());
        f.model->markEventCacheDegraded(QStringLiteral("disk full"));
        QVERIFY(!root->storageWarning()->isVisible());
        f.model->markEventCacheDegraded(QStringLiteral("permission denied"));
        QVERIFY(root->storageWarning()->isVisible());
    }

    void paletteCommandActsOnlyInTheWorkspace()
    {
        ScreenFixture f;
        QWidget window;
        window.resize(1200, 800);
        AppRootView* root = f.makeRoot(&window);
        window.show();
        f.model->setPhase(AppPhase::signedOut);
        NotificationCenter::defaultCenter().post(QStringLiteral("zelmorapp.command.commandPalette"));
        QVERIFY(!root->commandPalette()->isPresented());
        f.model->setPhase(AppPhase::workspace);
        NotificationCenter::defaultCenter().post(QStringLiteral("zelmorapp.command.commandPalette"));
        QVERIFY(root->commandPalette()->isPresented());
        QCOMPARE(root->modalBlurRadius(), 4.0);
        // The same command closes an open palette, and the blur behind it goes from 4 back to 0.
        NotificationCenter::defaultCenter().post(QStringLiteral("zelmorapp.command.commandPalette"));
        QVERIFY(!root->commandPalette()->isPresented());
        QCOMPARE(root->modalBlurRadius(), 0.0);
    }

    void pushRegistrationFailureIsRecorded_data()
    {
        QTest::addColumn<QVariant>("object");
        QTest::addColumn<QString>("text");
        QTest::newRow("with text") << QVariant(QStringLiteral("denied")) << "denied";
        QTest::newRow("without object") << QVariant() << "Remote notification registration failed.";
        // A QVariant holding 7 could be converted to the text "7". The row expects the general
        // message instead, so the object's type has to be checked rather than its value converted.
        QTest::newRow("not text") << QVariant(7) << "Remote notification registration failed.";
    }

    void pushRegistrationFailureIsRecorded()
    {
        QFETCH(QVariant, object);
        QFETCH(QString, text);
        ScreenFixture f;
        QWidget window;
        // The returned root is not needed: it records the failure by itself on hearing the
        // notification, and the window keeps it alive until then.
        f.makeRoot(&window);
        NotificationCenter::defaultCenter().post(QStringLiteral("zelmorapp.push-registration-failed"), object);
        QCOMPARE(f.model->area<RealtimeArea>().pushRegistration(), PushRegistrationState::failed(text));
    }

    void invitationLinkAsksOnceSignedIn()
    {
        ScreenFixture f;
        QWidget window;
        AppRootView* root = f.makeRoot(&window);
        f.model->pendingRoutes().pendingInviteToken.set(QStringLiteral("t1"));
        // The token alone raises no question; the alert has to wait until the model has a user,
        // whose email it names.
        QVERIFY(!root->invitationAlert());
        User user;
        user.id = QStringLiteral("u1");
        user.email = QStringLiteral("ada@example.com");
        f.model->setUser(user);
        QVERIFY(root->invitationAlert());
        auto* alert = qobject_cast<QMessageBox*>(root->invitationAlert());
        QVERIFY(alert->informativeText().contains(QStringLiteral("ada@example.com")));
        alert->button(QMessageBox::Cancel)->click();
        // Cancelling also drops the token, so the same invitation does not come up again.
        QVERIFY(!f.model->pendingInviteToken());
    }

    // A link handed over while the launch reads the stored session waits
    // for it; a chat-account link then waits, unasked, for the workspace.
    void linksWaitForTheLaunchAndAChatAccountLinkForTheWorkspace()
    {
        ScreenFixture f;
        QWidget window;
        AppRootView* root = f.makeRoot(&window);
        f.model->setPhase(AppPhase::launching);
        root->openLink(QUrl(QStringLiteral("https://evil.example/invite/t1")));
        // Built from the fixture's own origin, which the model accepts; the link before it points
        // elsewhere and ends as a notice.
        root->openLink(QUrl(f.fixture.origin.string + QStringLiteral("/settings?link=abc")));
        // Lets anything the two links may have queued run, so that the checks below show they are
        // held back and not merely slow.
        QCoreApplication::processEvents();
        QVERIFY(!f.model->notice());
        QVERIFY(!f.model->pendingRoutes().channelLinkToken);

        // Leaving the launching phase lets both links through: the first becomes the notice, and
        // the second leaves its token in the pending routes along with a request to sign in.
        f.model->setPhase(AppPhase::signedOut);
        QTRY_VERIFY(f.model->notice().has_value());
        QCOMPARE(f.model->notice()->message, QStringLiteral("Zelmor ignored an untrusted or unsupported link."));
        QTRY_COMPARE(f.model->pendingRoutes().channelLinkToken, std::optional<QString>(QStringLiteral("abc")));
        QCOMPARE(f.model->deepLinkNotice(),
            std::optional<QString>(QStringLiteral("Sign in to finish linking your chat account.")));
        // The phase is still signed out, so the token is kept but the question is not yet asked.
        QVERIFY(!root->chatAccountLinkAlert());
    }
};

// The test class is defined in this source file and uses Q_OBJECT, so its meta-object code is
// included after it; without that include the program would not link.
ZELMOR_REGISTER_TEST(tst_ShellScreens)
#include "tst_ShellScreens.moc"
