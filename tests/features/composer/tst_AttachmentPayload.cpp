/*
 * Checks how file bytes or a decoded image become an upload: passed on unchanged, re-encoded as
 * JPEG, or refused with an error that names the file. The inputs are made in memory, and valid
 * images are padded with trailing bytes to land exactly on either side of the size limit. Tables
 * of rows feed the test functions of the same name, while single cases have functions of their
 * own. The later tests cover the helpers for scaling, resizing, bounded decoding, size texts and
 * media types.
 */
#include "FakeComposerPort.h"
#include "TestRegistry.h"
#include "features/composer/AttachmentPayload.h"

#include <QBuffer>
#include <QImageWriter>
#include <QTest>

#include <cmath>

using namespace zelmor;

namespace {

// Qt writes through image plugins. Where none handles the format the write fails and the result is
// empty, so the TIFF row depends on the TIFF plugin being installed.
QByteArray encoded(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, format).write(image);
    return bytes;
}

// One flat colour without transparency, which compresses to very little in any format.
QImage solid(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(200, 80, 40));
    return image;
}

// Bytes of a valid image padded with trailing bytes up to `size`.
QByteArray padded(QByteArray bytes, qint64 size)
{
    // `size` must not be smaller than the input. Decoders stop at the end of the image, so the
    // zeros change the length but not the picture.
    bytes.append(QByteArray(size - bytes.size(), '\0'));
    return bytes;
}

// An image that compresses badly: every pixel different.
QImage noise(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    // A fixed seed gives the same picture, and so the same encoded sizes, on every run.
    quint32 state = 12345;
    for (int y = 0; y < height; ++y) {
        // Each row is fetched through scanLine(), and one RGB32 pixel is exactly one QRgb.
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            // Unsigned arithmetic wraps at 2^32 by definition, which serves as the modulus of this
            // generator.
            state = state * 1664525u + 1013904223u;
            // The low bits of such a generator repeat after a few steps, so the lowest eight are
            // shifted out. The other 24 become the colour, and the top byte is set to opaque.
            line[x] = 0xFF000000u | (state >> 8);
        }
    }
    return image;
}

// The error texts put names in curly quotes. Building them from code points keeps the source
// independent of its encoding.
const QString quoted(const QString& name)
{
    return QChar(0x201C) + name + QChar(0x201D);
}

} // namespace

class AttachmentPayloadTest : public QObject {
    Q_OBJECT

private slots:
    void preparesData_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("name");
        // An empty string stands for "nothing declared"; the test turns it into an absent value.
        QTest::addColumn<QString>("declared");
        QTest::addColumn<QString>("mediaType");
        QTest::addColumn<QString>("payloadName");
        // Whether the payload must carry the input bytes as they are.
        QTest::addColumn<bool>("unchanged");
        // True for pictures. It covers the width, the height and the preview together.
        QTest::addColumn<bool>("hasDimensions");

        const QByteArray png = test::pngBytes(4, 3);
        QTest::newRow("small png keeps its bytes") << png << "x.png"
                                                   << ""
                                                   << "image/png"
                                                   << "x.png" << true << true;
        // The limit itself is still allowed. This row and the next differ by a single byte.
        QTest::newRow("png at exactly the limit keeps its bytes")
            << padded(png, AttachmentPayload::sizeLimit) << "x.png"
            << ""
            << "image/png"
            << "x.png" << true << true;
        // Size alone forces the new encoding, though the picture is only 4 × 3. The extension
        // changes with the type, so x.png becomes x.jpg.
        QTest::newRow("png one byte over the limit becomes a jpeg")
            << padded(png, AttachmentPayload::sizeLimit + 1) << "x.png"
            << ""
            << "image/jpeg"
            << "x.jpg" << false << true;
        // Qt writes no GIF: a 1 × 1 GIF by hand.
        const QByteArray gif = QByteArray::fromHex(
            "47494638396101000100800000ffffff00000021f90401000000002c00000000010001000002024401003b");
        QTest::newRow("small gif keeps its bytes") << gif << "a.gif"
                                                   << ""
                                                   << "image/gif"
                                                   << "a.gif" << true << true;
        // The same rule for GIF: the padding makes it too large, and the result is a JPEG of the
        // picture.
        QTest::newRow("gif over the limit becomes a jpeg") << padded(gif, AttachmentPayload::sizeLimit + 10) << "x.gif"
                                                           << ""
                                                           << "image/jpeg"
                                                           << "x.jpg" << false << true;
        // TIFF is converted at any size, and it is also absent from the types shown as images
        // further down.
        QTest::newRow("small tiff is always re-encoded") << encoded(solid(6, 4), "tiff") << "scan.tiff"
                                                         << ""
                                                         << "image/jpeg"
                                                         << "scan.jpg" << false << true;
        // A document that isn't a picture keeps its bytes and has neither dimensions nor a
        // preview.
        QTest::newRow("pdf passes unchanged") << QByteArray("%PDF-1.4 hello") << "a.pdf"
                                              << ""
                                              << "application/pdf"
                                              << "a.pdf" << true << false;
        // Neither the extension nor the content gives a type, so the generic one is used and the
        // name stays.
        QTest::newRow("unknown file becomes octet-stream") << QByteArray("just bytes") << "blob.xyz"
                                                           << ""
                                                           << "application/octet-stream"
                                                           << "blob.xyz" << true << false;
        // The declared type is lower-cased and loses its parameter. Here it decides alone, as the
        // name has no extension.
        QTest::newRow("declared type is normalised") << QByteArray("# title") << "notes"
                                                     << "Text/Markdown; charset=utf-8"
                                                     << "text/markdown"
                                                     << "notes" << true << false;
        // Leading spaces go, and the slash and both quotes each turn into a space. That is why two
        // spaces follow "dir" and one precedes ".csv".
        QTest::newRow("name is cleaned") << QByteArray("a,b") << "  dir/\"data\".csv"
                                         << ""
                                         << "text/csv"
                                         << "dir  data .csv" << true << false;
    }

    void preparesData()
    {
        QFETCH(QByteArray, data);
        QFETCH(QString, name);
        QFETCH(QString, declared);
        QFETCH(QString, mediaType);
        QFETCH(QString, payloadName);
        QFETCH(bool, unchanged);
        QFETCH(bool, hasDimensions);

        const AttachmentPayload payload = AttachmentPayload::fromData(
            data, name, declared.isEmpty() ? std::nullopt : std::optional<QString>(declared));
        QCOMPARE(payload.mediaType, mediaType);
        QCOMPARE(payload.name.value_or(QString()), payloadName);
        // Compares the content, so the rows that expect a JPEG also fail if the original bytes are
        // passed on under a new label.
        QCOMPARE(payload.data == data, unchanged);
        QCOMPARE(payload.width.has_value(), hasDimensions);
        QCOMPARE(payload.height.has_value(), hasDimensions);
        // A preview must exist exactly when there are dimensions.
        QCOMPARE(!payload.preview.isNull(), hasDimensions);
        QVERIFY(payload.data.size() <= AttachmentPayload::sizeLimit);
        // These three bytes open a JPEG file, so the data is checked along with its label.
        if (mediaType == QLatin1String("image/jpeg"))
            QVERIFY(payload.data.startsWith("\xFF\xD8\xFF"));
    }

    void failures_data()
    {
        QTest::addColumn<QByteArray>("data");
        // Optional, because an absent name and a blank one lead to different texts.
        QTest::addColumn<std::optional<QString>>("name");
        QTest::addColumn<std::optional<QString>>("declared");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");

        using Kind = AttachmentPayloadError::Kind;
        // One byte over the limit and no picture, so there is nothing to compress.
        const QByteArray big(AttachmentPayload::sizeLimit + 1, 'a');
        // Without a name the message speaks of "That file".
        QTest::newRow("empty data without a name")
            << QByteArray() << std::optional<QString>() << std::optional<QString>() << int(Kind::unreadable)
            << "That file could not be read.";
        // Two spaces are still a name and appear in quotes, where the cleaning of ordinary names
        // would have trimmed them.
        QTest::newRow("empty data with a blank name is quoted as given")
            << QByteArray() << std::optional<QString>(QStringLiteral("  ")) << std::optional<QString>()
            << int(Kind::unreadable) << quoted("  ") + " could not be read.";
        // The text gives the limit in decimal units: 10,485,760 bytes read as 10.5 MB.
        QTest::newRow("pdf over the limit")
            << big << std::optional<QString>(QStringLiteral("a.pdf")) << std::optional<QString>() << int(Kind::tooLarge)
            << quoted("a.pdf") + " is larger than 10.5 MB even after compression.";
        QTest::newRow("unknown bytes over the limit")
            << big << std::optional<QString>(QStringLiteral("blob")) << std::optional<QString>() << int(Kind::tooLarge)
            << quoted("blob") + " is larger than 10.5 MB even after compression.";
        // The bytes are a valid PNG that would become a JPEG if nothing were declared. The
        // declared type comes first, so it is treated as a plain file and refused.
        QTest::newRow("oversized image declared as a non-image is not compressed")
            << padded(test::pngBytes(), AttachmentPayload::sizeLimit + 1)
            << std::optional<QString>(QStringLiteral("x.png"))
            << std::optional<QString>(QStringLiteral("application/octet-stream")) << int(Kind::tooLarge)
            << quoted("x.png") + " is larger than 10.5 MB even after compression.";
    }

    void failures()
    {
        QFETCH(QByteArray, data);
        QFETCH(std::optional<QString>, name);
        QFETCH(std::optional<QString>, declared);
        QFETCH(int, kind);
        QFETCH(QString, text);
        try {
            AttachmentPayload::fromData(data, name, declared);
            // Reached only when nothing was thrown, so a payload made from bad input fails the
            // row.
            QFAIL("expected a failure");
        } catch (const AttachmentPayloadError& error) {
            QCOMPARE(int(error.kind()), kind);
            // The error carries the name exactly as passed in, including "absent".
            QCOMPARE(error.name(), name);
            QCOMPARE(error.description(), text);
        }
    }

    void decodedImageKeepsItsNameAsPng()
    {
        // A small image stays PNG, and a name without an extension is left without one.
        const AttachmentPayload payload = AttachmentPayload::fromImage(solid(30, 20), QStringLiteral("Pasted image"));
        QCOMPARE(payload.mediaType, QStringLiteral("image/png"));
        QCOMPARE(payload.name, std::optional<QString>(QStringLiteral("Pasted image")));
        QCOMPARE(payload.width, std::optional<qint64>(30));
        QCOMPARE(payload.height, std::optional<qint64>(20));
        // A PNG file starts with the byte 0x89 followed by these letters.
        QVERIFY(payload.data.startsWith("\x89PNG"));
    }

    void nullImageIsUnsupported()
    {
        try {
            AttachmentPayload::fromImage(QImage(), QStringLiteral("x"));
            QFAIL("expected a failure");
        } catch (const AttachmentPayloadError& error) {
            // A null image counts as an unsupported type, unlike empty data, which is reported as
            // unreadable.
            QCOMPARE(error.kind(), AttachmentPayloadError::Kind::unsupported);
            QCOMPARE(error.description(), quoted("x") + " has an unsupported file type.");
        }
    }

    void largeImageShrinksUntilItFits()
    {
        // Noise of 2400 × 1800 is far over 10 MiB as PNG and near it as JPEG.
        const QImage image = noise(2400, 1800);
        const AttachmentPayload payload = AttachmentPayload::fromImage(image, QStringLiteral("shot.png"));
        // The noise holds 2400 × 1800 × 3 = 12,960,000 bytes of colour that PNG can hardly shrink,
        // which is above the limit of 10,485,760. So the result has to be a JPEG.
        QCOMPARE(payload.mediaType, QStringLiteral("image/jpeg"));
        QCOMPARE(payload.name, std::optional<QString>(QStringLiteral("shot.jpg")));
        QVERIFY(payload.data.size() <= AttachmentPayload::sizeLimit);
        // Equality is allowed, since the first JPEG may already fit without any scaling.
        QVERIFY(payload.width && *payload.width <= 2400);
        // The dimensions must describe the picture that was encoded, after any shrinking, and not
        // the original.
        QCOMPARE(*payload.width, qint64(payload.preview.width()));
    }

    void shrinkScaleFollowsThePreviousAttempt()
    {
        // Both values fit 0.9 × sqrt(limit / size). At four times the limit the root is 0.5,
        // giving 0.45, because the number of pixels falls with the square of the scale.
        QCOMPARE(attachment_payload_detail::shrinkScale(4 * AttachmentPayload::sizeLimit), 0.45);
        // Even a result right at the limit is scaled by 0.9, so a further attempt always gets
        // smaller. The tolerance takes up rounding in the root.
        QVERIFY(std::abs(attachment_payload_detail::shrinkScale(AttachmentPayload::sizeLimit) - 0.9) < 1e-12);
    }

    void resizeGivesExactPixels()
    {
        // The ratio is not kept: 100 × 50 would give a height of 3.5 at width 7, and the caller
        // gets exactly the 3 it asked for.
        const QImage small = attachment_payload_detail::resized(solid(100, 50), 7, 3);
        QCOMPARE(small.size(), QSize(7, 3));
        // A side of zero or a null source gives a null image instead of an error.
        QVERIFY(attachment_payload_detail::resized(solid(10, 10), 0, 3).isNull());
        QVERIFY(attachment_payload_detail::resized(QImage(), 3, 3).isNull());
    }

    void decodingIsBounded()
    {
        // A PNG header announcing 40000 × 40000 pixels (6.4 GB decoded) is refused, not allocated.
        QByteArray header = test::pngBytes(1, 1);
        // In a PNG the width sits in bytes 16 to 19 and the height in bytes 20 to 23, highest byte
        // first, after the signature, the chunk length and the chunk name (8 + 4 + 4). 0x9C40 is
        // 156 × 256 + 64 = 40000.
        header[16] = 0;
        header[17] = 0;
        header[18] = char(0x9C);
        header[19] = char(0x40);
        header[20] = 0;
        header[21] = 0;
        header[22] = char(0x9C);
        header[23] = char(0x40);
        QVERIFY(decodeAttachmentImage(header).isNull());
    }

    void fileSizes_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        // Zero is spelled out as a word and given in KB, not in bytes.
        QTest::newRow("zero") << qint64(0) << "Zero KB";
        // One takes the singular; 999 below is the last value shown in bytes.
        QTest::newRow("one byte") << qint64(1) << "1 byte";
        QTest::newRow("bytes") << qint64(999) << "999 bytes";
        // Units are steps of 1000, not 1024. Kilobytes have no decimals, so 1.5 is rounded up to
        // 2.
        QTest::newRow("kilobytes") << qint64(1'500) << "2 KB";
        // Megabytes keep one decimal: 10.48576 becomes 10.5. The error texts above show this same
        // figure.
        QTest::newRow("the limit") << qint64(10'485'760) << "10.5 MB";
        // A decimal of zero is left out, so the text is not "2.0 MB".
        QTest::newRow("whole megabytes") << qint64(2'000'000) << "2 MB";
        // Gigabytes keep two decimals.
        QTest::newRow("gigabytes") << qint64(1'230'000'000) << "1.23 GB";
    }

    void fileSizes()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(formatFileSize(bytes), text);
    }

    void imageTypes_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("image");
        // Upper case and a trailing parameter must not matter, as servers and clipboards may send
        // both.
        QTest::newRow("capitals and a parameter") << "IMAGE/PNG; q=1" << true;
        QTest::newRow("webp") << "image/webp" << true;
        // Being an image type by name is not enough, as this row and the SVG row show.
        QTest::newRow("tiff is not shown as an image") << "image/tiff" << false;
        QTest::newRow("svg is not shown as an image") << "image/svg+xml" << false;
        QTest::newRow("pdf") << "application/pdf" << false;
    }

    void imageTypes()
    {
        QFETCH(QString, type);
        QFETCH(bool, image);
        QCOMPARE(isImageMediaType(type), image);
    }
};

ZELMOR_REGISTER_TEST(AttachmentPayloadTest)
#include "tst_AttachmentPayload.moc"
