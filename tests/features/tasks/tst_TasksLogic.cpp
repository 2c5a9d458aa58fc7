/*
 * Checks, on plain values, how the task form turns repositories, workers and preferences into an
 * agent choice, a reason to refuse, and finally a request. Most form tests build a context with
 * contextWith(), set the fields of a CreateTaskForm directly, and then pass the context to each
 * call whose answer depends on it. The smaller tests cover start selections, task titles, demo
 * branch names and the grouping of workers into clusters. A method ending in _data fills the table
 * for the test of the same name, which runs once per row. The class has no fields, so no test
 * relies on what another left behind.
 */
#include "TasksFixture.h"
#include "TestRegistry.h"
#include "features/settings/WorkerClusterOptions.h"
#include "features/tasks/CreateTaskForm.h"
#include "features/tasks/TaskStartSelection.h"
#include "features/tasks/TasksArea.h"

#include <QTest>

using namespace zelmor;
using namespace zelmor::test;

// QTest stores table cells by meta type, and the fallback column of taskTitles_data() holds this
// type. The macro specializes a Qt template, so it has to stand outside the namespaces and before
// the first use.
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// Fields other than the two lists keep their defaults. A test that needs preferences or
// isCreatingTask keeps the context non-const and sets them afterwards.
CreateTaskFormContext contextWith(QList<Repo> repos, QList<WorkerInfo> workers)
{
    CreateTaskFormContext context;
    context.repos = std::move(repos);
    context.workers = std::move(workers);
    return context;
}

} // namespace

class TasksLogicTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The id joins a prefix for the kind with the value that taskStart() carries, while the label
    // is text to read. For the issue these differ: abc goes into the id and the start, ENG-7 only
    // into the label.
    void selectionsHaveTheirIdsLabelsAndStartPoints()
    {
        const TaskStartSelection branch = TaskStartSelection::branch(QStringLiteral("main"));
        QCOMPARE(branch.id(), QStringLiteral("branch:main"));
        QCOMPARE(branch.label(), QStringLiteral("main"));
        QCOMPARE(branch.taskStart(), TaskStart::branch(QStringLiteral("main")));

        const TaskStartSelection pr = TaskStartSelection::pullRequest(pullRequest(42, QStringLiteral("Fix login")));
        QCOMPARE(pr.id(), QStringLiteral("pr:42"));
        QCOMPARE(pr.label(), QStringLiteral("#42 Fix login"));
        QCOMPARE(pr.taskStart(), TaskStart::pullRequest(42));

        const TaskStartSelection linear = TaskStartSelection::linearIssue(
            issue(QStringLiteral("abc"), QStringLiteral("ENG-7"), QStringLiteral("Crash")));
        QCOMPARE(linear.id(), QStringLiteral("issue:abc"));
        QCOMPARE(linear.label(), QStringLiteral("ENG-7 Crash"));
        QCOMPARE(linear.taskStart(), TaskStart::linearIssue(QStringLiteral("abc")));
        // No selection must give no start at all, not some default branch.
        QVERIFY(!taskStartOf(std::nullopt));
    }

    // Equality looks at the payload, not at the id: both selections have the id pr:7, yet they
    // differ because their titles do. Code that must notice a changed title can therefore compare
    // selections, but not ids.
    void selectionsCompareByCaseAndWholePayload()
    {
        const auto a = TaskStartSelection::pullRequest(pullRequest(7, QStringLiteral("One")));
        const auto b = TaskStartSelection::pullRequest(pullRequest(7, QStringLiteral("Two")));
        QVERIFY(a != b);
        QCOMPARE(a.id(), b.id());
        // Equal values must hash alike, or a lookup in a QHash or QSet would miss them. The right
        // side is built anew so that the contents are hashed, not one shared object.
        QCOMPARE(qHash(a), qHash(TaskStartSelection::pullRequest(pullRequest(7, QStringLiteral("One")))));
        // The same text as a branch and as an issue id are different values.
        QVERIFY(TaskStartSelection::branch(QStringLiteral("x"))
            != TaskStartSelection::linearIssue(issue(QStringLiteral("x"), QStringLiteral("x"), QString())));
    }

    void taskTitles_data()
    {
        // The rows fix the order of sources: the first line of the prompt that is not empty, then
        // the fallback, then the fixed text New task. Each cell's type must match its column
        // exactly, which is why an absent fallback is written as std::optional<QString>() and not
        // as std::nullopt.
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<std::optional<QString>>("fallback");
        QTest::addColumn<QString>("title");
        QTest::newRow("first line") << QStringLiteral("Fix the bug\nand more") << std::optional<QString>()
                                    << QStringLiteral("Fix the bug");
        QTest::newRow("empty lines skipped")
            << QStringLiteral("\n\nSecond") << std::optional<QString>() << QStringLiteral("Second");
        // The cut adds no ellipsis: 150 letters go in and exactly the first 100 come out.
        QTest::newRow("cut to 100") << QString(150, QLatin1Char('a')) << std::optional<QString>()
                                    << QString(100, QLatin1Char('a'));
        QTest::newRow("issue title") << QString() << std::optional<QString>(QStringLiteral("Crash on start"))
                                     << QStringLiteral("Crash on start");
        QTest::newRow("nothing") << QString() << std::optional<QString>() << QStringLiteral("New task");
        // 99 letters then an emoji of two code units: the emoji is the 100th character.
        QTest::newRow("characters, not code units")
            << QString(99, QLatin1Char('b')) + QStringLiteral("\U0001F600tail") << std::optional<QString>()
            << QString(99, QLatin1Char('b')) + QStringLiteral("\U0001F600");
    }
    void taskTitles()
    {
        QFETCH(QString, prompt);
        QFETCH(std::optional<QString>, fallback);
        QFETCH(QString, title);
        QCOMPARE(TasksArea::taskTitle(prompt, fallback), title);
    }

    void demoBranchesTakeSixLowerCaseWords()
    {
        // The dot splits 2.0 into two words that both count, so the six are ship, version, 2, 0,
        // of and the. The rest of the prompt is dropped before the suffix is added.
        QCOMPARE(TasksArea::demoBranchName(
                     QStringLiteral("Ship Version 2.0 of the Native App Now!"), QStringLiteral("a1b2c3")),
            QStringLiteral("task/ship-version-2-0-of-the-a1b2c3"));
        // A prompt without letters or digits leaves the word part empty, but the hyphen before the
        // suffix stays.
        QCOMPARE(
            TasksArea::demoBranchName(QStringLiteral("!!"), QStringLiteral("a1b2c3")), QStringLiteral("task/-a1b2c3"));
    }

    // Workers are grouped by cluster id, so four workers give three options. The cluster c2 takes
    // the name beta from w1, and the different name on w3 is ignored. By plain character codes
    // Zulu would come before beta, since capitals sort first; ignoring case gives Alpha, beta,
    // Zulu.
    void clustersAreNamedByTheirFirstWorkerAndSortedIgnoringCase()
    {
        // The worker of c1 is offline, yet its cluster must still be listed.
        const QList<WorkerInfo> workers { worker(QStringLiteral("w1"), QStringLiteral("c2"), true, {}, true,
                                              QStringLiteral("beta")),
            worker(QStringLiteral("w2"), QStringLiteral("c1"), false, {}, true, QStringLiteral("Zulu")),
            worker(QStringLiteral("w3"), QStringLiteral("c2"), true, {}, true, QStringLiteral("Other name")),
            worker(QStringLiteral("w4"), QStringLiteral("c3"), true, {}, true, QStringLiteral("Alpha")) };
        const QList<WorkerClusterOption> options = workerClusterOptions(workers);
        QCOMPARE(options.size(), 3);
        QCOMPARE(options.at(0).name, QStringLiteral("Alpha"));
        QCOMPARE(options.at(1).name, QStringLiteral("beta"));
        QCOMPARE(options.at(1).workers.size(), 2);
        QCOMPARE(options.at(2).name, QStringLiteral("Zulu"));
        QVERIFY(workerClusterOptions({}).isEmpty());
    }

    // The rows follow the order in which the form looks for trouble: repositories, online workers,
    // the pinned cluster, reach of the repository, then a ready agent. Only the first problem is
    // reported. An empty title means that no issue is expected.
    void availability_data()
    {
        QTest::addColumn<QList<Repo>>("repos");
        QTest::addColumn<QList<WorkerInfo>>("workers");
        QTest::addColumn<QString>("clusterId");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("message");
        const QList<Repo> app { taskRepo(QStringLiteral("r1")) };
        // The second argument makes a repository that needs no credential helper on the worker,
        // unlike the one in app.
        const QList<Repo> plain { taskRepo(QStringLiteral("r1"), QStringLiteral("token")) };
        const WorkerInfo online = worker(QStringLiteral("w1"), QStringLiteral("c1"));
        const WorkerInfo offline = worker(QStringLiteral("w2"), QStringLiteral("c2"), false);
        // This worker is online and has an agent; only the last argument, the credential helper,
        // is off. That way its rows can fail for no reason but reach.
        const WorkerInfo noHelper
            = worker(QStringLiteral("w3"), QStringLiteral("c3"), true, { agent(QStringLiteral("claude")) }, false);
        // This worker is online and can reach the repository, so the check gets as far as the
        // agent, which is installed but not signed in.
        const WorkerInfo notReady = worker(QStringLiteral("w4"), QStringLiteral("c4"), true,
            { agent(QStringLiteral("claude"), {}, {}, QStringLiteral("unauthenticated")) });
        // Workers are missing here too, so the row also shows that the repository message wins.
        QTest::newRow("no repositories first")
            << QList<Repo> {} << QList<WorkerInfo> {} << QString() << QStringLiteral("No repositories available")
            << QStringLiteral("Add a repository before creating a task.");
        QTest::newRow("all offline") << app << QList<WorkerInfo> { offline } << QString()
                                     << QStringLiteral("No workers connected")
                                     << QStringLiteral("Connect a worker from Settings before creating a task.");
        // The online worker in c1 keeps the general message about no connected workers away,
        // leaving the pinned cluster as the problem.
        QTest::newRow("pinned cluster offline")
            << app << QList<WorkerInfo> { online, offline } << QStringLiteral("c2")
            << QStringLiteral("Selected cluster unavailable")
            << QStringLiteral("Cluster c2 is offline. Choose Auto or another online cluster.");
        QTest::newRow("pinned cluster cannot reach")
            << app << QList<WorkerInfo> { online, noHelper } << QStringLiteral("c3")
            << QStringLiteral("Selected cluster unavailable")
            << QStringLiteral("Cluster c3 cannot access this repository. Choose a compatible cluster.");
        // No worker belongs to the cluster gone, so neither message about a selected cluster
        // applies. The form goes on to the check over all workers, which fails for lack of a
        // helper.
        QTest::newRow("unknown cluster skips its check")
            << app << QList<WorkerInfo> { noHelper } << QStringLiteral("gone")
            << QStringLiteral("No compatible clusters")
            << QStringLiteral("No online worker cluster can access this repository.");
        QTest::newRow("no credential helper")
            << app << QList<WorkerInfo> { noHelper } << QString() << QStringLiteral("No compatible clusters")
            << QStringLiteral("No online worker cluster can access this repository.");
        // Same worker as in the row above. Only the repository differs, and that alone removes the
        // issue.
        QTest::newRow("plain repository reaches any worker")
            << plain << QList<WorkerInfo> { noHelper } << QString() << QString() << QString();
        QTest::newRow("no agent ready") << app << QList<WorkerInfo> { notReady } << QString()
                                        << QStringLiteral("No agents ready")
                                        << QStringLiteral(
                                               "Install and authenticate Claude Code or Codex on a connected worker.");
        QTest::newRow("ready") << app << QList<WorkerInfo> { online } << QString() << QString() << QString();
    }
    void availability()
    {
        QFETCH(QList<Repo>, repos);
        QFETCH(QList<WorkerInfo>, workers);
        QFETCH(QString, clusterId);
        QFETCH(QString, title);
        QFETCH(QString, message);
        CreateTaskForm form;
        // No agent is set on the form, so the check has to judge the agents of the workers and not
        // the form's own choice.
        form.repoId = QStringLiteral("r1");
        form.clusterId = clusterId;
        const std::optional<AvailabilityIssue> found = form.availabilityIssue(contextWith(repos, workers));
        // Checked in both directions: a missing issue fails a row with a title, and an unexpected
        // issue fails a row without one. The condition below then only guards the access to the
        // optional.
        QCOMPARE(found.has_value(), !title.isEmpty());
        if (found) {
            QCOMPARE(found->title, title);
            QCOMPARE(found->message, message);
        }
    }

    // Several rows set more than one obstacle to show which is reported. The first has every later
    // obstacle at once and must still give creating, and the refused images come before both the
    // running and the failed upload.
    void createGate_data()
    {
        QTest::addColumn<bool>("creating");
        QTest::addColumn<bool>("noWorkers");
        QTest::addColumn<QString>("repoId");
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<bool>("issueStart");
        QTest::addColumn<bool>("images");
        QTest::addColumn<bool>("uploading");
        QTest::addColumn<bool>("failed");
        QTest::addColumn<int>("block"); // -1: enabled
        const QString r = QStringLiteral("r1");
        const QString p = QStringLiteral("do it");
        QTest::newRow("creating before all")
            << true << true << QString() << QString() << false << true << true << true << int(CreateBlock::creating);
        QTest::newRow("unavailable before repository") << false << true << QString() << QString() << false << false
                                                       << false << false << int(CreateBlock::unavailable);
        QTest::newRow("no repository") << false << false << QString() << p << false << false << false << false
                                       << int(CreateBlock::noRepository);
        // Spaces, tabs and line breaks alone count as an empty prompt.
        QTest::newRow("blank prompt") << false << false << r << QStringLiteral(" \n\t ") << false << false << false
                                      << false << int(CreateBlock::emptyPrompt);
        // A linked issue already says what the task is about, so the blank prompt that blocked the
        // row above is accepted here.
        QTest::newRow("blank prompt with an issue")
            << false << false << r << QStringLiteral("  ") << true << false << false << false << -1;
        // The agent that worker() supplies by default takes no images, so having one in the tray
        // is enough to block.
        QTest::newRow("images the agent refuses")
            << false << false << r << p << false << true << true << true << int(CreateBlock::imageIssue);
        QTest::newRow("uploading") << false << false << r << p << false << false << true << true
                                   << int(CreateBlock::uploading);
        QTest::newRow("failed upload") << false << false << r << p << false << false << false << true
                                       << int(CreateBlock::failedUpload);
        QTest::newRow("enabled") << false << false << r << p << false << false << false << false << -1;
    }
    void createGate()
    {
        QFETCH(bool, creating);
        QFETCH(bool, noWorkers);
        QFETCH(QString, repoId);
        QFETCH(QString, prompt);
        QFETCH(bool, issueStart);
        QFETCH(bool, images);
        QFETCH(bool, uploading);
        QFETCH(bool, failed);
        QFETCH(int, block);
        // An empty worker list is what makes the form unavailable. The repository is always in the
        // context, so the noRepository row depends on the form's empty repoId alone.
        CreateTaskFormContext context = contextWith({ taskRepo(QStringLiteral("r1")) },
            noWorkers ? QList<WorkerInfo> {}
                      : QList<WorkerInfo> { worker(QStringLiteral("w1"), QStringLiteral("c1")) });
        context.isCreatingTask = creating;
        CreateTaskForm form;
        form.repoId = repoId;
        form.prompt = prompt;
        if (issueStart)
            form.start = TaskStartSelection::linearIssue(
                issue(QStringLiteral("i1"), QStringLiteral("E-1"), QStringLiteral("T")));
        // This has to follow repoId and the context, because the ready agents are worked out from
        // both. The result is ignored: without workers there is no agent to choose.
        form.chooseAgentAutomatically(context);
        const AttachmentTrayStatus tray { images, uploading, failed };
        const std::optional<CreateBlock> found = form.createBlock(context, tray);
        // An absent block is mapped to -1 to match the table, so no CreateBlock value may be -1.
        QCOMPARE(found ? int(*found) : -1, block);
        // submission() must agree with the gate in every row: a request exists exactly when
        // nothing blocks. Otherwise an enabled button could do nothing, or a disabled state could
        // still send.
        QCOMPARE(form.submission(context, tray, {}).has_value(), block == -1);
    }

    void submissionCarriesTheIssueTitleAndTheCluster()
    {
        const CreateTaskFormContext context
            = contextWith({ taskRepo(QStringLiteral("r1")) }, { worker(QStringLiteral("w1"), QStringLiteral("c1")) });
        CreateTaskForm form;
        form.repoId = QStringLiteral("r1");
        // Only white space, so the request must carry an empty prompt, and the title has to come
        // from the issue instead.
        form.prompt = QStringLiteral("  \n");
        form.clusterId = QStringLiteral("c1");
        form.start = TaskStartSelection::linearIssue(
            issue(QStringLiteral("i1"), QStringLiteral("E-1"), QStringLiteral("Crash")));
        form.chooseAgentAutomatically(context);
        AttachmentRef uploaded;
        uploaded.id = QStringLiteral("a1");
        // The empty tray status means that nothing is pending or failed; the finished uploads
        // travel separately in the last argument.
        const std::optional<CreateTaskRequest> request = form.submission(context, {}, { uploaded });
        // QVERIFY leaves the test when it fails, so the accesses below never touch an empty
        // optional.
        QVERIFY(request);
        QCOMPARE(request->prompt, QString());
        QCOMPARE(request->titleFallback, std::optional<QString>(QStringLiteral("Crash")));
        QCOMPARE(request->start, std::optional<TaskStart>(TaskStart::linearIssue(QStringLiteral("i1"))));
        QCOMPARE(request->clusterId, std::optional<QString>(QStringLiteral("c1")));
        // The issue travels in start, so no base branch may be sent beside it.
        QVERIFY(!request->baseBranch);
        // Nothing here names an agent: claude and the effort low come from the defaults of
        // worker() by way of chooseAgentAutomatically().
        QCOMPARE(request->provider.providerId.rawValue, QStringLiteral("claude"));
        QCOMPARE(request->provider.reasoningEffort, std::optional<QString>(QStringLiteral("low")));
        QCOMPARE(request->attachments.size(), 1);
    }

    void theDefaultAgentModelAndEffortAreChosenWhenReady()
    {
        // The preferences below ask for m2 and max, though m1 is the default model and xhigh the
        // first effort of m2. Falling back to either default would therefore show.
        const ProviderStatusInfo codex = agent(QStringLiteral("codex"),
            { agentModel(QStringLiteral("m1"), true),
                agentModel(
                    QStringLiteral("m2"), false, QStringList { QStringLiteral("xhigh"), QStringLiteral("max") }) });
        const ProviderStatusInfo claude = agent(QStringLiteral("claude"), { agentModel(QStringLiteral("c1"), true) });
        // The worker lists claude first, so getting codex proves that the preference beats the
        // order of the list.
        CreateTaskFormContext context = contextWith({ taskRepo(QStringLiteral("r1")) },
            { worker(QStringLiteral("w1"), QStringLiteral("c1"), true, { claude, codex }) });
        context.preferences.defaultProviderId = ProviderID { QStringLiteral("codex") };
        context.preferences.defaultModel = QStringLiteral("m2");
        context.preferences.defaultReasoningEffort = QStringLiteral("max");
        CreateTaskForm form;
        form.repoId = QStringLiteral("r1");
        // The result tells whether the form was changed: true for this first choice, false for the
        // repeated call below.
        QVERIFY(form.chooseAgentAutomatically(context));
        QCOMPARE(form.providerId, QStringLiteral("codex"));
        QCOMPARE(form.modelId, QStringLiteral("m2"));
        QCOMPARE(form.effort, QStringLiteral("max"));
        // A ready agent already chosen is kept.
        QVERIFY(!form.chooseAgentAutomatically(context));

        // Without a ready default: the first ready agent, its default model and first effort.
        context.preferences.defaultProviderId = ProviderID { QStringLiteral("gone") };
        // A new form is needed, because the first one would keep codex, which is still ready. The
        // preferred model m2 belongs to codex, so claude must come with its own c1.
        CreateTaskForm other;
        other.repoId = QStringLiteral("r1");
        other.chooseAgentAutomatically(context);
        QCOMPARE(other.providerId, QStringLiteral("claude"));
        QCOMPARE(other.modelId, QStringLiteral("c1"));
        QCOMPARE(other.effort, QStringLiteral("low"));
    }

    // Both workers are online and offer an agent with the same id. readyProviders() returns one
    // entry per id, taken from the worker listed first, so the order of workers decides which
    // models are shown.
    void anAgentOfferedTwiceKeepsTheFirstWorkersModels()
    {
        const CreateTaskFormContext context = contextWith({ taskRepo(QStringLiteral("r1")) },
            { worker(QStringLiteral("w1"), QStringLiteral("c1"), true,
                  { agent(QStringLiteral("a"), { agentModel(QStringLiteral("first")) }) }),
                worker(QStringLiteral("w2"), QStringLiteral("c1"), true,
                    { agent(QStringLiteral("a"), { agentModel(QStringLiteral("second")) }) }) });
        CreateTaskForm form;
        form.repoId = QStringLiteral("r1");
        const QList<ProviderStatusInfo> ready = form.readyProviders(context);
        QCOMPARE(ready.size(), 1);
        QCOMPARE(ready.first().models.first().id, QStringLiteral("first"));
    }

    void choosingAModelWithoutFastModeTurnsItOff()
    {
        // The last argument of agentModel() marks support for fast mode, and only the model fast
        // has it. It is also the default model, so the automatic choice lands on it.
        const ProviderStatusInfo a = agent(QStringLiteral("a"),
            { agentModel(QStringLiteral("fast"), true, std::nullopt, true), agentModel(QStringLiteral("slow")) });
        const CreateTaskFormContext context = contextWith(
            { taskRepo(QStringLiteral("r1")) }, { worker(QStringLiteral("w1"), QStringLiteral("c1"), true, { a }) });
        CreateTaskForm form;
        form.repoId = QStringLiteral("r1");
        form.chooseAgentAutomatically(context);
        form.fastMode = true;
        // Plan mode is switched on as a control: changing the model must clear fast mode and
        // nothing else here.
        form.planMode = true;
        QVERIFY(form.showsFastMode(context));
        QCOMPARE(form.providerSelection(context)->fastMode, std::optional<bool>(true));
        form.applyAgentChoice(context, QStringLiteral("a"), QStringLiteral("slow"));
        QVERIFY(!form.fastMode);
        QVERIFY(form.planMode);
        QVERIFY(!form.showsFastMode(context));
        // For a model without fast mode the selection leaves the value out altogether, which is
        // not the same as sending false.
        QVERIFY(!form.providerSelection(context)->fastMode);
        // An unknown agent changes nothing.
        form.applyAgentChoice(context, QStringLiteral("nobody"), QString());
        QCOMPARE(form.modelId, QStringLiteral("slow"));
    }

    // Another agent keeps the model and effort it also offers; otherwise the
    // model settles first and the effort is then held to that model's options.
    void anotherAgentSettlesModelThenEffort_data()
    {
        QTest::addColumn<QString>("modelBefore");
        QTest::addColumn<QString>("effortBefore");
        QTest::addColumn<QString>("nextAgent");
        QTest::addColumn<QString>("modelAfter");
        QTest::addColumn<QString>("effortAfter");
        // The effort high is only second in the list that b has for shared, so keeping it shows
        // that a valid effort is not reset to the first one.
        QTest::newRow("same model and effort offered") << "shared"
                                                       << "high"
                                                       << "b"
                                                       << "shared"
                                                       << "high";
        // Agent b lacks only-a, so its default model b-default is taken. That model offers max and
        // high but not low, so the effort becomes max, the first offered.
        QTest::newRow("model not offered, effort checked against the new model") << "only-a"
                                                                                 << "low"
                                                                                 << "b"
                                                                                 << "b-default"
                                                                                 << "max";
        // Agent a allows low for shared, but b offers medium and high for the same model id. The
        // model stays and the effort moves to medium.
        QTest::newRow("effort not offered by the kept model") << "shared"
                                                              << "low"
                                                              << "b"
                                                              << "shared"
                                                              << "medium";
        QTest::newRow("the same agent again changes nothing") << "only-a"
                                                              << "low"
                                                              << "a"
                                                              << "only-a"
                                                              << "low";
    }
    void anotherAgentSettlesModelThenEffort()
    {
        QFETCH(QString, modelBefore);
        QFETCH(QString, effortBefore);
        QFETCH(QString, nextAgent);
        QFETCH(QString, modelAfter);
        QFETCH(QString, effortAfter);
        const ProviderStatusInfo a = agent(QStringLiteral("a"),
            { agentModel(QStringLiteral("only-a"), true, QStringList { QStringLiteral("low") }),
                agentModel(
                    QStringLiteral("shared"), false, QStringList { QStringLiteral("low"), QStringLiteral("high") }) });
        // Both agents have a model with the id shared but with different efforts, so an effort
        // must be checked against the new agent's entry, not the old one.
        const ProviderStatusInfo b = agent(QStringLiteral("b"),
            { agentModel(
                  QStringLiteral("b-default"), true, QStringList { QStringLiteral("max"), QStringLiteral("high") }),
                agentModel(QStringLiteral("shared"), false,
                    QStringList { QStringLiteral("medium"), QStringLiteral("high") }) });
        const CreateTaskFormContext context = contextWith(
            { taskRepo(QStringLiteral("r1")) }, { worker(QStringLiteral("w1"), QStringLiteral("c1"), true, { a, b }) });
        CreateTaskForm form;
        form.repoId = QStringLiteral("r1");
        // The starting state is written straight into the fields, so that setProviderId() is the
        // only call that can settle anything.
        form.providerId = QStringLiteral("a");
        form.modelId = modelBefore;
        form.effort = effortBefore;
        form.setProviderId(context, nextAgent);
        QCOMPARE(form.providerId, nextAgent);
        QCOMPARE(form.modelId, modelAfter);
        QCOMPARE(form.effort, effortAfter);
    }

    // Five workers form four clusters, and the Auto entry in front makes five options. Cluster b
    // has two workers, c is online but lacks the credential helper, and d is offline.
    void clusterMenuDetailsCountReachableWorkers()
    {
        const CreateTaskFormContext context = contextWith({ taskRepo(QStringLiteral("r1")) },
            { worker(QStringLiteral("w1"), QStringLiteral("a"), true, {}, true, QStringLiteral("A")),
                worker(QStringLiteral("w2"), QStringLiteral("b"), true, {}, true, QStringLiteral("B")),
                worker(QStringLiteral("w3"), QStringLiteral("b"), true, {}, true, QStringLiteral("B")),
                worker(QStringLiteral("w4"), QStringLiteral("c"), true, {}, false, QStringLiteral("C")),
                worker(QStringLiteral("w5"), QStringLiteral("d"), false, {}, true, QStringLiteral("D")) });
        CreateTaskForm form;
        form.repoId = QStringLiteral("r1");
        const QList<ClusterMenuOption> options = form.clusterMenuOptions(context);
        QCOMPARE(options.size(), 5);
        QCOMPARE(options.at(0).title, QStringLiteral("Auto"));
        QCOMPARE(options.at(1).detail, QStringLiteral("1 worker"));
        QCOMPARE(options.at(2).detail, QStringLiteral("2 workers"));
        QCOMPARE(options.at(3).detail, QStringLiteral("Repository unavailable"));
        // An online cluster that cannot reach the repository stays in the menu with its reason,
        // but cannot be chosen.
        QVERIFY(!options.at(3).isEnabled);
        QCOMPARE(options.at(4).detail, QStringLiteral("Offline"));
        // An id that matches no cluster is not shown as Auto; the title asks for a new choice.
        form.clusterId = QStringLiteral("gone");
        QCOMPARE(form.clusterTitle(context), QStringLiteral("Choose\u2026"));
    }

    // A branch, pull request or issue picked for one repository may mean nothing in another, so a
    // real change drops the start. Setting the same id again must keep it, or a repeated selection
    // would lose the user's choice.
    void choosingAnotherRepositoryClearsTheStart()
    {
        CreateTaskForm form;
        form.repoId = QStringLiteral("r1");
        form.start = TaskStartSelection::branch(QStringLiteral("dev"));
        form.setRepoId(QStringLiteral("r1"));
        QVERIFY(form.start);
        form.setRepoId(QStringLiteral("r2"));
        QVERIFY(!form.start);
    }
};

// The include after this line is needed because a class with Q_OBJECT is defined in a source file:
// its generated code must be compiled here, where the class is visible.
ZELMOR_REGISTER_TEST(TasksLogicTest)
#include "tst_TasksLogic.moc"
