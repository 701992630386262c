#include "common/numberrange.h"
#include "common/outsidefield.h"
#include "common/statics.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QtTest>

#include <cmath>
#include <limits>

class TestPrice : public QObject
{
    Q_OBJECT

private slots:
    void priceText_data();
    void priceText();
    void fixPrice_data();
    void fixPrice();
    void germanPrice_data();
    void germanPrice();
    void priceToDouble_data();
    void priceToDouble();
    void wholePrice_data();
    void wholePrice();
    void dateTime_data();
    void dateTime();
    void outsideNumbers_data();
    void outsideNumbers();
    void outsideFields_data();
    void outsideFields();
    void outsidePath();
    void outsideKeysAndPrices_data();
    void outsideKeysAndPrices();
};

void TestPrice::priceText_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("price");
    QTest::addColumn<QString>("expected");

    const QString euro = QString::fromUtf8(" \u20ac");
    QTest::newRow("fixed") << "0" << "25" << "25" + euro;
    QTest::newRow("negotiable") << "1" << "25" << "25" + euro + " VB";
    QTest::newRow("give away") << "2" << "25" << "Zu verschenken";
    QTest::newRow("swap") << "3" << "25" << "Tauschen";
    QTest::newRow("best price") << "4" << "25" << "Bester Preis";
    QTest::newRow("unknown type") << "5" << "25" << "25" + euro;
    QTest::newRow("type compared as text") << "01" << "25" << "25" + euro;
    QTest::newRow("empty price") << "0" << "" << euro;
    QTest::newRow("null price") << "0" << QString() << euro;
}

void TestPrice::priceText()
{
    QFETCH(QString, type);
    QFETCH(QString, price);
    QFETCH(QString, expected);
    QCOMPARE(Statics::GetPriceText(type, price), expected);
}

void TestPrice::fixPrice_data()
{
    QTest::addColumn<QString>("price");
    QTest::addColumn<bool>("roundUp");
    QTest::addColumn<bool>("roundHalf");
    QTest::addColumn<QString>("expected");

    const QString euro = QString::fromUtf8("\u20ac");
    QTest::newRow("cut: thousands and cents") << "1.234,56 " + euro << false << false << "1234";
    QTest::newRow("cut: cents dropped") << "12,99" << false << false << "12";
    QTest::newRow("cut: swiss apostrophe") << "1'500" << false << false << "1500";
    QTest::newRow("cut: currency word") << "EUR 45" << false << false << "45";
    QTest::newRow("cut: no digits") << "abc" << false << false << "0";
    QTest::newRow("cut: minus dropped") << "-5" << false << false << "5";
    QTest::newRow("cut: leading zeros") << "007" << false << false << "7";
    QTest::newRow("cut: decimal point") << "12.99" << false << false << "12";
    QTest::newRow("cut: point groups thousands") << "1.234" << false << false << "1234";
    QTest::newRow("cut: points group millions") << "1.234.567 " + euro << false << false << "1234567";
    QTest::newRow("cut: zero point three digits") << "0.500" << false << false << "0";
    QTest::newRow("cut: beyond int") << "99999999999" << false << false << "0";

    QTest::newRow("up: ten cents") << "12,10" << true << false << "13";
    QTest::newRow("up: five cents") << "12,05" << true << false << "12";
    QTest::newRow("up: half") << "12.5" << true << false << "13";
    QTest::newRow("up: no cents") << "12,00" << true << false << "12";
    QTest::newRow("up: no separator") << "12" << true << false << "12";
    QTest::newRow("up: currency word without separator") << "12 EUR" << true << false << "12";
    QTest::newRow("up: euro sign in front") << euro + " 12,50" << true << false << "13";
    QTest::newRow("up: six decimals") << "12.500000" << true << false << "13";
    QTest::newRow("up: thousands and cents") << "1.234,56" << true << false << "1235";

    QTest::newRow("half: below") << "12,49" << false << true << "12";
    QTest::newRow("half: at") << "12,50" << false << true << "13";
    QTest::newRow("half: three decimals") << "12.999" << false << true << "13";
    QTest::newRow("both flags: half wins") << "12,20" << true << true << "12";
    // Machine numbers as shops send them.
    QTest::newRow("up: minus dropped") << "-5.5" << true << false << "6";
    QTest::newRow("up: point without decimals") << "12." << true << false << "12";
    QTest::newRow("up: one decimal") << "19.9" << true << false << "20";
    QTest::newRow("up: leading zeros") << "0000000000012.10" << true << false << "13";
    QTest::newRow("up: beyond int") << "99999999999.50" << true << false << "1";
    QTest::newRow("up: point groups") << "1.234.50" << true << false << "2";
    QTest::newRow("half: five cents") << "12.05" << false << true << "12";
    QTest::newRow("half: ninety-nine") << "7.99" << false << true << "8";
    QTest::newRow("half: lone minus") << "-" << false << true << "0";
}

void TestPrice::fixPrice()
{
    QFETCH(QString, price);
    QFETCH(bool, roundUp);
    QFETCH(bool, roundHalf);
    QFETCH(QString, expected);
    QCOMPARE(Statics::FixPrice(price, roundUp, roundHalf), expected);
}

void TestPrice::germanPrice_data()
{
    QTest::addColumn<QString>("price");
    QTest::addColumn<QString>("expected");

    QTest::newRow("no cents") << "12.00" << "12";
    QTest::newRow("thousands") << "1.234,50" << "1234,50";
    QTest::newRow("one decimal") << "12.5" << "12,5";
    QTest::newRow("zeros inside the cents stay") << "12,005" << "12,005";
    QTest::newRow("empty cents before a currency") << "12,00 EUR" << "12 EUR";
}

void TestPrice::germanPrice()
{
    QFETCH(QString, price);
    QFETCH(QString, expected);
    QCOMPARE(Statics::FormatPriceToGerman(price), expected);
}

void TestPrice::priceToDouble_data()
{
    QTest::addColumn<QString>("price");
    QTest::addColumn<double>("expected");

    QTest::newRow("german") << "1.234,99" << 1234.0;
    QTest::newRow("decimal point") << "12.99" << 12.0;
    QTest::newRow("whole") << "45" << 45.0;
    QTest::newRow("not a number") << "abc" << 0.0;
}

void TestPrice::priceToDouble()
{
    QFETCH(QString, price);
    QFETCH(double, expected);
    QCOMPARE(Statics::FixPriceToDouble(price), expected);
}

void TestPrice::wholePrice_data()
{
    QTest::addColumn<double>("price");
    QTest::addColumn<bool>("roundUp");
    QTest::addColumn<int>("expected"); // -1: unread

    QTest::newRow("cents round up") << 11.9 << true << 12;
    QTest::newRow("five cents stay") << 12.05 << true << 12;
    QTest::newRow("cut") << 12.99 << false << 12;
    // Written as 1.4161e+06 in six significant digits, a million read as 2.
    QTest::newRow("a million and more") << 1190000.0 * 1.19 << true << 1416100;
    QTest::newRow("zero") << 0.0 << true << 0;
    QTest::newRow("negative") << -5.0 << true << -1;
    QTest::newRow("beyond the price column") << 2147483647.0 << true << -1;
    QTest::newRow("not a number") << std::nan("") << true << -1;
}

void TestPrice::wholePrice()
{
    QFETCH(double, price);
    QFETCH(bool, roundUp);
    QFETCH(int, expected);
    const FieldRead<int> read = Statics::WholePrice(price, roundUp, false);
    QCOMPARE(read.ok(), expected >= 0);
    if (read.ok())
        QCOMPARE(read.value(), expected);
    else
        QCOMPARE(read.state(), FieldState::OtherType);
    // An unread price stays unread as it was.
    QCOMPARE(Statics::WholePrice(FieldRead<double>::absent(), roundUp, false).state(), FieldState::Absent);
}

void TestPrice::dateTime_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDateTime>("expected");

    const QDateTime fallback(QDate(1999, 1, 2), QTime(3, 4, 5));
    const QDateTime parsed(QDate(2020, 5, 1), QTime(10, 20, 30));
    QTest::newRow("iso with zero millis") << "2020-05-01T10:20:30.000Z" << parsed;
    QTest::newRow("blank separated") << "2020-05-01 10:20:30" << parsed;
    QTest::newRow("millis") << "2020-05-01T10:20:30.123Z" << fallback;
    QTest::newRow("offset") << "2020-05-01T10:20:30+02:00" << fallback;
    QTest::newRow("empty") << "" << fallback;
    QTest::newRow("garbage") << "gestern" << fallback;
}

void TestPrice::dateTime()
{
    QFETCH(QString, text);
    QFETCH(QDateTime, expected);
    const QDateTime fallback(QDate(1999, 1, 2), QTime(3, 4, 5));
    QCOMPARE(Statics::FixDateTimeOrDefault(text, fallback), expected);
}

// Numbers from outside answers as whole numbers: out of range is refused, never converted.
void TestPrice::outsideNumbers_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<bool>("wholeInt64");
    QTest::addColumn<bool>("wholeInt");
    QTest::addColumn<qint64>("truncated"); // with -1 as the fallback

    QTest::newRow("small") << 42.0 << true << true << qint64(42);
    QTest::newRow("negative") << -7.0 << true << true << qint64(-7);
    QTest::newRow("fraction") << 2.5 << false << false << qint64(2);
    QTest::newRow("beyond int") << 3000000000.0 << true << false << qint64(3000000000);
    QTest::newRow("lowest int") << -2147483648.0 << true << true << qint64(-2147483648LL);
    QTest::newRow("lowest qint64") << -9223372036854775808.0 << true << false
                                   << std::numeric_limits<qint64>::min();
    QTest::newRow("2^63") << 9223372036854775808.0 << false << false << qint64(-1);
    QTest::newRow("1e300") << 1e300 << false << false << qint64(-1);
    QTest::newRow("-1e300") << -1e300 << false << false << qint64(-1);
    QTest::newRow("infinity") << std::numeric_limits<double>::infinity() << false << false << qint64(-1);
    QTest::newRow("NaN") << std::nan("") << false << false << qint64(-1);
}

void TestPrice::outsideNumbers()
{
    QFETCH(double, value);
    QFETCH(bool, wholeInt64);
    QFETCH(bool, wholeInt);
    QFETCH(qint64, truncated);
    qint64 wide = 99;
    QCOMPARE(wholeNumberOf(value, wide), wholeInt64);
    if (!wholeInt64)
        QCOMPARE(wide, qint64(99));
    int narrow = 99;
    QCOMPARE(wholeNumberOf(value, narrow), wholeInt);
    if (!wholeInt)
        QCOMPARE(narrow, 99);
    QCOMPARE(truncatedOr(value, -1), truncated);
}

namespace {
// A field's read as one text: "read:<value>", "absent" or "other".
template <typename T>
QString shown(const FieldRead<T> &read, QString (*format)(const T &))
{
    if (read.state() == FieldState::Absent)
        return QStringLiteral("absent");
    if (read.state() == FieldState::OtherType)
        return QStringLiteral("other");
    return QStringLiteral("read:") + format(read.value());
}
QString textOf(const QString &value) { return value; }
QString wholeOf(const qint64 &value) { return QString::number(value); }
QString decimalOf(const double &value) { return QString::number(value, 'g', QLocale::FloatingPointShortest); }
QString flagOf(const bool &value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }
} // namespace

void TestPrice::outsideFields_data()
{
    // The member "v" of this JSON object, read each way.
    QTest::addColumn<QString>("json");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("whole");
    QTest::addColumn<QString>("decimal");
    QTest::addColumn<QString>("flag");

    QTest::newRow("missing") << "{}" << "absent" << "absent" << "absent" << "absent";
    QTest::newRow("null") << R"({"v":null})" << "absent" << "absent" << "absent" << "absent";
    QTest::newRow("digits") << R"({"v":"150"})" << "read:150" << "read:150" << "read:150" << "other";
    QTest::newRow("number") << R"({"v":150})" << "read:150" << "read:150" << "read:150" << "other";
    QTest::newRow("negative") << R"({"v":"-5"})" << "read:-5" << "read:-5" << "read:-5" << "other";
    QTest::newRow("comma cents") << R"({"v":"150,50"})" << "read:150,50" << "other" << "read:150.5" << "other";
    QTest::newRow("dot cents") << R"({"v":"12.5"})" << "read:12.5" << "other" << "read:12.5" << "other";
    QTest::newRow("number cents") << R"({"v":12.5})" << "other" << "other" << "read:12.5" << "other";
    QTest::newRow("german thousands") << R"({"v":"1.234,56"})" << "read:1.234,56" << "other" << "read:1234.56"
                                      << "other";
    QTest::newRow("english thousands") << R"({"v":"1,234.56"})" << "read:1,234.56" << "other" << "read:1234.56"
                                       << "other";
    QTest::newRow("grouped whole") << R"({"v":"1.234.567"})" << "read:1.234.567" << "other" << "read:1234567"
                                   << "other";
    QTest::newRow("one separator, three digits") << R"({"v":"1.234"})" << "read:1.234" << "other" << "other"
                                                 << "other";
    QTest::newRow("zero point three digits") << R"({"v":"0,125"})" << "read:0,125" << "other" << "read:0.125"
                                             << "other";
    QTest::newRow("exponent text") << R"({"v":"1e3"})" << "read:1e3" << "other" << "other" << "other";
    QTest::newRow("currency text") << R"({"v":"12 €"})" << "read:12 €" << "other" << "other" << "other";
    QTest::newRow("empty text") << R"({"v":""})" << "read:" << "other" << "other" << "other";
    QTest::newRow("word") << R"({"v":"VB"})" << "read:VB" << "other" << "other" << "other";
    QTest::newRow("bool") << R"({"v":true})" << "other" << "other" << "other" << "read:true";
    QTest::newRow("bool text") << R"({"v":"false"})" << "read:false" << "other" << "other" << "read:false";
    QTest::newRow("object") << R"({"v":{"value":"ACTIVE"}})" << "other" << "other" << "other" << "other";
    QTest::newRow("array") << R"({"v":[1]})" << "other" << "other" << "other" << "other";
    QTest::newRow("id beyond exact doubles") << R"({"v":9007199254740993000})" << "other" << "other"
                                             << "read:9007199254740993000" << "other";
    QTest::newRow("long digits") << R"({"v":"9007199254740993000"})" << "read:9007199254740993000"
                                 << "read:9007199254740993000" << "read:9007199254740993000" << "other";
    QTest::newRow("digits beyond qint64") << R"({"v":"99999999999999999999"})" << "read:99999999999999999999"
                                          << "other" << "read:1e+20" << "other";
}

void TestPrice::outsideFields()
{
    QFETCH(QString, json);
    const QJsonObject object = QJsonDocument::fromJson(json.toUtf8()).object();
    QTEST(shown(OutsideField::text(object, QStringLiteral("v")), textOf), "text");
    QTEST(shown(OutsideField::whole(object, QStringLiteral("v")), wholeOf), "whole");
    QTEST(shown(OutsideField::decimal(object, QStringLiteral("v")), decimalOf), "decimal");
    QTEST(shown(OutsideField::flag(object, QStringLiteral("v")), flagOf), "flag");
}

void TestPrice::outsidePath()
{
    const QJsonObject ad = QJsonDocument::fromJson(
                               R"({"status":{"value":"ACTIVE"},"flat":"ACTIVE","none":null,"price":{"amount":"30,50"}})")
                               .object();
    const auto status = [&ad](const QString &first) {
        return shown(OutsideField::text(OutsideField::at(ad, {first, QStringLiteral("value")})), textOf);
    };
    QCOMPARE(status(QStringLiteral("status")), QStringLiteral("read:ACTIVE"));
    // A status given as a string where an object belongs is another type, not a missing status.
    QCOMPARE(status(QStringLiteral("flat")), QStringLiteral("other"));
    QCOMPARE(status(QStringLiteral("none")), QStringLiteral("absent"));
    QCOMPARE(status(QStringLiteral("missing")), QStringLiteral("absent"));
    QCOMPARE(shown(OutsideField::decimal(OutsideField::at(ad, {QStringLiteral("price"), QStringLiteral("amount")})),
                   decimalOf),
             QStringLiteral("read:30.5"));

    // What was not read leaves the target as it was.
    QString title = QStringLiteral("Rad");
    QVERIFY(!OutsideField::text(ad, QStringLiteral("title")).assignTo(title));
    QCOMPARE(title, QStringLiteral("Rad"));
    QVERIFY(OutsideField::text(ad, QStringLiteral("flat")).assignTo(title));
    QCOMPARE(title, QStringLiteral("ACTIVE"));

    // XML and other texts read by the same rules; nothing is absent only where nothing stands.
    QCOMPARE(shown(OutsideField::wholeText(QStringLiteral(" 42 ")), wholeOf), QStringLiteral("read:42"));
    QCOMPARE(shown(OutsideField::wholeText(QString()), wholeOf), QStringLiteral("absent"));
    QCOMPARE(shown(OutsideField::decimalText(QStringLiteral("19,99")), decimalOf), QStringLiteral("read:19.99"));
    QCOMPARE(shown(OutsideField::decimalText(QStringLiteral("19,99,1")), decimalOf), QStringLiteral("other"));

    // A read in steps: the next step's reading of a read field, the same state for one not read.
    const auto adNumber = [](qint64 number) {
        return number > 0 ? FieldRead<QString>::read(QString::number(number)) : FieldRead<QString>::otherType();
    };
    QCOMPARE(shown(OutsideField::whole(QJsonValue("556")).then(adNumber), textOf), QStringLiteral("read:556"));
    QCOMPARE(shown(OutsideField::whole(QJsonValue(0)).then(adNumber), textOf), QStringLiteral("other"));
    QCOMPARE(shown(OutsideField::whole(QJsonValue("x")).then(adNumber), textOf), QStringLiteral("other"));
    QCOMPARE(shown(OutsideField::whole(QJsonValue()).then(adNumber), textOf), QStringLiteral("absent"));
}

void TestPrice::outsideKeysAndPrices_data()
{
    // The member "v" of this JSON object, read as an item's key and as a price in cents.
    QTest::addColumn<QString>("json");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("cents");

    QTest::newRow("missing") << "{}" << "absent" << "absent";
    QTest::newRow("null") << R"({"v":null})" << "absent" << "absent";
    QTest::newRow("digits") << R"({"v":"150"})" << "read:150" << "read:15000";
    QTest::newRow("number") << R"({"v":150})" << "read:150" << "read:15000";
    QTest::newRow("spaces around") << R"({"v":" 7 "})" << "read:7" << "read:700";
    QTest::newRow("blank") << R"({"v":"  "})" << "other" << "other";
    QTest::newRow("a word") << R"({"v":"A-7"})" << "read:A-7" << "other";
    QTest::newRow("comma cents") << R"({"v":"30,50"})" << "read:30,50" << "read:3050";
    QTest::newRow("dot cents") << R"({"v":"12.5"})" << "read:12.5" << "read:1250";
    QTest::newRow("number cents") << R"({"v":12.5})" << "other" << "read:1250";
    QTest::newRow("a third of a cent") << R"({"v":0.333})" << "other" << "read:33";
    QTest::newRow("exponent text") << R"({"v":"1e3"})" << "read:1e3" << "other";
    QTest::newRow("beyond any price") << R"({"v":1e20})" << "other" << "other";
    QTest::newRow("object") << R"({"v":{"value":"1"}})" << "other" << "other";
    QTest::newRow("bool") << R"({"v":true})" << "other" << "other";
}

void TestPrice::outsideKeysAndPrices()
{
    QFETCH(QString, json);
    const QJsonObject object = QJsonDocument::fromJson(json.toUtf8()).object();
    QTEST(shown(OutsideField::id(object, QStringLiteral("v")), textOf), "id");
    QTEST(shown(OutsideField::cents(object, QStringLiteral("v")), wholeOf), "cents");
    // The same along a path, and from a text (an XML element) for the price.
    QCOMPARE(shown(OutsideField::id(OutsideField::at(QJsonObject{{"a", object}}, {QStringLiteral("a"), QStringLiteral("v")})),
                   textOf),
             shown(OutsideField::id(object, QStringLiteral("v")), textOf));
    const QJsonValue value = object.value(QStringLiteral("v"));
    if (value.isString())
        QCOMPARE(shown(OutsideField::centsText(value.toString()), wholeOf),
                 value.toString().trimmed().isEmpty() ? QStringLiteral("absent")
                                                      : shown(OutsideField::cents(object, QStringLiteral("v")), wholeOf));
}

QTEST_GUILESS_MAIN(TestPrice)
#include "testprice.moc"
