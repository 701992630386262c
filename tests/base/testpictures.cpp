#include "craftedpictures.h"
#include "exiffixtures.h"
#include "storagetesthelpers.h"
#include "standinserver.h"
#include "testdatadir.h"

#include "common/decodebudget.h"
#include "common/exif.h"
#include "common/picturecheck.h"
#include "common/pictureloader.h"
#include "common/picturestore.h"
#include "common/refusedpictures.h"
#include "common/statics.h"
#include "common/thumbnail.h"
#include "marketplaces/uploadpicture.h"
#include "shopimport/picturedownloads.h"
#include "shopimport/picturefile.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QProcess>
#include <QSemaphore>
#include <QThread>
#include <QTimer>
#include <QtEndian>
#include <QtTest>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

namespace {

QByteArray smallJpeg()
{
    static const QByteArray jpeg = encode(twoColourImage(40, 30), "JPEG");
    return jpeg;
}

// The JPEG with the size its frame header claims replaced: its data stay those of the small one.
QByteArray claimingSize(const QByteArray &jpeg, int width, int height)
{
    QByteArray out = jpeg;
    const int frame = out.indexOf("\xFF\xC0");
    qToBigEndian(quint16(height), out.data() + frame + 5);
    qToBigEndian(quint16(width), out.data() + frame + 7);
    return out;
}

// Writes the file whole.
bool written(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

class TestPictures : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void exifCodes_data();
    void exifCodes();
    void createThumbTurnsAndFits_data();
    void createThumbTurnsAndFits();
    void createThumbFallbacks();
    void downloadCheckAndThumbnail_data();
    void downloadCheckAndThumbnail();
    void unfitPicturesAreRefusedOnEveryRoad_data();
    void unfitPicturesAreRefusedOnEveryRoad();
    void fixImagePath_data();
    void fixImagePath();
    void deleteImagesFromAd();
    void refusedPicturesAreToldOnce();
    void refusalsNotedWhileTakenAreToldOnce();
    void networkPicturesAreJudgedBeforeStored_data();
    void networkPicturesAreJudgedBeforeStored();
    void craftedFilesOnEveryRoad_data();
    void craftedFilesOnEveryRoad();
    void refusedAddressesAreNotFetchedAgain();
    void judgedBeforeDecoding_data();
    void judgedBeforeDecoding();
    void largeBitmapMakesItsThumbnailInLittleMemory();
    void decodesSideBySideShareTheBudget();
    void craftedFilesCostNoMoreThanTheBudget_data();
    void craftedFilesCostNoMoreThanTheBudget();
    void ordinaryPhotosAreKept_data();
    void ordinaryPhotosAreKept();
    void everyKindOfJpegDecodesInTheMemoryJudged_data();
    void everyKindOfJpegDecodesInTheMemoryJudged();
    void aFileChangedWhileReadNeverStopsTheProgram_data();
    void aFileChangedWhileReadNeverStopsTheProgram();
    void theEndWaitsForNoPicture();

private:
    QTemporaryDir m_private;
};

void TestPictures::initTestCase()
{
    // A picture of the seller's disk that no picture from outside may name.
    QVERIFY(m_private.isValid());
    QVERIFY(twoColourImage(64, 48).save(m_private.filePath("private.png"), "PNG"));
}

void TestPictures::exifCodes_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("orientation");

    const QByteArray jpeg = smallJpeg();
    QTest::newRow("intel, orientation 6") << withApp1(jpeg, orientationBlock(6)) << 0 << 6;
    QTest::newRow("motorola, orientation 8") << withApp1(jpeg, orientationBlock(8, false)) << 0 << 8;
    QTest::newRow("trailing bytes ignored") << withApp1(jpeg, orientationBlock(3)) + QByteArray(50, 'x')
                                            << 0 << 3;
    QTest::newRow("later entry wins")
        << withApp1(jpeg, exifBlock({{0x0112, 3, 1, 3}, {0x0112, 3, 1, 8}})) << 0 << 8;
    QTest::newRow("orientation of wrong type ignored")
        << withApp1(jpeg, exifBlock({{0x0112, 4, 1, 6}})) << 0 << 0;
    QTest::newRow("unknown entry type skipped")
        << withApp1(jpeg, exifBlock({{0x0112, 11, 1, 6}, {0x0112, 3, 1, 6}})) << 0 << 6;
    QTest::newRow("values beyond the block make the entry invalid")
        << withApp1(jpeg, exifBlock({{0x0112, 3, 4, 0xFFFFFFF0u}})) << 0 << 0;
    QTest::newRow("huge value count cannot wrap")
        << withApp1(jpeg, exifBlock({{0x0112, 5, 0x80000000u, 16}})) << 0 << 0;

    QTest::newRow("png") << encode(twoColourImage(10, 10), "PNG") << 1982 << 0;
    QTest::newRow("empty") << QByteArray() << 1982 << 0;
    QTest::newRow("three bytes") << QByteArray("\xFF\xD8\xFF", 3) << 1982 << 0;
    QTest::newRow("truncated, no end marker") << withApp1(jpeg, orientationBlock(6)).left(jpeg.size() / 2)
                                              << 1982 << 0;
    QTest::newRow("no APP1") << jpeg << 1983 << 0;
    QTest::newRow("APP1 without Exif header")
        << withApp1(jpeg, QByteArray("Exiv\0\0", 6) + orientationBlock(6).mid(6)) << 1983 << 0;
    QTest::newRow("unknown byte order")
        << withApp1(jpeg, QByteArray("Exif\0\0XX", 8) + orientationBlock(6).mid(8)) << 1984 << 0;
    QTest::newRow("APP1 length too small") << QByteArray("\xFF\xD8\xFF\xE1\x00\x08" "Exif\0\0\xFF\xD9", 14)
                                           << 1985 << 0;
    QTest::newRow("APP1 length past the end")
        << QByteArray("\xFF\xD8\xFF\xE1\xFF\xF0" "Exif\0\0IIxxxxxxxxxxxxxx\xFF\xD9", 30) << 1985 << 0;
    QByteArray bad42 = orientationBlock(6);
    bad42[8] = 43;
    QTest::newRow("TIFF mark not 42") << withApp1(jpeg, bad42) << 1985 << 0;
    QTest::newRow("IFD0 offset far beyond the block")
        << withApp1(jpeg, exifBlock({{0x0112, 3, 1, 6}}, true, 0xFFFFFFF8u)) << 1985 << 0;
    QByteArray manyEntries = orientationBlock(6);
    manyEntries[14] = char(0xFF);
    manyEntries[15] = char(0xFF);
    QTest::newRow("IFD0 entry count beyond the block") << withApp1(jpeg, manyEntries) << 1985 << 0;

    // A GPS directory whose entry count does not fit fails the whole parse.
    const QByteArray gpsTail = [] {
        QByteArray t;
        put16(t, 500, true);
        return t;
    }();
    const quint32 gpsOffset = 8 + 2 + 2 * 12 + 4; // right behind IFD0, from the TIFF start
    QTest::newRow("GPS directory too large")
        << withApp1(jpeg, exifBlock({{0x0112, 3, 1, 6}, {0x8825, 4, 1, gpsOffset}}, true, 8, gpsTail))
        << 1985 << 6;
    QByteArray gpsOk;
    put16(gpsOk, 0, true);
    gpsOk += QByteArray(4, '\0');
    QTest::newRow("empty GPS directory")
        << withApp1(jpeg, exifBlock({{0x0112, 3, 1, 6}, {0x8825, 4, 1, gpsOffset}}, true, 8, gpsOk))
        << 0 << 6;
    QTest::newRow("EXIF directory too large")
        << withApp1(jpeg, exifBlock({{0x0112, 3, 1, 6}, {0x8769, 4, 1, gpsOffset}}, true, 8, gpsTail))
        << 1985 << 6;
}

void TestPictures::exifCodes()
{
    QFETCH(QByteArray, file);
    QFETCH(int, code);
    QFETCH(int, orientation);

    // A copy of exactly the file's size, so a read past its end shows under the sanitizers.
    std::vector<unsigned char> bytes(file.cbegin(), file.cend());
    easyexif::EXIFInfo info;
    QCOMPARE(info.parseFrom(bytes.empty() ? nullptr : bytes.data(), unsigned(bytes.size())), code);
    QCOMPARE(int(info.Orientation), orientation);
}

void TestPictures::createThumbTurnsAndFits_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("orientation"); // -1: no EXIF, -2: EXIF with a broken GPS directory
    QTest::addColumn<QSize>("thumbSize");
    QTest::addColumn<bool>("redOnRight"); // turned clockwise: the top comes to the right

    QTest::newRow("orientation 6") << QSize(4000, 3000) << 6 << QSize(75, 100) << true;
    QTest::newRow("orientation 1") << QSize(4000, 3000) << 1 << QSize(133, 100) << false;
    QTest::newRow("no EXIF") << QSize(4000, 3000) << -1 << QSize(133, 100) << false;
    QTest::newRow("mirrored stays unturned") << QSize(400, 300) << 5 << QSize(133, 100) << false;
    QTest::newRow("broken EXIF, no turn") << QSize(400, 300) << -2 << QSize(133, 100) << false;
    QTest::newRow("small picture grows") << QSize(80, 50) << -1 << QSize(160, 100) << false;
}

void TestPictures::createThumbTurnsAndFits()
{
    QFETCH(QSize, size);
    QFETCH(int, orientation);
    QFETCH(QSize, thumbSize);
    QFETCH(bool, redOnRight);

    TestDataDir dir;
    const QString thumbs = dir.path() + "/thumbs/";
    QVERIFY(QDir().mkpath(thumbs));
    QByteArray file = encode(twoColourImage(size.width(), size.height()), "JPEG");
    if (orientation >= 0) {
        file = withApp1(file, orientationBlock(quint16(orientation)));
    } else if (orientation == -2) {
        QByteArray tail;
        put16(tail, 500, true);
        file = withApp1(file, exifBlock({{0x0112, 3, 1, 6}, {0x8825, 4, 1, 38}}, true, 8, tail));
    }
    const QString path = dir.filePath("photo.jpg");
    QFile out(path);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(file);
    out.close();

    QCOMPARE(Statics::CreateThumb(path, thumbs), QString("thumb_photo.jpg"));
    const QImage thumb(thumbs + "thumb_photo.jpg");
    QCOMPARE(thumb.size(), thumbSize);
    const int midX = thumb.width() / 2, midY = thumb.height() / 2;
    if (redOnRight) {
        QVERIFY(thumb.pixelColor(thumb.width() - 5, midY).red() > 200);
        QVERIFY(thumb.pixelColor(4, midY).blue() > 200);
    } else {
        QVERIFY(thumb.pixelColor(midX, 4).red() > 200);
        QVERIFY(thumb.pixelColor(midX, thumb.height() - 5).blue() > 200);
    }
}

void TestPictures::downloadCheckAndThumbnail_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("orientation");

    const auto jpeg = [](int width, int height) { return encode(twoColourImage(width, height), "JPEG"); };
    QTest::newRow("jpeg 800x600") << jpeg(800, 600) << 0;
    // Eighths scaled into the thumbnail's box would round a side differently from the whole picture.
    QTest::newRow("jpeg 300x225") << jpeg(300, 225) << 0;
    QTest::newRow("jpeg 301x480") << jpeg(301, 480) << 0;
    QTest::newRow("jpeg 1003x601") << jpeg(1003, 601) << 0;
    QTest::newRow("jpeg 2000x90, wide") << jpeg(2000, 90) << 0;
    QTest::newRow("jpeg 90x1500, tall") << jpeg(90, 1500) << 0;
    QTest::newRow("jpeg 40x30, below the thumbnail") << smallJpeg() << 0;
    QTest::newRow("jpeg 307x601 turned") << withApp1(jpeg(307, 601), orientationBlock(6)) << 6;
    QTest::newRow("jpeg 1003x601 turned") << withApp1(jpeg(1003, 601), orientationBlock(8)) << 8;
    QTest::newRow("jpeg of noise") << CraftedPictures::noisyJpeg(640, 480) << 0;
    QTest::newRow("png 333x777") << encode(twoColourImage(333, 777), "PNG") << 0;
    QTest::newRow("png 40x30") << encode(twoColourImage(40, 30), "PNG") << 0;
    QTest::newRow("gif") << QByteArray("GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00\x21\xf9\x04\x01"
                                       "\x00\x00\x00\x00\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00\x3b",
                                       43)
                         << 0;

    QTest::newRow("jpeg cut in its header") << CraftedPictures::noisyJpeg(640, 480).left(100) << 0;
    const QByteArray png = encode(twoColourImage(333, 777), "PNG");
    QTest::newRow("png cut short") << png.left(png.size() / 2) << 0;
    QTest::newRow("html error page") << QByteArray("<html><body><h1>404 Not Found</h1></body></html>") << 0;
    QTest::newRow("garbage") << QByteArray(3000, '\x5a') << 0;
    QTest::newRow("empty") << QByteArray() << 0;
}

// A download is kept exactly when the whole picture decodes, and its thumbnail has the size the
// whole picture's thumbnail has, though neither decodes the whole picture.
void TestPictures::downloadCheckAndThumbnail()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, orientation);

    QImage whole;
    const bool picture = whole.loadFromData(bytes);
    QCOMPARE(!PictureFile::pictureFormat(bytes).isEmpty(), picture);
    QImage small;
    QCOMPARE(!PictureFile::thumbnailFormat(bytes, &small, orientation).isEmpty(), picture);
    if (!picture)
        return;

    TestDataDir dir;
    const QString thumbs = dir.path() + QLatin1Char('/');
    QCOMPARE(Thumbnail::save(whole, orientation, "whole.jpg", thumbs), QString("thumb_whole.jpg"));
    QCOMPARE(Thumbnail::save(small, orientation, "small.jpg", thumbs), QString("thumb_small.jpg"));
    const QSize expected = QImageReader(thumbs + "thumb_whole.jpg").size();
    QVERIFY(expected.isValid());
    QCOMPARE(QImageReader(thumbs + "thumb_small.jpg").size(), expected);
}

void TestPictures::unfitPicturesAreRefusedOnEveryRoad_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("fit");

    const QByteArray jpeg = CraftedPictures::noisyJpeg(640, 480);
    const QByteArray png = encode(twoColourImage(333, 777), "PNG");
    const QByteArray gif = CraftedPictures::noisyGif(200, 150);
    const QByteArray bmp = encode(twoColourImage(200, 150), "BMP");
    QTest::newRow("jpeg") << jpeg << true;
    QTest::newRow("jpeg with bytes after its end") << jpeg + QByteArray(300, '\0') << true;
    QTest::newRow("png") << png << true;
    QTest::newRow("gif") << gif << true;
    QTest::newRow("gif lacking only its trailer") << gif.left(gif.size() - 1) << true;
    QTest::newRow("bmp") << bmp << true;

    const QByteArray bomb = CraftedPictures::pngBomb(30000, 30000);
    QTest::newRow("png claiming 30000 x 30000") << bomb << false;
    QTest::newRow("icon of a png claiming 30000 x 30000") << CraftedPictures::icoWith(bomb) << false;
    QTest::newRow("gif screen claiming 16000 x 16000") << CraftedPictures::gifBomb(16000, 16000) << false;
    QTest::newRow("jpeg claiming 10000 x 5001") << claimingSize(smallJpeg(), 10000, 5001) << false;
    QTest::newRow("jpeg cut in its data") << jpeg.left(jpeg.size() / 2) << false;
    // The small JPEG in the EXIF block ends with an end marker of its own.
    const QByteArray withThumbnail = withApp1(jpeg, orientationBlock(6) + smallJpeg());
    QTest::newRow("jpeg cut, its EXIF thumbnail whole") << withThumbnail.left(withThumbnail.size() - jpeg.size() / 2)
                                                       << false;
    QTest::newRow("png cut in its end chunk") << png.left(png.size() - 4) << false;
    QTest::newRow("gif cut in its data") << gif.left(gif.size() / 3) << false;
    QTest::newRow("bmp cut in its rows") << bmp.left(bmp.size() / 2) << false;

    // Cut, but each block whole and the end mark in place: only the decoder finds the rest missing.
    QTest::newRow("jpeg cut, its end marker appended") << CraftedPictures::jpegCutWithItsEnd(jpeg) << false;
    const QByteArray progressive = CraftedPictures::gradientJpeg(640, 480, true);
    QTest::newRow("progressive jpeg") << progressive << true;
    QTest::newRow("progressive jpeg cut, its end marker appended")
        << CraftedPictures::jpegCutWithItsEnd(progressive) << false;
    QTest::newRow("png cut in its data, its end chunk kept")
        << CraftedPictures::pngCutInItsData(CraftedPictures::noisyPng(200, 150)) << false;
    // The first frame's codes stop halfway, at the end of a sub-block; the trailer follows.
    const int frameData = gif.indexOf(QByteArray("\x00\x08", 2)) + 2;
    const int cut = frameData + 256 * ((gif.size() - frameData) / 512);
    QTest::newRow("gif cut at a sub-block, its trailer appended") << gif.left(cut) + QByteArray("\x00\x3b", 2) << false;

    // Whatever the coding: arithmetic codes are decoded on from zeros where the data end, and a
    // progressive picture without its last scans lacks only their refinements.
    CraftedPictures::JpegMaking arithmetic;
    arithmetic.arithmetic = true;
    const QByteArray coded = CraftedPictures::madeJpeg(640, 480, arithmetic);
    QTest::newRow("arithmetic jpeg") << coded << true;
    QTest::newRow("arithmetic jpeg cut in half, its end marker appended") << CraftedPictures::jpegCutWithItsEnd(coded)
                                                                          << false;
    arithmetic.flatLowerHalf = true;
    QTest::newRow("arithmetic jpeg, its lower half one colour") << CraftedPictures::madeJpeg(640, 480, arithmetic)
                                                                << true;
    arithmetic.flatLowerHalf = false;
    arithmetic.progressive = true;
    const QByteArray codedInScans = CraftedPictures::madeJpeg(640, 480, arithmetic);
    QTest::newRow("progressive arithmetic jpeg") << codedInScans << true;
    QTest::newRow("progressive arithmetic jpeg cut at two thirds, its end marker appended")
        << codedInScans.left(2 * codedInScans.size() / 3) + QByteArray("\xFF\xD9", 2) << false;
    QTest::newRow("progressive jpeg without its last two scans")
        << CraftedPictures::jpegWithoutLastScans(progressive, 2) << false;
    QTest::newRow("run-length bitmap") << CraftedPictures::rleBitmapCut(640, 480, 480) << true;
    QTest::newRow("run-length bitmap whose runs stop after 3 of its 480 rows")
        << CraftedPictures::rleBitmapCut(640, 480, 3) << false;
}

// Every road on which a picture from outside is decoded judges it first: a picture that claims
// too many pixels or whose data end early is refused as no picture is, and never decoded.
void TestPictures::unfitPicturesAreRefusedOnEveryRoad()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, fit);

    TestDataDir dir;
    const QString path = dir.filePath("picture");
    QVERIFY(written(path, bytes));
    const QString thumbs = dir.path() + QLatin1Char('/');
    const PeakMemoryGrowth memory;

    QImage decoded;
    QCOMPARE(PictureFile::pictureFormat(bytes).isEmpty(), !fit);
    QCOMPARE(PictureFile::thumbnailFormat(bytes, &decoded, 0).isEmpty(), !fit);
    if (!fit)
        QTest::ignoreMessage(QtWarningMsg, qPrintable("Can't load Image  \"" + path + "\""));
    QCOMPARE(Statics::CreateThumb(path, thumbs), fit ? QString("thumb_picture") : path);
    const UploadPicture::Upright upright = UploadPicture::upright(path, true);
    QCOMPARE(upright.ok(), fit);
    QCOMPARE(upright.refusal().isEmpty(), fit);
    QCOMPARE(PictureLoader::decode(path, QSize(400, 300), true).image.isNull(), !fit);

    QVERIFY2(memory.mebibytes() < 100, qPrintable(QString::number(memory.mebibytes())));
}

void TestPictures::createThumbFallbacks()
{
    TestDataDir dir;
    const QString thumbs = dir.path() + "/thumbs/";
    QVERIFY(QDir().mkpath(thumbs));

    // Missing picture: the path comes back as given, nothing is written.
    const QString missing = dir.filePath("missing.jpg");
    QCOMPARE(Statics::CreateThumb(missing, thumbs), missing);

    // Not a picture at all.
    const QString broken = dir.filePath("broken.jpg");
    {
        QFile f(broken);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("no picture here");
    }
    QTest::ignoreMessage(QtWarningMsg, qPrintable("Can't load Image  \"" + broken + "\""));
    QCOMPARE(Statics::CreateThumb(broken, thumbs), broken);

    // Unknown suffix: the picture is found by content, the thumbnail written as JPEG.
    const QString odd = dir.filePath("pic.xyz");
    {
        QFile f(odd);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(encode(twoColourImage(40, 30), "PNG"));
    }
    QCOMPARE(Statics::CreateThumb(odd, thumbs), QString("thumb_pic.xyz"));
    QImageReader reader(thumbs + "thumb_pic.xyz");
    reader.setDecideFormatFromContent(true);
    QCOMPARE(reader.format(), QByteArray("jpeg"));

    // Nothing could be written: the caller must not store a name without a file.
    const QString missingFolder = dir.path() + "/no/such/folder/";
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Can't save thumbnail"));
    QCOMPARE(Statics::CreateThumb(odd, missingFolder), odd);
}

static void touch(const QString &path)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("x");
}

void TestPictures::fixImagePath_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("conversation");
    QTest::addColumn<bool>("agent");
    QTest::addColumn<QString>("folder"); // "ad", "message", "agent" or "" for an empty result
    QTest::addColumn<QString>("expected"); // used when folder is not given

    QTest::newRow("windows path") << "C:\\Bilder\\alt\\a.jpg" << false << false << "ad" << "a.jpg";
    QTest::newRow("missing file") << "/old/place/fehlt.jpg" << false << false << "" << "";
    QTest::newRow("blanks stay") << "   " << false << false << "-" << "   ";
    QTest::newRow("conversation picture") << "/x/m.jpg" << true << false << "message" << "m.jpg";
    QTest::newRow("search-agent picture") << "/x/s.jpg" << true << true << "agent" << "s.jpg";
    QTest::newRow("parent folder name") << "C:\\Bilder\\.." << false << false << "" << "";
}

void TestPictures::fixImagePath()
{
    QFETCH(QString, stored);
    QFETCH(bool, conversation);
    QFETCH(bool, agent);
    QFETCH(QString, folder);
    QFETCH(QString, expected);

    TestDataDir dir;
    resetStorageState();
    {
        Dbfunc db(dir.dataPath());
        touch(db.getCurrentAdImageDir() + "a.jpg");
        touch(db.getCurrentMessageImageDir() + "m.jpg");
        touch(db.getCurrentAgentImageDir() + "s.jpg");
        touch(db.getCurrentAdImageDir() + "s.jpg"); // same name elsewhere must not be taken

        QString path = stored;
        Statics::FixImagePath(path, &db, conversation, agent);
        if (folder == "ad")
            QCOMPARE(path, db.getCurrentAdImageDir() + expected);
        else if (folder == "message")
            QCOMPARE(path, db.getCurrentMessageImageDir() + expected);
        else if (folder == "agent")
            QCOMPARE(path, db.getCurrentAgentImageDir() + expected);
        else
            QCOMPARE(path, expected);
    }
    resetStorageState();
}

void TestPictures::deleteImagesFromAd()
{
    TestDataDir dir;
    resetStorageState();
    {
        Dbfunc db(dir.dataPath());
        const QString ads = db.getCurrentAdImageDir();
        const QString agents = db.getCurrentAgentImageDir();
        for (const QString &name : QStringList{"1.jpg", "3.jpg", "thumb_1.jpg", "keep.jpg"}) {
            touch(ads + name);
            touch(agents + name);
        }

        // Empty columns remove nothing.
        Statics::DeleteImagesFromAd("1", {{"itemid", "123"}}, &db);
        QVERIFY(QFile::exists(ads + "1.jpg"));

        const QMap<QString, QVariant> hit{{"itemid", "S_77"}, {"image", "D:\\alt\\1.jpg"},
                                          {"image3", "3.jpg"}, {"image_thumb", "/x/thumb_1.jpg"},
                                          {"image19", "fehlt.jpg"}};
        Statics::DeleteImagesFromAd("5", hit, &db);
        for (const QString &name : QStringList{"1.jpg", "3.jpg", "thumb_1.jpg"}) {
            QVERIFY2(!QFile::exists(agents + name), qPrintable(name));
            QVERIFY2(QFile::exists(ads + name), qPrintable(name));
        }
        QVERIFY(QFile::exists(agents + "keep.jpg"));

        Statics::DeleteImagesFromAd("6", {{"itemid", "987"}, {"image2", "1.jpg"}}, &db);
        QVERIFY(!QFile::exists(ads + "1.jpg"));
        QVERIFY(QFile::exists(ads + "3.jpg"));
    }
    resetStorageState();
}

// The seller's entry names how many pictures were refused and why the first ones were; the
// address's query (which may carry a token) and folders stay out of it.
void TestPictures::refusedPicturesAreToldOnce()
{
    RefusedPictures refused;
    QVERIFY(refused.text().isEmpty());
    refused.note("https://shop.example/img/bomb.png?token=secret", "Das Bild ist mit 30000 × 30000 Pixeln zu groß");
    refused.note("http://shop.example/page.html", QString());
    QCOMPARE(refused.text(), QString("2 Bilder nicht übernommen: bomb.png: Das Bild ist mit 30000 × 30000 Pixeln "
                                     "zu groß; page.html: Die Datei ist kein Bild"));
    refused.note("/home/seller/pictures/half.jpg", "Das Bild ist unvollständig");
    refused.note("http://shop.example/" + QString(200, 'x') + ".gif", "Das Bild ist unvollständig");
    QCOMPARE(refused.count(), 4);
    const QString text = refused.text();
    QVERIFY2(text.startsWith("4 Bilder nicht übernommen: ") && text.endsWith("half.jpg: Das Bild ist "
                                                                                  "unvollständig; …"),
             qPrintable(text));
    QVERIFY(!text.contains("secret") && !text.contains("/home") && !text.contains("xxxxxxxx"));
    refused.clear();
    QVERIFY(refused.text().isEmpty());
}

// Downloads of one pass note refusals on several threads while its end takes the tally: each
// refusal is in exactly one of the texts taken.
void TestPictures::refusalsNotedWhileTakenAreToldOnce()
{
    constexpr int kThreads = 4;
    constexpr int kEach = 5000;
    RefusedPictures refused;
    std::atomic<int> noting{kThreads};
    qint64 told = 0;
    const auto count = [](const QString &text) {
        // "<count> Bilder nicht übernommen: ..."
        return text.isEmpty() ? 0 : text.section(QLatin1Char(' '), 0, 0).toLongLong();
    };
    std::thread taker([&] {
        while (noting.load() > 0)
            told += count(refused.take());
    });
    std::vector<std::thread> noters;
    for (int t = 0; t < kThreads; ++t) {
        noters.emplace_back([&refused, &noting, t] {
            for (int i = 0; i < kEach; ++i)
                refused.note(QStringLiteral("https://shop.example/%1/%2.jpg").arg(t).arg(i), QString());
            noting.fetch_sub(1);
        });
    }
    for (std::thread &noter : noters)
        noter.join();
    taker.join();
    told += count(refused.take());
    QCOMPARE(told, qint64(kThreads) * kEach);
    QVERIFY(refused.take().isEmpty());
}

void TestPictures::networkPicturesAreJudgedBeforeStored_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("byFormat"); // the name stored when named by format, empty: refused
    QTest::addColumn<QString>("reason");

    const QStringList byFormat{"", "p.jpg", "", "", "", "p.png"};
    const QStringList reasons{"Das Bild ist mit 30000 × 30000 Pixeln zu groß", "", "Das Bild ist unvollständig",
                              "Die Datei ist kein Bild", "Das Bild ist mit 16000 × 16000 Pixeln zu groß", ""};
    const QList<CraftedPictures::Served> served = CraftedPictures::unfitAmongFit();
    for (int i = 0; i < served.size(); ++i)
        QTest::newRow(qPrintable(served.at(i).name)) << served.at(i).bytes << byFormat.at(i) << reasons.at(i);
    QTest::newRow("empty answer") << QByteArray() << "" << "Die Datei ist kein Bild";
}

// Every road that stores a picture from the network stores it through PictureStore: a refused
// picture leaves nothing on disk, not even in place of an older file, and tells its reason in
// German; a kept one is named by its real format unless its road keeps the name.
void TestPictures::networkPicturesAreJudgedBeforeStored()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, byFormat);
    QFETCH(QString, reason);
    TestDataDir dir;
    const QString folder = dir.path() + QLatin1Char('/');
    const PeakMemoryGrowth memory;

    RefusedPictures refused;
    const PictureStore::Stored stored = PictureStore::store(bytes, "https://shop.example/img/p.jpg?k=1", folder, "p.jpg",
                                                            PictureStore::Naming::ByFormat, &refused);
    QCOMPARE(stored.file, byFormat);
    QCOMPARE(stored.refused, byFormat.isEmpty());
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), byFormat.isEmpty() ? QStringList() : QStringList{byFormat});
    QCOMPARE(refused.text(), reason.isEmpty() ? QString() : "1 Bild nicht übernommen: p.jpg: " + reason);
    QString judged;
    QCOMPARE(PictureStore::format(bytes, &judged).isEmpty(), byFormat.isEmpty());
    QCOMPARE(judged, reason);

    // A road that keeps the name the window looks for: an older file stays as it was when refused.
    QFile older(folder + "kept.jpg");
    QVERIFY(older.open(QIODevice::WriteOnly));
    older.write("older");
    older.close();
    const PictureStore::Stored kept =
        PictureStore::store(bytes, "kept.jpg", folder, "kept.jpg", PictureStore::Naming::Kept, nullptr);
    QCOMPARE(kept.file, byFormat.isEmpty() ? QString() : QString("kept.jpg"));
    QVERIFY(older.open(QIODevice::ReadOnly));
    QCOMPARE(older.readAll(), byFormat.isEmpty() ? QByteArray("older") : bytes);
    QVERIFY2(memory.mebibytes() < 100, qPrintable(QString::number(memory.mebibytes())));
}

void TestPictures::craftedFilesOnEveryRoad_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("reason");
    for (const CraftedPictures::Crafted &crafted : CraftedPictures::everyRoad(m_private.filePath("private.png")))
        QTest::newRow(qPrintable(crafted.name)) << crafted.name << crafted.bytes << crafted.format << crafted.reason;
}

// Only the formats an ad can carry are read, judged by their bytes: anything else is refused
// before a decoder sees it, and a file larger than a picture may be is refused by its size. On
// every road that stores or reads a picture, quickly and in little memory.
void TestPictures::craftedFilesOnEveryRoad()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, format);
    QFETCH(QString, reason);
    const bool fit = !format.isEmpty();
    TestDataDir dir;
    const QString folder = dir.path() + QLatin1Char('/');
    const QString path = folder + name;
    QVERIFY(written(path, bytes));
    QVERIFY(QDir(folder).mkpath("stored") && QDir(folder).mkpath("downloaded"));
    StandInServer server;
    server.on("GET", "/pictures/" + name, StandInReply::text(bytes).withHeader("Content-Type", "image/jpeg"));
    const QString told = fit ? QString() : "1 Bild nicht übernommen: " + name + ": " + reason;
    const QString storedName = fit ? PictureStore::nameForFormat("p.jpg", format.toLatin1()) : QString();
    QElapsedTimer clock;
    clock.start();
    const PeakMemoryGrowth memory;

    // From the network: named by the real format, whatever the name or the answer's type says.
    RefusedPictures refused;
    QCOMPARE(PictureStore::store(bytes, name, folder + "stored/", "p.jpg", PictureStore::Naming::ByFormat, &refused).file,
             storedName);
    QCOMPARE(refused.take(), told);
    QCOMPARE(PictureStore::download(server.url("/pictures/" + name), folder + "downloaded/", "p.jpg",
                                    PictureStore::Naming::ByFormat, &refused)
                 .file,
             storedName);
    QCOMPARE(refused.take(), told);

    // From the disk: the thumbnail, the upload and every other read of a stored picture, a
    // file of the import or of a shop pass before.
    PictureCheck::Reader reader(path);
    const PictureCheck::Decoded decoded = PictureCheck::read(reader);
    QCOMPARE(decoded.ok(), fit);
    QCOMPARE(decoded.refusal(), reason);
    PictureCheck::Reader judged(path);
    QString error;
    QCOMPARE(QString::fromLatin1(PictureCheck::judge(judged, &error)), format);
    QCOMPARE(error, reason);
    QImage thumbnail;
    error.clear();
    QCOMPARE(QString::fromLatin1(PictureStore::thumbnailFormat(bytes, &thumbnail, 0, &error)), format);
    QCOMPARE(error, reason);
    if (!fit)
        QTest::ignoreMessage(QtWarningMsg, qPrintable("Can't load Image  \"" + path + "\""));
    QCOMPARE(Statics::CreateThumb(path, folder + "stored/"), fit ? "thumb_" + name : path);
    const UploadPicture::Upright upright = UploadPicture::upright(path, true);
    QCOMPARE(upright.ok(), fit);
    QCOMPARE(upright.refusal(), reason);

    QVERIFY2(memory.mebibytes() < 100, qPrintable(QString::number(memory.mebibytes())));
    // Far above the milliseconds it takes: a decoder at work on these takes minutes.
    QVERIFY2(clock.elapsed() < 20000, qPrintable(QString::number(clock.elapsed())));
}

// An address refused once in the program's run is neither fetched nor told again, on any thread
// and in any later pass; a download that merely failed is fetched again.
void TestPictures::refusedAddressesAreNotFetchedAgain()
{
    TestDataDir dir;
    const QString folder = dir.path() + QLatin1Char('/');
    StandInServer server;
    server.on("GET", "/vector.jpg", StandInReply::text(CraftedPictures::svgNaming("/etc/passwd")));
    server.on("GET", "/large.jpg", StandInReply::text(QByteArray(21 * 1024 * 1024, '\xFF')));
    server.on("GET", "/failing.jpg", StandInReply::text("busy", 503));
    server.on("GET", "/photo.jpg", StandInReply::text(CraftedPictures::noisyJpeg(64, 48)));
    const QStringList paths{"/vector.jpg", "/large.jpg", "/failing.jpg", "/photo.jpg"};

    const auto pass = [&](RefusedPictures *refused) {
        QList<PictureStore::Stored> results;
        for (const QString &path : paths)
            results << PictureStore::download(server.url(path), folder, path.mid(1), PictureStore::Naming::ByFormat,
                                              refused);
        return results;
    };
    RefusedPictures first;
    const QList<PictureStore::Stored> once = pass(&first);
    QCOMPARE(first.count(), 2);
    QVERIFY(once.at(0).refused && !once.at(0).remembered);
    QVERIFY(once.at(1).refused && !once.at(1).remembered);
    QVERIFY(!once.at(2).refused && !once.at(2).ok());
    QVERIFY(once.at(3).ok());
    for (const QString &path : paths)
        QCOMPARE(server.requestsTo(path).size(), 1);

    // Another pass on another thread, as the conversation rounds run beside the refresh.
    RefusedPictures second;
    QList<PictureStore::Stored> again;
    std::thread([&] { again = pass(&second); }).join();
    QCOMPARE(second.text(), QString());
    QVERIFY(again.at(0).refused && again.at(0).remembered);
    QVERIFY(again.at(1).refused && again.at(1).remembered);
    QVERIFY(!again.at(2).refused && !again.at(2).ok());
    QVERIFY(again.at(3).ok());
    QCOMPARE(server.requestsTo("/vector.jpg").size(), 1);
    QCOMPARE(server.requestsTo("/large.jpg").size(), 1);
    QCOMPARE(server.requestsTo("/failing.jpg").size(), 2);
    QCOMPARE(server.requestsTo("/photo.jpg").size(), 2);

    // Roads that fetch by other means ask the same memory.
    QVERIFY(RefusedPictures::isRemembered(server.url("/vector.jpg")));
    QVERIFY(!RefusedPictures::isRemembered(server.url("/failing.jpg")));
    RefusedPictures::forgetRemembered();
    QVERIFY(!RefusedPictures::isRemembered(server.url("/vector.jpg")));
}

void TestPictures::judgedBeforeDecoding_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("reason"); // empty: admitted

    // 64 passes over every block of a grey picture of the largest size: a DC scan and 64 AC
    // scans over 875 x 875 blocks stay within, one more does not.
    QTest::newRow("progressive, as many scans as the work allows") << CraftedPictures::repeatedScans(7000, 7000, 64)
                                                                   << QString();
    QTest::newRow("progressive, one scan more")
        << CraftedPictures::repeatedScans(7000, 7000, 65)
        << "Das Bild ist in 66 Durchgängen gespeichert, sein Entpacken würde zu lange dauern";
    QTest::newRow("progressive, scans up to 20 MiB")
        << CraftedPictures::repeatedScansOfSize(7000, 7000, 20 * 1024 * 1024)
        << "Das Bild ist in 257725 Durchgängen gespeichert, sein Entpacken würde zu lange dauern";
    // Eight bytes a pixel: a row more than the budget holds.
    QTest::newRow("16-bit RGBA, one row over the memory") << CraftedPictures::pngOfZeros(5120, 5121, 16, 6)
                                                          << "Das Bild braucht entpackt 201 MB Speicher, mehr als die "
                                                             "erlaubten 200 MB";
    QTest::newRow("16-bit RGB") << CraftedPictures::pngOfZeros(7000, 7000, 16, 2)
                                << "Das Bild braucht entpackt 374 MB Speicher, mehr als die erlaubten 200 MB";
    QTest::newRow("16-bit RGBA, interlaced") << CraftedPictures::pngOfZeros(7000, 7000, 16, 6, true)
                                             << "Das Bild braucht entpackt 374 MB Speicher, mehr als die erlaubten 200 "
                                                "MB";
    // Two bytes a pixel.
    QTest::newRow("16-bit grey") << CraftedPictures::pngOfZeros(4000, 3000, 16, 0) << QString();
}

// What decoding a picture costs is judged from its bytes before it is decoded: the passes of a
// JPEG's scans over its blocks, and the memory of the picture as the decoder makes it. A picture
// over either bound is refused at once; one within decodes in seconds.
void TestPictures::judgedBeforeDecoding()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, reason);
    QElapsedTimer clock;
    clock.start();
    QString judged;
    QCOMPARE(PictureStore::format(bytes, &judged).isEmpty(), !reason.isEmpty());
    QCOMPARE(judged, reason);
    // Refused from the bytes alone, admitted after a decode of seconds at most.
    const qint64 limit = reason.isEmpty() ? 20000 : 1000;
    QVERIFY2(clock.elapsed() < limit, qPrintable(QString::number(clock.elapsed())));
}

// A bitmap of 7000 x 7000 coded in runs is 1.2 KB; its thumbnail is made without a copy of
// the whole picture in 32 bits (196 MB).
void TestPictures::largeBitmapMakesItsThumbnailInLittleMemory()
{
    TestDataDir dir;
    const QString path = dir.filePath("runs.bmp");
    QVERIFY(written(path, CraftedPictures::rleBitmap(7000, 7000)));
    const PeakMemoryGrowth memory;
    QCOMPARE(Statics::CreateThumb(path, dir.path() + QLatin1Char('/')), QString("thumb_runs.bmp"));
    QCOMPARE(QImage(dir.filePath("thumb_runs.bmp")).size(), QSize(100, 100));
    QImage thumbnail;
    QCOMPARE(PictureStore::thumbnailFormat(CraftedPictures::rleBitmap(7000, 7000), &thumbnail, 0), QByteArray("bmp"));
    QCOMPARE(thumbnail.size(), QSize(100, 100));
    QVERIFY2(memory.mebibytes() < 100, qPrintable(QString::number(memory.mebibytes())));
}

// Decodes on worker threads wait while those running hold too much of the budget, in the order
// they asked, and go on as soon as enough is given back; the window's thread never waits.
void TestPictures::decodesSideBySideShareTheBudget()
{
    constexpr qint64 kMiB = 1024 * 1024;
    QCOMPARE(DecodeBudget::reserved(), qint64(0));
    QSemaphore held;
    QSemaphore giveBack;
    std::thread first([&] {
        DecodeBudget::Reservation large(DecodeBudget::kBytes - 10 * kMiB);
        held.release();
        giveBack.acquire();
        large.shrink(DecodeBudget::kBytes - 50 * kMiB);
        giveBack.acquire();
    });
    held.acquire();
    std::atomic<int> done{0};
    // Made on its thread, given back on another: the thread waits for its next one again.
    std::unique_ptr<DecodeBudget::Reservation> passedOn;
    std::thread([&] { passedOn = std::make_unique<DecodeBudget::Reservation>(kMiB); }).join();
    std::thread second([&] {
        passedOn.reset();
        DecodeBudget::Reservation wanted(30 * kMiB);
        ++done;
    });
    QTRY_COMPARE(DecodeBudget::waiting(), 1);
    std::thread third([&] {
        DecodeBudget::Reservation small(kMiB);
        ++done;
    });
    // Behind the second, though it would fit.
    QTRY_COMPARE(DecodeBudget::waiting(), 2);
    QCOMPARE(done.load(), 0);
    {
        const DecodeBudget::Reservation window(20 * kMiB);
        QCOMPARE(DecodeBudget::reserved(), DecodeBudget::kBytes + 10 * kMiB);
    }
    giveBack.release();
    QTRY_COMPARE(done.load(), 2);
    QCOMPARE(DecodeBudget::waiting(), 0);
    giveBack.release();
    first.join();
    second.join();
    third.join();
    QCOMPARE(DecodeBudget::reserved(), qint64(0));
    // Nor does a thread that holds a reservation wait for a second: it would wait for itself.
    std::thread([] {
        const DecodeBudget::Reservation one(DecodeBudget::kBytes);
        const DecodeBudget::Reservation two(kMiB);
    }).join();
    QCOMPARE(DecodeBudget::reserved(), qint64(0));
}

void TestPictures::craftedFilesCostNoMoreThanTheBudget_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("reason");

    QTest::newRow("40 texts of 7.9 MB each") << "texts.png" << CraftedPictures::pngWithTexts(40, 7900000) << QString()
                                             << "Das Bild enthält zu viele Zusatzdaten";
    QTest::newRow("a few texts") << "notes.png" << CraftedPictures::pngWithTexts(3, 2000) << "png" << QString();
    QTest::newRow("lossless WebP 7000 x 7000 of 32 bytes")
        << "lossless.webp" << CraftedPictures::losslessWebp(7000, 7000) << QString()
        << "Das Bild braucht entpackt 377 MB Speicher, mehr als die erlaubten 200 MB";
    QTest::newRow("lossless WebP 4000 x 4000") << "fits.webp" << CraftedPictures::losslessWebp(4000, 4000) << "webp"
                                              << QString();
    QTest::newRow("PNG padded to 20.9 MB") << "padded.png"
                                           << CraftedPictures::pngPaddedTo(encode(twoColourImage(16, 16), "PNG"), 20900000)
                                           << "png" << QString();
    QTest::newRow("grey PNG 7000 x 7000 of 48 KB") << "grey.png" << CraftedPictures::pngBomb(7000, 7000) << "png"
                                                  << QString();
    QTest::newRow("JPEG of 49.9 MP") << "wide.jpg" << CraftedPictures::gradientJpeg(10000, 4990, false) << "jpeg"
                                     << QString();
    QTest::newRow("progressive JPEG 7000 x 7000 in 64 scans")
        << "scans.jpg" << CraftedPictures::repeatedScans(7000, 7000, 64) << "jpeg" << QString();
}

// What a picture costs is what its decoders make: beside its pixels the texts a PNG carries, a
// WebP decoder's own picture, a JPEG's coefficients and the file itself. On every road a picture
// enters by, the process grows by no more than the decode budget and a margin, and a picture is
// kept or refused alike.
void TestPictures::craftedFilesCostNoMoreThanTheBudget()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, format);
    QFETCH(QString, reason);
    const bool fit = !format.isEmpty();
    // What the process holds beside the budget: the file as the test and the stand-in hold it,
    // a picture's few copies of its own size, Qt's plug-ins.
    const qint64 boundMiB = DecodeBudget::kBytes / (1024 * 1024) + 48;
    TestDataDir dir;
    const QString folder = dir.path() + QLatin1Char('/');
    const QString path = folder + name;
    QVERIFY(written(path, bytes));
    StandInServer server;
    server.on("GET", "/" + name, StandInReply::text(bytes));
    // An address refused once is not fetched again in the program's run: the shop's is its own.
    server.on("GET", "/shop/" + name, StandInReply::text(bytes));
    const auto verdict = [](bool ok, const QString &refusal) { return ok ? QString("kept") : refusal; };
    const QList<QPair<QString, std::function<QString()>>> roads{
        {"store", [&] {
             RefusedPictures refused;
             const PictureStore::Stored stored =
                 PictureStore::store(bytes, name, folder, "s_" + name, PictureStore::Naming::Kept, &refused);
             return verdict(stored.ok(), refused.take().section(": ", 2));
         }},
        {"download", [&] {
             RefusedPictures refused;
             const PictureStore::Stored stored = PictureStore::download(server.url("/" + name), folder, "d_" + name,
                                                                        PictureStore::Naming::Kept, &refused);
             return verdict(stored.ok(), refused.take().section(": ", 2));
         }},
        {"shop import", [&] {
             RefusedPictures refused;
             PictureDownloads downloads(folder, folder, 10, &refused);
             downloads.add({{server.url("/shop/" + name), "i_" + name}}, true, true);
             if (!downloads.run(nullptr, 60))
                 return QString("cut short");
             return verdict(!downloads.stored(0).isEmpty(), refused.take().section(": ", 2));
         }},
        {"check of a file", [&] {
             PictureCheck::Reader reader(path);
             QString error;
             return verdict(!PictureCheck::judge(reader, &error).isEmpty(), error);
         }},
        {"thumbnail of a download", [&] {
             QImage thumbnail;
             QString error;
             return verdict(!PictureStore::thumbnailFormat(bytes, &thumbnail, 0, &error).isEmpty(), error);
         }},
        {"thumbnail of a file", [&] {
             if (!fit)
                 QTest::ignoreMessage(QtWarningMsg, qPrintable("Can't load Image  \"" + path + "\""));
             return verdict(Statics::CreateThumb(path, folder) != path, reason);
         }},
        {"editor", [&] {
             const PictureLoader::Decoded decoded = PictureLoader::decode(path, QSize(800, 600), true);
             return verdict(!decoded.image.isNull(), decoded.error);
         }},
        {"upload", [&] {
             UploadPicture::Options options;
             options.whiteBackground = true;
             options.maxWidth = 1200;
             QString error;
             return verdict(UploadPicture::prepare(path, folder + "upload.jpg", options, error), error);
         }},
        {"upload at the whole size", [&] {
             const UploadPicture::Upright upright = UploadPicture::upright(path, true);
             return verdict(upright.ok(), upright.refusal());
         }},
    };
    // A road that makes copies of its own (an upload's smaller one) needs that much more.
    const bool tooCostly = reason.startsWith("Das Bild braucht entpackt");
    for (const auto &road : roads) {
        const PeakMemoryGrowth memory;
        const QString outcome = road.second();
        if (tooCostly && road.first.startsWith("upload"))
            QVERIFY2(outcome.startsWith("Das Bild braucht entpackt"), qPrintable(outcome));
        else
            QCOMPARE(outcome, verdict(fit, reason));
        qInfo("%s on the road \"%s\": peak growth %lld MiB", qPrintable(name), qPrintable(road.first),
              memory.mebibytes());
        QVERIFY2(memory.mebibytes() < boundMiB, qPrintable(road.first + ": " + QString::number(memory.mebibytes())));
        QCOMPARE(DecodeBudget::reserved(), qint64(0));
        QCOMPARE(DecodeBudget::reserved(DecodeBudget::Share::Files), qint64(0));
    }
    // Whatever texts the picture carries stay out of its thumbnail and its stored copies, which
    // keep its picture.
    if (fit && format == "png") {
        QCOMPARE(CraftedPictures::pngChunks(bytes).contains("zTXt"), name == "notes.png");
        for (const QString &copy : {Thumbnail::nameFor(name), "s_" + name, "d_" + name, "i_" + name}) {
            QFile file(folder + copy);
            QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(copy));
            const QByteArray written = file.readAll();
            const QList<QByteArray> chunks = CraftedPictures::pngChunks(written);
            for (const char *text : {"tEXt", "zTXt", "iTXt"})
                QVERIFY2(!chunks.contains(text), qPrintable(copy));
            // The small ones compared pixel by pixel.
            if (copy != Thumbnail::nameFor(name) && QImageReader(folder + copy).size().width() <= 16)
                QCOMPARE(QImage::fromData(written), QImage::fromData(bytes));
        }
    }
}

void TestPictures::ordinaryPhotosAreKept_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("progressive");
    QTest::addColumn<int>("sampled"); // the brightness sampled that many times as often as the colour, both ways
    QTest::addColumn<bool>("wholeKept"); // at its whole size, as an upload of the whole picture needs it

    for (const QSize &size : {QSize(6000, 4000), QSize(7000, 4500)}) {
        const QString megapixels = QString::number(size.width() * size.height() / 1e6, 'f', 1) + " MP ";
        for (const bool progressive : {true, false}) {
            for (const int sampled : {1, 2}) {
                const QString name = megapixels + (progressive ? "progressive " : "baseline ")
                    + (sampled == 1 ? "4:4:4" : "4:2:0");
                // All coefficients of a progressive photo beside the whole picture go beyond the
                // budget but for 24 MP in 4:2:0.
                const bool whole = !progressive || (sampled == 2 && size.width() == 6000);
                QTest::newRow(qPrintable(name)) << size << progressive << sampled << whole;
            }
        }
    }
    QTest::newRow("49.9 MP progressive 4:2:0") << QSize(8640, 5775) << true << 2 << false;
}

// A seller's ordinary photo is kept on every road that decodes it smaller, whether its scans
// come one after another or not: what decoding it costs is what it costs at the size it is decoded
// at. Only a road that needs the whole picture judges the whole picture.
void TestPictures::ordinaryPhotosAreKept()
{
    QFETCH(QSize, size);
    QFETCH(bool, progressive);
    QFETCH(int, sampled);
    QFETCH(bool, wholeKept);
    CraftedPictures::JpegMaking making;
    making.progressive = progressive;
    making.wide = sampled;
    making.high = sampled;
    const QByteArray bytes = CraftedPictures::madeJpeg(size.width(), size.height(), making);
    QVERIFY2(bytes.size() < PictureCheck::kMaxBytes, qPrintable(QString::number(bytes.size())));
    TestDataDir dir;
    const QString path = dir.filePath("photo.jpg");
    QVERIFY(written(path, bytes));
    // The check of a download with its thumbnail, the editor's slot and the upload of a smaller
    // copy all decode it at eighths.
    QString reason;
    QImage thumbnail;
    QCOMPARE(PictureStore::thumbnailFormat(bytes, &thumbnail, 0, &reason), QByteArray("jpeg"));
    QCOMPARE(thumbnail.size(), Thumbnail::decodeSize(size, 0));
    const PictureLoader::Decoded shown = PictureLoader::decode(path, QSize(800, 600), true);
    QVERIFY2(!shown.image.isNull(), qPrintable(shown.error));
    UploadPicture::Options options;
    options.maxWidth = 1200;
    QString error;
    QVERIFY2(UploadPicture::prepare(path, dir.filePath("upload.jpg"), options, error), qPrintable(error));
    QCOMPARE(QImageReader(dir.filePath("upload.jpg")).size(), size.scaled(1200, 1200, Qt::KeepAspectRatio));
    const UploadPicture::Upright whole = UploadPicture::upright(path, false);
    QVERIFY2(whole.ok() == wholeKept, qPrintable(whole.refusal()));
    if (!wholeKept)
        QVERIFY(whole.refusal().startsWith("Das Bild braucht entpackt"));
}

void TestPictures::everyKindOfJpegDecodesInTheMemoryJudged_data()
{
    QTest::addColumn<QByteArray>("bytes");
    const auto made = [](const std::function<void(CraftedPictures::JpegMaking &)> &how) {
        CraftedPictures::JpegMaking making;
        making.progressive = true;
        how(making);
        return CraftedPictures::madeJpeg(1203, 901, making);
    };
    QTest::newRow("4:4:4") << made([](CraftedPictures::JpegMaking &) {});
    QTest::newRow("4:2:0") << made([](CraftedPictures::JpegMaking &m) { m.wide = m.high = 2; });
    QTest::newRow("4:2:2") << made([](CraftedPictures::JpegMaking &m) { m.wide = 2; });
    QTest::newRow("4:4:0") << made([](CraftedPictures::JpegMaking &m) { m.high = 2; });
    QTest::newRow("4:1:1") << made([](CraftedPictures::JpegMaking &m) { m.wide = 4; });
    QTest::newRow("grey") << made([](CraftedPictures::JpegMaking &m) { m.grey = true; });
    QTest::newRow("CMYK") << made([](CraftedPictures::JpegMaking &m) { m.cmyk = true; });
    QTest::newRow("arithmetic 4:2:0, restart markers") << made([](CraftedPictures::JpegMaking &m) {
        m.arithmetic = true;
        m.wide = m.high = 2;
        m.restartRows = 3;
    });
    QTest::newRow("baseline 4:1:1") << made([](CraftedPictures::JpegMaking &m) {
        m.progressive = false;
        m.wide = 4;
    });
}

// libjpeg is held to the memory judged for its coefficients and rows: whatever the sampling,
// colours and coding of a JPEG, that is enough for it at every size it is decoded at.
void TestPictures::everyKindOfJpegDecodesInTheMemoryJudged()
{
    QFETCH(QByteArray, bytes);
    for (const QSize &size : {QSize(), QSize(160, 100), QSize(601, 450)}) {
        PictureCheck::Reader reader(bytes);
        reader.setScaledSize(size);
        const PictureCheck::Decoded decoded = PictureCheck::read(reader);
        QVERIFY2(decoded.ok(), qPrintable(decoded.refusal()));
        QCOMPARE(decoded.picture().size(), size.isValid() ? size : QSize(1203, 901));
    }
}

void TestPictures::aFileChangedWhileReadNeverStopsTheProgram_data()
{
    QTest::addColumn<QString>("road");
    for (const char *road : {"thumbnail", "editor", "check", "upload"})
        QTest::newRow(road) << road;
}

// Another program cuts, grows or replaces a picture file while the program reads and decodes it
// (an image editor saving over it, a shared folder rewritten): the decode goes on from what was
// read, or the picture is refused; the program never stops.
void TestPictures::aFileChangedWhileReadNeverStopsTheProgram()
{
    QFETCH(QString, road);
    // A picture whose decode takes a while, every block decoded in 64 passes.
    const QByteArray bytes = CraftedPictures::repeatedScans(7000, 7000, 64);
    TestDataDir dir;
    const QString path = dir.filePath("changing.jpg");
    const auto write = [&path](const QByteArray &content) {
        QFile file(path);
        if (file.open(QIODevice::ReadWrite)) {
            file.write(content);
            file.resize(content.size());
        }
    };
    write(bytes);
    std::atomic<bool> done{false};
    std::thread other([&] {
        // Shortened in place, grown again, and replaced whole, over and over.
        for (int turn = 0; !done.load(); ++turn) {
            QFile file(path);
            if (file.open(QIODevice::ReadWrite))
                file.resize(turn % 3 == 0 ? 100 : bytes.size() / (2 + turn % 5));
            file.close();
            QThread::msleep(7);
            write(bytes);
            QThread::msleep(11);
        }
    });
    const QStringList allowed{QString(), "Das Bild ist unvollständig", "Das Bild kann nicht gelesen werden",
                              "Die Bilddatei wurde beim Lesen verändert", "Das Bild ist beschädigt"};
    QElapsedTimer clock;
    clock.start();
    int kept = 0;
    for (int i = 0; i < 12 && clock.elapsed() < 20000; ++i) {
        QString refusal;
        bool ok = false;
        if (road == "thumbnail") {
            ok = Statics::CreateThumb(path, dir.path() + QLatin1Char('/')) != path;
        } else if (road == "editor") {
            const PictureLoader::Decoded decoded = PictureLoader::decode(path, QSize(800, 600), true);
            ok = !decoded.image.isNull();
            refusal = decoded.error;
        } else if (road == "check") {
            PictureCheck::Reader reader(path);
            ok = !PictureCheck::judge(reader, &refusal).isEmpty();
        } else {
            const UploadPicture::Upright upright = UploadPicture::upright(path, true, -1, {}, 1200);
            ok = upright.ok();
            refusal = upright.refusal();
        }
        kept += ok ? 1 : 0;
        QVERIFY2(ok || allowed.contains(refusal), qPrintable(refusal));
    }
    done.store(true);
    other.join();
    qInfo("%d of the reads kept the picture", kept);
}

// The program's end waits for no picture: decodes queued are dropped before they read their
// file, running ones and a download that gets no answer are cut, and the process is gone within
// two seconds of the seller's quit. Measured on a process of its own, which ends as the program
// does.
void TestPictures::theEndWaitsForNoPicture()
{
    TestDataDir dir;
    for (int i = 0; i < 24; ++i)
        QVERIFY(written(dir.filePath(QStringLiteral("queued%1.webp").arg(i)), CraftedPictures::losslessWebp(4500, 4500)));
    StandInServer server;
    StandInReply never = StandInReply::text("never");
    never.delayMs = 600000;
    server.on("GET", "/avatar", never);

    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {"--ending", dir.path(), server.url("/avatar")});
    QVERIFY(child.waitForStarted(10000));
    QElapsedTimer quit;
    QByteArray said;
    while (!said.contains("quit\n") && child.state() == QProcess::Running) {
        child.waitForReadyRead(100);
        said += child.readAllStandardOutput();
    }
    quit.start();
    QVERIFY2(child.waitForFinished(10000), "still running 10 s after the quit");
    const qint64 took = quit.elapsed();
    said += child.readAllStandardOutput();
    qInfo("the process was gone %lld ms after the quit", took);
    QVERIFY2(said.contains("queued"), said.constData());
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
    QVERIFY2(took < 2000, qPrintable(QString::number(took)));
}

namespace {

// The child of theEndWaitsForNoPicture(): WebPs queued for the picture threads, a download on one
// that gets no answer, and 300 ms later the end as the program makes it.
int ending(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    const QDir folder(arguments.value(2));
    int decoded = 0;
    QObject context;
    const QString url = arguments.value(3);
    PictureLoader::run<bool>(&context,
                             [url, folder] {
                                 return PictureStore::download(url, folder.path() + QLatin1Char('/'), "avatar",
                                                               PictureStore::Naming::Kept, nullptr)
                                     .ok();
                             },
                             [](bool) {});
    for (const QString &name : folder.entryList({"*.webp"}))
        PictureLoader::load(folder.filePath(name), QSize(160, 100), false, &context,
                            [&decoded](const PictureLoader::Decoded &) { ++decoded; });
    QTimer::singleShot(300, &application, [&] {
        std::printf("queued, %d decoded\nquit\n", decoded);
        std::fflush(stdout);
        // What the window does first at the seller's quit, then what the program does at its end.
        application.setProperty("AppDown", 1);
        application.quit();
    });
    application.exec();
    if (!PictureLoader::end(500)) {
        std::fflush(nullptr);
        std::_Exit(0);
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 1 && qstrcmp(argv[1], "--ending") == 0)
        return ending(argc, argv);
    QCoreApplication application(argc, argv);
    application.setAttribute(Qt::AA_Use96Dpi, true);
    TestPictures test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "testpictures.moc"
