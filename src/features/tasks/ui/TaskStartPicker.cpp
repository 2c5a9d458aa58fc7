#include "features/tasks/ui/TaskStartPicker.h"

#include "design_system/ZelmorFonts.h"
#include "design_system/ZelmorPalette.h"
#include "design_system/ZelmorSymbols.h"
#include "features/tasks/ui/TaskStartPanelView.h"

#include <QApplication>
#include <QBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>

namespace zelmor {

namespace {

// The trigger: the start point's symbol, its text and a chevron.
class StartTrigger final : public QAbstractButton {
public:
    std::function<QString()> text;
    std::function<QString()> symbol;
    std::function<QColor()> symbolColor;
    std::function<bool()> chosen;
    std::function<bool()> monospaced;

    explicit StartTrigger(QWidget* parent)
        : QAbstractButton(parent)
    {
        setFocusPolicy(Qt::StrongFocus);
        setFixedHeight(28);
        setMinimumWidth(96);
        setMaximumWidth(260);
    }

    QSize sizeHint() const override
    {
        const QFont font = currentFont();
        const int textWidth = QFontMetrics(font).horizontalAdvance(text ? text() : QString());
        return QSize(std::clamp(8 + 14 + 6 + textWidth + 6 + 8 + 8, 96, 260), 28);
    }

protected:
    QFont currentFont() const
    {
        return monospaced && monospaced() ? ZelmorFonts::monospace(ZelmorFonts::TextStyle::body)
                                          : ZelmorFonts::font(ZelmorFonts::TextStyle::body, QFont::Medium);
    }

    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (underMouse() || hasFocus() || isDown()) {
            QPainterPath path;
            path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
            painter.fillPath(path, ZelmorPalette::hoverFill().color());
            if (hasFocus()) {
                painter.setPen(QPen(ZelmorPalette::accent().color(), 1.5));
                painter.drawPath(path);
            }
        }
        const qreal mid = height() / 2.0;
        ZelmorSymbols::paint(&painter, QRectF(8, mid - 7, 14, 14), symbol(), symbolColor());
        const QFont font = currentFont();
        painter.setFont(font);
        const bool isChosen = chosen();
        painter.setPen(
            isChosen && isEnabled() ? ZelmorPalette::textPrimary().color() : ZelmorPalette::textTertiary().color());
        const qreal textLeft = 8 + 14 + 6;
        const qreal room = width() - textLeft - 6 - 8 - 8;
        const QString shown = QFontMetricsF(font).elidedText(text(), Qt::ElideRight, room);
        painter.drawText(QRectF(textLeft, 0, room, height()), Qt::AlignVCenter | Qt::AlignLeft, shown);
        const qreal chevronLeft = textLeft + QFontMetricsF(font).horizontalAdvance(shown) + 6;
        ZelmorSymbols::paint(&painter, QRectF(chevronLeft, mid - 4, 8, 8), QStringLiteral("chevron.down"),
            ZelmorPalette::textTertiary().color());
    }
};

class ClearButton final : public QAbstractButton {
public:
    explicit ClearButton(QWidget* parent)
        : QAbstractButton(parent)
    {
        setFixedSize(20, 28);
        setFocusPolicy(Qt::StrongFocus);
        setToolTip(QStringLiteral("Start from the default branch"));
        setAccessibleName(QStringLiteral("Clear start"));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (hasFocus()) {
            painter.setPen(QPen(ZelmorPalette::accent().color(), 1.5));
            painter.drawRoundedRect(QRectF(rect()).adjusted(1, 4, -1, -4), 4, 4);
        }
        ZelmorSymbols::paint(
            &painter, QRectF(6, 10, 8, 8), QStringLiteral("xmark"), ZelmorPalette::textTertiary().color());
    }
};

// The popover window holding the panel; closes on a click outside.
class PanelPopover final : public QWidget {
public:
    explicit PanelPopover(QWidget* anchor)
        : QWidget(anchor, Qt::Popup | Qt::FramelessWindowHint)
    {
        setAttribute(Qt::WA_DeleteOnClose);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(1, 1, 1, 1);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), ZelmorPalette::surface().color());
        painter.setPen(ZelmorPalette::border().color());
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
};

} // namespace

TaskStartPicker::TaskStartPicker(TaskStartLoaders loaders, QWidget* parent)
    : QWidget(parent)
    , m_loaders(std::move(loaders))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto* trigger = new StartTrigger(this);
    trigger->setObjectName(QStringLiteral("taskStartPicker"));
    trigger->setToolTip(QStringLiteral("Start from a pull request, branch or issue"));
    trigger->text = [this] { return triggerText(); };
    trigger->chosen = [this] { return m_selection.has_value(); };
    trigger->monospaced = [this] { return m_selection && m_selection->kind() == TaskStartSelection::Kind::branch; };
    trigger->symbol = [this] {
        if (m_selection && m_selection->kind() == TaskStartSelection::Kind::pullRequest)
            return QStringLiteral("arrow.triangle.pull");
        if (m_selection && m_selection->issueOption()) {
            const LinearIssueOption* issue = m_selection->issueOption();
            return issueStateSymbol(issue->state ? std::optional<QString>(issue->state->type) : std::nullopt);
        }
        return QStringLiteral("arrow.triangle.branch");
    };
    trigger->symbolColor = [this] {
        if (m_selection && m_selection->issueOption()) {
            const LinearIssueOption* issue = m_selection->issueOption();
            if (const auto hex = issueStateHexColor(issue->state ? issue->state->color : std::nullopt))
                return QColor(*hex);
        }
        return ZelmorPalette::textSecondary().color();
    };
    m_trigger = trigger;
    connect(m_trigger, &QAbstractButton::clicked, this, &TaskStartPicker::present);
    row->addWidget(m_trigger);
    m_clear = new ClearButton(this);
    connect(m_clear, &QAbstractButton::clicked, this, [this] {
        setSelection(std::nullopt);
        emit selectionChanged();
    });
    row->addWidget(m_clear);
    refresh();
}

TaskStartPicker::~TaskStartPicker()
{
    closePanel();
}

QString TaskStartPicker::triggerText() const
{
    return m_selection ? m_selection->label() : QStringLiteral("Start from\u2026");
}

void TaskStartPicker::setRepo(const std::optional<Repo>& repo)
{
    m_repo = repo;
    refresh();
}

void TaskStartPicker::setSelection(const std::optional<TaskStartSelection>& selection)
{
    m_selection = selection;
    refresh();
}

void TaskStartPicker::refresh()
{
    m_trigger->setEnabled(m_repo.has_value());
    m_trigger->setAccessibleName(
        QStringLiteral("Start from: ") + (m_selection ? m_selection->label() : QStringLiteral("Default branch")));
    m_clear->setVisible(m_selection.has_value());
    m_trigger->updateGeometry();
    m_trigger->update();
}

void TaskStartPicker::present()
{
    if (!m_repo || m_popover)
        return;
    auto* popover = new PanelPopover(this);
    auto* model = new TaskStartPanelModel(
        *m_repo, m_selection, TaskStartPanelModel::firstTab(*m_repo, m_selection), m_loaders, popover);
    auto* panel = new TaskStartPanelView(model, popover);
    popover->layout()->addWidget(panel);
    connect(model, &TaskStartPanelModel::picked, this, [this](const TaskStartSelection& value) {
        closePanel();
        setSelection(value);
        emit selectionChanged();
    });
    connect(model, &TaskStartPanelModel::dismissed, this, &TaskStartPicker::closePanel);
    m_popover = popover;
    m_panel = panel;
    popover->adjustSize();
    QPoint at = m_trigger->mapToGlobal(QPoint(0, m_trigger->height() + 6));
    if (const QScreen* screen = m_trigger->screen()) {
        const QRect room = screen->availableGeometry();
        at.setX(std::clamp(at.x(), room.left(), std::max(room.left(), room.right() - popover->width())));
        if (at.y() + popover->height() > room.bottom())
            at.setY(std::max(room.top(), m_trigger->mapToGlobal(QPoint(0, 0)).y() - popover->height() - 6));
    }
    popover->move(at);
    popover->show();
    model->prime();
    panel->searchField()->setFocus(Qt::PopupFocusReason);
}

void TaskStartPicker::closePanel()
{
    if (QWidget* popover = m_popover.data()) {
        m_popover = nullptr;
        m_panel = nullptr;
        popover->close();
    }
    if (m_trigger && isVisible())
        m_trigger->setFocus(Qt::OtherFocusReason);
}

} // namespace zelmor
