#include "features/pullrequests/ui/PrStatusRowView.h"

#include "design_system/ZelmorFonts.h"
#include "design_system/ZelmorPalette.h"
#include "design_system/ZelmorSpinner.h"
#include "design_system/ZelmorSymbols.h"
#include "design_system/ZelmorText.h"

#include <QApplication>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace zelmor {

namespace {

// The icon cell, 16 × 18, a symbol or a spinner.
class PrRowIconView final : public QWidget {
public:
    PrRowIconView(PrRowIcon icon, QWidget* parent)
        : QWidget(parent)
        , m_icon(icon)
    {
        setFixedSize(16, 18);
        if (icon == PrRowIcon::working) {
            auto* spinner = new ZelmorSpinner(this, 16);
            spinner->setScale(0.875);
            spinner->move(0, 1);
            spinner->setAccessibleName(QStringLiteral("In progress"));
        }
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QString name;
        const ZelmorColor* color = nullptr;
        switch (m_icon) {
        case PrRowIcon::todo:
            name = QStringLiteral("circle");
            color = &ZelmorPalette::foregroundSecondary();
            break;
        case PrRowIcon::done:
            name = QStringLiteral("checkmark.circle");
            color = &ZelmorPalette::success();
            break;
        case PrRowIcon::failed:
            name = QStringLiteral("xmark.circle");
            color = &ZelmorPalette::danger();
            break;
        case PrRowIcon::warning:
            name = QStringLiteral("exclamationmark.triangle");
            color = &ZelmorPalette::warning();
            break;
        case PrRowIcon::working:
            return;
        }
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        ZelmorSymbols::paint(&painter, QRectF(1, 2, 14, 14), name, color->color());
    }

private:
    PrRowIcon m_icon;
};

QString iconWord(PrRowIcon icon)
{
    switch (icon) {
    case PrRowIcon::todo:
        return QStringLiteral("To do");
    case PrRowIcon::done:
        return QStringLiteral("Done");
    case PrRowIcon::failed:
        return QStringLiteral("Failed");
    case PrRowIcon::warning:
        return QStringLiteral("Warning");
    case PrRowIcon::working:
        return QStringLiteral("In progress");
    }
    return {};
}

} // namespace

PrLinkButton::PrLinkButton(const QString& title, QWidget* parent)
    : QAbstractButton(parent)
{
    setText(title);
    setFont(ZelmorFonts::font(ZelmorFonts::TextStyle::body));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(title);
}

QSize PrLinkButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    return QSize(metrics.horizontalAdvance(text()) + 4, metrics.height() + 4);
}

void PrLinkButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QColor color;
    if (!isEnabled())
        color = ZelmorPalette::foregroundTertiary().color();
    else if (m_hovering || isDown())
        color = ZelmorPalette::textPrimary().color();
    else
        color = ZelmorPalette::foregroundSecondary().color();
    painter.setPen(color);
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter, text());
    if (hasFocus()) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(ZelmorPalette::accent().color(), 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 4, 4);
    }
}

void PrLinkButton::enterEvent(QEnterEvent*)
{
    m_hovering = true;
    update();
}

void PrLinkButton::leaveEvent(QEvent*)
{
    m_hovering = false;
    update();
}

PrStatusRowView::PrStatusRowView(
    const PrStatusRow& row, std::function<void(const PrRowCommand&)> perform, QWidget* parent)
    : QWidget(parent)
    , m_row(row)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 6, 8, 6);
    layout->setSpacing(10);
    m_icon = new PrRowIconView(row.icon, this);
    layout->addWidget(m_icon, 0, Qt::AlignTop);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* title = new ZelmorText(row.title, this);
    title->setWordWrap(true);
    title->setColor(ZelmorPalette::textPrimary());
    title->setTextFont(ZelmorFonts::font(ZelmorFonts::TextStyle::body));
    texts->addWidget(title);
    if (row.detail) {
        auto* detail = new ZelmorText(*row.detail, this);
        detail->setWordWrap(true);
        detail->setTextFont(ZelmorFonts::font(ZelmorFonts::TextStyle::callout));
        detail->setColor(
            row.icon == PrRowIcon::failed ? ZelmorPalette::danger() : ZelmorPalette::foregroundSecondary());
        texts->addWidget(detail);
    }
    layout->addLayout(texts, 1);
    layout->addSpacing(12);
    auto* actions = new QHBoxLayout;
    actions->setSpacing(12);
    for (const PrRowAction& action : row.actions) {
        auto* button = new PrLinkButton(action.title, this);
        button->setEnabled(action.enabled);
        button->setToolTip(action.help.value_or(QString()));
        if (action.help)
            button->setAccessibleDescription(*action.help);
        const PrRowCommand command = action.command;
        connect(button, &QAbstractButton::clicked, this, [perform, command] {
            if (perform)
                perform(command);
        });
        actions->addWidget(button);
        m_buttons.append(button);
    }
    layout->addLayout(actions, 0);

    QString accessible = iconWord(row.icon) + QStringLiteral(": ") + row.title;
    if (row.detail)
        accessible += QStringLiteral(". ") + *row.detail;
    setAccessibleName(accessible);
    if (row.link) {
        setToolTip(row.link->help);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setAccessibleDescription(row.link->help);
    }
}

void PrStatusRowView::paintEvent(QPaintEvent*)
{
    if (!m_row.link)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (m_hovering) {
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 6, 6);
        painter.fillPath(path, ZelmorPalette::hoverFill().color());
    }
    if (hasFocus()) {
        painter.setPen(QPen(ZelmorPalette::accent().color(), 1.5));
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 6, 6);
    }
}

void PrStatusRowView::enterEvent(QEnterEvent*)
{
    if (!m_row.link)
        return;
    m_hovering = true;
    update();
}

void PrStatusRowView::leaveEvent(QEvent*)
{
    m_hovering = false;
    update();
}

void PrStatusRowView::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_row.link && rect().contains(event->position().toPoint()) && event->button() == Qt::LeftButton)
        openLink();
    QWidget::mouseReleaseEvent(event);
}

void PrStatusRowView::keyPressEvent(QKeyEvent* event)
{
    if (m_row.link
        && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space)) {
        openLink();
        return;
    }
    QWidget::keyPressEvent(event);
}

void PrStatusRowView::openLink()
{
    // Only http and https addresses reach the desktop (the rows drop others).
    const QUrl& url = m_row.link->url;
    if (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"))
        QDesktopServices::openUrl(url);
}

namespace {

// A section title with 24 points above and 8 below, announced as a heading.
QWidget* sectionHeader(const QString& title, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 24, 0, 8);
    auto* header = new ZelmorText(title, box);
    header->setTextFont(ZelmorFonts::font(ZelmorFonts::TextStyle::body, QFont::Medium));
    header->setColor(ZelmorPalette::foregroundSecondary());
    header->setAccessibleName(title);
    header->setAccessibleDescription(QStringLiteral("Heading"));
    layout->addWidget(header);
    return box;
}

} // namespace

PrStatusSections::PrStatusSections(std::function<void(const PrRowCommand&)> perform, QWidget* parent)
    : QWidget(parent)
    , m_perform(std::move(perform))
    , m_layout(new QVBoxLayout(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
}

namespace {

QList<PrStatusRow> rowsInOrder(const prRows::Sections& sections)
{
    QList<PrStatusRow> rows = sections.git;
    if (sections.showsChecks)
        rows << sections.checks << sections.deployments;
    rows << sections.bottom;
    return rows;
}

bool sameShape(const prRows::Sections& a, const prRows::Sections& b)
{
    return a.git.size() == b.git.size() && a.showsChecks == b.showsChecks && a.checks.size() == b.checks.size()
        && a.deployments.size() == b.deployments.size() && a.bottom.size() == b.bottom.size() && a.error == b.error;
}

} // namespace

bool PrStatusSections::display(const prRows::Sections& sections)
{
    if (m_drawn == sections)
        return false;
    const bool hadFocus = isAncestorOf(QApplication::focusWidget());
    if (m_drawn && sameShape(*m_drawn, sections)) {
        // The same rows in the same places: only the rows that changed are made again.
        const QList<PrStatusRow> rows = rowsInOrder(sections);
        for (qsizetype i = 0; i < rows.size() && i < m_rows.size(); ++i) {
            PrStatusRowView* shown = m_rows.at(i);
            if (shown->row() == rows.at(i))
                continue;
            auto* view = new PrStatusRowView(rows.at(i), m_perform, this);
            view->setContentsMargins(-8, 0, -8, 0);
            delete m_layout->replaceWidget(shown, view);
            m_rows[i] = view;
            shown->hide();
            shown->deleteLater();
        }
        m_drawn = sections;
        if (hadFocus && !isAncestorOf(QApplication::focusWidget()))
            setFocus();
        return true;
    }
    m_drawn = sections;
    m_rows.clear();
    while (QLayoutItem* item = m_layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    const auto addRows = [&](const QList<PrStatusRow>& rows) {
        for (const PrStatusRow& row : rows) {
            auto* view = new PrStatusRowView(row, m_perform, this);
            view->setContentsMargins(-8, 0, -8, 0);
            m_layout->addWidget(view);
            m_rows.append(view);
        }
    };
    m_layout->addWidget(sectionHeader(QStringLiteral("Git status"), this));
    addRows(sections.git);
    if (sections.showsChecks) {
        m_layout->addWidget(sectionHeader(QStringLiteral("Checks"), this));
        addRows(sections.checks);
        if (!sections.deployments.isEmpty()) {
            m_layout->addWidget(sectionHeader(QStringLiteral("Deployments"), this));
            addRows(sections.deployments);
        }
    }
    m_layout->addSpacing(16);
    addRows(sections.bottom);
    if (sections.error) {
        auto* error = new ZelmorText(*sections.error, this);
        error->setWordWrap(true);
        error->setTextFont(ZelmorFonts::font(ZelmorFonts::TextStyle::callout));
        error->setColor(ZelmorPalette::danger());
        error->setContentsMargins(0, 8, 0, 0);
        error->setAccessibleName(*sections.error);
        m_layout->addWidget(error);
    }
    if (hadFocus)
        setFocus();
    return true;
}

QStringList PrStatusSections::visibleRowTitles() const
{
    QStringList titles;
    for (int i = 0; i < m_layout->count(); ++i) {
        QWidget* widget = m_layout->itemAt(i)->widget();
        if (auto* row = qobject_cast<PrStatusRowView*>(widget))
            titles << row->row().title;
        else if (auto* text = qobject_cast<ZelmorText*>(widget))
            titles << text->text();
        else if (widget) {
            if (auto* header = widget->findChild<ZelmorText*>())
                titles << header->text();
        }
    }
    return titles;
}

} // namespace zelmor
