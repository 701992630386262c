#include "common/shownerror.h"
#include "common/statics.h"
#include "storage/dbfunc.h"
#include "testdatadir.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QtTest>

class TestText : public QObject
{
    Q_OBJECT

private slots:
    void getstr_data();
    void getstr();
    void jsonCutters();
    void fixHtml_data();
    void fixHtml();
    void stringToHtml();
    void removeLinks_data();
    void removeLinks();
    void removeLinksStopsAfterBudget();
    void smileys_data();
    void smileys();
    void shortCutsFromRow();
    void shortCutsFromMacros();
    void jsonObject_data();
    void jsonObject();
    void hash();
    void shownError_data();
    void shownError();
    void userLinks_data();
    void userLinks();
};

void TestText::getstr_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("end");
    QTest::addColumn<QString>("expected");

    QTest::newRow("between") << "a[b]c" << "[" << "]" << "b";
    QTest::newRow("no end marker") << "a[b]c" << "[" << "" << "b]c";
    QTest::newRow("no start marker") << "a[b]c" << "" << "]" << "a[b";
    QTest::newRow("no markers") << "a[b]c" << "" << "" << "a[b]c";
    QTest::newRow("start missing") << "a[b]c" << "{" << "]" << "";
    QTest::newRow("end missing") << "a[b]c" << "[" << "}" << "";
    QTest::newRow("end only before start") << "a]b[c" << "[" << "]" << "";
    QTest::newRow("adjacent markers") << "a[]c" << "[" << "]" << "";
    QTest::newRow("empty text") << "" << "" << "" << "";
    QTest::newRow("case-sensitive") << "aXbYc" << "x" << "Y" << "";
}

void TestText::getstr()
{
    QFETCH(QString, text);
    QFETCH(QString, start);
    QFETCH(QString, end);
    QFETCH(QString, expected);
    QCOMPARE(Statics::getstr(text, start, end), expected);
}

void TestText::jsonCutters()
{
    QCOMPARE(Statics::GetTokenFromString(R"({"user" : {"userIdToken" : "abc123", "id" : "77"}})"), QString("abc123"));
    QCOMPARE(Statics::GetTokenFromString(R"({"userIdToken":"abc123"})"), QString());
    QCOMPARE(Statics::GetUserIdFromString(R"({"user" : {"userIdToken" : "abc123", "id" : "77"}})"), QString("77"));
    QCOMPARE(Statics::GetUserIdFromString(R"({"id":"77"})"), QString());
}

void TestText::fixHtml_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("fixHtml");
    QTest::addColumn<QString>("fixHtml2");

    QTest::newRow("umlauts and euro") << "Gr&ouml;&szlig;e &euro; &Auml;" << QString::fromUtf8("Größe € Ä")
                                      << QString::fromUtf8("Größe € Ä");
    QTest::newRow("amp decoded once") << "&amp;amp;" << "&amp;" << "&amp;";
    QTest::newRow("amp before quot") << "&amp;quot;" << "\"" << "\"";
    QTest::newRow("markup entities") << "&amp;lt;b&amp;gt;" << "&lt;b&gt;" << "<b>";
    QTest::newRow("lt and gt") << "&lt;i&gt;" << "&lt;i&gt;" << "<i>";
    QTest::newRow("en dash as hyphen") << "a&#x2013;b" << "a-b" << "a&#x2013;b";
    QTest::newRow("nbsp as blank") << "a&nbsp;b" << "a b" << "a b";
    QTest::newRow("hex umlauts") << "&#xfc;&#xdf;&#x20ac;&#xb2;" << QString::fromUtf8("üß€²")
                                 << "&#xfc;&#xdf;&#x20ac;&#xb2;";
    QTest::newRow("quotes and slash") << "&#x27;&#x2F;&#034;&#039;&raquo;" << QString::fromUtf8("'/\"'»")
                                      << QString::fromUtf8("'/\"'»");
    QTest::newRow("unknown entity stays") << "&hellip;" << "&hellip;" << "&hellip;";
    QTest::newRow("null text") << QString() << "" << "";
}

void TestText::fixHtml()
{
    QFETCH(QString, text);
    QFETCH(QString, fixHtml);
    QFETCH(QString, fixHtml2);
    QCOMPARE(Statics::FixHtml(text), fixHtml);
    QVERIFY(!Statics::FixHtml(text).isNull());
    QCOMPARE(Statics::FixHtml2(text), fixHtml2);
}

void TestText::stringToHtml()
{
    QCOMPARE(Statics::StringToHtml(QString::fromUtf8("Größe & Maß")), QString("Gr&ouml;&szlig;e & Ma&szlig;"));
    QCOMPARE(Statics::StringToHtml(QString::fromUtf8("€ Ü ü Ä ä Ö ö <b>")),
             QString("&euro; &Uuml; &uuml; &Auml; &auml; &Ouml; &ouml; <b>"));
}

namespace {
QString anchor(const QString &link, const QString &shown)
{
    return "<a href=\"" + link + "\"><span style=\"color: spancolor\">" + shown + "</span></a>";
}
} // namespace

void TestText::removeLinks_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("shorten");
    QTest::addColumn<QString>("expected");

    const QString longLink = "https://example.org/a_very_long_path_with_many_underscores_in_it";
    QTest::newRow("already html") << "<a href=\"x\">x</a> ----------------" << false
                                  << "<a href=\"x\">x</a> ----------------";
    QTest::newRow("one link") << "see http://example.org/x now" << false
                              << "see " + anchor("http://example.org/x", "http://example.org/x") + " now";
    QTest::newRow("link before comma") << "at https://example.org/a,b and more" << false
                                       << "at " + anchor("https://example.org/a", "https://example.org/a")
                                              + ",b and more";
    QTest::newRow("link at line end") << "x\rftp://files.example.org\ry" << false
                                      << "x\n" + anchor("ftp://files.example.org", "ftp://files.example.org") + "\ny";
    QTest::newRow("separator lines") << QString(16, '-') + " " + QString(16, '_') << false
                                     << "---------- ------ __________ ______";
    QTest::newRow("long link shortened") << longLink << true
                                         << anchor(longLink, QString(longLink).replace('_', '-'));
    QTest::newRow("long link kept") << longLink << false << anchor(longLink, longLink);
    QTest::newRow("link after angle bracket") << "<http://a.example>" << false
                                              << anchor("http://a.example>", "http://a.example>");
    QTest::newRow("broken contact link")
        << "https://www.\nkleinanzeigen.\nde/kontakt.\nhtml?utm_source=x" << false
        << anchor("https://www.kleinanzeigen.de/kontakt.html?utm_source=x",
                  "https://www.kleinanzeigen.de/kontakt.html?utm_source=x");
    // A link is never looked for again inside an anchor already written.
    QTest::newRow("link again inside a later link")
        << "http://b http://ahttp://b" << false << anchor("http://b", "http://b") + " " + anchor("http://ahttp://b", "http://ahttp://b");
    QTest::newRow("later link starting like an earlier one")
        << "http://a http://ab" << false << anchor("http://a", "http://a") + " " + anchor("http://ab", "http://ab");
    QTest::newRow("link of another scheme inside a link")
        << "go https://x.example/?to=http://y.example now" << false
        << "go " + anchor("https://x.example/?to=http://y.example", "https://x.example/?to=http://y.example") + " now";
    QTest::newRow("same link twice") << "http://a\nhttp://a" << false
                                     << anchor("http://a", "http://a") + "\n" + anchor("http://a", "http://a");
    QTest::newRow("schemes mixed") << "ftps://f https://s,ftp://t" << false
                                   << anchor("ftps://f", "ftps://f") + " " + anchor("https://s", "https://s") + ","
                                          + anchor("ftp://t", "ftp://t");
}

void TestText::removeLinks()
{
    QFETCH(QString, text);
    QFETCH(bool, shorten);
    QFETCH(QString, expected);
    Statics::RemoveLinks(text, shorten);
    QCOMPARE(text, expected);
}

void TestText::removeLinksStopsAfterBudget()
{
    QStringList links;
    for (int i = 0; i < 60; ++i)
        links << QString("http://example.org/%1x").arg(i);
    QString text = links.join(' ');
    QTest::ignoreMessage(QtWarningMsg, "RemoveLinks timed out");
    Statics::RemoveLinks(text, false);
    QCOMPARE(text.count("<a href="), 49);
    QVERIFY(!text.contains("fufu://"));
    QVERIFY(text.endsWith(" http://example.org/59x"));
}

void TestText::smileys_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    auto emoji = [](uint code) { return QString::fromUcs4(&code, 1); };
    QTest::newRow("alone") << ":)" << emoji(0x1F603);
    QTest::newRow("after a letter") << "a:)" << "a:)";
    QTest::newRow("in a sentence") << "Hallo ;-) bis bald :(" << "Hallo " + emoji(0x1F609) + " bis bald " + emoji(0x1F614);
    QTest::newRow("before letters") << "x :Dach" << "x " + emoji(0x1F604) + "ach";
    QTest::newRow("trimmed") << "  ok  " << "ok";
}

void TestText::smileys()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    Statics::SetSmilys(text);
    QCOMPARE(text, expected);
}

void TestText::shortCutsFromRow()
{
    QMap<QString, QVariant> row;
    row.insert("title", "Sofa");
    row.insert("price", 25);
    row.insert("empty", QVariant());
    QString text = "$TITLE$ / $title$ for $Price$ euro$empty$ $unknown$";
    QVERIFY(Statics::ReplaceShortCuts(row, text, nullptr));
    QCOMPARE(text, QString("Sofa / Sofa for 25 euro $unknown$"));
}

void TestText::shortCutsFromMacros()
{
    TestDataDir dir;
    {
        Dbfunc db(dir.dataPath());
        const QString insert = "INSERT INTO textshortcuts (shortcut, mtext) VALUES (?, ?)";
        QVERIFY(db.executeSQL(insert, {"gruss", "Viele Gruesse, $name$"}));
        QVERIFY(db.executeSQL(insert, {"NAME", "Anna"}));
        QVERIFY(db.executeSQL(insert, {"title", "macro title"}));

        QMap<QString, QVariant> row{{"title", "Sofa"}};
        QString text = "$title$: $GRUSS$";
        QVERIFY(Statics::ReplaceShortCuts(row, text, &db));
        // The row wins over a macro of the same name; a later macro expands inside an earlier one.
        QCOMPARE(text, QString("Sofa: Viele Gruesse, Anna"));
    }
    Dbfunc::Close();
    QCoreApplication::instance()->setProperty("datadir", QVariant());
}

void TestText::jsonObject_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<QJsonObject>("expected");
    QTest::addColumn<QString>("error");

    QTest::newRow("object") << R"({"a":1})" << QJsonObject{{"a", 1}} << "untouched";
    QTest::newRow("array") << "[1,2]" << QJsonObject{{"data", QJsonArray{1, 2}}} << "untouched";
    QTest::newRow("number") << "42" << QJsonObject() << QString::fromUtf8("Die Rückgabe ist kein gültiges Objekt");
    QTest::newRow("text value") << "\"a\"" << QJsonObject() << QString::fromUtf8("Die Rückgabe ist kein gültiges Objekt");
    QTest::newRow("broken") << "{" << QJsonObject() << QString::fromUtf8("Die Rückgabe konnte nicht gelesen werden: ");
}

void TestText::jsonObject()
{
    QFETCH(QString, json);
    QFETCH(QJsonObject, expected);
    QFETCH(QString, error);
    QString actualError = "untouched";
    QCOMPARE(Statics::GetJsonObjectFromString(json, actualError), expected);
    QVERIFY2(actualError.startsWith(error), qPrintable(actualError));
}

void TestText::shownError_data()
{
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("logged"); // a shortened text goes to the log whole

    const QString lost = QStringLiteral("Lost connection to server during query QMYSQL3: Der Befehl konnte nicht "
                                        "initialisiert werden");
    QTest::newRow("short text stays") << "  " + lost + " \n" << lost << QString();
    QTest::newRow("empty") << QString() << QString() << QString();
    QTest::newRow("a few short lines stay") << "Partner unbekannt\rPasswort falsch" << "Partner unbekannt\rPasswort falsch"
                                            << QString();
    const QString words = QStringLiteral("near 'UPDATE items SET title = ? WHERE id = ?' ").repeated(6);
    QTest::newRow("first line of a long text") << lost + "\n" + words << lost + "…" << lost + "\n" + words.trimmed();
    QTest::newRow("first line of many") << "eins\nzwei\ndrei\nvier" << "eins…" << "eins\nzwei\ndrei\nvier";
    QTest::newRow("cut on a blank") << words << words.left(words.left(161).lastIndexOf(' ')).trimmed() + "…"
                                    << words.trimmed();
    const QString token = QString("0123456789abcdef").repeated(20);
    QTest::newRow("cut inside a long word") << lost + ' ' + token << (lost + ' ' + token).left(160) + "…"
                                            << lost + ' ' + token;
    QTest::newRow("log without the address's secrets")
        << "Error transferring https://user:pw@shop.example/api?token=geheim - server replied: " + words
        << QString() << "Error transferring https://shop.example/api?*** - server replied: " + words.trimmed();
    QTest::newRow("log without the connection string's passwords")
        << "Keine Verbindung (DRIVER={SQL Server};Uid=sa;Pwd={ge;he}}im};Port=1433) PASSWORD = offen; " + words
        << QString()
        << "Keine Verbindung (DRIVER={SQL Server};Uid=sa;Pwd=***;Port=1433) PASSWORD = ***; " + words.trimmed();
}

void TestText::shownError()
{
    QFETCH(QString, error);
    QFETCH(QString, shown);
    QFETCH(QString, logged);

    if (!logged.isEmpty())
        QTest::ignoreMessage(QtWarningMsg, qPrintable("Error shown shortened, in full: " + logged));
    const QString result = ::shownError(error);
    if (!shown.isEmpty() || error.isEmpty())
        QCOMPARE(result, shown);
    QVERIFY(result.size() <= 161);
}

void TestText::hash()
{
    QCOMPARE(Statics::HashString(""), QString("d41d8cd98f00b204e9800998ecf8427e"));
    QCOMPARE(Statics::HashString(QString::fromUtf8("ä")), QString("8419b71c87a225a2c70b50486fbee545"));
}

void TestText::userLinks_data()
{
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QString>("buyer");
    QTest::addColumn<QString>("seller");

    auto link = [](const QString &address, const QString &name) {
        return "<a style=\"color: TEXTCOLOR\" href=\"" + address + "\">" + name + "</a>";
    };
    QTest::newRow("ebay kleinanzeigen")
        << "eBay Kleinanzeigen" << link("https://www.kleinanzeigen.de/s-bestandsliste.html?userId=11", "Bea &amp; Co")
        << link("https://www.kleinanzeigen.de/s-bestandsliste.html?userId=22", "Sam");
    QTest::newRow("ebay kleinanzeigen compared exactly") << "ebay kleinanzeigen" << "Bea &amp; Co" << "Sam";
    QTest::newRow("markt.de") << "Markt.de" << link("https://www.markt.de/x/userId,11/profile.htm", "Bea &amp; Co")
                              << link("https://www.markt.de/x/userId,22/profile.htm", "Sam");
    QTest::newRow("gebraucht") << "gebraucht.de" << link("https://www.gebraucht.de/user/11", "Bea &amp; Co")
                               << link("https://www.gebraucht.de/user/22", "Sam");
    QTest::newRow("shpock any case") << "Shpock" << link("https://www.shpock.com/u/11/", "Bea &amp; Co")
                                     << link("https://www.shpock.com/u/22/", "Sam");
    QTest::newRow("willhaben shows the seller") << "willhaben.at" << "Sam" << "Sam";
    QTest::newRow("other") << "Quoka" << "Bea &amp; Co" << "Sam";
}

void TestText::userLinks()
{
    QFETCH(QString, platform);
    QFETCH(QString, buyer);
    QFETCH(QString, seller);
    QMap<QString, QVariant> row{{"platform", platform}, {"useridbuyer", "11"}, {"buyername", "Bea & Co"},
                                {"useridseller", "22"}, {"sellername", "Sam"}};
    QCOMPARE(Statics::GetUserLinkNameFromBuyer(row), buyer);
    QCOMPARE(Statics::GetUserLinkNameFromSeller(row), seller);
}

QTEST_GUILESS_MAIN(TestText)
#include "testtext.moc"
