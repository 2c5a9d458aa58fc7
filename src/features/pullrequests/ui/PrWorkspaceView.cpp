/*
 * Shows one worktree's pull request as an editable title and Markdown description above a notice
 * row and status rows, and swaps that pane when the selected worktree changes. Text the user types
 * goes to the editor object, and the editor's change signals come back as one deferred rebuild
 * that copies its state into the widgets; m_syncing keeps that copying from being taken for
 * typing. The description has two faces, a rendered preview and a plain-text editor, and focus
 * changes decide when the editor gives way to the preview. While the pane is visible in an active
 * application, a cancellable coroutine keeps refreshing the editor's state.
 */
#include "features/pullrequests/ui/PrWorkspaceView.h"

#include "core/CancellableSleep.h"
#include "core/DefaultsStore.h"
#include "design_system/ZelmorButtons.h"
#include "design_system/ZelmorFonts.h"
#include "design_system/ZelmorPalette.h"
#include "design_system/ZelmorSpinner.h"
#include "design_system/ZelmorText.h"
#include "features/pullrequests/PrRefreshPacing.h"
#include "features/pullrequests/PullRequestEditorArea.h"
#include "features/pullrequests/ui/PrStatusRowView.h"
#include "networking/EndpointTasks.h"
#include "rendering/MarkdownCommand.h"
#include "rendering/MarkdownDocumentCache.h"
#include "rendering/ui/MarkdownContentView.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTextBoundaryFinder>
#include <QTextCursor>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace zelmor {

namespace {

// The range holds for a height read from the stored defaults as well as for drags, keys and
// assistive technologies, which go through setDescriptionHeight. The step is shared by the Up and
// Down keys and the accessible value.
constexpr int minimumDescriptionHeight = 80;
constexpr int maximumDescriptionHeight = 800;
constexpr int descriptionHeightStep = 22;

// Grapheme offset of a UTF-16 position, and back.
qsizetype characterOffset(const QString& text, qsizetype utf16)
{
    // Qt text positions count UTF-16 units, while the Markdown commands get grapheme counts, so an
    // emoji made of two units counts once. In "a👍b" the position 3, just before the b, passes the
    // boundaries 1 and 3 and gives 2. A position inside a grapheme counts that whole grapheme, and
    // one past the end stops at the text's grapheme count.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    qsizetype position = 0;
    while (position < utf16) {
        position = finder.toNextBoundary();
        if (position < 0)
            break;
        ++count;
    }
    return count;
}

qsizetype utf16Offset(const QString& text, qsizetype characters)
{
    // The walk goes the other way: 2 characters into "a👍b" lands on the boundary at 3. A count
    // larger than the text holds gives the text's size, so the result is a valid cursor position
    // in this text; zero or a negative count gives 0.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype position = 0;
    for (qsizetype i = 0; i < characters; ++i) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0)
            return text.size();
        position = next;
    }
    return position;
}

// What updateSaveNotice decides before it touches the widgets. Without a message the row still
// shows its save button, just with no text beside it, and without useOtherVersion the second
// button is hidden.
struct SaveNotice {
    std::optional<QString> message;
    bool enabled = false;
    std::function<void()> action;
    // A draft conflict also offers the other version.
    std::function<void()> useOtherVersion;
};

// The description preview for assistive technologies: a button while it
// opens the editor, static text otherwise, its drawn text as the value.
class PrDescriptionPreviewAccessible final : public QAccessibleWidget {
public:
    // Made by descriptionPreviewFactory for a PrDescriptionPreview, which is what makes the
    // static_cast in preview() valid.
    explicit PrDescriptionPreviewAccessible(PrDescriptionPreview* preview)
        : QAccessibleWidget(preview)
    { }

    QAccessible::Role role() const override
    {
        // Asked anew at each call, since the same preview changes between editable and read-only
        // as the pull request's state changes.
        return preview()->isEditable() ? QAccessible::Button : QAccessible::StaticText;
    }

    QString text(QAccessible::Text t) const override
    {
        // The placeholder is a hint and not content, so while it shows the value is empty rather
        // than the hint's words.
        if (t == QAccessible::Value)
            return preview()->showsPlaceholder() ? QString() : preview()->renderedText();
        return QAccessibleWidget::text(t);
    }

    QStringList actionNames() const override
    {
        return preview()->isEditable() ? QStringList { pressAction() } : QStringList {};
    }

    void doAction(const QString& name) override
    {
        // A client may still hold the press action from when the preview was editable, so both
        // conditions are tested again here. The signal is the one a click or a key press emits,
        // and it ends in beginEditingDescription.
        if (name == pressAction() && preview()->isEditable() && preview()->isEnabled())
            Q_EMIT preview()->activated();
    }

private:
    PrDescriptionPreview* preview() const { return static_cast<PrDescriptionPreview*>(widget()); }
};

QAccessibleInterface* descriptionPreviewFactory(const QString& className, QObject* object)
{
    // The class name identifies the preview here, so renaming the class or its namespace must be
    // matched in this string, or the preview falls back to Qt's default interface. A null result
    // lets Qt go on to its other factories.
    if (className == QLatin1String("zelmor::PrDescriptionPreview") && object && object->isWidgetType())
        return new PrDescriptionPreviewAccessible(static_cast<PrDescriptionPreview*>(object));
    return nullptr;
}

} // namespace

// The strip under the description that resizes it (drag, or Up and Down).
class PrDescriptionResizeHandle final : public QWidget {
public:
    // Defined further down, because it installs a factory that needs this class to be complete.
    explicit PrDescriptionResizeHandle(PrWorkspaceView* view);

    PrWorkspaceView* view() const { return m_view; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = ZelmorPalette::foreground().color();
        fill.setAlphaF(0.12);
        // A grip 26 wide and 3 high, centred by going back half of each: in a strip 300 wide and
        // 14 high it starts at x 137 and y 5.5.
        const QRectF capsule(width() / 2.0 - 13, height() / 2.0 - 1.5, 26, 3);
        QPainterPath path;
        path.addRoundedRect(capsule, 1.5, 1.5);
        painter.fillPath(path, fill);
        if (hasFocus()) {
            painter.setPen(QPen(ZelmorPalette::accent().color(), 1.5));
            painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 4, 4);
        }
    }
    void focusInEvent(QFocusEvent* event) override
    {
        QWidget::focusInEvent(event);
        update();
    }
    void focusOutEvent(QFocusEvent* event) override
    {
        QWidget::focusOutEvent(event);
        update();
    }
    void mousePressEvent(QMouseEvent* event) override
    {
        // The press fixes both the pointer's position and the height, and each move is measured
        // from them, so rounding does not add up over a drag. Global coordinates are needed
        // because the strip itself moves as the description grows, which would shift local ones
        // under a still pointer.
        m_dragStart = event->globalPosition().y();
        m_heightStart = m_view->descriptionHeight();
    }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        // With a height of 200 at a press on y 500, a move to 560 asks for 260. A move to 1300
        // asks for 1000, which setDescriptionHeight limits to 800; coming back to 560 gives 260
        // again, since the start values have not changed.
        if (m_dragStart)
            m_view->setDescriptionHeight(int(m_heightStart + event->globalPosition().y() - *m_dragStart));
    }
    void mouseReleaseEvent(QMouseEvent*) override { m_dragStart.reset(); }
    void keyPressEvent(QKeyEvent* event) override
    {
        // Up makes the description shorter and Down taller, following the strip's own movement:
        // from 200 they give 178 and 222. Near an end the step is cut, so Up from 90 gives 80.
        // Other keys go to the base class, which lets the parent have them.
        if (event->key() == Qt::Key_Up)
            m_view->setDescriptionHeight(m_view->descriptionHeight() - descriptionHeightStep);
        else if (event->key() == Qt::Key_Down)
            m_view->setDescriptionHeight(m_view->descriptionHeight() + descriptionHeightStep);
        else
            QWidget::keyPressEvent(event);
    }

private:
    PrWorkspaceView* m_view;
    // Set only between press and release, so it also tells whether a drag is going on.
    std::optional<qreal> m_dragStart;
    int m_heightStart = 0;
};

namespace {

// The handle for assistive technologies: a divider whose value is the
// description's height, adjustable within its range.
class PrDescriptionResizeAccessible final : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit PrDescriptionResizeAccessible(PrDescriptionResizeHandle* handle)
        : QAccessibleWidget(handle, QAccessible::Separator)
    { }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        // The result is a void pointer that Qt reads as the value interface, so it has to point at
        // that base of the object. With two bases the address can differ from `this`, hence the
        // cast before returning.
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QVariant currentValue() const override { return view()->descriptionHeight(); }
    // The value is limited by setDescriptionHeight, not here: a request for 2000 becomes 800, and
    // one that is not a number reads as 0 and becomes 80.
    void setCurrentValue(const QVariant& value) override { view()->setDescriptionHeight(value.toInt()); }
    QVariant maximumValue() const override { return maximumDescriptionHeight; }
    QVariant minimumValue() const override { return minimumDescriptionHeight; }
    QVariant minimumStepSize() const override { return descriptionHeightStep; }

private:
    PrWorkspaceView* view() const { return static_cast<PrDescriptionResizeHandle*>(widget())->view(); }
};

QAccessibleInterface* resizeHandleFactory(const QString& className, QObject* object)
{
    Q_UNUSED(className);
    if (object && object->isWidgetType()) {
        // The handle has no Q_OBJECT, so its class name is reported as that of its base, QWidget,
        // and cannot pick it out. The dynamic_cast does that instead, and other widgets get null
        // so that Qt's own factories serve them.
        if (auto* handle = dynamic_cast<PrDescriptionResizeHandle*>(object))
            return new PrDescriptionResizeAccessible(handle);
    }
    return nullptr;
}

// The title field, with a ring while it has the focus (it has no frame).
class PrTitleField final : public QLineEdit {
public:
    using QLineEdit::QLineEdit;

protected:
    // The ring is drawn after the base class has painted, so it lies on top of the field. Its
    // inset of 0.75 is half the pen's width of 1.5, which keeps the whole stroke inside the
    // widget.
    void paintEvent(QPaintEvent* event) override
    {
        QLineEdit::paintEvent(event);
        if (!hasFocus())
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(ZelmorPalette::accent().color(), 1.5));
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 4, 4);
    }
};

} // namespace

PrDescriptionResizeHandle::PrDescriptionResizeHandle(PrWorkspaceView* view)
    : QWidget(view)
    , m_view(view)
{
    // A static local runs its initializer once per process, so the factory is installed with the
    // first handle and not again for each later one.
    static const bool accessibleInstalled = [] {
        QAccessible::installFactory(resizeHandleFactory);
        return true;
    }();
    Q_UNUSED(accessibleInstalled);
    setFixedHeight(14);
    setCursor(Qt::SizeVerCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(QStringLiteral("Resize description"));
    setToolTip(QStringLiteral("Resize description"));
}

PrDescriptionPreview::PrDescriptionPreview(QWidget* parent)
    : QWidget(parent)
{
    // Installed once, with the first preview, in the same way as the handle's factory.
    static const bool accessibleInstalled = [] {
        QAccessible::installFactory(descriptionPreviewFactory);
        return true;
    }();
    Q_UNUSED(accessibleInstalled);
    setObjectName(QStringLiteral("prDescriptionPreview"));
    setAccessibleName(QStringLiteral("PR description"));
    auto* layout = new QVBoxLayout(this);
    // Room around the text for the focus ring, which the text would cover.
    layout->setContentsMargins(3, 3, 3, 3);
    m_scroll = new QScrollArea(this);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // Neither the scroll area nor the text inside it takes the focus. The preview is then a single
    // stop for the keyboard, and its own key handling and ring apply.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    layout->addWidget(m_scroll);
    auto* content = new QWidget(m_scroll);
    content->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 2, 0, 2);
    column->setSpacing(0);
    m_placeholder = new ZelmorText(QStringLiteral("PR description"), content);
    m_placeholder->setColor(ZelmorPalette::foregroundTertiary());
    m_placeholder->setTextFont(ZelmorFonts::font(ZelmorFonts::TextStyle::body));
    column->addWidget(m_placeholder);
    m_text = new MarkdownContentView(content);
    // The text is for display only: with no text interaction, a press on it does not start a
    // selection or follow a link, and the release is left for the event filter to turn into a
    // request to edit.
    m_text->setTextInteractionFlags(Qt::NoTextInteraction);
    m_text->setFocusPolicy(Qt::NoFocus);
    m_text->setFrameShape(QFrame::NoFrame);
    m_text->viewport()->setAutoFillBackground(false);
    m_text->viewport()->setCursor(Qt::IBeamCursor);
    column->addWidget(m_text);
    column->addStretch(1);
    m_scroll->setWidget(content);
    // The whole area takes the click, wherever it lands.
    for (QWidget* surface : { static_cast<QWidget*>(m_scroll->viewport()), content, m_text->viewport(),
             static_cast<QWidget*>(m_placeholder) })
        surface->installEventFilter(this);
}

void PrDescriptionPreview::display(const QString& body, bool editable)
{
    // Everything up to the text itself is set on each call, because whether the preview can be
    // edited may change while the body stays the same.
    m_editable = editable;
    setFocusPolicy(editable ? Qt::StrongFocus : Qt::NoFocus);
    setCursor(editable ? Qt::IBeamCursor : Qt::ArrowCursor);
    setAccessibleDescription(editable ? QStringLiteral("Edits the description as Markdown") : QString());
    const bool blank = isBlank(body);
    m_placeholder->setVisible(blank);
    m_text->setVisible(!blank);
    // Rendering and the accessibility notice are limited to a body that really changed, as this
    // runs on rebuilds that may concern something else. A blank body leaves the former text in the
    // hidden view, but m_body records the blank, so the next text that is not blank differs from
    // it and is rendered.
    if (body != m_body) {
        m_body = body;
        if (!blank)
            m_text->setContent(MarkdownDocumentCache::blocks(body), MarkdownStyle::pullRequest());
        if (QAccessible::isActive()) {
            QAccessibleValueChangeEvent changed(this, blank ? QString() : renderedText());
            QAccessible::updateAccessibility(&changed);
        }
    }
}

bool PrDescriptionPreview::showsPlaceholder() const
{
    // Visibility is asked relative to the preview. Plain isVisible() would answer false whenever
    // the preview itself is hidden, for example while the stack shows the editor or the pane is
    // not on screen.
    return m_placeholder->isVisibleTo(this);
}

QString PrDescriptionPreview::renderedText() const
{
    return showsPlaceholder() ? m_placeholder->text() : m_text->toPlainText();
}

bool PrDescriptionPreview::eventFilter(QObject* watched, QEvent* event)
{
    // Sees the events of the surfaces registered in the constructor before they do. A left release
    // starts editing and is consumed; other events, and clicks while the preview is read-only,
    // pass on, so the wheel still scrolls.
    if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton
        && m_editable) {
        Q_EMIT activated();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void PrDescriptionPreview::keyPressEvent(QKeyEvent* event)
{
    if (m_editable
        && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space)) {
        Q_EMIT activated();
        return;
    }
    QWidget::keyPressEvent(event);
}

void PrDescriptionPreview::focusInEvent(QFocusEvent* event)
{
    update();
    QWidget::focusInEvent(event);
}

void PrDescriptionPreview::focusOutEvent(QFocusEvent* event)
{
    update();
    QWidget::focusOutEvent(event);
}

void PrDescriptionPreview::paintEvent(QPaintEvent*)
{
    // The ring is inset by 1 with a pen of 1.5, so it covers about 0.25 to 1.75 from the edge and
    // fits in the layout's margin of 3.
    if (!hasFocus())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(ZelmorPalette::accent().color(), 1.5));
    painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 4, 4);
}

// Both the area and the editor may be null: the places that use them test first, and rebuild does
// nothing unless both are there. The widgets are built before any signal is connected, and the
// closing rebuild and restartRefreshLoop calls depend on them.
PrWorkspaceView::PrWorkspaceView(PullRequestEditorArea* area, PrEditor* editor, QWidget* parent)
    : QWidget(parent)
    , m_area(area)
    , m_editor(editor)
{
    setAccessibleName(QStringLiteral("Pull request"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(this);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setFocusPolicy(Qt::NoFocus);
    outer->addWidget(m_scroll);
    auto* column = new QWidget(m_scroll);
    column->setAutoFillBackground(false);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(20, 20, 20, 24);
    layout->setSpacing(8);
    m_scroll->setWidget(column);
    m_scroll->viewport()->setAutoFillBackground(false);

    m_title = new PrTitleField(column);
    m_title->setTextMargins(4, 0, 4, 0);
    m_title->setPlaceholderText(QStringLiteral("PR title"));
    m_title->setAccessibleName(QStringLiteral("PR title"));
    m_title->setFont(ZelmorFonts::font(ZelmorFonts::TextStyle::title2, QFont::DemiBold));
    m_title->setFrame(false);
    layout->addWidget(m_title);

    m_toolbar = new QWidget(column);
    auto* tools = new QHBoxLayout(m_toolbar);
    tools->setContentsMargins(0, 0, 0, 0);
    tools->setSpacing(4);
    static const std::pair<MarkdownCommand::Kind, const char*> commands[] = {
        { MarkdownCommand::Kind::bold, "Bold" },
        { MarkdownCommand::Kind::italic, "Italic" },
        { MarkdownCommand::Kind::code, "Code" },
        { MarkdownCommand::Kind::link, "Link" },
        { MarkdownCommand::Kind::bullet, "Bulleted list" },
        { MarkdownCommand::Kind::numbered, "Numbered list" },
    };
    for (const auto& [kind, label] : commands) {
        auto* button = new PrLinkButton(QString::fromLatin1(label), m_toolbar);
        button->setToolTip(QString::fromLatin1(label));
        // The kind travels as a plain integer, the parameter type of applyMarkdown, which casts it
        // back.
        const int command = int(kind);
        connect(button, &QAbstractButton::clicked, this, [this, command] { applyMarkdown(command); });
        tools->addWidget(button);
    }
    tools->addStretch(1);
    layout->addWidget(m_toolbar);

    // The description's two faces, made in tab order inside their area
    // (moving a widget to another parent later would take it out of it).
    m_descriptionArea = new QStackedWidget(column);
    m_preview = new PrDescriptionPreview(m_descriptionArea);
    m_description = new QPlainTextEdit(m_descriptionArea);
    m_description->setPlaceholderText(QStringLiteral("PR description"));
    m_description->setAccessibleName(QStringLiteral("PR description"));
    m_description->setAccessibleDescription(QStringLiteral("Edits the description as Markdown"));
    // Tab leaves the editor instead of typing a tab character, so the keyboard can get on to the
    // next control and thereby end the edit.
    m_description->setTabChangesFocus(true);
    m_description->setFrameShape(QFrame::NoFrame);
    if (m_area) {
        // The stored number is limited while it is still 64 bits wide. Narrowing to int first
        // could wrap a huge value into an unrelated one; this way 5000000000 becomes 800. With
        // nothing stored the height is 200.
        const std::optional<qint64> stored = m_area->ports().defaults().integerValue(descriptionHeightKey);
        m_descriptionHeight
            = int(std::clamp<qint64>(stored.value_or(200), minimumDescriptionHeight, maximumDescriptionHeight));
    }
    m_descriptionArea->setFixedHeight(m_descriptionHeight);
    m_descriptionArea->addWidget(m_preview);
    m_descriptionArea->addWidget(m_description);
    layout->addWidget(m_descriptionArea);
    connect(m_preview, &PrDescriptionPreview::activated, this, &PrWorkspaceView::beginEditingDescription);
    // Leaving the editor (for anything but its toolbar) shows the preview again.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        // While beginEditingDescription or applyMarkdown moves the focus, it may pass through
        // other widgets as the pages are swapped. m_switchingDescription makes this handler ignore
        // those stops, which would otherwise end the edit just begun.
        if (!m_editingDescription || m_switchingDescription)
            return;
        if (now && (now == m_description || m_toolbar->isAncestorOf(now)))
            return;
        if (now && now->window() != window())
            return; // another window (a dialog) took the focus for a moment
        m_editingDescription = false;
        syncDescriptionMode();
    });
    // Whatever takes the focus in the pane (the keyboard, a screen reader, a
    // click) is scrolled into view.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        if (now && m_scroll->widget() && m_scroll->widget()->isAncestorOf(now))
            m_scroll->ensureWidgetVisible(now, 8, 8);
    });
    m_handle = new PrDescriptionResizeHandle(this);
    m_handle->setParent(column);
    layout->addWidget(m_handle);

    m_generateRow = new QWidget(column);
    auto* generate = new QHBoxLayout(m_generateRow);
    generate->setContentsMargins(0, 0, 0, 0);
    generate->setSpacing(8);
    m_generateSpinner = new ZelmorSpinner(m_generateRow, 12);
    generate->addWidget(m_generateSpinner);
    m_generate = new PrLinkButton(QStringLiteral("Generate"), m_generateRow);
    m_generate->setToolTip(QStringLiteral("Write a title and description from this branch's changes"));
    generate->addWidget(m_generate);
    generate->addStretch(1);
    layout->addWidget(m_generateRow);
    connect(m_generate, &QAbstractButton::clicked, this, [this] {
        if (m_editor)
            runDetached(m_editor->generate(), "generate pull-request text");
    });

    m_noticeRow = new QWidget(column);
    auto* notice = new QHBoxLayout(m_noticeRow);
    notice->setContentsMargins(0, 4, 0, 0);
    notice->setSpacing(12);
    m_noticeText = new ZelmorText(QString(), m_noticeRow);
    m_noticeText->setWordWrap(true);
    m_noticeText->setColor(ZelmorPalette::foregroundSecondary());
    m_noticeText->setTextFont(ZelmorFonts::font(ZelmorFonts::TextStyle::callout));
    notice->addWidget(m_noticeText, 1);
    m_useOtherVersionButton = new ZelmorCompactButton(
        QStringLiteral("Use other version"), ZelmorCompactButtonStyle::Emphasis::borderless, 28, m_noticeRow);
    m_useOtherVersionButton->setAccessibleName(QStringLiteral("Use other version"));
    m_useOtherVersionButton->setToolTip(QStringLiteral("Replace this device's text with the version saved elsewhere"));
    notice->addWidget(m_useOtherVersionButton);
    m_saveButton = new ZelmorCompactButton(
        QStringLiteral("Save changes"), ZelmorCompactButtonStyle::Emphasis::quiet, 28, m_noticeRow);
    m_saveButton->setAccessibleName(QStringLiteral("Save changes"));
    notice->addWidget(m_saveButton);
    layout->addWidget(m_noticeRow);

    // The rows report a press as a command to perform(), which either asks for confirmation or
    // hands it to the area.
    m_sections = new PrStatusSections([this](const PrRowCommand& command) { perform(command); }, column);
    layout->addWidget(m_sections);
    layout->addStretch(1);

    // textEdited is emitted for the user's typing and not for setText, so this handler needs no
    // m_syncing test. The description's textChanged comes for both, and without the test below,
    // text copied in from the editor's state would be sent back as an edit.
    connect(m_title, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (m_editor)
            m_editor->setTitle(text);
        syncTextFields();
    });
    connect(m_description, &QPlainTextEdit::textChanged, this, [this] {
        if (m_syncing || !m_editor)
            return;
        m_editor->setBody(m_description->toPlainText());
        syncTextFields();
    });
    // The selection the user makes (not the one text replaced from outside
    // leaves behind) is where a formatting command acts.
    const auto noteSelection = [this] {
        // Both signals are needed, since moving a cursor that selects nothing does not emit
        // selectionChanged. The range is kept in graphemes, the unit applyMarkdown works in.
        if (m_syncing)
            return;
        const QString text = m_description->toPlainText();
        const QTextCursor cursor = m_description->textCursor();
        m_descriptionRange = std::pair { characterOffset(text, cursor.selectionStart()),
            characterOffset(text, cursor.selectionEnd()) };
    };
    connect(m_description, &QPlainTextEdit::cursorPositionChanged, this, noteSelection);
    connect(m_description, &QPlainTextEdit::selectionChanged, this, noteSelection);
    // Changes of the editor or the area go through scheduleRebuild, so a burst of signals costs
    // one rebuild.
    if (m_editor)
        connect(m_editor, &PrEditor::changed, this, &PrWorkspaceView::scheduleRebuild);
    if (m_area)
        connect(m_area, &PullRequestEditorArea::contextChanged, this, &PrWorkspaceView::scheduleRebuild);
    connect(qApp, &QGuiApplication::applicationStateChanged, this, &PrWorkspaceView::restartRefreshLoop);
    // The fields' inks follow the appearance (the rows resolve theirs when drawn).
    connect(&ZelmorAppearance::shared(), &ZelmorAppearance::appearanceChanged, this, &PrWorkspaceView::paintTextFields);
    rebuild();
    restartRefreshLoop();
}

PrWorkspaceView::~PrWorkspaceView()
{
    // Ends the refresh coroutine's run, which otherwise would go on waiting and refreshing for a
    // pane that is gone. The coroutine also guards its own use of the view after each refresh.
    m_refreshLoop.cancel();
}

bool PrWorkspaceView::event(QEvent* event)
{
    // Restarting waits for the next turn of the event loop, so visibility and application state
    // are read after this event has been handled. The view is the timer's context, so a call still
    // waiting is dropped when the view is destroyed.
    if (event->type() == QEvent::Show || event->type() == QEvent::Hide || event->type() == QEvent::WindowActivate
        || event->type() == QEvent::WindowDeactivate)
        QTimer::singleShot(0, this, &PrWorkspaceView::restartRefreshLoop);
    return QWidget::event(event);
}

void PrWorkspaceView::setDescriptionHeight(int height)
{
    // The one place that changes the height after construction: it limits the value, applies it
    // and stores it, so the next pane opens at the same height. A drag stores on each move.
    m_descriptionHeight = std::clamp(height, minimumDescriptionHeight, maximumDescriptionHeight);
    m_descriptionArea->setFixedHeight(m_descriptionHeight);
    if (m_area)
        m_area->ports().defaults().setValue(descriptionHeightKey, m_descriptionHeight);
}

void PrWorkspaceView::scheduleRebuild()
{
    if (m_rebuildPending)
        return;
    // Three changes in one turn of the event loop set one timer and give one rebuild. The flag is
    // cleared before rebuild runs, so a change that arrives during it schedules another instead of
    // being lost.
    m_rebuildPending = true;
    QTimer::singleShot(0, this, [this] {
        m_rebuildPending = false;
        rebuild();
    });
}

void PrWorkspaceView::syncTextFields()
{
    if (!m_editor)
        return;
    const PrEditorState& s = m_editor->state();
    const bool editable = s.workspace && s.workspace->canWrite && !prIsFinished(s);
    // From here until the flag is cleared, changes to the description's text and cursor are this
    // method's own: they are neither sent to the editor nor noted as the user's selection.
    m_syncing = true;
    // Setting equal text would still reset the cursor, so while the user types, when field and
    // state agree, the fields are left alone.
    if (m_title->text() != s.draft.title)
        m_title->setText(s.draft.title);
    if (m_description->toPlainText() != s.draft.body) {
        // setPlainText puts the cursor at the start, so the old position is restored, limited to
        // the new length: 120 in a body cut to 80 becomes 80. A selection is not restored.
        const int position = m_description->textCursor().position();
        m_description->setPlainText(s.draft.body);
        QTextCursor cursor = m_description->textCursor();
        cursor.setPosition(std::min<int>(position, int(s.draft.body.size())));
        m_description->setTextCursor(cursor);
    }
    m_syncing = false;
    m_title->setReadOnly(!editable);
    m_description->setReadOnly(!editable);
    syncDescriptionMode();
    paintTextFields();
}

void PrWorkspaceView::paintTextFields()
{
    // The second field reuses the palette after changing just the text colour, so both share the
    // transparent base and the placeholder colour. The colours are resolved when this runs, so it
    // must run again when the appearance changes.
    QPalette palette = m_title->palette();
    palette.setColor(QPalette::Text, ZelmorPalette::textPrimary().color());
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::PlaceholderText, ZelmorPalette::foregroundTertiary().color());
    m_title->setPalette(palette);
    palette.setColor(QPalette::Text, ZelmorPalette::foregroundSecondary().color());
    m_description->setPalette(palette);
}

// Needs a loaded workspace with write access and a pull request that is not finished.
// syncTextFields and rebuild spell out the same condition, so a change to it belongs in all three.
bool PrWorkspaceView::isEditable() const
{
    if (!m_editor)
        return false;
    const PrEditorState& s = m_editor->state();
    return s.workspace && s.workspace->canWrite && !prIsFinished(s);
}

bool PrWorkspaceView::isEditingDescription() const
{
    // The flag records the user's wish to edit, and the state can overrule it: when write access
    // goes or the pull request is finished, the preview comes back even with the flag set.
    return m_editingDescription && isEditable();
}

void PrWorkspaceView::beginEditingDescription()
{
    if (!isEditable())
        return;
    // Set before syncDescriptionMode, which reads it to choose the page. The editor's page has to
    // be showing before it is given the focus, so setFocus comes last, still under
    // m_switchingDescription.
    m_editingDescription = true;
    // The focus moves from the preview to the editor without ending the edit.
    m_switchingDescription = true;
    syncDescriptionMode();
    QTextCursor cursor = m_description->textCursor();
    cursor.movePosition(QTextCursor::End);
    m_description->setTextCursor(cursor);
    m_description->setFocus(Qt::OtherFocusReason);
    m_switchingDescription = false;
}

void PrWorkspaceView::syncDescriptionMode()
{
    if (!m_editor)
        return;
    const bool editing = isEditingDescription();
    m_toolbar->setVisible(editing);
    // The preview is refreshed only when it is about to be shown, which spares rendering the
    // Markdown at each keystroke. Leaving the editor comes through here too, so the preview then
    // gets the latest draft.
    if (!editing)
        m_preview->display(m_editor->state().draft.body, isEditable());
    m_descriptionArea->setCurrentWidget(editing ? static_cast<QWidget*>(m_description) : m_preview);
}

void PrWorkspaceView::applyMarkdown(int command)
{
    if (!m_editor)
        return;
    // The draft is the source, not the widget's text, and positions are in graphemes throughout
    // until the selection is put back into the widget.
    const QString text = m_editor->state().draft.body;
    // With no known selection the command acts at the end of the description.
    const qsizetype length = characterOffset(text, text.size());
    const auto [from, to] = m_descriptionRange.value_or(std::pair { length, length });
    // The remembered range may be older than the text, so it is ordered and limited to it: a range
    // of 10 to 14 in a body of 12 characters becomes 10 to 12.
    const qsizetype start = std::clamp<qsizetype>(std::min(from, to), 0, length);
    const qsizetype end = std::clamp<qsizetype>(std::max(from, to), 0, length);
    const MarkdownCommand::Result result = MarkdownCommand::apply(MarkdownCommand::Kind(command), text, start, end);
    // The new text goes to the editor first and syncTextFields then copies it into the widget.
    // That copy runs under m_syncing, so it cannot overwrite the range just stored.
    m_editor->setBody(result.text);
    m_descriptionRange = std::pair { result.start, result.end };
    syncTextFields();
    QTextCursor selection = m_description->textCursor();
    // The first call sets the anchor and the second extends the selection from it. A result of 2
    // to 3 in "a👍b" becomes the UTF-16 positions 3 and 4. Setting the cursor makes noteSelection
    // store the range again, converted back to 2 and 3.
    selection.setPosition(int(utf16Offset(m_description->toPlainText(), result.start)));
    selection.setPosition(int(utf16Offset(m_description->toPlainText(), result.end)), QTextCursor::KeepAnchor);
    m_description->setTextCursor(selection);
    // A formatting command enters the editor.
    m_editingDescription = true;
    m_switchingDescription = true;
    syncDescriptionMode();
    m_description->setFocus();
    m_switchingDescription = false;
}

void PrWorkspaceView::updateSaveNotice()
{
    SaveNotice notice;
    bool shown = false;
    const PrEditorState& s = m_editor->state();
    const bool demo = m_area && m_area->ports().isDemo();
    const bool writable = s.workspace && s.workspace->canWrite;
    const bool finished = prIsFinished(s);
    const bool hasGitHub = s.workspace && s.workspace->github;
    // The actions run on a later click, so they hold a guarded pointer and do nothing once the
    // editor is destroyed.
    QPointer<PrEditor> editor = m_editor;
    const auto saveAndPublish = [editor, hasGitHub, finished] {
        if (!editor)
            return;
        // Text is published while there is a pull request on GitHub that is not finished;
        // otherwise just the draft is saved.
        if (hasGitHub && !finished)
            runDetached(editor->publishMetadata(), "publish pull-request text");
        else
            runDetached(endpointTasks::discard(editor->save()), "save pull-request draft");
    };
    if (writable && !finished && !demo) {
        notice.enabled = !s.busy && !s.runningFlow;
        shown = true;
        // The first matching case wins, so conflicts come before an unconfirmed update, a failed
        // save and plain unpublished changes. A draft conflict is therefore settled before one
        // with GitHub is offered.
        if (s.remoteDraft) {
            notice.message = QStringLiteral("This title and description were also edited on another device.");
            // The conflict is resolved before saving, so the save works from the text that was
            // chosen. Passing false keeps this device's version, and true, behind the other
            // button, takes the one saved elsewhere.
            notice.action = [editor, saveAndPublish] {
                if (editor)
                    editor->resolveDraftConflict(false);
                saveAndPublish();
            };
            notice.useOtherVersion = [editor] {
                if (editor)
                    editor->resolveDraftConflict(true);
            };
        } else if (s.metadataConflict) {
            notice.message = QStringLiteral("The title and description changed on GitHub.");
            notice.action = [editor, saveAndPublish] {
                if (editor)
                    editor->resolveMetadataConflict(false);
                saveAndPublish();
            };
        } else if (s.uncertainMetadata) {
            notice.message = QStringLiteral("The last update to GitHub was not confirmed.");
            notice.action = [editor] {
                if (editor)
                    runDetached(editor->publishMetadata(), "publish pull-request text");
            };
        } else if (s.saveStatus.startsWith(QLatin1String("Not saved"))) {
            notice.message = s.saveStatus;
            notice.action = saveAndPublish;
        } else if (hasGitHub
            && (s.draft.title != s.workspace->github->status.title
                || s.draft.body != s.workspace->github->status.body.value_or(QString()))) {
            // This case has no message, just the button, and replaces the general rule for
            // enabling it. A body that is absent on GitHub counts as empty, so an empty draft body
            // does not by itself bring up the row.
            notice.enabled = prCanUpdateMetadata(s) && !s.runningFlow;
            notice.action = saveAndPublish;
        } else {
            shown = false;
        }
    }
    m_noticeRow->setVisible(shown);
    // A hidden row keeps its former texts and connections; they are replaced below before it is
    // shown again.
    if (!shown)
        return;
    m_noticeText->setText(notice.message.value_or(QString()));
    m_noticeText->setVisible(notice.message.has_value());
    m_saveButton->setEnabled(notice.enabled);
    m_saveButton->setTitle(s.busy ? QStringLiteral("Saving\u2026") : QStringLiteral("Save changes"));
    m_saveButton->setPending(s.busy);
    m_saveButton->setToolTip(hasGitHub ? QStringLiteral("Save and update the PR on GitHub")
                                       : QStringLiteral("Save this title and description"));
    // The buttons outlive each call, so the former action has to go before the new one is
    // connected. Without this, a click after three rebuilds would run three actions, some for a
    // state that has passed. Only connections to this view are dropped.
    m_saveButton->disconnect(this);
    connect(m_saveButton, &QAbstractButton::clicked, this, notice.action);
    m_useOtherVersionButton->setVisible(bool(notice.useOtherVersion));
    m_useOtherVersionButton->setEnabled(notice.enabled);
    m_useOtherVersionButton->disconnect(this);
    if (notice.useOtherVersion)
        connect(m_useOtherVersionButton, &QAbstractButton::clicked, this, notice.useOtherVersion);
}

void PrWorkspaceView::rebuild()
{
    if (!m_editor || !m_area)
        return;
    // The fields come first, so the rows and the notice are drawn beside text that already matches
    // the state. Each step reads the editor's state directly, and repeating the whole rebuild is
    // harmless when nothing changed.
    syncTextFields();
    updateSaveNotice();
    const PrEditorState& s = m_editor->state();
    const PrEnvironment env = m_area->environment(*m_editor);

    const bool editable = s.workspace && s.workspace->canWrite && !prIsFinished(s);
    // Generating is offered while there is no pull request on GitHub and both texts are blank, so
    // the row goes away as soon as either has content. The spinner sits in this row and can
    // therefore show only while the row does.
    const bool showsGenerate
        = (!s.workspace || !s.workspace->github) && isBlank(s.draft.title) && isBlank(s.draft.body);
    m_generateRow->setVisible(showsGenerate);
    const bool generating = s.runningFlow == QStringLiteral("generate");
    m_generateSpinner->setVisible(generating || s.runningFlow == QStringLiteral("create"));
    m_generate->setText(generating ? QStringLiteral("Generating\u2026") : QStringLiteral("Generate"));
    m_generate->setAccessibleName(m_generate->text());
    m_generate->setEnabled(prAvailability::canRunGitFlow(s, env) && editable);

    // Rows: rebuilt whole from the state when it changed what they show.
    // With demo data every action that changes Git or the pull request is
    // off, for one reason the rows say.
    m_sections->setUnavailableReason(env.demo
            ? prActionBlockReason(s, env.workerOnline, env.worktreeHasActiveRun, true).value_or(QString())
            : QString());
    m_sections->display(prRows::build(s, env));
}

PrStatusSections* PrWorkspaceView::sectionsWidget() const
{
    return m_sections;
}

QStringList PrWorkspaceView::visibleRowTitles() const
{
    return m_sections->visibleRowTitles();
}

void PrWorkspaceView::perform(const PrRowCommand& command)
{
    if (!m_area || !m_editor)
        return;
    // A forced merge is the one command stopped here, to ask first. The others go to the area with
    // the editor they concern. The test above also covers confirmForceMerge, which reads the
    // editor's state without testing it again.
    if (command.kind == PrRowCommand::Kind::confirmForceMerge) {
        confirmForceMerge();
        return;
    }
    m_area->perform(*m_editor, command);
}

void PrWorkspaceView::confirmForceMerge()
{
    auto* box = new QMessageBox(this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowTitle(QStringLiteral("Merge anyway?"));
    box->setText(QStringLiteral("Merge anyway?"));
    box->setInformativeText(forceMergeMessage(m_editor->state().workspace));
    box->setTextFormat(Qt::PlainText);
    box->setObjectName(QStringLiteral("prForceMergeConfirmation"));
    QPushButton* merge = box->addButton(QStringLiteral("Merge anyway"), QMessageBox::DestructiveRole);
    box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    QPointer<PrEditor> editor = m_editor;
    // open() returns at once and the answer comes later, when the editor may already be gone,
    // hence the guarded pointer. Cancel has no handler, since closing the box is enough and
    // WA_DeleteOnClose then frees it.
    connect(merge, &QAbstractButton::clicked, this, [editor] {
        if (editor)
            runDetached(editor->merge(true), "force merge");
    });
    box->open();
}

void PrWorkspaceView::restartRefreshLoop()
{
    if (!m_editor)
        return;
    const bool active = isVisible() && QGuiApplication::applicationState() == Qt::ApplicationActive;
    // The key joins the worktree and the active state, so for a worktree "w1" going to the
    // background changes "w1:true" to "w1:false". The run for the second key ends at once, as
    // refreshLoop returns when the pane is not active.
    const QString key = m_editor->worktreeId() + (active ? QStringLiteral(":true") : QStringLiteral(":false"));
    m_refreshLoop.start(
        key, [this](CancellationToken token) { return refreshLoop(token); }, "pull-request pane refresh");
}

QCoro::Task<> PrWorkspaceView::refreshLoop(CancellationToken token)
{
    // The view and the editor can both be destroyed while the coroutine is suspended, so each is
    // held by a guarded pointer and tested again after the refresh, before the state is read.
    QPointer<PrWorkspaceView> self(this);
    const bool active = isVisible() && QGuiApplication::applicationState() == Qt::ApplicationActive;
    if (!active || token.isCancelled())
        co_return;
    int errors = 0;
    while (true) {
        QPointer<PrEditor> editor = requireAlive(self)->m_editor;
        if (!editor)
            co_return;
        QCoro::Task<> refreshing = editor->refresh(true);
        co_await std::move(refreshing);
        // Cancellation is tested right after the refresh, so a loop that was stopped or replaced
        // meanwhile does not go on to read state or begin another wait.
        token.throwIfCancelled();
        if (!self || !editor)
            co_return;
        const PrEditorState& s = editor->state();
        // An error of the editor itself, of Git or of GitHub counts alike when the pause before
        // the next refresh is chosen. The state is read before the wait, and the reference is not
        // used after it.
        const bool error = s.error || (s.workspace && (s.workspace->gitError || s.workspace->githubError));
        const std::chrono::seconds pause = prPanePause(errors, error);
        QCoro::Task<> waiting = sleepFor(pause, token);
        co_await std::move(waiting);
    }
}

PrWorkspacePanel::PrWorkspacePanel(PullRequestEditorArea* area, QWidget* parent)
    : QWidget(parent)
    , m_area(area)
{
    setAccessibleName(QStringLiteral("Checks"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (m_area)
        connect(m_area, &PullRequestEditorArea::contextChanged, this, &PrWorkspacePanel::follow);
    // Called directly once, because the signal reports later changes and the panel would otherwise
    // stay empty until the first of them.
    follow();
}

void PrWorkspacePanel::follow()
{
    const std::optional<Worktree> selected = m_area ? m_area->ports().selectedWorktree() : std::nullopt;
    const QString id = selected ? selected->id : QString();
    // Keeps the pane, with its edit in progress and scroll position, when the context changed but
    // the worktree did not. Testing m_content matters on the first call: with nothing selected
    // both ids are empty, yet the hint still has to be made.
    if (m_content && id == m_worktreeId)
        return;
    m_worktreeId = id;
    // The old content is deleted when control returns to the event loop, not here, since this call
    // may come from a signal raised while that pane's own code is still running.
    if (m_content)
        m_content->deleteLater();
    // Stays null while the hint is shown, so m_pane never points at the pane about to be deleted.
    m_pane = nullptr;
    if (!selected) {
        auto* hint = new ZelmorText(QStringLiteral("Select a workspace to see its checks."), this);
        hint->setColor(ZelmorPalette::foregroundSecondary());
        hint->setAlignment(Qt::AlignCenter);
        hint->setAccessibleName(hint->text());
        m_content = hint;
    } else {
        m_pane = new PrWorkspaceView(m_area, &m_area->pullRequestEditor(*selected), this);
        m_content = m_pane;
    }
    layout()->addWidget(m_content);
}

} // namespace zelmor
