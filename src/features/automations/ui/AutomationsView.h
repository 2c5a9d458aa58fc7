#pragma once

// The automations section: the header with "New automation", a warning band
// after a failed reload, and the list of the selected organisation's
// automations; in a wide window the selected automation's detail (or the
// starters) beside it, in a narrow one the open automation's detail in the
// list's place with a way back. Reloads every 30 s while shown.

#include "core/Cancellation.h"
#include "features/automations/AutomationEditorForm.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace zelmor {

class AppModel;
class AutomationDetailView;
class AutomationEditorPresenter;
class AutomationRow;
class AutomationsStore;
class ZelmorCompactButton;
class ZelmorText;

// The starter buttons: one centred row while it fits the width, else one
// centred column. The buttons are placed by hand so both arrangements are
// drawn at whatever width the page is given.
class AutomationStarterButtons : public QWidget {
    Q_OBJECT
public:
    static constexpr int spacing = 8;

    explicit AutomationStarterButtons(QWidget* parent = nullptr);

    void addButton(QWidget* button);
    QList<QWidget*> buttons() const { return m_buttons; }
    bool isStacked() const { return m_stacked; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    int rowWidth() const;
    int rowHeight() const;
    int columnHeight() const;
    void arrange();

    QList<QWidget*> m_buttons;
    bool m_stacked = false;
};

class AutomationsView : public QWidget {
    Q_OBJECT
public:
    static constexpr int wideWidth = 760;
    static constexpr int refreshIntervalMs = 30'000;

    // `model` is only watched for organisation switches; may be null in tests.
    AutomationsView(AutomationsStore& store, AppModel* model, QWidget* parent = nullptr);
    ~AutomationsView() override;

    AutomationsStore& store() const { return m_store; }
    AutomationEditorPresenter& editor() const { return *m_editor; }
    ZelmorCompactButton* newButton() const { return m_newButton; }
    // The way back to the list while an automation shows in its place.
    ZelmorCompactButton* backButton() const { return m_backButton; }
    QList<AutomationRow*> rows() const;
    AutomationDetailView* detailView() const;
    // Which content shows: "loading", "failed", "list" or "empty".
    QString contentState() const;
    bool isSplit() const;

    void openEditor(const std::optional<Automation>& automation, const std::optional<AutomationStarter>& starter);
    void confirmDelete(const Automation& automation);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    // While the panes are being placed, a control that hides with the focus
    // keeps it, out of sight, until the focus moves once they have settled.
    bool focusNextPrevChild(bool next) override;

private:
    // Where the focus was before the panes moved.
    struct PanesFocus {
        bool inPlace = false;
        QString showing;
        QPointer<QWidget> focused;
        bool inList = false;
        bool inDetail = false;
        bool inBackBar = false;
    };
    void restartRefresh();
    void rebuild();
    void rebuildRows();
    void rebuildDetail();
    void placeDetail();
    // Moves the focus once, from where it was before the panes moved to
    // where their new arrangement puts it.
    void placeFocus();
    QWidget* makeHome(QWidget* parent);
    QWidget* makeFailurePanel(QWidget* parent);

    AutomationsStore& m_store;
    QPointer<AppModel> m_model;
    AutomationEditorPresenter* m_editor = nullptr;
    CancellationSource m_refresh;

    ZelmorCompactButton* m_newButton = nullptr;
    QWidget* m_band = nullptr;
    ZelmorText* m_bandText = nullptr;
    QStackedWidget* m_content = nullptr;
    QWidget* m_loading = nullptr;
    QWidget* m_failed = nullptr;
    ZelmorText* m_failedText = nullptr;
    QWidget* m_emptyPage = nullptr;
    QWidget* m_listPage = nullptr;
    QScrollArea* m_listScroll = nullptr;
    QWidget* m_rowsHolder = nullptr;
    QVBoxLayout* m_rows = nullptr;
    QList<AutomationRow*> m_rowList;
    QWidget* m_detailPane = nullptr;
    QWidget* m_backBar = nullptr;
    ZelmorCompactButton* m_backButton = nullptr;
    QVBoxLayout* m_detailLayout = nullptr;
    QPointer<AutomationDetailView> m_detail;
    QString m_detailFor;
    bool m_homeInDetail = false;
    bool m_placingDetail = false;
    bool m_detailOutdated = false;
    std::optional<PanesFocus> m_focusBeforePlacing;
};

} // namespace zelmor
