/*
 * Checks how image data is recognised from its first bytes, then decoded for a preview. One table
 * pairs short byte sequences with the media type they must give, or with none. A second test
 * passes encoded and truncated data to FilePreviewImage::create(), which must refuse both what it
 * does not list and what does not decode. The last test checks the set of file extensions, which
 * leaves out formats such as svg and heic that the table rejects as well.
 */
#include "TestRegistry.h"
#include "rendering/FilePreviewImage.h"

#include <QBuffer>
#include <QImage>
#include <QTest>

using namespace zelmor;

namespace {

// Encodes with Qt's own image writer, so the result is a complete file and not just a signature.
// Width and height differ, which lets a test notice if they are swapped.
QByteArray encoded(const char* format)
{
    QImage image(3, 2, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// Takes ints because a value such as 0x89 may not fit a char, and braces would reject the
// narrowing. Zero bytes are kept, whereas a QByteArray built from a plain literal ends at the
// first one.
QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int value : values)
        out.append(char(value));
    return out;
}

} // namespace

class FilePreviewImageTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void mediaTypeFromTheFirstBytes_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty") << QByteArray() << QString();
        QTest::newRow("png") << encoded("PNG") << "image/png";
        // Seven of the eight signature bytes: the final 0x0A is missing, so a partial match must
        // not count.
        QTest::newRow("png signature cut short") << bytes({ 0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A }) << QString();
        QTest::newRow("jpeg marker alone") << bytes({ 0xFF, 0xD8, 0xFF }) << "image/jpeg";
        QTest::newRow("gif87a") << QByteArray("GIF87a....") << "image/gif";
        QTest::newRow("gif89a") << QByteArray("GIF89a....") << "image/gif";
        // The explicit length of 16 is needed because the literal holds zero bytes; without it the
        // array would end after "RIFF\x10". The next row differs only from the ninth byte on, so
        // RIFF alone must not decide the type.
        QTest::newRow("webp") << QByteArray("RIFF\x10\0\0\0WEBPVP8 ", 16) << "image/webp";
        QTest::newRow("riff audio") << QByteArray("RIFF\x10\0\0\0WAVEfmt ", 16) << QString();
        QTest::newRow("bmp") << QByteArray("BM\x46\0\0\0\0\0\0\0", 10) << "image/bmp";
        // Bytes 6 to 9 of a bitmap header are reserved. Here byte 7 is 1, so "BM" at the start is
        // not enough.
        QTest::newRow("bmp with reserved bytes set") << QByteArray("BM\x46\0\0\0\0\1\0\0", 10) << QString();
        QTest::newRow("icon") << bytes({ 0, 0, 1, 0, 1, 0 }) << "image/x-icon";
        QTest::newRow("cursor") << bytes({ 0, 0, 2, 0, 1, 0 }) << QString();
        // The literal is split because f is a hex digit: "\x1cf" would be read as one escape. The
        // 12 bytes are a four-byte size, "ftyp" and the brand, and the brand alone separates these
        // rows from heic.
        QTest::newRow("avif") << QByteArray("\0\0\0\x1c"
                                            "ftypavif",
            12) << "image/avif";
        QTest::newRow("avif sequence") << QByteArray("\0\0\0\x1c"
                                                     "ftypavis",
            12) << "image/avif";
        QTest::newRow("heic") << QByteArray("\0\0\0\x1c"
                                            "ftypheic",
            12) << QString();
        QTest::newRow("text named like an image") << QByteArray("not an image at all") << QString();
        QTest::newRow("svg") << QByteArray("<svg xmlns='http://www.w3.org/2000/svg'/>") << QString();
    }

    void mediaTypeFromTheFirstBytes()
    {
        QFETCH(QByteArray, data);
        QFETCH(QString, expected);
        QCOMPARE(previewImageMediaType(data).value_or(QString()), expected);
    }

    void decodesOnlyRecognisedImagesThatDecode()
    {
        const QByteArray png = encoded("PNG");
        const auto image = FilePreviewImage::create(png);
        QVERIFY(image);
        QCOMPARE(image->image().size(), QSize(3, 2));
        // The count is that of the encoded bytes passed in, not of the decoded pixels.
        QCOMPARE(image->byteCount(), png.size());

        // Recognised but undecodable, and decodable but not listed.
        QVERIFY(!FilePreviewImage::create(bytes({ 0xFF, 0xD8, 0xFF })));
        QVERIFY(!FilePreviewImage::create(encoded("PPM")));

        // Two images of the same bytes are two objects.
        QVERIFY(FilePreviewImage::create(png) != image);
    }

    void imageExtensions()
    {
        const QSet<QString>& extensions = previewImageExtensions();
        QVERIFY(extensions.contains(QStringLiteral("jpeg")));
        QVERIFY(extensions.contains(QStringLiteral("jpg")));
        QVERIFY(extensions.contains(QStringLiteral("PNG").toLower()));
        QVERIFY(!extensions.contains(QStringLiteral("tiff")));
        QVERIFY(!extensions.contains(QStringLiteral("heic")));
        QVERIFY(!extensions.contains(QStringLiteral("svg")));
    }
};

ZELMOR_REGISTER_GUILESS_TEST(FilePreviewImageTest)
#include "tst_FilePreviewImage.moc"
