/*
 * Checks the widgets that show a ComposerAttachmentTray: the strip of pills or chips, its error
 * line, its enter and leave transitions, and the attach button. Tests put ready-made items into a
 * tray with restore, then read the widgets or click them and look at the tray again. The view
 * follows the tray synchronously, so many checks come right after a call, while animations,
 * deferred deletion and file reads are waited for. Two table-driven tests cover the text helpers
 * for extension labels and accessibility summaries.
 */
#include "FakeComposerPort.h"
#include "TestRegistry.h"
#include "design_system/ZelmorPalette.h"
#include "design_system/ZelmorText.h"
#include "features/composer/ui/ComposerAttachButton.h"
#include "features/composer/ui/ComposerAttachmentTrayView.h"
#include "features/composer/ui/ComposerSymbolButton.h"
#include "features/composer/ui/ComposerTrayTransition.h"

#include <QPointer>
#include <QScopeGuard>
#include <QTemporaryFile>
#include <QTest>

using namespace zelmor;

namespace {

// The payload is 2048 bytes, which the summaries show as "2 KB". A new UUID is made on each call,
// so a test that wants the same item in two restore calls must keep the returned value and pass it
// again.
ComposerAttachment itemNamed(std::optional<QString> name, const QString& mediaType,
    ComposerAttachment::UploadState state = ComposerAttachment::UploadState::uploading())
{
    AttachmentPayload payload;
    payload.data = QByteArray(2048, 'x');
    payload.mediaType = mediaType;
    payload.name = std::move(name);
    return { QUuid::createUuid(), payload, std::move(state) };
}

// Sets the id alone, the one field these tests compare; the rest keeps its defaults.
AttachmentRef refWithId(const QString& id)
{
    AttachmentRef ref;
    ref.id = id;
    return ref;
}

} // namespace

class ComposerAttachmentViewsTest : public QObject {
    Q_OBJECT

private slots:
    void extensionLabels_data()
    {
        QTest::addColumn<std::optional<QString>>("name");
        QTest::addColumn<QString>("label");
        QTest::newRow("capitals") << std::optional<QString>("Report.PDF") << "pdf";
        // What follows the last dot counts: archive.tar.gz gives gz, not tar.gz.
        QTest::newRow("last extension") << std::optional<QString>("archive.tar.gz") << "gz";
        // A dot at the very start or very end does not make an extension, so .env and notes. fall
        // back to the same label as a name with no dot.
        QTest::newRow("leading dot") << std::optional<QString>(".env") << "file";
        QTest::newRow("trailing dot") << std::optional<QString>("notes.") << "file";
        QTest::newRow("no dot") << std::optional<QString>("Makefile") << "file";
        QTest::newRow("no name") << std::optional<QString>() << "file";
    }

    void extensionLabels()
    {
        QFETCH(std::optional<QString>, name);
        QFETCH(QString, label);
        QCOMPARE(attachmentExtensionLabel(name), label);
    }

    void summaries_data()
    {
        QTest::addColumn<std::optional<QString>>("name");
        // An index into the states array of summaries(): 0 is ready, 1 is failed, 2 is uploading.
        // Keep the two in step when adding a row.
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("summary");
        const QString dash = QStringLiteral(" \u2014 ");
        QTest::newRow("ready") << std::optional<QString>("a.pdf") << 0 << "a.pdf" + dash + "2 KB";
        QTest::newRow("uploading") << std::optional<QString>("a.pdf") << 2 << "a.pdf" + dash + "uploading, 2 KB";
        // The helper supplies the full stop and the retry hint around the bare message "Too big".
        QTest::newRow("failed carries the message and no size")
            << std::optional<QString>("a.pdf") << 1 << "a.pdf" + dash + "upload failed: Too big. Tap to retry.";
        QTest::newRow("unnamed") << std::optional<QString>() << 0 << "File" + dash + "2 KB";
    }

    void summaries()
    {
        QFETCH(std::optional<QString>, name);
        QFETCH(int, state);
        QFETCH(QString, summary);
        const ComposerAttachment::UploadState states[] = { ComposerAttachment::UploadState::ready(refWithId("r")),
            ComposerAttachment::UploadState::failed(QStringLiteral("Too big")),
            ComposerAttachment::UploadState::uploading() };
        QCOMPARE(attachmentAccessibilitySummary(itemNamed(name, "application/pdf", states[state])), summary);
    }

    void stripSwitchesBetweenPillsAndChips()
    {
        ComposerAttachmentTray tray;
        QList<AttachmentDocument> opened;
        // The callback collects what the view asks to open, so a click can be checked without a
        // real preview.
        ComposerAttachmentTrayView view(&tray, [&](const AttachmentDocument& document) { opened.append(document); });
        view.resize(600, 120);
        view.show();

        const auto pdf = itemNamed(QStringLiteral("a.pdf"), "application/pdf",
            ComposerAttachment::UploadState::ready(refWithId(QStringLiteral("att-1"))));
        tray.restore({ pdf });
        QVERIFY(!view.isImageMode());
        QCOMPARE(view.stripHeight(), 36);
        // value(0) gives a null pointer for an empty list, so a missing view fails the next check
        // and does not index out of range.
        auto* pill = qobject_cast<ComposerFileAttachmentPill*>(view.itemViews().value(0));
        QVERIFY(pill);
        QCOMPARE(pill->height(), 30);
        // The click goes to the label group, apart from the pill's remove button. The id seen by
        // the callback is the one from the upload reference, not the item's UUID.
        QTest::mouseClick(pill->labelGroup(), Qt::LeftButton);
        QCOMPARE(opened.size(), 1);
        QCOMPARE(opened.first().id, QStringLiteral("att-1"));

        // One image is enough to switch the whole strip, so the PDF becomes a chip too. The odd
        // media type shows that capitals and parameters after the semicolon do not hide an image.
        tray.restore({ pdf, itemNamed(QStringLiteral("b.png"), "IMAGE/PNG; q=1") });
        QVERIFY(view.isImageMode());
        QCOMPARE(view.stripHeight(), 76);
        QCOMPARE(view.itemViews().size(), 2);
        for (QWidget* item : view.itemViews())
            QVERIFY(qobject_cast<ComposerAttachmentChip*>(item));
    }

    // The remove button empties the tray of its own item; the item's view
    // leaves the strip at once and is deleted only after the click is over.
    void removeButtonOutlivesItsOwnClick_data()
    {
        QTest::addColumn<bool>("image");
        QTest::newRow("file pill") << false;
        QTest::newRow("image chip") << true;
    }
    void removeButtonOutlivesItsOwnClick()
    {
        QFETCH(bool, image);
        ComposerAttachmentTray tray;
        ComposerAttachmentTrayView view(&tray);
        view.resize(600, 120);
        view.show();
        // The window has to be on screen before the button can count as visible and take a
        // simulated click.
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        tray.restore({ image ? itemNamed(QStringLiteral("b.png"), "image/png")
                             : itemNamed(QStringLiteral("a.pdf"), "application/pdf",
                                 ComposerAttachment::UploadState::ready(refWithId(QStringLiteral("att-1")))) });
        QCOMPARE(view.itemViews().size(), 1);
        // QPointer turns null when its widget is destroyed, which lets the test see the moment of
        // deletion without touching freed memory.
        QPointer<QWidget> item = view.itemViews().first();
        // Both branches are cast to QAbstractButton because the two kinds of item view may return
        // different button types, and a conditional expression needs a common one.
        QPointer<QAbstractButton> remove = image
            ? static_cast<QAbstractButton*>(qobject_cast<ComposerAttachmentChip*>(item)->removeButton())
            : static_cast<QAbstractButton*>(qobject_cast<ComposerFileAttachmentPill*>(item)->removeButton());
        QVERIFY(remove);
        QTRY_VERIFY(remove->isVisible());
        QTest::mouseClick(remove, Qt::LeftButton);
        QVERIFY(tray.items().isEmpty());
        QVERIFY(view.itemViews().isEmpty());
        // Still there when the click returned, off the strip; gone a turn later.
        QVERIFY(remove);
        QVERIFY(item && !item->isVisible());
        // Deletion waits for the event loop, which this check runs. Deleting inside the click
        // handler would destroy the button while its own mouse event was still being handled.
        QTRY_VERIFY(!item);
    }

    void itemsEnterAndLeaveWithATransition_data()
    {
        QTest::addColumn<bool>("reduce");
        QTest::newRow("motion") << false;
        QTest::newRow("reduced motion") << true;
    }

    void itemsEnterAndLeaveWithATransition()
    {
        QFETCH(bool, reduce);
        ZelmorAppearance::shared().setReduceMotion(reduce);
        // The appearance object is shared by the whole process, and a failed check returns early
        // from the test. The guard resets the setting on that path too, so later tests do not
        // inherit reduced motion.
        const auto restore = qScopeGuard([] { ZelmorAppearance::shared().setReduceMotion(false); });
        ComposerAttachmentTray tray;
        ComposerAttachmentTrayView view(&tray);
        view.resize(600, 120);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // Searches the view's children afresh on each call, so finished transitions that have been
        // deleted drop out of the count.
        const auto transitions = [&view] { return view.findChildren<ComposerTrayTransition*>(); };

        const auto first = itemNamed(QStringLiteral("a.pdf"), "application/pdf");
        const auto second = itemNamed(QStringLiteral("b.txt"), "text/plain");
        tray.restore({ first });
        // Follows the first restore with no event loop turn between them, so the first entry
        // cannot have finished. The item passed twice has the same id and is not entered again.
        tray.restore({ first, second });
        if (reduce) {
            QVERIFY(transitions().isEmpty());
        } else {
            // Only the new item enters: a picture of it growing from 96 % and fading in,
            // over the item itself, which is not drawn until it ends.
            QCOMPARE(transitions().size(), 2); // the first item's own entry is still running
            ComposerTrayTransition* entering = transitions().last();
            QCOMPARE(entering->kind(), ComposerTrayTransition::Kind::enter);
            // The transition is a child of the view, so the item's corner is mapped into the
            // view's coordinates before the rectangles are compared.
            QCOMPARE(entering->geometry(),
                QRect(view.itemViews().at(1)->mapTo(&view, QPoint()), view.itemViews().at(1)->size()));
            // The effect on the real item is what keeps it from being drawn under its own picture.
            // It must be gone once the transition ends, or the item would stay invisible.
            QVERIFY(view.itemViews().at(1)->graphicsEffect());
            // A range is checked because the animation may already have moved on from its start
            // value.
            QVERIFY(entering->scale() >= ComposerTrayTransition::startScale && entering->scale() <= 1);
            QTRY_VERIFY(transitions().isEmpty());
            QVERIFY(!view.itemViews().at(1)->graphicsEffect());
        }

        tray.restore({ second });
        if (reduce) {
            QVERIFY(transitions().isEmpty());
        } else {
            // A single transition, for the item that left: the one that stays gets none, even
            // though its position in the list changes from 1 to 0.
            QCOMPARE(transitions().size(), 1);
            QCOMPARE(transitions().first()->kind(), ComposerTrayTransition::Kind::leave);
            QTRY_VERIFY(transitions().isEmpty());
        }
        QCOMPARE(view.itemViews().size(), 1);
    }

    void uploadingAndFailedChipsDoNotOpen()
    {
        ComposerAttachmentTray tray;
        int opened = 0;
        ComposerAttachmentTrayView view(&tray, [&](const AttachmentDocument&) { ++opened; });
        view.show();
        tray.restore({ itemNamed(QStringLiteral("a.png"), "image/png"),
            itemNamed(
                QStringLiteral("b.png"), "image/png", ComposerAttachment::UploadState::failed(QStringLiteral("no"))) });
        auto* uploading = qobject_cast<ComposerAttachmentChip*>(view.itemViews().at(0));
        auto* failed = qobject_cast<ComposerAttachmentChip*>(view.itemViews().at(1));
        // A click on a chip that is still uploading must not reach the open callback.
        QTest::mouseClick(uploading, Qt::LeftButton);
        QCOMPARE(opened, 0);
        QVERIFY(failed->retryButton());
        QCOMPARE(failed->retryButton()->accessibleName(), QStringLiteral("Retry upload"));
        QCOMPARE(failed->removeButton()->accessibleName(), QStringLiteral("Remove b.png"));
        // Retry moves the item back to uploading without opening it. The tray has no uploader
        // here, so the state stays there and can be checked without a race.
        QTest::mouseClick(failed->retryButton(), Qt::LeftButton);
        QCOMPARE(opened, 0);
        QCOMPARE(tray.items().at(1).state.kind, ComposerAttachment::UploadState::Kind::uploading);
        // The remove button of an uploading chip still works.
        uploading = qobject_cast<ComposerAttachmentChip*>(view.itemViews().at(0));
        // The chip was looked up again after the retry, so the test does not rely on views
        // surviving a state change.
        QTest::mouseClick(uploading->removeButton(), Qt::LeftButton);
        QCOMPARE(tray.items().size(), 1);
    }

    void namesFromOutsideAreShownAsPlainText()
    {
        ComposerAttachmentTray tray;
        ComposerAttachmentTrayView view(&tray);
        view.show();
        tray.restore({ itemNamed(QStringLiteral("<img src=x>.txt"), "text/plain") });
        auto* pill = qobject_cast<ComposerFileAttachmentPill*>(view.itemViews().first());
        // Qt may treat tool tip text as rich text when it looks like markup, so the name has to be
        // escaped there. Accessible names are plain strings and keep the original characters.
        QVERIFY(pill->toolTip().contains(QStringLiteral("&lt;img src=x&gt;.txt")));
        QVERIFY(pill->removeButton()->toolTip().contains(QStringLiteral("&lt;img")));
        QCOMPARE(pill->removeButton()->accessibleName(), QStringLiteral("Remove <img src=x>.txt"));
        // Text with nothing to escape comes back unchanged.
        QCOMPARE(plainTextToolTip(QStringLiteral("Attach files")), QStringLiteral("Attach files"));
    }

    void errorLineShowsTheTraysMessage()
    {
        ComposerAttachmentTray tray;
        ComposerAttachmentTrayView view(&tray);
        view.show();
        // isHidden reads the widget's own flag, so the result does not depend on whether the
        // window has reached the screen.
        QVERIFY(view.errorLine()->isHidden());
        tray.setErrorMessage(QStringLiteral("Up to 8 files per message."));
        QVERIFY(!view.errorLine()->isHidden());
        QCOMPARE(view.errorLabel()->text(), QStringLiteral("Up to 8 files per message."));
    }

    void attachButtonFollowsTheLimit()
    {
        ComposerAttachmentTray tray;
        ComposerAttachButton button(&tray);
        QVERIFY(button.isEnabled());
        QCOMPARE(button.toolTip(), QStringLiteral("Attach files"));
        QCOMPARE(button.accessibleName(), QStringLiteral("Attach files"));
        QList<ComposerAttachment> items;
        for (int index = 0; index < 8; ++index)
            items.append(itemNamed(QStringLiteral("f%1.txt").arg(index), "text/plain"));
        // Eight items reach the limit, which disables the button and makes its tool tip give the
        // reason. Removing one, leaving seven, restores both.
        tray.restore(items);
        QVERIFY(!button.isEnabled());
        QCOMPARE(button.toolTip(), QStringLiteral("Up to 8 files per message"));
        tray.remove(items.first().id);
        QVERIFY(button.isEnabled());
        QCOMPARE(button.toolTip(), QStringLiteral("Attach files"));
        // The host's switch is combined with the limit: the button goes off although there is room
        // for another file.
        button.setHostEnabled(false);
        QVERIFY(!button.isEnabled());
    }

    void attachButtonAddsChosenFilesAndReportsPickerFailures()
    {
        ComposerAttachmentTray tray;
        ComposerAttachButton button(&tray);
        // The importer throws in place of showing a dialog. The button has to catch this, pass the
        // exception's text to the tray and leave its showing state, or it would look as if the
        // picker were still open.
        button.setFileImporter([](QWidget*) -> QList<QUrl> { throw std::runtime_error("The folder is gone."); });
        button.click();
        QCOMPARE(tray.errorMessage(), std::optional<QString>(QStringLiteral("The folder is gone.")));
        QVERIFY(!button.isShowingFileImporter());

        QTemporaryFile file;
        QVERIFY(file.open());
        file.write("data");
        // Closing writes the data out but keeps the file on disk until the QTemporaryFile object
        // is destroyed. It therefore has to stay in scope until the tray has read it.
        file.close();
        button.setFileImporter([&](QWidget*) { return QList<QUrl> { QUrl::fromLocalFile(file.fileName()) }; });
        button.click();
        // The old failure message goes as soon as files are added, while the item itself appears
        // only after the read, hence the polling below.
        QVERIFY(!tray.errorMessage());
        QTRY_COMPARE(tray.items().size(), 1);
    }
};

ZELMOR_REGISTER_TEST(ComposerAttachmentViewsTest)
#include "tst_ComposerAttachmentViews.moc"
