// Typing into a composer that holds 20,000 characters and 10 uploaded
// attachments: the time of one keystroke, alternately a letter and a
// backspace at the end of the text. Drawn as the window draws it (what the
// keystroke marked for repainting, goal: at most 2 ms), with the whole
// composer repainted, and without flushing the drawing.

#include "BenchGoals.h"
#include "features/composer/ui/ComposerAttachmentTray.h"
#include "features/composer/ui/ComposerEditor.h"
#include "features/composer/ui/ComposerPort.h"
#include "features/composer/ui/ComposerView.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPaintEvent>

#include <algorithm>
#include <benchmark/benchmark.h>

using namespace zelmor;

namespace {

// Times single keystrokes in a composer that Setup builds, fills and shows once, over a StillPort
// whose answers are fixed. In each benchmark loop keystroke() sends a letter on even steps and a
// backspace on odd ones, so the text does not grow with the run. What follows the key differs: an
// update request sent straight to the window, a repaint of the whole view, or just a turn of the
// event loop. PaintedArea, used only in the first case, watches paint events through the
// application object. The QApplication in main therefore has to exist before any of this is built.
constexpr int kCharacters = 20'000;
constexpr int kAttachments = 10;

// A chat with a ready Codex on its worker; nothing else.
class StillPort : public ComposerPort {
public:
    // The ids tie the records together: the chat's provider "codex" is the one the worker lists,
    // and the worktree's workerId "w1" is that worker's id. Change both sides together, or the
    // chat no longer leads to a ready provider.
    StillPort()
    {
        m_chat.id = QStringLiteral("c1");
        m_chat.provider.providerId = ProviderID { QStringLiteral("codex") };
        m_worktree.id = QStringLiteral("wt1");
        m_worktree.workerId = QStringLiteral("w1");
        ProviderStatusInfo codex;
        codex.providerId = ProviderID { QStringLiteral("codex") };
        codex.displayName = QStringLiteral("Codex");
        codex.readiness = QStringLiteral("ready");
        codex.features.modelSelection = true;
        codex.features.reasoningEffort = true;
        codex.reasoningEfforts = { QStringLiteral("low"), QStringLiteral("high") };
        ProviderModelInfo model;
        model.id = QStringLiteral("gpt-5");
        model.displayName = QStringLiteral("GPT-5");
        codex.models = { model };
        m_worker.id = QStringLiteral("w1");
        m_worker.status = WorkerStatus::online;
        // Needs a value first, because the next line reaches into it with ->.
        m_worker.capabilities = WorkerCapabilities {};
        m_worker.capabilities->providers = { codex };
    }

    QString composerKey() const override { return m_chat.id; }
    std::optional<Chat> selectedChat() const override { return m_chat; }
    std::optional<Worktree> selectedWorktree() const override { return m_worktree; }
    QList<WorkerInfo> workers() const override { return { m_worker }; }
    std::optional<DraftHandoffState> draftHandoff() const override { return std::nullopt; }
    QSet<QString> handingOffChatIds() const override { return {}; }
    std::optional<Org> selectedOrg() const override { return std::nullopt; }
    UserPreferences preferences() const override { return {}; }
    bool isDocumentPreviewSelected() const override { return false; }
    bool isDraftChatSelected() const override { return false; }
    bool isDraftHandoffSelected() const override { return false; }
    bool isCreatingChatInSelectedWorktree() const override { return false; }
    bool isWorkspaceTabSelected() const override { return false; }
    std::optional<Chat> handoffSourceChat() const override { return std::nullopt; }
    std::optional<Parked> parkedComposer(const QString&) const override { return std::nullopt; }
    AttachmentImageStore* attachmentImages() const override { return nullptr; }
    void parkComposer(const Parked&, const QString&) override { }
    void releaseSentParkedComposer(const QString&, const QString&, bool) override { }
    bool sendMessage(const QString&, const std::optional<ProviderSelection>&, const QList<AttachmentRef>&) override
    {
        return false;
    }
    // These coroutines await nothing, so each one finishes inside the call that starts it and
    // leaves no pending work to run into a timed loop.
    QCoro::Task<bool> createChat(QString, ProviderSelection, QList<AttachmentRef>) override { co_return false; }
    QCoro::Task<bool> submitHandoffDraft(ProviderSelection, QString) override { co_return false; }
    QCoro::Task<bool> handoffChat(
        Chat, ProviderSelection, std::optional<QString>, std::optional<DraftHandoffState>, bool) override
    {
        co_return false;
    }
    QCoro::Task<> cancelRun() override { co_return; }
    // The benchmarks do not get their attachments through here; readyAttachments() makes them
    // already uploaded.
    QCoro::Task<AttachmentRef> uploadAttachment(AttachmentPayload) override { co_return AttachmentRef {}; }
    void openDocumentPreview(const WorkspaceDocumentPreview&, bool) override { }

private:
    Chat m_chat;
    Worktree m_worktree;
    WorkerInfo m_worker;
};

// Appends numbered sentences until the target length is reached, then cuts the text to exactly
// 20,000 characters. The result is the same on every run, which keeps timings comparable.
QString longDraft()
{
    QString text;
    text.reserve(kCharacters);
    int line = 0;
    while (text.size() < kCharacters) {
        text
            += QStringLiteral("Line %1 of the prompt: please keep the build green and explain each change. ").arg(line);
        // The counter rises before the test, so a line break follows sentences 2, 5, 8 and so on:
        // three sentences to a paragraph.
        if (++line % 3 == 0)
            text += QLatin1Char('\n');
    }
    // The last sentence can run past the limit, since the loop tests the length only between
    // sentences.
    text.truncate(kCharacters);
    return text;
}

// Gives five images and five text files: even indexes are PNGs with a preview, odd ones plain text
// without.
QList<ComposerAttachment> readyAttachments()
{
    QList<ComposerAttachment> items;
    for (int index = 0; index < kAttachments; ++index) {
        AttachmentPayload payload;
        // The bytes are filler whatever the media type, so an image entry has a picture only
        // through the preview set below.
        payload.data = QByteArray(4096, 'x');
        payload.mediaType = index % 2 ? QStringLiteral("text/plain") : QStringLiteral("image/png");
        payload.name = QStringLiteral("file-%1.%2").arg(index).arg(index % 2 ? "txt" : "png");
        if (index % 2 == 0) {
            payload.preview = QImage(64, 64, QImage::Format_ARGB32_Premultiplied);
            // A QImage made from a size alone has uninitialised pixels; the fill gives each run
            // the same picture.
            payload.preview.fill(QColor(60, 120, 200));
        }
        AttachmentRef ref;
        ref.id = QStringLiteral("att-%1").arg(index);
        // The ready state carries the reference "att-0" to "att-9", so no upload has to happen
        // first.
        items.append({ QUuid::createUuid(), payload, ComposerAttachment::UploadState::ready(ref) });
    }
    return items;
}

// sendEvent delivers at once, so the editor has handled press and release when this returns, and
// the events can live on the stack. Repaints the key asked for may still be queued; the caller
// decides how they are carried out. Step 0 types "a", step 1 erases it.
void keystroke(QWidget* editor, int step)
{
    const bool letter = step % 2 == 0;
    const int key = letter ? Qt::Key_A : Qt::Key_Backspace;
    const QString text = letter ? QStringLiteral("a") : QString();
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(editor, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(editor, &release);
}

struct Setup {
    // Declared before the view, which holds its address: members are built in this order and
    // destroyed in reverse.
    StillPort port;
    ComposerView view { &port };

    Setup()
    {
        view.resize(900, 400);
        view.show();
        view.setDraft(longDraft());
        view.attachments()->restore(readyAttachments());
        view.editor()->setFocus();
        // Works off what showing, filling and focusing have queued, so that it is not charged to
        // the first timed keystroke.
        QApplication::processEvents();
    }
};

// Counts the pixels every widget is asked to paint.
class PaintedArea : public QObject {
public:
    // Installed on the application, the filter sees the events of every widget on this thread, and
    // counts from this moment on.
    PaintedArea() { qApp->installEventFilter(this); }
    ~PaintedArea() override { qApp->removeEventFilter(this); }
    double pixels() const { return m_pixels; }

protected:
    // Adds up the rectangles of each paint event, so a 100 by 20 strip adds 2,000. A parent and a
    // child painting the same spot both count. Returning false lets the event go on to its widget.
    bool eventFilter(QObject* obj, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            for (const QRect& rect : static_cast<QPaintEvent*>(event)->region()) {
                m_pixels += double(rect.width()) * rect.height();
                // The trace prints from within the timed loop, so timings taken with this variable
                // set include the printing.
                if (qEnvironmentVariableIsSet("BENCH_PAINT_TRACE"))
                    std::fprintf(stderr, "paint %s %s %d,%d %dx%d\n", obj->metaObject()->className(),
                        qPrintable(obj->objectName()), rect.x(), rect.y(), rect.width(), rect.height());
            }
        }
        return false;
    }

private:
    double m_pixels = 0;
};

} // namespace

// The keystroke, then the repaint it asked for, at once (as the window's next
// frame would draw it).
static void BM_ComposerKeystrokeDrawn(benchmark::State& state)
{
    Setup setup;
    // Created after Setup, so the composer's first drawing is not in the count.
    PaintedArea painted;
    int step = 0;
    for (auto _ : state) {
        keystroke(setup.view.editor(), step++);
        // Qt repaints a window's marked regions on this event. Sending it directly draws them now,
        // without running the rest of the event queue.
        QEvent flush(QEvent::UpdateRequest);
        QApplication::sendEvent(setup.view.window(), &flush);
    }
    state.SetItemsProcessed(state.iterations());
    // The average per keystroke: 3,000,000 pixels over 1,000 iterations shows as 3,000. The max
    // keeps the divisor above zero.
    state.counters["painted_px"] = painted.pixels() / double(std::max<qint64>(1, state.iterations()));
    // An odd number of iterations ends on a letter, which leaves one character more than the
    // start.
    state.counters["characters"] = setup.view.draft().size();
}
BENCHMARK(BM_ComposerKeystrokeDrawn)->Unit(benchmark::kMicrosecond);

// The keystroke, then the whole composer repainted.
static void BM_ComposerKeystrokeWithDrawing(benchmark::State& state)
{
    Setup setup;
    int step = 0;
    for (auto _ : state) {
        keystroke(setup.view.editor(), step++);
        // Paints at once and in full, whatever the keystroke marked; the event loop then handles
        // what is still queued.
        setup.view.repaint();
        QApplication::processEvents();
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["characters"] = setup.view.draft().size();
    state.counters["attachments"] = setup.view.attachments()->items().size();
}
BENCHMARK(BM_ComposerKeystrokeWithDrawing)->Unit(benchmark::kMicrosecond);

// Forces no repaint of its own; whatever the keystroke queued is left to processEvents.
static void BM_ComposerKeystrokeWithoutDrawing(benchmark::State& state)
{
    Setup setup;
    int step = 0;
    for (auto _ : state) {
        keystroke(setup.view.editor(), step++);
        QApplication::processEvents();
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["characters"] = setup.view.draft().size();
}
BENCHMARK(BM_ComposerKeystrokeWithoutDrawing)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    // Has to come before the QApplication, which picks its platform plugin while being
    // constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Qt and the benchmark library have taken their own flags out of argv by now, so anything left
    // is a mistyped option.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    bench::GoalReporter reporter({ { "BM_ComposerKeystrokeDrawn", "one keystroke, drawn", 2 } });
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printGoals();
    benchmark::Shutdown();
    return 0;
}
