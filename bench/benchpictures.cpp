// The picture check measured. First how long it takes to refuse a grey progressive JPEG of
// 7000 x 7000 whose AC scan is repeated 15,000 times (1.31 MB) and a 20 MiB file made the same
// way, beside how long the image reader alone takes for such a file with 300 scans; then how
// long the heaviest pictures it admits take, each format at its bounds, decoded whole (as an
// upload does) and as a download is checked. Last, the peak memory of a WooCommerce pass of 12
// new products, each with a PNG of 7000 x 7000 in 16-bit RGBA, a progressive JPEG of 7000 x 7000,
// a JPEG of 10000 x 5000 and a run-length coded bitmap of 7000 x 7000 of 1.2 KB; and of the
// same pass with the heaviest pictures the check admits in their place. Each pass runs in a
// process of its own, so that its peak is its own; the load is printed beside every figure.
// Then the sets of the pictures that cost the most beside their pixels (texts of a PNG, a WebP
// decoder's own picture, a file of 20.9 MB, a JPEG's coefficients) and the heaviest admitted,
// each decoded eight at once on the roads that take the most, in a process of its own: the
// process's peak beside the decode budget, and the heaviest set's.
// Run by hand: build/bench/benchpictures [passes only: "pass"; the sets only: "eight"]
#include "benchdata.h"
#include "benchoutput.h"
#include "common/decodebudget.h"
#include "common/picturecheck.h"
#include "common/pictureloader.h"
#include "common/picturestore.h"
#include "craftedpictures.h"
#include "marketplaces/uploadpicture.h"
#include "shoptestkit.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <atomic>
#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

namespace {

struct Picture
{
    const char *name;
    QByteArray bytes;
};

double seconds(qint64 ms)
{
    return double(ms) / 1000.0;
}

// The check's judgement of a file as a download meets it, and its time.
void judged(const char *name, const QByteArray &bytes)
{
    QElapsedTimer clock;
    clock.start();
    QString reason;
    const QByteArray format = PictureStore::format(bytes, &reason);
    std::printf("%s (%.2f MB): %s in %lld ms | load %.2f\n", name, double(bytes.size()) / 1e6,
                format.isEmpty() ? qPrintable("refused: " + reason) : qPrintable("admitted as " + format),
                static_cast<long long>(clock.elapsed()), BenchOutput::loadAverage());
    std::fflush(stdout);
}

// An admitted picture decoded whole through the check and as a download is checked.
void decoded(const char *name, const QByteArray &bytes)
{
    PictureCheck::Reader reader(bytes);
    QElapsedTimer clock;
    clock.start();
    const QImage whole = PictureCheck::read(reader).picture();
    const qint64 wholeMs = clock.elapsed();
    if (whole.isNull()) {
        std::printf("%s: refused\n", name);
        std::fflush(stdout);
        return;
    }
    const qint64 wholeBytes = whole.sizeInBytes();
    clock.restart();
    QString reason;
    const QByteArray format = PictureStore::format(bytes, &reason);
    std::printf("%s (%.2f MB, %dx%d, %lld MiB decoded): whole %.2f s, checked %.2f s%s | load %.2f\n", name,
                double(bytes.size()) / 1e6, whole.width(), whole.height(),
                static_cast<long long>(wholeBytes / (1024 * 1024)), seconds(wholeMs), seconds(clock.elapsed()),
                format.isEmpty() ? qPrintable(" refused: " + reason) : "", BenchOutput::loadAverage());
    std::fflush(stdout);
}

// The grey progressive JPEG of that size with the most repeated scans the check admits.
QByteArray mostScansAdmitted(int width, int height)
{
    for (int scans = 200; scans > 0; --scans) {
        const QByteArray bytes = CraftedPictures::repeatedScans(width, height, scans);
        if (!PictureStore::format(bytes).isEmpty())
            return bytes;
    }
    return QByteArray();
}

// A GIF whose first frame of one pixel lies on a screen of that size, followed by `frames` more
// such frames: only the first is decoded.
QByteArray manyFrames(int width, int height, int frames)
{
    const QByteArray one = CraftedPictures::gifBomb(width, height);
    const int frame = one.lastIndexOf(',');
    return one.left(one.size() - 1) + one.mid(frame, one.size() - 1 - frame).repeated(frames) + ';';
}

QByteArray webp(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(120, 160, 200));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "webp");
    writer.setQuality(100);
    writer.write(image);
    return bytes;
}

const QString kProducts = QStringLiteral("/shop/wp-json/wc/v3/products");

// The pass itself, in the child process: 12 new products, each with the four pictures of the
// folder, through the shop worker against the stand-in shop.
int runPass(const QString &folder)
{
    QList<Picture> pictures;
    for (const char *name : {"first.png", "second.jpg", "third.jpg", "fourth.bmp"}) {
        QFile file(folder + QLatin1Char('/') + QLatin1String(name));
        if (!file.open(QIODevice::ReadOnly))
            return 1;
        pictures << Picture{name, file.readAll()};
    }
    const BenchDataDir dir;
    TemplateDatabase templateDatabase;
    ShopTestEnvironment env(templateDatabase);
    Shopware::setTimeoutFunction([](int) { return 600; });
    for (const Picture &picture : qAsConst(pictures))
        env.server.on("GET", QStringLiteral("/img/") + QLatin1String(picture.name), StandInReply::text(picture.bytes));
    QJsonArray products;
    for (int id = 1; id <= 12; ++id) {
        QJsonArray images;
        for (const Picture &picture : qAsConst(pictures))
            images << QJsonObject{{"src", env.server.url(QStringLiteral("/img/") + QLatin1String(picture.name))
                                              + QStringLiteral("?p=%1").arg(id)}};
        products << QJsonObject{{"id", id},
                                {"name", QStringLiteral("Artikel %1").arg(id)},
                                {"status", "publish"},
                                {"sku", QStringLiteral("A-%1").arg(id)},
                                {"price", "19.90"},
                                {"permalink", QStringLiteral("https://shop.example/p/%1").arg(id)},
                                {"date_modified", "2024-05-01T10:00:00"},
                                {"manage_stock", false},
                                {"categories", QJsonArray{QJsonObject{{"id", 12}}}},
                                {"images", images}};
    }
    env.server.enqueue("GET", kProducts, StandInReply::json(QJsonDocument(products).toJson(QJsonDocument::Compact)));
    env.server.enqueue("GET", kProducts, StandInReply::json("[]"));
    const int interface = env.addInterface("woocommerce", "Laden", "uidw",
                                           {{"extapis_field1", env.server.url("/shop")},
                                            {"extapis_field2", "ck"},
                                            {"extapis_field3", "cs"},
                                            {"extapis_field4", "v3"}});
    const int root = env.addFolder(QStringLiteral("Laden"), QStringLiteral("uidw_0"), -33, QStringLiteral("woocommerce"));
    env.addFolder(QStringLiteral("Räder"), QStringLiteral("uidw_12"), root, QStringLiteral("woocommerceFolder"));
    FakeClients *clients = nullptr;
    std::unique_ptr<Shopware> worker = makeShopWorker(clients);
    env.load(*worker, interface);
    const double before = BenchOutput::peakMemoryMiB();
    QElapsedTimer clock;
    clock.start();
    const bool ok = worker->GetArticlesFromWooCommerce(*env.db);
    const qint64 ms = clock.elapsed();
    std::printf("  pass %s in %.1f s; peak memory (VmHWM) before the pass %.0f MiB, after it %.0f MiB; "
                "ads %d, pictures kept %d, thumbnails %d | load %.2f\n",
                ok ? "done" : "failed", seconds(ms), before, BenchOutput::peakMemoryMiB(),
                env.db->selectCount(QStringLiteral("SELECT id FROM items")).value(),
                env.db->selectOne(QStringLiteral("SELECT SUM((image<>'') + (image2<>'') + (image3<>'') + (image4<>'')) "
                                                 "FROM items"))
                    .value()
                    .toInt(),
                env.db->selectCount(QStringLiteral("SELECT id FROM items WHERE image_thumb LIKE 'thumb!_%' ESCAPE '!'"))
                    .value(),
                BenchOutput::loadAverage());
    std::fflush(stdout);
    return ok ? 0 : 1;
}

// Writes the four pictures into a folder and runs the pass on them in a process of its own.
void pass(const char *title, const QList<QByteArray> &pictures)
{
    QTemporaryDir folder;
    const QStringList names{"first.png", "second.jpg", "third.jpg", "fourth.bmp"};
    QStringList sizes;
    for (int i = 0; i < names.size(); ++i) {
        QFile file(folder.filePath(names.at(i)));
        if (!file.open(QIODevice::WriteOnly) || file.write(pictures.at(i)) != pictures.at(i).size())
            return;
        sizes << QString::number(pictures.at(i).size());
    }
    std::printf("%s (bytes %s)\n", title, qPrintable(sizes.join(QStringLiteral(", "))));
    std::fflush(stdout);
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--pass"), folder.path()});
    child.waitForFinished(-1);
}

// One set: a picture and the roads it is decoded on, eight at once.
struct EightSet
{
    const char *name;
    std::function<QByteArray()> bytes;
};

QList<EightSet> eightSets()
{
    CraftedPictures::JpegMaking progressive;
    progressive.progressive = true;
    return {
        {"PNG with 40 texts of 7.9 MB", [] { return CraftedPictures::pngWithTexts(40, 7900000); }},
        {"lossless WebP 7000x7000 of 32 bytes", [] { return CraftedPictures::losslessWebp(7000, 7000); }},
        {"lossless WebP 5000x5000", [] { return CraftedPictures::losslessWebp(5000, 5000); }},
        {"16-bit PNG 5000x5000 padded to 20.9 MB",
         [] { return CraftedPictures::pngPaddedTo(CraftedPictures::pngOfZeros(5000, 5000, 16, 2), 20900000); }},
        {"grey PNG 7000x7000 of 48 KB", [] { return CraftedPictures::pngBomb(7000, 7000); }},
        {"JPEG 49.9 MP", [] { return CraftedPictures::gradientJpeg(10000, 4990, false); }},
        {"progressive JPEG 7000x4500 4:4:4", [progressive] { return CraftedPictures::madeJpeg(7000, 4500, progressive); }},
        {"progressive JPEG 7000x7000, 64 scans", [] { return CraftedPictures::repeatedScans(7000, 7000, 64); }},
    };
}

// In the child: the picture of the set at `path` decoded on eight threads at once, each on every
// road in turn (the editor's slot, a download's check and thumbnail, an upload of the whole).
int runEight(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 1;
    const QByteArray bytes = file.readAll();
    file.close();
    const double before = BenchOutput::peakMemoryMiB();
    QElapsedTimer clock;
    clock.start();
    std::atomic<int> kept{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&path, &bytes, &kept] {
            kept += PictureLoader::decode(path, QSize(800, 600), true).image.isNull() ? 0 : 1;
            QImage thumbnail;
            kept += PictureStore::thumbnailFormat(bytes, &thumbnail, 0).isEmpty() ? 0 : 1;
            kept += UploadPicture::upright(path, true).ok() ? 1 : 0;
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    std::printf("  %d of 24 decodes kept in %.1f s; peak memory before %.0f MiB, after %.0f MiB, grown %.0f MiB "
                "(decode budget %lld MiB, files' share %lld MiB) | load %.2f\n",
                kept.load(), seconds(clock.elapsed()), before, BenchOutput::peakMemoryMiB(),
                BenchOutput::peakMemoryMiB() - before, static_cast<long long>(DecodeBudget::kBytes / (1024 * 1024)),
                static_cast<long long>(DecodeBudget::kFileBytes / (1024 * 1024)), BenchOutput::loadAverage());
    std::fflush(stdout);
    return 0;
}

// Each set eight at once in a process of its own; the heaviest set's peak last.
void eightAtOnce()
{
    std::printf("eight at once, each picture on the editor's, a download's and an upload's road:\n");
    std::fflush(stdout);
    double heaviest = 0;
    QString heaviestName;
    for (const EightSet &set : eightSets()) {
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("picture"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return;
        file.write(set.bytes());
        file.close();
        std::printf("%s\n", set.name);
        std::fflush(stdout);
        QProcess child;
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--eight"), path});
        child.waitForFinished(-1);
        const QByteArray said = child.readAll();
        std::printf("%s", said.constData());
        const QRegularExpression peak(QStringLiteral("after (\\d+) MiB"));
        const double after = peak.match(QString::fromUtf8(said)).captured(1).toDouble();
        if (after > heaviest) {
            heaviest = after;
            heaviestName = QString::fromLatin1(set.name);
        }
    }
    std::printf("the heaviest set, eight at once: %s, peak %.0f MiB | load %.2f\n", qPrintable(heaviestName), heaviest,
                BenchOutput::loadAverage());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Adverdo"));
    qInstallMessageHandler(BenchOutput::quiet);
    const QStringList arguments = app.arguments();
    if (arguments.value(1) == QLatin1String("--pass"))
        return runPass(arguments.value(2));
    if (arguments.value(1) == QLatin1String("--eight"))
        return runEight(arguments.value(2));
    if (arguments.value(1) == QLatin1String("eight")) {
        eightAtOnce();
        return 0;
    }
    std::printf("bounds: %lld pixels, %lld MiB decoded, %lld blocks of scans | load %.2f\n",
                static_cast<long long>(PictureCheck::kMaxPixels),
                static_cast<long long>(PictureCheck::kMaxDecodeBytes / (1024 * 1024)),
                static_cast<long long>(PictureCheck::kMaxScanBlocks), BenchOutput::loadAverage());

    if (arguments.value(1) != QLatin1String("pass")) {
        judged("7000x7000 progressive, 15,000 scans", CraftedPictures::repeatedScans(7000, 7000, 15000));
        judged("7000x7000 progressive, scans up to 20 MiB",
               CraftedPictures::repeatedScansOfSize(7000, 7000, 20 * 1024 * 1024));
        // The image reader alone, for what a scan costs it.
        {
            const QByteArray bytes = CraftedPictures::repeatedScans(7000, 7000, 300);
            QBuffer buffer;
            buffer.setData(bytes);
            buffer.open(QIODevice::ReadOnly);
            QImageReader reader(&buffer, "jpeg");
            reader.setScaledSize(QSize(875, 875));
            QElapsedTimer clock;
            clock.start();
            const QImage image = reader.read();
            std::printf("the image reader alone, 7000x7000 with 300 scans at an eighth: %.2f s (%s) | load %.2f\n",
                        seconds(clock.elapsed()), image.isNull() ? "failed" : "decoded", BenchOutput::loadAverage());
        }

        std::printf("the heaviest pictures admitted:\n");
        decoded("grey progressive JPEG 7071x7071, most scans", mostScansAdmitted(7071, 7071));
        decoded("JPEG 10000x5000", CraftedPictures::gradientJpeg(10000, 5000, false));
        decoded("progressive JPEG 6320x4730", CraftedPictures::gradientJpeg(6320, 4730, true));
        decoded("PNG 16-bit RGBA 5120x5120", CraftedPictures::pngOfZeros(5120, 5120, 16, 6));
        decoded("PNG 16-bit RGBA 5120x5120, interlaced", CraftedPictures::pngOfZeros(5120, 5120, 16, 6, true));
        decoded("PNG RGBA 7071x7071", CraftedPictures::pngOfZeros(7071, 7071, 8, 6));
        decoded("PNG RGBA 7071x7071, interlaced", CraftedPictures::pngOfZeros(7071, 7071, 8, 6, true));
        decoded("GIF screen 7071x7071", CraftedPictures::gifBomb(7071, 7071));
        decoded("GIF screen 7071x7071, 1,000,000 frames", manyFrames(7071, 7071, 1000000));
        decoded("RLE bitmap 7071x7071", CraftedPictures::rleBitmap(7071, 7071));
        decoded("WebP 16383x3051", webp(16383, 3051));
    }

    eightAtOnce();
    pass("WooCommerce pass, 12 products with a 16-bit RGBA PNG 7000x7000, a progressive JPEG 7000x7000, "
         "a JPEG 10000x5000 and an RLE bitmap 7000x7000",
         {CraftedPictures::pngOfZeros(7000, 7000, 16, 6), CraftedPictures::gradientJpeg(7000, 7000, true), CraftedPictures::gradientJpeg(10000, 5000, false),
          CraftedPictures::rleBitmap(7000, 7000)});
    pass("WooCommerce pass, 12 products with the heaviest admitted: an RGBA PNG 7071x7071, a grey progressive JPEG "
         "7071x7071, a JPEG 10000x5000 and an RLE bitmap 7071x7071",
         {CraftedPictures::pngOfZeros(7071, 7071, 8, 6), mostScansAdmitted(7071, 7071), CraftedPictures::gradientJpeg(10000, 5000, false),
          CraftedPictures::rleBitmap(7071, 7071)});
    return 0;
}
