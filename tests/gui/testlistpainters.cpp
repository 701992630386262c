#include "adlist/itemdetaildelegate.h"
#include "adlist/itemlistdelegate.h"
#include "adlist/newslistdelegate.h"
#include "adlist/picturecache.h"
#include "common/newslistitemmodel.h"
#include "storage/newsitem.h"
#include "support/testdatadir.h"

#include <QApplication>
#include <QDesktopServices>
#include <QImage>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTreeWidget>
#include <QtTest>

#include <memory>

namespace {

// A row written as "role=value;role=value", roles counted from Qt::UserRole;
// "d" is the display role, "p" the decoration role (the picture path).
void fillRow(QTreeWidgetItem *item, const QString &spec)
{
    for (const QString &pair : spec.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString key = pair.section(QLatin1Char('='), 0, 0);
        const QString value = pair.section(QLatin1Char('='), 1);
        if (key == QLatin1String("d"))
            item->setText(0, value);
        else if (key == QLatin1String("p"))
            item->setData(0, Qt::DecorationRole, value);
        else
            item->setData(0, Qt::UserRole + key.toInt(), value);
    }
}

QImage blank(const QSize &size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    return image;
}

bool near(const QColor &a, const QColor &b, int tolerance = 12)
{
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance
           && qAbs(a.blue() - b.blue()) <= tolerance;
}

QString describe(const QList<ItemListDelegate::Badge> &badges)
{
    QStringList out;
    for (const ItemListDelegate::Badge &badge : badges)
        out << badge.letter + QLatin1Char(':') + badge.fill.name()
                   + (badge.count.isEmpty() ? QString() : QLatin1Char('/') + badge.count)
                   + (badge.clickable ? QStringLiteral("*") : QString());
    return out.join(QLatin1Char(' '));
}

} // namespace

class TestListPainters : public QObject
{
    Q_OBJECT
public slots:
    void openUrl(const QUrl &url) { m_opened << url.toString(QUrl::FullyEncoded); }

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void cardSizeIsFixed();
    void cardBackgrounds_data();
    void cardBackgrounds();
    void cardBadges_data();
    void cardBadges();
    void badgeClicks_data();
    void badgeClicks();
    void pointerOverBadges();
    void longTitleStaysClearOfBadges();
    void bottomLineStaysClearOfThePrice_data();
    void bottomLineStaysClearOfThePrice();
    void picturesAreReadOnce();
    void detailSizeHint();
    void detailBadges_data();
    void detailBadges();
    void detailBackgrounds();
    void activityRows();

private:
    QModelIndex addRow(const QString &spec);
    QImage paintCard(const QModelIndex &index, bool selected = false, int width = 600);
    QStyleOptionViewItem option(const QRect &rect, bool selected = false) const;

    std::unique_ptr<TestDataDir> m_dir;
    std::unique_ptr<QTreeWidget> m_list;
    ItemListDelegate *m_card = nullptr;
    QStringList m_opened;
};

void TestListPainters::initTestCase()
{
    QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "openUrl");
    QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "openUrl");
}

void TestListPainters::cleanupTestCase()
{
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
}

void TestListPainters::init()
{
    m_dir.reset(new TestDataDir);
    m_list.reset(new QTreeWidget);
    m_list->setFont(QFont(QStringLiteral("DejaVu Sans"), 9));
    m_list->setColumnCount(16);
    m_list->resize(700, 400);
    m_card = new ItemListDelegate(m_list.get());
    m_opened.clear();
    qApp->setProperty("markerColors_0", QVariant());
}

void TestListPainters::cleanup()
{
    m_list.reset();
    m_dir.reset();
}

QModelIndex TestListPainters::addRow(const QString &spec)
{
    auto *item = new QTreeWidgetItem(m_list.get());
    fillRow(item, spec);
    return m_list->model()->index(m_list->topLevelItemCount() - 1, 0);
}

QStyleOptionViewItem TestListPainters::option(const QRect &rect, bool selected) const
{
    QStyleOptionViewItem opt;
    opt.initFrom(m_list.get());
    opt.rect = rect;
    opt.state = QStyle::State_Enabled | (selected ? QStyle::State_Selected : QStyle::State_None);
    opt.palette.setColor(QPalette::Highlight, QColor(0, 0, 200));
    return opt;
}

QImage TestListPainters::paintCard(const QModelIndex &index, bool selected, int width)
{
    const QSize size(width, m_card->sizeHint(option(QRect()), index).height());
    QImage image = blank(size);
    QPainter painter(&image);
    m_card->paint(&painter, option(QRect(QPoint(0, 0), size), selected), index);
    return image;
}

void TestListPainters::cardSizeIsFixed()
{
    const QModelIndex index = addRow(QStringLiteral("d=Sofa;20=Fehler"));
    const int letter = QFontMetrics(m_list->font()).boundingRect(QStringLiteral("A")).height();
    QCOMPARE(m_card->sizeHint(option(QRect()), index), QSize(400, 8 * letter));
    QCOMPARE(m_card->sizeHint(option(QRect()), QModelIndex()), QSize(400, 8 * letter));
}

void TestListPainters::cardBackgrounds_data()
{
    QTest::addColumn<QString>("row");
    QTest::addColumn<bool>("selected");
    QTest::addColumn<QColor>("right");  // a few pixels in from the right edge
    QTest::addColumn<QColor>("inside"); // ten pixels in
    const QColor white(Qt::white);
    const QColor highlight(0, 0, 200);
    QTest::newRow("plain") << "d=Sofa" << false << white << white;
    QTest::newRow("error text") << "d=Sofa;20=Konto gesperrt" << false << QColor(255, 145, 145) << QColor(255, 145, 145);
    QTest::newRow("queued is no error") << "d=Sofa;20=WILLSEND" << false << white << white;
    QTest::newRow("unread beats error") << "d=Sofa;18=2;20=Fehler" << false << QColor(147, 207, 242)
                                        << QColor(147, 207, 242);
    QTest::newRow("marker 3") << "d=Sofa;15=3" << false << QColor(162, 240, 164) << QColor(162, 240, 164);
    QTest::newRow("selected marker keeps a strip") << "d=Sofa;15=3" << true << QColor(162, 240, 164) << highlight;
    QTest::newRow("selected without marker") << "d=Sofa" << true << highlight << highlight;
    QTest::newRow("own marker") << "d=Sofa;15=101" << false << QColor(51, 102, 153) << QColor(51, 102, 153);
    QTest::newRow("own marker without colour") << "d=Sofa;15=102" << false << white << white;
}

void TestListPainters::cardBackgrounds()
{
    QFETCH(QString, row);
    QFETCH(bool, selected);
    QFETCH(QColor, right);
    QFETCH(QColor, inside);
    qApp->setProperty("markerColors_0", QStringLiteral("|101=#336699|,|103=nocolour|"));
    const QImage image = paintCard(addRow(row), selected);
    const int y = image.height() / 2;
    QVERIFY2(near(image.pixelColor(image.width() - 3, y), right, 16),
             qPrintable(image.pixelColor(image.width() - 3, y).name()));
    QVERIFY2(near(image.pixelColor(image.width() - 10, y), inside, 16),
             qPrintable(image.pixelColor(image.width() - 10, y).name()));
}

void TestListPainters::cardBadges_data()
{
    QTest::addColumn<QString>("row");
    QTest::addColumn<QString>("badges"); // from the right edge leftwards
    QTest::newRow("sold ad in a sale folder is no agent hit")
        << "9=-24;10=1;25=ACTIVE;29=1;30=ACTIVE;58=Quoka;11=https://www.quoka.de/x" << "Q:#d8d6d6*";
    QTest::newRow("sold on eBay Kleinanzeigen in -21") << "9=-21;10=1;25=ACTIVE;17=1;58=eBay Kleinanzeigen"
                                                       << "k:#d8d6d6*";
    QTest::newRow("agent hit with colour") << "9=-998;11=https://www.shpock.com/i/x||sh||#45b862" << "sh:#45b862*";
    QTest::newRow("agent hit default colour") << "9=-1950;11=https://example.org/a||w" << "w:#7cabdd*";
    QTest::newRow("agent hit gone from eBay Kleinanzeigen") << "9=-998;10=1;25=deletedagent" << "k:#d8d6d6*";
    QTest::newRow("agent hit on Quoka") << "9=-998;11=https://www.quoka.de/a" << "Q:#7cabdd*";
    QTest::newRow("agent hit without platform") << "9=-998" << "";
    QTest::newRow("paused is live") << "9=-9;10=1;25=PAUSED" << "k:#b5e941*";
    QTest::newRow("paused with count-down is not") << "9=-9;10=1;25=PAUSED_3" << "k:#d8d6d6*";
    QTest::newRow("one marketplace shows no count") << "9=-9;10=1;25=ACTIVE;52=12" << "k:#b5e941*";
    QTest::newRow("two marketplaces show their counts")
        << "9=-9;10=1;25=ACTIVE;52=12;17=1;27=ACTIVE;53=3" << "m:#ffce8e/3* k:#b5e941/12*";
    QTest::newRow("platform entries come first")
        << "9=-9;10=1;25=ACTIVE;150=|sh=#45b862=ACTIVE=55=4|w=#00a4e8=DELETED=56=9|x=#000000=ACTIVE=1|y=1"
        << "sh:#45b862* w:#d8d6d6/9 k:#b5e941*";
}

void TestListPainters::cardBadges()
{
    QFETCH(QString, row);
    QFETCH(QString, badges);
    const QModelIndex index = addRow(row);
    const QList<ItemListDelegate::Badge> got = m_card->badgesOf(index, QRect(0, 0, 600, 120));
    QCOMPARE(describe(got), badges);
    for (int i = 1; i < got.size(); ++i)
        QVERIFY(got.at(i).rect.right() < got.at(i - 1).rect.left());
}

void TestListPainters::badgeClicks_data()
{
    QTest::addColumn<QString>("row");
    QTest::addColumn<int>("badge");
    QTest::addColumn<QString>("expected"); // the opened address, or "reinsert:" id and platform
    QTest::newRow("eBay Kleinanzeigen") << "7=S_123;10=1;25=ACTIVE;9=-9" << 0
                                        << "https://www.kleinanzeigen.de/s-anzeige/adId/123";
    QTest::newRow("gone from eBay Kleinanzeigen") << "7=S_123;10=1;25=DELETED;9=-9" << 0
                                                  << "reinsert:123,eBay Kleinanzeigen";
    QTest::newRow("gone, but not in Aktiv") << "7=S_123;10=1;25=DELETED;9=-8" << 0 << "";
    QTest::newRow("paused") << "7=S_123;10=1;25=PAUSED;9=-9" << 0 << "";
    QTest::newRow("without id") << "10=1;25=DELETED;9=-9" << 0 << "";
    QTest::newRow("MarktDe") << "28=987;17=1;27=ACTIVE;9=-9" << 0 << "https://www.markt.de/x/x/a/987/";
    QTest::newRow("Quoka") << "50=S_55;29=1;30=ACTIVE;9=-9" << 0 << "https://www.quoka.de/a/a/c0a55/seite.html";
    QTest::newRow("gone from Quoka") << "50=55;29=1;30=DELETED;9=-9" << 0 << "reinsert:55,Quoka";
    QTest::newRow("id stays one path segment") << "7=1/../x?y#z;10=1;25=ACTIVE" << 0
                                               << "https://www.kleinanzeigen.de/s-anzeige/adId/1%2F..%2Fx%3Fy%23z";
    QTest::newRow("Shpock entry") << "150=|sh=#45b862=ACTIVE=55=0" << 0 << "https://www.shpock.com/i/55";
    QTest::newRow("willhaben entry") << "150=|w=#00a4e8=ACTIVE=7 7=0" << 0
                                     << "https://www.willhaben.at/iad/object?adId=7%207";
    QTest::newRow("deleted Shpock entry") << "150=|sh=#45b862=DELETED=55=0" << 0 << "";
    QTest::newRow("agent hit on Shpock") << "9=-998;11=https://www.shpock.com/i/abc||sh||#45b862" << 0
                                         << "https://www.shpock.com/i/abc";
    QTest::newRow("agent hit with a script address") << "9=-998;11=javascript:alert(1)||sh" << 0 << "";
    QTest::newRow("agent hit with a file address") << "9=-998;11=file:///etc/passwd||w" << 0 << "";
    QTest::newRow("second badge") << "7=9;10=1;25=ACTIVE;50=55;29=1;30=ACTIVE" << 1
                                  << "https://www.kleinanzeigen.de/s-anzeige/adId/9";
    QTest::newRow("beside the badges") << "7=9;10=1;25=ACTIVE" << -1 << "";
}

void TestListPainters::badgeClicks()
{
    QFETCH(QString, row);
    QFETCH(int, badge);
    QFETCH(QString, expected);
    // Another row painted last must not change what a click on this row means.
    const QModelIndex other = addRow(QStringLiteral("7=1;10=1;25=ACTIVE;150=|sh=#45b862=ACTIVE=99=0"));
    const QModelIndex index = addRow(row);
    const int height = m_card->sizeHint(option(QRect()), index).height();
    const QRect rowRect(0, height, 600, height);
    QImage image = blank(QSize(600, 3 * height));
    QPainter painter(&image);
    m_card->paint(&painter, option(rowRect), index);
    m_card->paint(&painter, option(QRect(0, 2 * height, 600, height)), other);

    const QList<ItemListDelegate::Badge> badges = m_card->badgesOf(index, rowRect);
    const QPoint at = badge >= 0 ? badges.at(badge).rect.center() : QPoint(300, rowRect.top() + 15);
    QSignalSpy reinsert(m_card, &ItemListDelegate::askReinsert);
    QMouseEvent release(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QVERIFY(!m_card->editorEvent(&release, m_list->model(), option(rowRect), index));
    QStringList actions = m_opened;
    for (const QList<QVariant> &args : reinsert)
        actions << QStringLiteral("reinsert:") + args.at(0).toString() + QLatin1Char(',') + args.at(1).toString();
    QCOMPARE(actions.join(QLatin1Char(' ')), expected);
}

void TestListPainters::pointerOverBadges()
{
    const QModelIndex index = addRow(QStringLiteral("7=9;10=1;25=ACTIVE"));
    const QRect rowRect(0, 0, 600, m_card->sizeHint(option(QRect()), index).height());
    const QRect badge = m_card->badgesOf(index, rowRect).first().rect;
    QMouseEvent over(QEvent::MouseMove, badge.center(), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QVERIFY(!m_card->editorEvent(&over, m_list->model(), option(rowRect), index));
    QCOMPARE(m_list->viewport()->cursor().shape(), Qt::PointingHandCursor);
    QMouseEvent away(QEvent::MouseMove, QPoint(100, 40), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    m_card->editorEvent(&away, m_list->model(), option(rowRect), index);
    QCOMPARE(m_list->viewport()->cursor().shape(), Qt::ArrowCursor);
}

void TestListPainters::longTitleStaysClearOfBadges()
{
    const QModelIndex index = addRow(QStringLiteral("d=") + QString(400, QLatin1Char('W'))
                                     + QStringLiteral(";1=") + QString(400, QLatin1Char('M'))
                                     + QStringLiteral(";10=1;25=ACTIVE;29=1;30=ACTIVE"));
    const QImage image = paintCard(index);
    int offset = 0;
    const QList<ItemListDelegate::Badge> badges =
        m_card->badgesOf(index, QRect(QPoint(0, 0), image.size()), &offset);
    const int textEnd = image.width() - 1 - 20 - offset;
    const int badgeLeft = badges.last().rect.left();
    QVERIFY(textEnd < badgeLeft);
    // Between the end of the title and description and the leftmost badge nothing is drawn.
    for (int x = textEnd + 2; x < badgeLeft - 1; ++x) {
        for (int y = 5; y < badges.last().rect.bottom(); ++y)
            QVERIFY2(image.pixelColor(x, y) == QColor(Qt::white), qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
    }
    // The text itself did reach up to there.
    bool inked = false;
    for (int x = textEnd - 30; x < textEnd && !inked; ++x) {
        for (int y = 5; y < 25 && !inked; ++y)
            inked = image.pixelColor(x, y) != QColor(Qt::white);
    }
    QVERIFY(inked);
}

void TestListPainters::bottomLineStaysClearOfThePrice_data()
{
    QTest::addColumn<QString>("row");
    QTest::addColumn<int>("width");
    // The counters and the information line or planned start of a row end short of the price at
    // any width the list has from 1024×768 up; a counter without room is left out.
    const QString info = QStringLiteral(";6=(01.12.2026 - 31.12.2026) eingestellt von Anna Beispiel in Berlin-Charlottenburg");
    const QStringList rows{
        QStringLiteral("d=Lampe;4=25;5=0;37=3") + info,
        QStringLiteral("d=Lampe;4=25;5=0;2=120;3=14;37=3;41=1;42=7") + info,
        QStringLiteral("d=Lampe;4=1250;5=0;37=12;45=x") + info,
        QStringLiteral("d=Lampe;4=25;5=0;9=5;37=2;39=2;40=01.12.2026") + info,
        QStringLiteral("d=Lampe;4=25;5=0;16=Geplant für Dienstag, den 01.12.2026 um 10:00 Uhr;41=1;42=7"),
    };
    const char *names[] = {"message count", "every counter", "home icon", "online since", "planned start"};
    for (int width : {400, 480, 560, 640, 800, 1000, 1400}) {
        for (int i = 0; i < rows.size(); ++i)
            QTest::addRow("%s, %d", names[i], width) << rows.at(i) << width;
    }
}

void TestListPainters::bottomLineStaysClearOfThePrice()
{
    QFETCH(QString, row);
    QFETCH(int, width);
    // The same row with nothing on its bottom line but the price shows where the price stands.
    const QString price = row.section(QLatin1Char(';'), 0, 2);
    const QImage full = paintCard(addRow(row), false, width);
    const QImage alone = paintCard(addRow(price), false, width);
    QCOMPARE(full.size(), alone.size());
    int left = width;
    int top = alone.height();
    int bottom = 0;
    for (int x = width / 2; x < width - 3; ++x) {
        for (int y = alone.height() / 2; y < alone.height() - 2; ++y) {
            if (alone.pixelColor(x, y) != QColor(Qt::white)) {
                left = qMin(left, x);
                top = qMin(top, y);
                bottom = qMax(bottom, y);
            }
        }
    }
    QVERIFY2(left < width && bottom > top, "the price is drawn");
    for (int x = left - 4; x < width - 3; ++x) {
        for (int y = top; y <= bottom; ++y)
            QVERIFY2(full.pixelColor(x, y) == alone.pixelColor(x, y),
                     qPrintable(QStringLiteral("drawn over the price at %1,%2").arg(x).arg(y)));
    }
}

void TestListPainters::picturesAreReadOnce()
{
    PictureCache::clearFiles();
    QStringList files;
    for (int i = 0; i < 20; ++i) {
        QImage picture(40, 30, QImage::Format_RGB32);
        picture.fill(QColor(200, 10 * i, 30));
        const QString path = m_dir->dataPath() + QStringLiteral("thumb_%1.jpg").arg(i);
        QVERIFY(picture.save(path, "PNG")); // the format comes from the content, not the name
        files << path;
    }
    files << m_dir->dataPath() + QStringLiteral("missing.jpg");
    QList<QModelIndex> rows;
    for (int i = 0; i < 1000; ++i)
        rows << addRow(QStringLiteral("d=Anzeige %1;p=%2;2=%1").arg(i).arg(files.at(i % files.size())));
    const int height = m_card->sizeHint(option(QRect()), rows.first()).height();
    QImage image = blank(QSize(600, height));
    const int before = PictureCache::fileReads();
    for (int pass = 0; pass < 2; ++pass) {
        for (const QModelIndex &index : rows) {
            QPainter painter(&image);
            m_card->paint(&painter, option(QRect(0, 0, 600, height)), index);
        }
    }
    QCOMPARE(PictureCache::fileReads() - before, files.size());
    // Until its picture is decoded on a picture thread the frame stays empty; then the picture is
    // drawn centred in it.
    const int d = height - 1;
    const QPoint centre(5 + (d + 32) / 2, height / 2);
    QTRY_VERIFY(near(paintCard(rows.at(3)).pixelColor(centre), QColor(200, 30, 30), 2));
    // A missing file shows the compiled-in placeholder (its red cross), and the counters their icons.
    const QPoint cross(5 + (d + 32) / 2, 5 + (d - 9) / 2);
    QTRY_VERIFY(near(paintCard(rows.at(20)).pixelColor(cross), QColor(0xd2, 0x3c, 0x3c), 40));
    image = paintCard(rows.at(20));
    const QFontMetrics metrics(QFont(m_list->font().family(), m_list->font().pointSize(), 50));
    const int s = metrics.boundingRect(QStringLiteral("D")).height() - 1 + 13;
    const QRect eye(d + 51, height - 1 - s - 8, s, s);
    bool drawn = false;
    for (int x = eye.left(); x <= eye.right() && !drawn; ++x)
        drawn = image.pixelColor(x, eye.center().y()) != QColor(Qt::white);
    QVERIFY(drawn);
}

void TestListPainters::detailSizeHint()
{
    ItemDetailDelegate detail;
    const QModelIndex plain = addRow(QStringLiteral("d=Sofa"));
    const QModelIndex status = addRow(QStringLiteral("d=Sofa;20= "));
    QStyleOptionViewItem opt = option(QRect());
    const QSize base = detail.sizeHint(opt, plain);
    QCOMPARE(detail.sizeHint(opt, status).height(), 2 * base.height());
    QCOMPARE(detail.sizeHint(opt, m_list->model()->index(1, 1)), detail.sizeHint(opt, m_list->model()->index(0, 1)));
}

void TestListPainters::detailBadges_data()
{
    QTest::addColumn<QString>("row");
    QTest::addColumn<int>("badge");      // position from the left
    QTest::addColumn<QPoint>("offset");  // from the badge centre
    QTest::addColumn<QColor>("colour");
    const QColor ebay(186, 214, 169);
    const QColor shpock(69, 184, 98);
    QTest::newRow("live eBay Kleinanzeigen") << "10=1;25=PAUSED" << 0 << QPoint(0, 0) << ebay;
    QTest::newRow("ended eBay Kleinanzeigen is a ring") << "10=1;25=DELETED" << 0 << QPoint(0, 0)
                                                        << QColor(Qt::white);
    QTest::newRow("ring edge") << "10=1;25=DELETED" << 0 << QPoint(5, 0) << ebay;
    QTest::newRow("Shpock after eBay Kleinanzeigen")
        << "10=1;25=ACTIVE;150=|sh=#45b862=ACTIVE=1=0|w=#00a4e8=DELETED=2=0" << 1 << QPoint(0, 0) << shpock;
    QTest::newRow("willhaben ring third") << "10=1;25=ACTIVE;150=|sh=#45b862=ACTIVE=1=0|w=#00a4e8=DELETED=2=0" << 2
                                          << QPoint(0, 0) << QColor(Qt::white);
    QTest::newRow("count-down shows a square") << "150=|sh=#45b862=ACTIVE_2=1=0" << 0 << QPoint(2, 2) << shpock;
    QTest::newRow("square only") << "150=|sh=#45b862=ACTIVE_2=1=0" << 0 << QPoint(-3, -3) << QColor(Qt::white);
    QTest::newRow("suffix _3 is a circle") << "150=|sh=#45b862=ACTIVE_3=1=0" << 0 << QPoint(-3, -3) << shpock;
    QTest::newRow("sold ad in -24 keeps its badges") << "9=-24;10=1;25=ACTIVE;11=https://x||sh||#ff0000" << 0
                                                     << QPoint(0, 0) << ebay;
    QTest::newRow("agent hit colour") << "9=-998;11=https://x||sh||#ff0000" << 0 << QPoint(0, 0) << QColor(255, 0, 0);
    QTest::newRow("agent hit gone") << "9=-998;10=1;25=DeletedAgent" << 0 << QPoint(0, 0) << QColor(216, 214, 214);
}

void TestListPainters::detailBadges()
{
    QFETCH(QString, row);
    QFETCH(int, badge);
    QFETCH(QPoint, offset);
    QFETCH(QColor, colour);
    ItemDetailDelegate detail;
    auto *item = new QTreeWidgetItem(m_list.get());
    fillRow(item, row);
    item->setText(5, QStringLiteral("OOOOOOOOOOO"));
    const QModelIndex cell = m_list->model()->index(m_list->topLevelItemCount() - 1, 5);
    QImage image = blank(QSize(200, 20));
    QPainter painter(&image);
    detail.paint(&painter, option(QRect(0, 0, 200, 20)), cell);
    painter.end();
    const int r = 10 - 4;
    const QPoint centre(2 * r + 4 + badge * (2 * r + 3), (0 + 19) / 2);
    const QColor got = image.pixelColor(centre + offset);
    QVERIFY2(near(got, colour, 20), qPrintable(got.name()));
}

void TestListPainters::detailBackgrounds()
{
    ItemDetailDelegate detail;
    const auto paintCell = [&](const QString &row, int column) {
        auto *item = new QTreeWidgetItem(m_list.get());
        fillRow(item, row);
        item->setText(5, QStringLiteral("OOOOOOOOOOO"));
        QImage image = blank(QSize(120, 40));
        QPainter painter(&image);
        detail.paint(&painter, option(QRect(0, 0, 120, 40)),
                     m_list->model()->index(m_list->topLevelItemCount() - 1, column));
        return image;
    };
    QVERIFY(near(paintCell(QStringLiteral("d=x;20=Fehler"), 3).pixelColor(110, 10), QColor(255, 150, 150), 20));
    QVERIFY(near(paintCell(QStringLiteral("d=x;20=WILLSEND"), 3).pixelColor(110, 10), Qt::white));
    QVERIFY(near(paintCell(QStringLiteral("d=x;15=4"), 3).pixelColor(110, 20), QColor(216, 170, 217), 20));
    qApp->setProperty("markerColors_0", QStringLiteral("|106=#202020|"));
    QVERIFY(near(paintCell(QStringLiteral("d=x;15=106"), 3).pixelColor(110, 20), QColor(32, 32, 32), 2));
    // The platform column never shows its place-holder text.
    const QImage platforms = paintCell(QStringLiteral("d=x"), 5);
    QCOMPARE(platforms, blank(QSize(120, 40)));
}

void TestListPainters::activityRows()
{
    QListView view;
    view.setFont(QFont(QStringLiteral("DejaVu Sans"), 9));
    auto *delegate = new NewsListDelegate(&view);
    const int line = QFontMetrics(view.font()).boundingRect(QStringLiteral("A")).height();
    QCOMPARE(delegate->sizeHint(QStyleOptionViewItem(), QModelIndex()), QSize(200, 8 * line));

    NewsListItemModel model;
    const auto entry = [](const QDateTime &when) {
        auto *item = new NewsItem;
        item->infotype = QStringLiteral("newmessage");
        item->indate = when;
        item->title = QStringLiteral("Frage\r\nzum Sofa");
        item->textinfo = QStringLiteral("Ist das Sofa noch da?");
        return item;
    };
    model.InsertNewItem(entry(QDateTime::currentDateTime().addDays(-1)));
    model.InsertNewItem(entry(QDateTime::currentDateTime()));
    const auto paintRow = [&](const QModelIndex &index, bool selected) {
        QImage image = blank(QSize(300, 8 * line));
        QPainter painter(&image);
        QStyleOptionViewItem opt;
        opt.rect = image.rect();
        opt.state = selected ? QStyle::State_Selected : QStyle::State_None;
        opt.palette.setColor(QPalette::Inactive, QPalette::Highlight, QColor(0, 0, 200));
        delegate->paint(&painter, opt, index);
        return image;
    };
    const QPoint probe(300 - 5, 4 * line);
    const QImage today = paintRow(model.index(0, 0), false);
    QVERIFY(near(today.pixelColor(probe), QColor(216, 170, 217), 20));
    // The entry type's icon sits at the left, in a square as wide as "WWo".
    const int w = QFontMetrics(QApplication::font()).boundingRect(QStringLiteral("WWo")).width();
    QVERIFY2(near(today.pixelColor(5 + w / 2, 5 + w / 2), QColor(0x16, 0x7f, 0x86), 40),
             qPrintable(today.pixelColor(5 + w / 2, 5 + w / 2).name()));
    QVERIFY(near(paintRow(model.index(1, 0), false).pixelColor(probe), Qt::white));
    QVERIFY(near(paintRow(model.index(0, 0), true).pixelColor(probe), QColor(0, 0, 200)));
    // Rows of any other model paint only the entry they carry.
    QStandardItemModel other;
    other.appendRow(new QStandardItem(QStringLiteral("x")));
    QCOMPARE(paintRow(other.index(0, 0), false), blank(QSize(300, 8 * line)));
    std::unique_ptr<NewsItem> carried(entry(QDateTime::currentDateTime()));
    auto *row = new QStandardItem(QStringLiteral("y"));
    row->setData(QVariant::fromValue(*carried), Qt::UserRole);
    other.appendRow(row);
    QVERIFY(near(paintRow(other.index(1, 0), false).pixelColor(probe), QColor(216, 170, 217), 20));
}

QTEST_MAIN(TestListPainters)
#include "testlistpainters.moc"
