/*
 * Checks how keyboard shortcuts travel between the service, the model's record and a local store.
 * A typical test sets the fake service's reply for a method and path, builds a signed-in model,
 * runs one save or load through settle, then compares the outcome, the model's record and the
 * recorded requests. The later tests add a store, either joined to the model by a sync object or
 * uploaded by hand, and follow its dirty flag. The reply has to be in place before the task runs,
 * since the request goes out while it runs.
 */
#include "ModelTestDoubles.h"
#include "TaskOutcome.h"
#include "TestRegistry.h"
#include "app/AppModel.h"
#include "features/shortcuts/ShortcutsArea.h"
#include "features/shortcuts/ui/KeyboardShortcutSync.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

namespace zelmor::test {

using namespace Qt::Literals::StringLiterals;
using Modifier = ZelmorShortcutBinding::Modifier;
using Kind = ZelmorAppCommand::Kind;
using Store = ZelmorKeyboardShortcutStore;
using BindingMap = Store::BindingMap;

namespace {

// Loads and saves share this path, so route and requests must be given the method to tell a GET
// from a PUT.
const QString path = u"/api/me/keyboard-shortcuts"_s;
const ZelmorShortcutBinding commandOptionP { u"p"_s, { Modifier::command, Modifier::option } };
const ZelmorShortcutBinding controlG { u"g"_s, { Modifier::control } };

// Builds the object of bindings keyed by command id. Replies and expected request bodies both come
// from here, so these tests check where the bindings sit in the message, not how toJson spells a
// single binding.
QJsonObject bindingsJson(const BindingMap& map)
{
    QJsonObject object;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        object.insert(it.key(), it.value().toJson());
    return object;
}

// An answer wraps the record in "keyboardShortcuts" and adds updatedAt, whereas the body of a save
// has "bindings" at its top level. The two shapes are not interchangeable.
FakeReply recordReply(const BindingMap& bindings, qint64 updatedAt)
{
    return FakeReply::json(QJsonObject { { u"keyboardShortcuts"_s,
        QJsonObject { { u"bindings"_s, bindingsJson(bindings) }, { u"updatedAt"_s, updatedAt } } } });
}

// The id is what counts here: it becomes the store's user and the ".u1" ending of its per-user
// keys. Name and email are the same for whichever id is given.
User userWithID(const QString& id)
{
    User user;
    user.id = id;
    user.name = u"Ada"_s;
    user.email = u"ada@example.com"_s;
    return user;
}

// Spins the event loop until the condition holds or a few seconds pass.
bool waitUntil(const std::function<bool()>& condition)
{
    return QTest::qWaitFor(condition, 5000);
}

} // namespace

// Qt Test runs init and cleanup around each test function and each data row, so no token, route or
// stored default leaks into the next one. The models are locals of the tests and are destroyed
// before cleanup resets the fixture they were made from.
class ShortcutSyncTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ModelFixture> fixture;

    // The token is stored first, so it is already there when the model is made. Tests that need a
    // signed-out model skip this helper and call withShortcuts directly.
    std::unique_ptr<AppModel> signedInModel()
    {
        fixture->storeToken(u"token-1"_s);
        return withShortcuts(fixture->makeModel());
    }

    // The area must be added before shortcuts() can look it up. It is built from a reference to
    // the model, which stays good because returning the unique_ptr moves the pointer and not the
    // model.
    static std::unique_ptr<AppModel> withShortcuts(std::unique_ptr<AppModel> model)
    {
        model->areaRegistry().add(makeShortcutsArea(*model));
        return model;
    }

    static ShortcutsArea& shortcuts(const std::unique_ptr<AppModel>& model) { return model->area<ShortcutsArea>(); }

private Q_SLOTS:
    void init() { fixture = std::make_unique<ModelFixture>(); }
    void cleanup() { fixture.reset(); }

    void saveSendsTheBindingsAndKeepsTheAnswer()
    {
        // 4242 appears nowhere but in this reply, so finding it later proves that the service's
        // time was kept and not one made locally.
        fixture->service.route("PUT", path, recordReply({ { u"newTask"_s, commandOptionP } }, 4242));
        const std::unique_ptr<AppModel> model = signedInModel();
        const TaskOutcome<std::optional<KeyboardShortcutPreferences>> outcome
            = settle(shortcuts(model).saveKeyboardShortcutPreferences({ { u"newTask"_s, commandOptionP } }));
        QVERIFY(outcome.succeeded());
        QVERIFY(outcome.value->has_value());
        QCOMPARE((*outcome.value)->updatedAt, qint64(4242));
        QVERIFY(model->keyboardShortcutPreferences() == *outcome.value);

        const QList<RecordedRequest> requests = fixture->service.requests("PUT", path);
        QCOMPARE(requests.size(), 1);
        // The whole body is compared, so an extra field, for instance a local updatedAt, would
        // fail the test.
        QCOMPARE(requests.first().json().toObject(),
            (QJsonObject { { u"bindings"_s, bindingsJson({ { u"newTask"_s, commandOptionP } }) } }));
        QVERIFY(requests.first().header("authorization").contains("token-1"));
    }

    void failedSaveBecomesTheNotice()
    {
        fixture->service.route(
            "PUT", path, FakeReply::json(QJsonObject { { u"error"_s, u"Shortcuts are locked"_s } }, 422));
        const std::unique_ptr<AppModel> model = signedInModel();
        // The earlier record uses another command and another key than the save does. Overwriting
        // it, merging into it or clearing it would all show in the last comparison.
        const KeyboardShortcutPreferences before { { { u"newChat"_s, controlG } }, 10 };
        model->setKeyboardShortcutPreferences(before);
        const TaskOutcome<std::optional<KeyboardShortcutPreferences>> outcome
            = settle(shortcuts(model).saveKeyboardShortcutPreferences({ { u"newTask"_s, commandOptionP } }));
        QVERIFY(outcome.succeeded()); // never fails to the caller
        // The outcome holds an optional inside an optional. The outer one says the task finished
        // with a value, and the empty inner one is how the caller learns that nothing was saved.
        QVERIFY(!outcome.value->has_value());
        QVERIFY(model->notice());
        QVERIFY2(model->notice()->message.contains(u"Shortcuts are locked"_s), qPrintable(model->notice()->message));
        QVERIFY(model->keyboardShortcutPreferences() == before);
    }

    void demoSaveMakesTheRecordItself()
    {
        const std::unique_ptr<AppModel> model
            = withShortcuts(fixture->makeModel([](AppModel::Inputs& inputs) { inputs.isDemo = true; }));
        // The clock is set after the model is made, so the expected time can come only from
        // reading it during the save. The number does not fit in 32 bits, so a narrowed timestamp
        // would fail too.
        fixture->clock.set(1'750'000'000'123);
        const TaskOutcome<std::optional<KeyboardShortcutPreferences>> outcome
            = settle(shortcuts(model).saveKeyboardShortcutPreferences({ { u"newTask"_s, commandOptionP } }));
        const KeyboardShortcutPreferences expected { { { u"newTask"_s, commandOptionP } }, 1'750'000'000'123 };
        QCOMPARE(*outcome.value, std::optional(expected));
        QVERIFY(model->keyboardShortcutPreferences() == expected);
        // Without arguments, requests() is not limited to one method or path, so this rules out a
        // stray load as well as a save.
        QVERIFY(fixture->service.requests().isEmpty());
    }

    void loadStoresTheRecord()
    {
        fixture->service.route("GET", path, recordReply({ { u"goBack"_s, controlG } }, 77));
        const std::unique_ptr<AppModel> model = signedInModel();
        const TaskOutcome<std::optional<KeyboardShortcutPreferences>> outcome
            = settle(shortcuts(model).loadKeyboardShortcutPreferences());
        const KeyboardShortcutPreferences expected { { { u"goBack"_s, controlG } }, 77 };
        QCOMPARE(*outcome.value, std::optional(expected));
        QVERIFY(model->keyboardShortcutPreferences() == expected);
    }

    // A failed load answers nothing, not the record held before, and
    // leaves that record as it was, quietly.
    void failedLoadAnswersNothingAndKeepsTheRecord_data()
    {
        // The number is an index into the replies array of the test function below. Rows and array
        // must keep the same order.
        QTest::addColumn<int>("reply");
        QTest::newRow("service down") << 0;
        QTest::newRow("an answer that is not a record") << 1;
        QTest::newRow("connection dropped") << 2;
    }
    void failedLoadAnswersNothingAndKeepsTheRecord()
    {
        QFETCH(int, reply);
        // The second reply has the right key but a string where the record's object belongs, so
        // that row fails in reading the answer and not in the transport.
        const FakeReply replies[] = { FakeReply::json(QJsonObject { { u"error"_s, u"down"_s } }, 503),
            FakeReply::json(QJsonObject { { u"keyboardShortcuts"_s, u"none"_s } }), FakeReply::dropped() };
        fixture->service.route("GET", path, replies[reply]);
        const std::unique_ptr<AppModel> model = signedInModel();
        const KeyboardShortcutPreferences before { { { u"newChat"_s, controlG } }, 10 };
        model->setKeyboardShortcutPreferences(before);
        const TaskOutcome<std::optional<KeyboardShortcutPreferences>> outcome
            = settle(shortcuts(model).loadKeyboardShortcutPreferences());
        QVERIFY(outcome.value.has_value());
        QVERIFY(!outcome.value->has_value());
        QVERIFY(model->keyboardShortcutPreferences() == before);
        // Unlike a failed save, a failed load must not put up a notice.
        QVERIFY(!model->notice());
    }

    void loadWithoutTokenSendsNothing()
    {
        // No token is stored here and no route is set. The load still finishes, with an empty
        // inner optional.
        const std::unique_ptr<AppModel> model = withShortcuts(fixture->makeModel());
        const TaskOutcome<std::optional<KeyboardShortcutPreferences>> outcome
            = settle(shortcuts(model).loadKeyboardShortcutPreferences());
        QVERIFY(!outcome.value->has_value());
        QVERIFY(fixture->service.requests().isEmpty());
    }

    // The order matters: the old map is in the defaults before the store is built, and the sync
    // object exists before the model gets its user, because that change of user starts the
    // adoption and the upload.
    void signInUploadsTheAdoptedLegacyMap()
    {
        // This machine had rebindings before they followed the user.
        fixture->defaults->setValue(Store::legacyDefaultsKey,
            QJsonDocument(bindingsJson({ { u"newTask"_s, commandOptionP } })).toJson(QJsonDocument::Compact));
        fixture->service.route("PUT", path, recordReply({ { u"newTask"_s, commandOptionP } }, 9000));
        const std::unique_ptr<AppModel> model = signedInModel();
        Store store(fixture->defaults);
        KeyboardShortcutSync sync(&shortcuts(model), &store);

        // This record competes with the old map and names a different command. The checks below
        // find newTask alone, in the request and in the store, so the old map replaces the record
        // and is not merged with it.
        model->setKeyboardShortcutPreferences(KeyboardShortcutPreferences { { { u"newChat"_s, controlG } }, 5000 });
        model->setUser(userWithID(u"u1"_s));
        // The upload runs on the event loop, so the test must wait. The store turns clean when the
        // answer has been taken in.
        QVERIFY(waitUntil([&] { return !store.dirty(); }));

        const QList<RecordedRequest> puts = fixture->service.requests("PUT", path);
        QCOMPARE(puts.size(), 1);
        QCOMPARE(puts.first().json().toObject().value(u"bindings"_s).toObject(),
            bindingsJson({ { u"newTask"_s, commandOptionP } }));
        QCOMPARE(store.overrides(), (BindingMap { { u"newTask"_s, commandOptionP } }));
        QCOMPARE(store.updatedAt(), qint64(9000));
        // The migration mark is kept per user id. A missing mark reads as false and fails the
        // check.
        QVERIFY(fixture->defaults->boolValue(Store::migrationKeyPrefix + u".u1"_s).value_or(false));
        // The model's record is now the answer; the same user adopts nothing new.
        QCOMPARE(model->keyboardShortcutPreferences()->updatedAt, qint64(9000));
    }

    void newerServiceRecordReplacesAClearStore()
    {
        const std::unique_ptr<AppModel> model = signedInModel();
        Store store(fixture->defaults);
        KeyboardShortcutSync sync(&shortcuts(model), &store);
        // The checks follow without spinning the event loop, so the sync object has to pass the
        // user on to the store within this call.
        model->setUser(userWithID(u"u1"_s));
        QCOMPARE(store.userID().value_or(QString()), u"u1"_s);
        QVERIFY(store.overrides().isEmpty());

        model->setKeyboardShortcutPreferences(KeyboardShortcutPreferences { { { u"goBack"_s, controlG } }, 100 });
        QCOMPARE(store.overrides(), (BindingMap { { u"goBack"_s, controlG } }));
        QVERIFY(fixture->service.requests().isEmpty()); // clean: nothing to upload

        // Signing out must empty the store as well as drop its user, or the next user would start
        // with someone else's bindings.
        model->setUser(std::nullopt);
        QVERIFY(!store.userID());
        QVERIFY(store.overrides().isEmpty());
    }

    void uploadAnswerAfterAFurtherChangeIsIgnored()
    {
        // The delay keeps the first upload open long enough for a second change to be made before
        // its answer arrives.
        fixture->service.route("PUT", path, recordReply({ { u"newTask"_s, commandOptionP } }, 9000).withDelay(200));
        const std::unique_ptr<AppModel> model = signedInModel();
        Store store(fixture->defaults);
        // There is no sync object here, so nothing but the explicit call below starts an upload,
        // and the test controls the timing.
        store.setUser(u"u1"_s, {}, 1000);

        store.setBinding(commandOptionP, ZelmorAppCommand(Kind::newTask));
        QCoro::Task<> upload = uploadShortcutOverrides(&store, shortcutSaver(&shortcuts(model)));
        // Once the request is recorded, the first map has left. Without this wait the second
        // change might slip into the same upload, and there would be no late answer to ignore.
        QVERIFY(fixture->service.waitForRequests(1));
        store.setBinding(controlG, ZelmorAppCommand(Kind::newChat));
        const TaskOutcome<void> done = settle(std::move(upload));
        QVERIFY(done.succeeded());

        QCOMPARE(store.overrides(), (BindingMap { { u"newTask"_s, commandOptionP }, { u"newChat"_s, controlG } }));
        QVERIFY(store.dirty());
        // The time stays at the 1000 given to setUser. Taking 9000 would mean that the store had
        // accepted an answer that lacks newChat.
        QCOMPARE(store.updatedAt(), qint64(1000));
        // The model keeps the service's answer all the same.
        QCOMPARE(model->keyboardShortcutPreferences()->updatedAt, qint64(9000));
    }

    void failedUploadLeavesTheCacheDirty()
    {
        fixture->service.route("PUT", path, FakeReply::json(QJsonObject { { u"error"_s, u"nope"_s } }, 500));
        const std::unique_ptr<AppModel> model = signedInModel();
        Store store(fixture->defaults);
        store.setUser(u"u1"_s, {}, 1000);
        store.setBinding(commandOptionP, ZelmorAppCommand(Kind::newTask));
        // The upload task itself succeeds although the service answered 500. The failure shows in
        // the dirty flag and the model's notice.
        QVERIFY(settle(uploadShortcutOverrides(&store, shortcutSaver(&shortcuts(model)))).succeeded());
        QVERIFY(store.dirty());
        // Reads back what was written to the defaults, because the dirty flag has to be in the
        // stored copy too, not just in memory.
        const std::optional<Store::Cache> cache
            = Store::decodeCache(*fixture->defaults->dataValue(Store::cacheKeyPrefix + u".u1"_s));
        QVERIFY(cache && cache->dirty);
        QVERIFY(model->notice());
    }
};

ZELMOR_REGISTER_TEST(ShortcutSyncTest)

} // namespace zelmor::test

#include "tst_ShortcutSync.moc"
