#include "common/statics.h"

#include <QtTest>

class TestRules : public QObject
{
    Q_OBJECT

private slots:
    void fixIt_data();
    void fixIt();
    void fixItRep_data();
    void fixItRep();
    void invalidExpressionWarns();
};

void TestRules::fixIt_data()
{
    QTest::addColumn<QString>("rules");
    QTest::addColumn<QString>("sku");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    const QString twenty = "abcdefghijklmnopqrst";
    QTest::newRow("no rules") << "" << "1" << "Text" << "Text";
    QTest::newRow("blank lines") << "  \r\n\r\n \n" << "1" << "Text" << "Text";
    QTest::newRow("two rules, CR LF") << "REPLACE[a||b]\r\nREPLACE[c||d]" << "1" << "ac" << "bd";
    QTest::newRow("lone LF when a CR is elsewhere") << "REPLACE[a||b]\nREPLACE[c||d]\r" << "1" << "ac" << "bc";
    QTest::newRow("replace ignores case") << "REPLACE[Farbe||Colour]" << "1" << "FARBE: rot" << "Colour: rot";
    QTest::newRow("replace for its sku") << "REPLACE[x||y||4711]" << "4711" << "xx" << "yy";
    QTest::newRow("replace for another sku") << "REPLACE[x||y||4711]" << "4712" << "xx" << "xx";
    QTest::newRow("replace without separator") << "REPLACE[ab]" << "1" << "ab" << "ab";
    QTest::newRow("replace without bracket") << "REPLACE[a||b" << "1" << "ab" << "ab";
    QTest::newRow("replace with line feed escape") << "REPLACE[<br>||\\n]" << "1" << "a<br>b<BR>c" << "a\nb\nc";
    QTest::newRow("replace with empty search") << "REPLACE[||x]" << "1" << "ab" << "ab";
    QTest::newRow("lower-case name is no rule") << "replace[a||b]" << "1" << "a" << "a";
    QTest::newRow("regexp ends at first bracket") << "REGULAREXP[[0-9]+||#]" << "1" << "a1" << "a1";
    QTest::newRow("regexp with groups") << "REGULAREXP[(\\w+)@(\\w+)||\\2 at \\1]" << "1" << "me@home"
                                        << "home at me";
    QTest::newRow("regexp for another sku") << "REGULAREXP[a||b||9]" << "1" << "a" << "a";
    QTest::newRow("remove identical blocks only")
        << "REMOVE[<script||</script>]" << "1" << "x<script>1</script>y<script>2</script>z"
        << "xy<script>2</script>z";
    QTest::newRow("remove up to a word") << "REMOVE[||Artikelnummer]" << "1" << "Kopf Artikelnummer 12" << " 12";
    QTest::newRow("remove without end") << "REMOVE[Kopf||]" << "1" << "a Kopf b" << "a ";
    QTest::newRow("remove missing marker") << "REMOVE[<x||</x>]" << "1" << "abc" << "abc";
    QTest::newRow("add") << QString::fromUtf8("ADD[Versand möglich]") << "1" << "Text"
                         << QString::fromUtf8("Text\rVersand möglich");
    QTest::newRow("add keeps separators and inner brackets") << "ADD[a||b] [c]]" << "1" << "T" << "T\ra||b] [c]";
    QTest::newRow("insert in front") << "INSERT[Hinweis]" << "1" << "Zeile" << "Hinweis\rZeile";
    QTest::newRow("insert as line 1") << "INSERT[1||Hinweis]" << "1" << "A\nB" << "A\nHinweis\nB";
    QTest::newRow("insert beyond the lines") << "INSERT[5||Hinweis]" << "1" << "A\nB" << "A\nB";
    QTest::newRow("insert without line break") << "INSERT[1||Hinweis]" << "1" << "AB" << "AB";
    QTest::newRow("insert at CR lines") << "INSERT[2||H]" << "1" << "A\rB\rC" << "A\rB\rH\rC";
    QTest::newRow("insert at negative line") << "INSERT[-3||H]" << "1" << "A\nB" << "H\nA\nB";
    QTest::newRow("insert for another sku") << "INSERT[1||H||9]" << "1" << "A\nB" << "A\nB";
    QTest::newRow("maxlength") << "MAXLENGTH[10]" << "1" << twenty << "abcdefghij";
    QTest::newRow("maxlength not a number") << "MAXLENGTH[abc]" << "1" << twenty << twenty;
    QTest::newRow("maxlength zero") << "MAXLENGTH[0]" << "1" << twenty << "";
    QTest::newRow("maxlength negative") << "MAXLENGTH[-1]" << "1" << twenty << twenty;
    QTest::newRow("maxlength for its sku") << "MAXLENGTH[10||4711]" << "4711" << twenty << "abcdefghij";
    QTest::newRow("maxlength for another sku") << "MAXLENGTH[10||4711]" << "1" << twenty << twenty;
    QTest::newRow("second directive after replace") << "REPLACE[a||b] MAXLENGTH[5]" << "1" << "aaaaaaaa"
                                                    << "bbbbbbbb";
    QTest::newRow("add beside replace") << "REPLACE[a||b] ADD[x]" << "1" << "a" << "b";
    QTest::newRow("sku mismatch skips the rest") << "REPLACE[a||b||9] ADD[x]" << "1" << "a" << "a";
    QTest::newRow("reader directives") << "ADDTOTITLE[Neu]\nJTLSHOP[1]\nREPLACE2[a||b]" << "1" << "a" << "a";
    QTest::newRow("fixtable") << "FIXTABLE[]" << "1"
                              << "<table><tr><td>a</td><td class=\"x\">b</td></tr></table>"
                              << "<table>a b \n</table>";
    QTest::newRow("removehtml") << "REMOVEHTML[]" << "1" << "<b>fett</b> und <i>schief</i>" << "fett und schief";
    QTest::newRow("removehtml paragraphs") << "REMOVEHTML[]" << "1" << "<p>eins</p><p>zwei</p>" << "eins\n\n\nzwei\n\n";
    QTest::newRow("removehtml own break word") << "REMOVEHTML[]" << "1" << "aMAKEBREAKb" << "a\nb";
}

void TestRules::fixIt()
{
    QFETCH(QString, rules);
    QFETCH(QString, sku);
    QFETCH(QString, text);
    QFETCH(QString, expected);
    Statics::FixIt(text, sku, rules);
    QCOMPARE(text, expected);
}

void TestRules::fixItRep_data()
{
    QTest::addColumn<QString>("rules");
    QTest::addColumn<QString>("sku");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    QTest::newRow("replace2") << "REPLACE2[Farbe||Colour\\r]" << "1" << "farbe" << "Colour\r";
    QTest::newRow("replace2 for another sku") << "REPLACE2[a||b||9]" << "1" << "a" << "a";
    QTest::newRow("replace is not replace2") << "REPLACE[a||b]\nADD[x]" << "1" << "a" << "a";
    QTest::newRow("two lines") << "REPLACE2[a||b]\r\nREPLACE2[c||d]" << "1" << "ac" << "bd";
}

void TestRules::fixItRep()
{
    QFETCH(QString, rules);
    QFETCH(QString, sku);
    QFETCH(QString, text);
    QFETCH(QString, expected);
    Statics::FixItRep(text, sku, rules);
    QCOMPARE(text, expected);
}

void TestRules::invalidExpressionWarns()
{
    QString text = "abc";
    QTest::ignoreMessage(QtWarningMsg, "QRegularExpression fails \"(a\" \"missing closing parenthesis\"");
    Statics::FixIt(text, "1", "REGULAREXP[(a||b]");
    QCOMPARE(text, QString("abc"));
}

QTEST_GUILESS_MAIN(TestRules)
#include "testrules.moc"
