/*
 * Draws one browser tab: a toolbar, a thin loading bar, an error banner, a downloads line and the
 * page itself, with a welcome panel over an empty page. State lives in the session, and the view
 * copies it into its widgets in a single refresh whenever the session reports a change. User
 * actions go the other way, to the session or its page. The page is attached when the view is
 * first shown and detached when the view is destroyed, because it belongs to the tab. Page dialogs
 * open as message boxes, matched by id so that each answer reaches the dialog it was shown for.
 */
#include "features/browser/ui/WorkspaceBrowserView.h"

#include "design_system/ZelmorButtons.h"
#include "design_system/ZelmorFocusReturn.h"
#include "design_system/ZelmorFocusRing.h"
#include "design_system/ZelmorFonts.h"
#include "design_system/ZelmorPalette.h"
#include "design_system/ZelmorSymbols.h"
#include "design_system/ZelmorText.h"
#include "features/browser/WorkspaceBrowserSession.h"
#include "features/shortcuts/ui/ZelmorAppCommand.h"
#include "platform/DesktopLauncher.h"
#include "platform/NotificationCenter.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace zelmor {

namespace {

// The browser's own colours, dark and light.
const ZelmorColor surfaceColour { QColor(0x12, 0x14, 0x13), QColor(0xFF, 0xFF, 0xFF) };
// Painted behind the toolbar. As in the other pairs, the dark value comes first and the light one
// second.
const ZelmorColor windowColour { QColor(0x0C, 0x0D, 0x0C), QColor(0xF5, 0xF6, 0xF8) };
// Fills the error banner and, through a style sheet, the address field.
const ZelmorColor subtleFill { QColor(0x19, 0x1B, 0x1A), QColor(0xEC, 0xEF, 0xF3) };
// Used as the ink of the toolbar icons and the globe as well as for the welcome text.
const ZelmorColor secondaryText { QColor(0xA6, 0xAD, 0xB8), QColor(0x55, 0x5E, 0x6B) };

// A plain 24-point symbol button.
QToolButton* symbolButton(const QString& name, const QString& toolTip, const QString& accessibleName, QWidget* parent)
{
    // No icon is set here: icons are tinted with the current colours, so applyPalette and refresh
    // supply them and replace them when the appearance changes.
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setAutoRaise(true);
    button->setFixedSize(24, 24);
    button->setIconSize(QSize(14, 14));
    button->setToolTip(toolTip);
    button->setAccessibleName(accessibleName);
    button->setFocusPolicy(Qt::StrongFocus);
    button->setCursor(Qt::PointingHandCursor);
    // The style's own focus is a pale fill: the ring shows it.
    ZelmorFocusRing::attach(button, 6);
    return button;
}

// A widget that fills itself with one of the browser's colours.
class FilledWidget : public QWidget {
public:
    FilledWidget(const ZelmorColor& colour, QWidget* parent = nullptr)
        : QWidget(parent)
        , m_colour(colour)
    { }

protected:
    // The colour is resolved on each paint from the stored dark and light pair, so a change of
    // appearance needs only a repaint and no new value.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), m_colour.color());
    }

private:
    ZelmorColor m_colour;
};

} // namespace

// Builds all the widgets first, then connects them, then fills them in. That order matters because
// refresh touches nearly every widget and can run as soon as the address text changes. The page is
// not asked for here; attachPage does that on the first show, so a tab that is never shown does
// not have its page made by this view.
WorkspaceBrowserView::WorkspaceBrowserView(WorkspaceBrowserSession* session, Options options, QWidget* parent)
    : QWidget(parent)
    , m_session(session)
    , m_options(options)
{
    setObjectName(QStringLiteral("workspaceBrowser"));
    setAccessibleName(QStringLiteral("Browser"));
    // The command that focuses the prompt composer focuses the address field
    // while a browser tab stands in the composer's place.
    NotificationCenter::defaultCenter().addObserver(
        ZelmorAppCommand(ZelmorAppCommand::Kind::focusPromptComposer).commandNotificationName(), this,
        [this](const QVariant&) {
            // The whole address is selected so that typing replaces it.
            if (focusOnCommand(m_address))
                m_address->selectAll();
        });
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    // Toolbar.
    auto* toolbar = new FilledWidget(windowColour, this);
    toolbar->setObjectName(QStringLiteral("browserToolbar"));
    auto* row = new QHBoxLayout(toolbar);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(6);
    m_back
        = symbolButton(QStringLiteral("browserBack"), QStringLiteral("Back"), QStringLiteral("Browser back"), toolbar);
    m_forward = symbolButton(
        QStringLiteral("browserForward"), QStringLiteral("Forward"), QStringLiteral("Browser forward"), toolbar);
    m_reload = symbolButton(
        QStringLiteral("browserReload"), QStringLiteral("Reload"), QStringLiteral("Reload browser"), toolbar);
    m_address = new QLineEdit(toolbar);
    m_address->setObjectName(QStringLiteral("browserAddress"));
    m_address->setAccessibleName(QStringLiteral("Address"));
    m_address->setPlaceholderText(QStringLiteral("Enter a URL"));
    m_address->setFrame(false);
    m_address->setFont(ZelmorFonts::monospace(ZelmorFonts::TextStyle::subheadline));
    m_address->setTextMargins(10, 7, 10, 7);
    m_address->setMinimumWidth(0);
    m_go = symbolButton(QStringLiteral("browserGo"), QStringLiteral("Go"), QStringLiteral("Navigate browser"), toolbar);
    m_actions = symbolButton(QStringLiteral("browserActions"), QString(), QStringLiteral("Browser actions"), toolbar);
    m_actions->setPopupMode(QToolButton::InstantPopup);
    // Hides the small arrow Qt draws on a button with a menu, leaving the ellipsis alone in the
    // 24-pixel square.
    m_actions->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0px; }"));
    row->addWidget(m_back);
    row->addWidget(m_forward);
    row->addWidget(m_reload);
    // The stretch of 1 gives the address field the spare width; the buttons keep their fixed size.
    row->addWidget(m_address, 1);
    row->addWidget(m_go);
    row->addWidget(m_actions);
    stack->addWidget(toolbar);

    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("browserProgress"));
    m_progress->setAccessibleName(QStringLiteral("Page loading"));
    // A progress bar counts in whole numbers, so the session's fraction is shown in thousandths;
    // see refresh.
    m_progress->setRange(0, 1000);
    m_progress->setTextVisible(false);
    m_progress->setFixedHeight(2);
    stack->addWidget(m_progress);

    m_banner = new FilledWidget(subtleFill, this);
    m_banner->setObjectName(QStringLiteral("browserError"));
    m_banner->setAccessibleName(QStringLiteral("Browser error"));
    auto* bannerRow = new QHBoxLayout(m_banner);
    bannerRow->setContentsMargins(10, 10, 10, 10);
    m_bannerText = new ZelmorText(QString(), m_banner);
    m_bannerText->setTextFont(ZelmorFonts::font(ZelmorFonts::TextStyle::callout));
    m_bannerText->setWordWrap(true);
    // The compact button takes its colours from the theme, so it reads on the dark banner too.
    auto* dismiss
        = new ZelmorCompactButton(QStringLiteral("Dismiss"), ZelmorCompactButtonStyle::Emphasis::quiet, 28, m_banner);
    dismiss->setObjectName(QStringLiteral("browserErrorDismiss"));
    dismiss->setAccessibleName(QStringLiteral("Dismiss"));
    bannerRow->addWidget(m_bannerText, 1);
    bannerRow->addWidget(dismiss);
    stack->addWidget(m_banner);

    auto* downloads = new ZelmorText(QStringLiteral("Downloading…"), this);
    downloads->setTextFont(ZelmorFonts::font(ZelmorFonts::TextStyle::callout));
    downloads->setObjectName(QStringLiteral("browserDownloads"));
    m_downloads = downloads;
    // Inset like the banner's text; the line takes no room while it is hidden.
    auto* downloadsLine = new QHBoxLayout;
    downloadsLine->setContentsMargins(10, 6, 10, 6);
    downloadsLine->addWidget(m_downloads);
    stack->addLayout(downloadsLine);

    m_pageArea = new FilledWidget(surfaceColour, this);
    m_pageArea->setObjectName(QStringLiteral("browserPageArea"));
    m_pageStack = new QStackedLayout(m_pageArea);
    // All layers stay visible at once instead of only the current one, so the welcome panel covers
    // the page by lying on top and uncovers it by being hidden.
    m_pageStack->setStackingMode(QStackedLayout::StackAll);
    m_welcome = new FilledWidget(surfaceColour, m_pageArea);
    m_welcome->setObjectName(QStringLiteral("browserWelcome"));
    auto* welcome = new QVBoxLayout(m_welcome);
    welcome->setContentsMargins(20, 20, 20, 20);
    welcome->setSpacing(10);
    welcome->addStretch(1);
    auto* globe = new QLabel(m_welcome);
    globe->setObjectName(QStringLiteral("browserWelcomeSymbol"));
    globe->setAlignment(Qt::AlignCenter);
    welcome->addWidget(globe);
    const auto line = [&](const QString& text, const QFont& font) {
        auto* label = new ZelmorText(text, m_welcome);
        label->setTextFont(font);
        label->setAlignment(Qt::AlignHCenter);
        label->setWordWrap(true);
        label->setColor(secondaryText);
        welcome->addWidget(label);
    };
    line(QStringLiteral("Browse this workspace"), ZelmorFonts::font(ZelmorFonts::TextStyle::title2, QFont::DemiBold));
    line(QStringLiteral("Enter a website or a local development address above."),
        ZelmorFonts::font(ZelmorFonts::TextStyle::body));
    line(QStringLiteral("Localhost connects to this device."), ZelmorFonts::font(ZelmorFonts::TextStyle::callout));
    welcome->addStretch(1);
    m_pageStack->addWidget(m_welcome);
    stack->addWidget(m_pageArea, 1);

    // The page is asked for at the moment of the click and not kept, since the session has none
    // once its tab is closed.
    connect(m_back, &QToolButton::clicked, this, [this] {
        if (m_session && m_session->page())
            m_session->page()->goBack();
    });
    connect(m_forward, &QToolButton::clicked, this, [this] {
        if (m_session && m_session->page())
            m_session->page()->goForward();
    });
    connect(m_reload, &QToolButton::clicked, this, &WorkspaceBrowserView::reloadOrStop);
    connect(m_go, &QToolButton::clicked, this, &WorkspaceBrowserView::submitAddress);
    connect(m_address, &QLineEdit::returnPressed, this, &WorkspaceBrowserView::submitAddress);
    // Go is enabled by the text in the field, so each edit has to refresh. Text set by the code
    // passes through here as well.
    connect(m_address, &QLineEdit::textChanged, this, [this] { refresh(); });
    connect(dismiss, &QAbstractButton::clicked, this, [this] {
        if (m_session)
            m_session->setErrorMessage(std::nullopt);
    });
    auto* menu = new QMenu(m_actions);
    menu->setObjectName(QStringLiteral("browserActionsMenu"));
    // The menu is filled anew on each opening, because its entries depend on the current address,
    // on the last download and on whether Chrome is found.
    connect(menu, &QMenu::aboutToShow, this, [this, menu] {
        menu->clear();
        // The actions belong to this inner menu and are only listed in the outer one. It is a
        // child of the outer menu and has to stay alive while they are on show.
        QMenu* built = buildActionsMenu(menu);
        menu->addActions(built->actions());
    });
    m_actions->setMenu(menu);

    // Without a session the view still works as an empty shell: refresh disables the navigation
    // buttons and shows the welcome panel.
    if (m_session) {
        connect(m_session, &WorkspaceBrowserSession::changed, this, &WorkspaceBrowserView::refresh);
        connect(m_session, &WorkspaceBrowserSession::urlChanged, this, &WorkspaceBrowserView::urlChanged);
        connect(m_session, &WorkspaceBrowserSession::dialogChanged, this, &WorkspaceBrowserView::showDialog);
        // The signals report only later changes, so an address the session already has is copied
        // by hand.
        if (m_session->url())
            m_address->setText(m_session->url()->toString(QUrl::FullyEncoded));
    }
    connect(&ZelmorAppearance::shared(), &ZelmorAppearance::appearanceChanged, this, [this] { applyPalette(); });
    // Needs every widget above to exist, since it sets their icons and style sheets.
    applyPalette();
    refresh();
}

// Detaches the page's widget before the base class deletes the view's children; left in place, it
// would be destroyed along with the page area. It is hidden first so that it does not linger as a
// window of its own once it has no parent.
WorkspaceBrowserView::~WorkspaceBrowserView()
{
    // The page outlives the view: it stays with its tab.
    if (m_webView) {
        m_webView->removeEventFilter(this);
        m_webView->hide();
        m_webView->setParent(nullptr);
    }
    if (m_dialogBox)
        m_dialogBox->deleteLater();
}

QString WorkspaceBrowserView::errorText() const
{
    // Asks whether the banner would show if this view were shown, so the text is also right while
    // the view itself is hidden, for instance behind another tab.
    return m_banner->isVisibleTo(this) ? m_bannerText->text() : QString();
}

// Icons and style sheets have their colours baked in when they are made, so all of them are made
// again here. Runs once from the constructor and then on each appearance or palette change.
void WorkspaceBrowserView::applyPalette()
{
    const QColor ink = secondaryText.color();
    m_back->setIcon(ZelmorSymbols::icon(QStringLiteral("chevron.left"), ink, 14));
    m_forward->setIcon(ZelmorSymbols::icon(QStringLiteral("chevron.right"), ink, 14));
    m_go->setIcon(ZelmorSymbols::icon(QStringLiteral("arrow.right"), ink, 14));
    m_actions->setIcon(ZelmorSymbols::icon(QStringLiteral("ellipsis"), ink, 14));
    if (auto* globe = m_welcome->findChild<QLabel*>(QStringLiteral("browserWelcomeSymbol")))
        globe->setPixmap(ZelmorSymbols::pixmap(QStringLiteral("globe"), ink, 32, ZelmorSymbols::Weight::light));
    // The colours enter the style sheet as text: the dark fill 0x19, 0x1B, 0x1A becomes "#191b1a".
    m_address->setStyleSheet(QStringLiteral("QLineEdit#browserAddress { background: %1; color: %2; border: none; "
                                            "border-radius: 6px; }")
                                 .arg(subtleFill.color().name(), ZelmorPalette::textPrimary().color().name()));
    m_progress->setStyleSheet(QStringLiteral("QProgressBar { border: none; background: transparent; }"
                                             "QProgressBar::chunk { background: %1; }")
                                  .arg(ZelmorPalette::accent().color().name()));
    update();
    // The reload icon is tinted in refresh, because its symbol also depends on whether the page is
    // loading.
    refresh();
}

// Sets every state-dependent widget from the session's current values, without asking what
// changed. It can therefore be called at any time and repeatedly once the widgets exist, and a new
// piece of state shown in the view belongs here.
void WorkspaceBrowserView::refresh()
{
    WorkspaceBrowserSession* tab = m_session;
    const bool loading = tab && tab->isLoading();
    const bool hasURL = tab && tab->url();
    m_back->setEnabled(tab && tab->canGoBack());
    m_forward->setEnabled(tab && tab->canGoForward());
    // Stays enabled during a load even without an address, because the button then means stop.
    m_reload->setEnabled(hasURL || loading);
    const QColor ink = secondaryText.color();
    m_reload->setIcon(
        ZelmorSymbols::icon(loading ? QStringLiteral("xmark") : QStringLiteral("arrow.clockwise"), ink, 14));
    m_reload->setToolTip(loading ? QStringLiteral("Stop loading") : QStringLiteral("Reload"));
    m_reload->setAccessibleName(loading ? QStringLiteral("Stop loading browser") : QStringLiteral("Reload browser"));
    // Text made only of spaces counts as empty, so Go stays disabled for it.
    m_go->setEnabled(!m_address->text().trimmed().isEmpty());
    m_progress->setVisible(loading);
    // Maps the fraction to the bar's range: 0.5 becomes 500 of 1000. The cast drops anything
    // smaller than a thousandth.
    m_progress->setValue(tab ? int(tab->progress() * 1000) : 0);
    const std::optional<QString> error = tab ? tab->errorMessage() : std::nullopt;
    m_banner->setVisible(error.has_value());
    m_bannerText->setText(error.value_or(QString()));
    m_downloads->setVisible(tab && tab->downloadCount() > 0);
    // A first load hides the panel at once, before any address is known. If that load ends and
    // there is still no address, the panel comes back, with any error in the banner above it.
    const bool welcome = !hasURL && !loading;
    m_welcome->setVisible(welcome);
    if (welcome)
        m_welcome->raise();
    namePage();
}

// Gives the page's widget and its focus proxy the page title as their accessible name, or "Web
// page" while there is no title. It does nothing until a page is attached, which is the case for
// the calls made during construction.
void WorkspaceBrowserView::namePage()
{
    if (!m_webView || !m_session)
        return;
    const QString title = m_session->pageTitle();
    const QString name = title.isEmpty() ? QStringLiteral("Web page") : title;
    // The page's widget hands its focus to a widget of the engine's own (see
    // eventFilter): that one is the focus stop a screen reader announces.
    for (QWidget* widget : { m_webView.data(), m_webView->focusProxy() }) {
        // refresh runs on every session change, so the name is set only when it differs; this
        // spares screen readers repeated notices of the same name.
        if (widget && widget->accessibleName() != name)
            widget->setAccessibleName(name);
    }
}

// Follows the session's address, except while the field has the focus: a redirect or a link must
// not wipe out what the user is typing. A session without an address leaves the old text standing.
void WorkspaceBrowserView::urlChanged()
{
    if (!m_session || m_address->hasFocus() || !m_session->url())
        return;
    m_address->setText(m_session->url()->toString(QUrl::FullyEncoded));
}

void WorkspaceBrowserView::submitAddress()
{
    if (!m_session)
        return;
    m_session->load(m_address->text());
    // With an error the focus stays in the field, so the user can correct the text. Otherwise it
    // moves to the page, which also lets urlChanged replace the typed text with the address that
    // was really loaded.
    if (!m_session->errorMessage()) {
        m_address->clearFocus();
        if (m_webView)
            m_webView->setFocus();
    }
    refresh();
}

// One button serves both actions, chosen by the same loading flag that refresh uses for its icon
// and tooltip.
void WorkspaceBrowserView::reloadOrStop()
{
    if (!m_session || !m_session->page())
        return;
    if (m_session->isLoading()) {
        m_session->page()->stop();
    } else {
        // An old error is cleared before the reload, so the banner does not describe a load that
        // is being repeated.
        m_session->setErrorMessage(std::nullopt);
        m_session->page()->reload();
    }
}

void WorkspaceBrowserView::openInDefaultBrowser()
{
    if (!m_session || !m_session->url())
        return;
    // The address is read and its scheme checked again here, although the menu entry is disabled
    // for other schemes: the page may have moved on while the menu was open.
    const QUrl url = *m_session->url();
    const QString scheme = url.scheme().toLower();
    // Only web addresses leave the app; a blob or "about:blank" means nothing outside it.
    if (scheme != u"http" && scheme != u"https")
        return;
    if (m_options.launcher)
        m_options.launcher->openUrl(url);
}

// Returns the first of the two program names the launcher can find, or an empty string when
// neither is found or there is no launcher. An empty result leaves the Chrome entry out of the
// menu.
QString WorkspaceBrowserView::chromeProgram() const
{
    if (!m_options.launcher)
        return {};
    for (const QString& name : { QStringLiteral("google-chrome"), QStringLiteral("google-chrome-stable") }) {
        const QString found = m_options.launcher->findProgram(name);
        if (!found.isEmpty())
            return found;
    }
    return {};
}

// Builds the actions for the state at this moment. The caller must keep the returned menu alive
// for as long as its actions are used; the parent deletes it in the end.
QMenu* WorkspaceBrowserView::buildActionsMenu(QWidget* parent)
{
    auto* menu = new QMenu(parent);
    const QColor ink = ZelmorPalette::textPrimary().color();
    QAction* open = menu->addAction(ZelmorSymbols::icon(QStringLiteral("arrow.up.right.square"), ink, 14),
        QStringLiteral("Open in default browser"));
    // Shared by both "open" entries: a blob or "about:blank" leaves them visible but disabled.
    const bool web = m_session && m_session->url()
        && (m_session->url()->scheme().toLower() == u"http" || m_session->url()->scheme().toLower() == u"https");
    open->setEnabled(web);
    connect(open, &QAction::triggered, this, &WorkspaceBrowserView::openInDefaultBrowser);
    // Chrome, when this computer has it: asked each time the menu is built.
    const QString chrome = chromeProgram();
    if (!chrome.isEmpty()) {
        QAction* openInChrome = menu->addAction(QStringLiteral("Open in Chrome"));
        openInChrome->setEnabled(web);
        // The program path is the one found when the menu was built, while the address is read at
        // the click, so a page that has navigated meanwhile opens at its current address.
        connect(openInChrome, &QAction::triggered, this, [this, chrome] {
            if (m_options.launcher && m_session && m_session->url())
                m_options.launcher->startProgram(chrome, { m_session->url()->toString(QUrl::FullyEncoded) }, {});
        });
    }
    if (m_session && m_session->downloadedFile()) {
        // Copied now, so the entry shows the download that was current when the menu was built,
        // even if another one finishes before the click.
        const QString file = *m_session->downloadedFile();
        QAction* reveal = menu->addAction(QStringLiteral("Show download in Files"));
        connect(reveal, &QAction::triggered, this, [this, file] {
            if (m_options.launcher)
                m_options.launcher->revealInFileManager(file);
        });
    }
    return menu;
}

// Brings the message box in line with the session's pending dialog: closes it when there is none,
// leaves it alone when it already shows that dialog, and otherwise replaces it. Runs on each
// dialogChanged and once on the first show.
void WorkspaceBrowserView::showDialog()
{
    const std::optional<WorkspaceBrowserDialog> dialog = m_session ? m_session->dialog() : std::nullopt;
    if (!dialog) {
        // Forgets the last id along with the box, so that the null id again stands for "nothing
        // shown".
        m_shownDialog = QUuid();
        if (m_dialogBox) {
            m_dialogBox->hide();
            m_dialogBox->deleteLater();
        }
        return;
    }
    // Without this check, a repeated call for the same dialog would rebuild the box and lose what
    // the user has typed into a prompt.
    if (dialog->id == m_shownDialog)
        return;
    m_shownDialog = dialog->id;
    if (m_dialogBox) {
        m_dialogBox->hide();
        m_dialogBox->deleteLater();
    }
    // Page text is shown as plain text.
    auto* box = new QMessageBox(this);
    box->setObjectName(QStringLiteral("browserDialog"));
    box->setTextFormat(Qt::PlainText);
    box->setWindowTitle(dialog->title);
    box->setText(dialog->title);
    box->setInformativeText(dialog->message);
    // Blocks only the window this tab is in; other windows stay usable.
    box->setWindowModality(Qt::WindowModal);
    QLineEdit* field = nullptr;
    const bool prompt = dialog->kind == WorkspaceBrowserDialog::Kind::prompt;
    if (prompt) {
        field = new QLineEdit(box);
        field->setObjectName(QStringLiteral("browserPromptField"));
        field->setAccessibleName(dialog->message);
        field->setPlaceholderText(dialog->message);
        field->setText(dialog->defaultText);
        // Adds the field on a new row below the existing ones, across all columns.
        if (auto* grid = qobject_cast<QGridLayout*>(box->layout()))
            grid->addWidget(field, grid->rowCount(), 0, 1, grid->columnCount());
    }
    QPushButton* ok = box->addButton(QMessageBox::Ok);
    if (dialog->kind != WorkspaceBrowserDialog::Kind::alert)
        box->addButton(QMessageBox::Cancel);
    // Return chooses OK, also from within the prompt's field.
    box->setDefaultButton(ok);
    // The box stays open while the event loop runs on, so the tab may be destroyed before the user
    // answers; the guarded pointer then becomes null.
    const QPointer<WorkspaceBrowserSession> tab(m_session);
    const QUuid id = dialog->id;
    connect(box, &QMessageBox::finished, this, [tab, id, box, ok, field, prompt] {
        // Answers only the dialog it shows; any other way out than OK answers nothing.
        if (!tab || !tab->dialog() || tab->dialog()->id != id)
            return;
        // A confirm accepted with OK sends an empty string, which still counts as a value and so
        // means "OK"; Cancel sends no value. For a prompt, OK on a cleared field sends empty text,
        // which the page can tell apart from Cancel.
        if (box->clickedButton() == ok)
            tab->completeDialog(prompt && field ? field->text() : QString());
        else
            tab->completeDialog(std::nullopt);
    });
    m_dialogBox = box;
    // Returns at once, unlike exec; the answer arrives later through the finished handler above.
    box->open();
    if (field)
        field->setFocus();
}

// Puts the page's widget into the page area, once per view. This is where the session is asked for
// its page, which may create it. A closed tab has none, so the view stays unattached and tries
// again on the next show.
void WorkspaceBrowserView::attachPage()
{
    if (m_attached || !m_session)
        return;
    BrowserPage* page = m_session->page();
    if (!page)
        return;
    m_attached = true;
    m_webView = qobject_cast<QWidget*>(page->view());
    if (m_webView) {
        // The engine makes the widget that takes the page's focus once the
        // page first renders, and makes a new one when its renderer is
        // replaced; each is named as it is shown.
        m_webView->installEventFilter(this);
        // Makes the page area the widget's parent, which is why the destructor has to take it out
        // again.
        m_pageStack->addWidget(m_webView);
        m_webView->show();
    }
    refresh();
}

void WorkspaceBrowserView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Taken before attachPage, which sets the flag; afterwards the first show could not be told
    // from later ones.
    const bool first = !m_attached;
    attachPage();
    if (first) {
        // Written directly and not through urlChanged, which would skip a field that has the
        // focus.
        if (m_session && m_session->url())
            m_address->setText(m_session->url()->toString(QUrl::FullyEncoded));
        // A tab without an address is waiting for one, so the user can type straight away. Later
        // shows leave the focus alone.
        if (!m_session || !m_session->url())
            m_address->setFocus();
        // A dialog may have been pending before this view was made, and no signal will come for
        // it.
        showDialog();
    }
}

// Fills the strips the children leave bare, such as the downloads line and the unfilled part of
// the progress bar, whose background is transparent.
void WorkspaceBrowserView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), surfaceColour.color());
}

// Catches palette changes in addition to the app's own appearance signal, then passes the event on
// so that the widget's normal handling still takes place.
bool WorkspaceBrowserView::event(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange)
        applyPalette();
    return QWidget::event(event);
}

// Watches the page's widget for a newly polished child, the sign that the engine may have put in a
// new focus widget that has no name yet. The event is only observed and goes on to the base class.
bool WorkspaceBrowserView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_webView && event->type() == QEvent::ChildPolished)
        namePage();
    return QWidget::eventFilter(watched, event);
}

} // namespace zelmor
