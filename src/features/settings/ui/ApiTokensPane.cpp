/*
 * Builds the settings section where API tokens are created, revealed once and revoked. An
 * ApiTokensEditor holds the state: the widgets call into it, its changed signal asks for a
 * rebuild, and rebuild() copies the state back to the screen. The form is built once in the
 * constructor and afterwards only synchronised, while the hint, the secret panel and the token
 * list are cleared and made again on each pass. A rebuild ends by opening the revoke dialog if the
 * editor has a token awaiting an answer, and the dialog's result goes back to the editor.
 */
#include "features/settings/ui/ApiTokensPane.h"

#include "app/DetachedTask.h"
#include "design_system/EmptyStateView.h"
#include "design_system/ZelmorDividers.h"
#include "design_system/ZelmorFonts.h"
#include "design_system/ZelmorPalette.h"
#include "design_system/ZelmorSpinner.h"
#include "design_system/ZelmorSwitch.h"
#include "design_system/ZelmorText.h"
#include "features/settings/ApiTokensEditor.h"
#include "features/settings/ui/SettingsWidgets.h"
#include "features/settings/ui/WorkerSettingsDialogs.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

namespace zelmor {

using namespace settingsui;

namespace {

// A rounded panel behind the one-time secret.
class RevealPanel final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(ZelmorPalette::surface().color());
        QColor ink = ZelmorPalette::ink().color();
        ink.setAlphaF(0.12);
        painter.setPen(QPen(ink, 1));
        // The one-pixel pen is centred on the path, so the half-pixel inset keeps the whole stroke
        // inside the widget. A 200 by 80 panel gets an outline from 0.5 to 199.5 across and 0.5 to
        // 79.5 down.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    }
};

// Serves both the form footer and the list's loading state. The spinner comes back without a
// parent, so the caller has to put it in a layout that gives it one.
QWidget* makeSpinner()
{
    auto* spinner = new ZelmorSpinner;
    spinner->setAccessibleName(QStringLiteral("Loading"));
    return spinner;
}

} // namespace

// The order at the end matters: rebuild() dereferences the form widgets, so they must all exist by
// then, and changed is connected before the first load starts, so that its outcome can reach the
// screen.
ApiTokensSettingsPane::ApiTokensSettingsPane(SettingsPorts* ports, QWidget* parent)
    : QWidget(parent)
    , m_editor(new ApiTokensEditor(ports, this))
{
    setObjectName(QStringLiteral("apiTokens"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(16);
    // The changing upper part has its own nested layout, so that rebuild() can clear it without
    // touching the form below.
    m_top = new QVBoxLayout;
    m_top->setSpacing(16);
    outer->addLayout(m_top);

    // The form keeps its widgets so typing survives every change.
    outer->addWidget(sectionLabel(QStringLiteral("New token")));
    QWidget* nameField = textField(QStringLiteral("Laptop MCP client"), QStringLiteral("Token name"), 260, &m_name);
    m_name->setObjectName(QStringLiteral("apiTokenName"));
    outer->addWidget(row(QStringLiteral("Name"), nameField));
    auto* scopesBox = new QWidget;
    auto* scopes = new QVBoxLayout(scopesBox);
    scopes->setContentsMargins(0, 0, 0, 0);
    scopes->setSpacing(4);
    for (const ApiTokensEditor::OfferedScope& scope : ApiTokensEditor::offeredScopes()) {
        // The initial state goes in through the constructor, before toggled is connected, so
        // setting it up does not write back to the editor.
        auto* toggle = new ZelmorSwitch(scope.label, m_editor->scopes().contains(scope.rawValue));
        toggle->setObjectName(scope.rawValue);
        connect(toggle, &QAbstractButton::toggled, this,
            [this, raw = scope.rawValue](bool on) { m_editor->setScope(raw, on); });
        scopes->addWidget(toggle);
        m_scopes.insert(scope.rawValue, toggle);
    }
    outer->addWidget(row(QStringLiteral("Scopes"), scopesBox, Qt::AlignTop));
    QWidget* expiryField = textField(QStringLiteral("Never"), QStringLiteral("Expires in days"), 90, &m_expiry);
    m_expiry->setObjectName(QStringLiteral("apiTokenExpiry"));
    outer->addWidget(row(QStringLiteral("Expires in"),
        hbox({ expiryField,
                 text(QStringLiteral("days"), ZelmorFonts::font(ZelmorFonts::TextStyle::body),
                     ZelmorPalette::foregroundSecondary()) },
            8)));
    m_create = button(
        QStringLiteral("Create token"), ZelmorCompactButtonStyle::Emphasis::quiet, QStringLiteral("createApiToken"));
    m_spinner = makeSpinner();
    outer->addWidget(footerRow(nullptr, hbox({ m_spinner, m_create }, 8, false)));
    // textEdited fires for typing but not for setText(), so when rebuild() writes the editor's
    // values into the fields they do not come back here as edits.
    connect(m_name, &QLineEdit::textEdited, m_editor, &ApiTokensEditor::setName);
    connect(m_expiry, &QLineEdit::textEdited, m_editor, &ApiTokensEditor::setExpiresInDays);
    connect(m_create, &QAbstractButton::clicked, this, [this] { detachTask(m_editor->create()); });

    outer->addWidget(sectionLabel(QStringLiteral("Tokens")));
    m_list = new QVBoxLayout;
    m_list->setSpacing(0);
    outer->addLayout(m_list);

    connect(m_editor, &ApiTokensEditor::changed, this, &ApiTokensSettingsPane::scheduleRebuild);
    // Tokens are loaded again whenever another organisation is selected.
    connect(ports, &SettingsPorts::selectedOrgChanged, this, [this] { detachTask(m_editor->load()); });
    // Draws the editor's present state first, so the pane has content while the load below is
    // still running.
    rebuild();
    detachTask(m_editor->load());
}

void ApiTokensSettingsPane::scheduleRebuild()
{
    // Goes through rebuildOnce with the m_pending flag instead of calling rebuild() directly. The
    // Copy, Done and Revoke buttons call the editor from their own click handlers, and a direct
    // rebuild() there could clear the very button whose handler is running.
    rebuildOnce(this, m_pending, [this] { rebuild(); });
}

void ApiTokensSettingsPane::rebuild()
{
    const ApiTokensEditor& editor = *m_editor;
    // The form follows the editor (it resets after a creation).
    if (m_name->text() != editor.name())
        m_name->setText(editor.name());
    // As with the name, the text is written only when it differs: setText() moves the cursor to
    // the end and clears the selection and undo history, which would disturb someone typing.
    if (m_expiry->text() != editor.expiresInDays())
        m_expiry->setText(editor.expiresInDays());
    for (auto it = m_scopes.cbegin(); it != m_scopes.cend(); ++it) {
        // Without the blocker, setChecked() would emit toggled and send the editor's own value
        // back to it through setScope().
        const QSignalBlocker blocker(it.value());
        it.value()->setChecked(editor.scopes().contains(it.key()));
    }
    m_create->setEnabled(editor.canCreate());
    m_spinner->setVisible(editor.busy());

    clearLayout(m_top);
    QWidget* hint = note(editor.mcpHint(), ZelmorPalette::foregroundSecondary());
    hint->setObjectName(QStringLiteral("mcpHint"));
    m_top->addWidget(hint);
    if (editor.failure()) {
        QWidget* failure = note(*editor.failure(), ZelmorPalette::danger());
        failure->setObjectName(QStringLiteral("apiTokenFailure"));
        m_top->addWidget(failure);
    }
    // The panel is present for as long as the editor holds the creation response; dismissing it
    // through Done goes to the editor, not to the widget.
    if (const std::optional<CreateApiTokenResponse>& revealed = editor.revealed()) {
        auto* panel = new RevealPanel;
        panel->setObjectName(QStringLiteral("apiTokenSecret"));
        panel->setAccessibleName(QStringLiteral("New token"));
        auto* layout = new QVBoxLayout(panel);
        layout->setContentsMargins(12, 12, 12, 12);
        layout->setSpacing(8);
        layout->addWidget(text(QStringLiteral("Copy ") + revealed->token.name + QStringLiteral(" now"),
            ZelmorFonts::font(ZelmorFonts::TextStyle::body, QFont::DemiBold)));
        layout->addWidget(note(QStringLiteral("This is the only time Zelmor can show it. Only a hash is stored, so a "
                                              "lost token has to be revoked and replaced."),
            ZelmorPalette::foregroundSecondary()));
        QLabel* secret = selectableText(
            revealed->secret, ZelmorPalette::foreground(), ZelmorFonts::monospace(ZelmorFonts::TextStyle::callout));
        secret->setObjectName(QStringLiteral("apiTokenSecretText"));
        secret->setAccessibleName(QStringLiteral("Token secret"));
        secret->setWordWrap(true);
        secret->setContentsMargins(8, 8, 8, 8);
        layout->addWidget(secret);
        // The label is read from the editor because this button is replaced on each rebuild, so a
        // text changed on the button itself would be lost.
        ZelmorCompactButton* copy = button(editor.copied() ? QStringLiteral("Copied") : QStringLiteral("Copy token"),
            ZelmorCompactButtonStyle::Emphasis::quiet, QStringLiteral("copyApiToken"));
        connect(copy, &QAbstractButton::clicked, this, [this] {
            // The secret is read again at click time rather than captured, so the handler keeps no
            // copy of it and does nothing if the reveal has ended meanwhile.
            if (const auto& shown = m_editor->revealed()) {
                copySecretToClipboard(shown->secret);
                m_editor->markCopied();
            }
        });
        ZelmorCompactButton* done = button(
            QStringLiteral("Done"), ZelmorCompactButtonStyle::Emphasis::borderless, QStringLiteral("apiTokenDone"));
        connect(done, &QAbstractButton::clicked, m_editor, &ApiTokensEditor::dismissReveal);
        layout->addWidget(hbox({ copy, done }, 8));
        m_top->addWidget(panel);
    }

    clearLayout(m_list);
    // "Not loaded yet" and "loaded but empty" are kept apart, so the empty message cannot appear
    // before the first answer.
    if (!editor.loaded()) {
        m_list->addWidget(makeSpinner(), 0, Qt::AlignLeft);
    } else if (editor.tokens().isEmpty()) {
        m_list->addWidget(new InlineEmptyState(QStringLiteral("No tokens yet."), 0));
    } else {
        // Read once, so that all rows describe their history against the same moment.
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        for (int index = 0; index < editor.tokens().size(); ++index) {
            const ApiToken& token = editor.tokens().at(index);
            // Dividers go between rows only: three tokens get two.
            if (index > 0)
                m_list->addWidget(new RowDivider);
            auto* tokenRow = new QWidget;
            tokenRow->setAccessibleName(token.name);
            auto* rowLayout = new QHBoxLayout(tokenRow);
            rowLayout->setContentsMargins(0, 12, 0, 12);
            rowLayout->setSpacing(12);
            auto* column = new QVBoxLayout;
            column->setSpacing(3);
            column->addWidget(
                hbox({ text(token.name, ZelmorFonts::font(ZelmorFonts::TextStyle::body, QFont::DemiBold)),
                         selectableText(token.prefix + QStringLiteral("…"), ZelmorPalette::foregroundSecondary(),
                             ZelmorFonts::monospace(ZelmorFonts::TextStyle::subheadline)) },
                    8));
            column->addWidget(text(ApiTokensEditor::scopeSummary(token),
                ZelmorFonts::font(ZelmorFonts::TextStyle::callout), ZelmorPalette::foregroundSecondary()));
            // The dates run long: a narrow row wraps the line, so that every
            // date shows whole.
            ZelmorText* history = text(ApiTokensEditor::historySummary(token, now),
                ZelmorFonts::font(ZelmorFonts::TextStyle::callout), ZelmorPalette::foregroundTertiary());
            history->setWordWrap(true);
            history->setMinimumWidth(0);
            column->addWidget(history);
            rowLayout->addLayout(column, 1);
            // A revoked token keeps its row but has no button to revoke it again.
            if (!token.revokedAt) {
                ZelmorCompactButton* revoke
                    = destructiveButton(QStringLiteral("Revoke"), QStringLiteral("revokeApiToken"));
                revoke->setAccessibleName(QStringLiteral("Revoke ") + token.name);
                // The capture copies the token. The loop variable refers into the editor's list,
                // which may have changed by the time of the click.
                connect(revoke, &QAbstractButton::clicked, this, [this, token] { m_editor->requestRevoke(token); });
                rowLayout->addWidget(revoke, 0, Qt::AlignTop);
            }
            m_list->addWidget(tokenRow);
        }
    }
    presentRevokeConfirmation();
}

// Runs at the end of each rebuild, so it must tolerate repeated calls: m_confirming stops a second
// dialog from opening while one is up for the same request.
void ApiTokensSettingsPane::presentRevokeConfirmation()
{
    const std::optional<ApiToken>& pending = m_editor->pendingRevoke();
    if (!pending || m_confirming)
        return;
    m_confirming = true;
    auto* box = new QMessageBox(window());
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Shows text taken from the token literally; the default format would interpret markup in it.
    box->setTextFormat(Qt::PlainText);
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(QStringLiteral("Revoke token"));
    box->setText(
        ApiTokensEditor::revokeTitle(pending) + QStringLiteral("\n\n") + ApiTokensEditor::revokeMessage(*pending));
    box->addButton(QStringLiteral("Revoke token"), QMessageBox::DestructiveRole);
    // Cancel is the default, so pressing Enter at once does not revoke anything.
    box->setDefaultButton(box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole));
    connect(box, &QMessageBox::finished, this, [this, box](int) {
        // Cleared before finishRevoke(), so that a rebuild following from it can open a dialog for
        // the next request.
        m_confirming = false;
        // Anything but the destructive button counts as a refusal, including a dialog closed with
        // no button clicked.
        const bool confirmed
            = box->clickedButton() && box->buttonRole(box->clickedButton()) == QMessageBox::DestructiveRole;
        m_editor->finishRevoke(confirmed);
    });
    // open() returns at once; the answer arrives later through the finished handler above.
    box->open();
}

} // namespace zelmor
