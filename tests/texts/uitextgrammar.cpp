// Checks the German texts the seller reads for faults a spell checker cannot see, as the
// text spelling check takes them from the forms and sources:
// - a verb used as a noun written in lower case after "beim", "vom", "zum", "vor dem" or "nach
//   dem" ("beim speichern"); where the word is followed by a noun it is an adjective ("beim
//   nächsten Abgleich") and left alone;
// - the imperative of an e/i verb formed with e ("Bitte gebe", "Gebe Dir", "oder lese"); a
//   progress text opening with the verb in the first person ("Lese Artikel") is right;
// - a count with its plural in brackets ("Anzeige(n)"): such texts are written for one and for
//   several;
// - quotation marks other than „…“ (straight ones, English ones, guillemets), or „ without its “.
// Prints each fault with where it stands and fails. The rules are first tried on samples, so a
// rule that stops finding its fault fails the check as well.
//
// uitextgrammar <source root>

#include "uitexts.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QSet>
#include <QTextStream>

namespace {

struct Rule
{
    const char *name;
    QRegularExpression pattern;
};

// Verbs whose imperative changes e to i (gib, nimm, lies, sieh, ...), in their wrong e form.
const QString kEVerbs = QStringLiteral("(?:[Gg]ebe|[Nn]ehme|[Ll]ese|[Ss]ehe|[Vv]ergesse|[Hh]elfe|[Ss]preche|[Tt]rete|"
                                       "[Ww]erfe|[Bb]reche|[Ee]mpfehle)");

// After "Bitte", "oder", "und dann" anywhere; at the start of a text or sentence where the seller
// is addressed ("Gebe Dir"), since a progress text opens with the first person ("Lese Artikel").
QString imperativePattern()
{
    const QString notLetter = QStringLiteral("(?![\\p{L}])");
    const QString asked = QStringLiteral("(?<![\\p{L}])(?:[Bb]itte|oder|und dann)\\s+") + kEVerbs + notLetter;
    const QString opening = QStringLiteral("(?:^|[.!?:;]\\s+)") + kEVerbs + notLetter
        + QStringLiteral("(?=\\s+(?:Dir|Dich|Deine?[mnrs]?|uns|bitte)(?![\\p{L}]))");
    return asked + QLatin1Char('|') + opening;
}

const QVector<Rule> &rules()
{
    static const QVector<Rule> all{
        {"verb as noun in lower case",
         QRegularExpression(QStringLiteral("(?<![\\p{L}])(?:[Bb]eim|[Vv]om|[Zz]um|[Vv]or dem|[Nn]ach dem)\\s+"
                                           "([a-zäöüß]+(?:en|ern|eln))(?![\\p{L}])(?!\\s+\\p{Lu})"))},
        {"imperative with e", QRegularExpression(imperativePattern())},
        {"count with a bracketed plural", QRegularExpression(QStringLiteral("\\p{L}\\((?:n|en|e|s|er|nen|innen)\\)"))},
        {"quotation marks other than „…“", QRegularExpression(QStringLiteral("[\"”«»‚‘]"))},
        // An apostrophe stands inside or after a word ("geht's", "Hans'"), a quotation mark before one.
        {"single quotation marks", QRegularExpression(QStringLiteral("(?<![\\p{L}\\p{N}])'[^'\\s][^']{0,40}'"))},
    };
    return all;
}

// Markup tags hold attribute values in straight quotes; they are no quotation marks.
QString withoutMarkup(const QString &text)
{
    static const QRegularExpression tags(QStringLiteral("<[a-zA-Z/!][^>]*>"));
    QString plain = text;
    plain.replace(tags, QStringLiteral(" "));
    return plain;
}

// The faults of one text, as "rule: the words found".
QStringList faultsOf(const QString &text)
{
    static const QSet<QString> notVerbs{QStringLiteral("einen"), QStringLiteral("anderen"), QStringLiteral("ersten"),
                                        QStringLiteral("letzten"), QStringLiteral("nächsten"), QStringLiteral("selben"),
                                        QStringLiteral("gleichen")};
    const QString plain = withoutMarkup(text);
    QStringList faults;
    const auto add = [&faults](const QString &fault) {
        if (!faults.contains(fault))
            faults << fault;
    };
    for (const Rule &rule : rules()) {
        QRegularExpressionMatchIterator it = rule.pattern.globalMatch(plain);
        while (it.hasNext()) {
            const QRegularExpressionMatch match = it.next();
            if (rule.pattern.captureCount() > 0 && notVerbs.contains(match.captured(1)))
                continue;
            add(QLatin1String(rule.name) + QStringLiteral(": ") + match.captured(0).trimmed());
        }
    }
    if (plain.count(QChar(0x201E)) != plain.count(QChar(0x201C)))
        add(QStringLiteral("„ without its “"));
    return faults;
}

// Each rule on a text it must refuse and one it must let pass.
bool rulesFind(QTextStream &out)
{
    const QVector<QPair<QString, bool>> samples{
        {QStringLiteral("Diese gehen beim beenden verloren."), false},
        {QStringLiteral("Fehler beim holen der Kategorien"), false},
        {QStringLiteral("Vor dem speichern bitte prüfen"), false},
        {QStringLiteral("Unbekannter Fehler beim inserieren"), false},
        {QStringLiteral("vor dem einlesen"), false},
        {QStringLiteral("Fehler beim Speichern"), true},
        {QStringLiteral("Beim nächsten Abgleich"), true},
        {QStringLiteral("Zum ersten Mal"), true},
        {QStringLiteral("Bitte gebe Deiner Schnittstelle eine Bezeichnung"), false},
        {QStringLiteral("Gebe Dir einen richtigen Nicknamen."), false},
        {QStringLiteral("Wähle eine Datei oder gebe eine URL ein"), false},
        {QStringLiteral("Bitte gib einen Preis an."), true},
        {QStringLiteral("Ich gebe auf"), true},
        {QStringLiteral("Lese Artikel (%1/%2)"), true},
        {QStringLiteral("Nehme bitte die Datei"), false},
        {QStringLiteral("%1 Anzeige(n) importiert"), false},
        {QStringLiteral("Bild(er) fehlen"), false},
        {QStringLiteral("%1 Anzeigen (neu)"), true},
        {QStringLiteral("Die Ansicht wurde nach \"Lampe\" gefiltert"), false},
        {QStringLiteral("Die Ansicht wurde nach “Lampe” gefiltert"), false},
        {QStringLiteral("Die Ansicht wurde nach „Lampe gefiltert"), false},
        {QStringLiteral("Die Ansicht wurde nach „Lampe“ gefiltert"), true},
        {QStringLiteral("<a href=\"https://example.org\">Hilfe</a>"), true},
        {QStringLiteral("die Symbole '.', '-' und '_'"), false},
        {QStringLiteral("Wie geht's? Das ist Hans' Rad"), true},
    };
    bool ok = true;
    for (const auto &sample : samples) {
        if (faultsOf(sample.first).isEmpty() != sample.second) {
            out << "FAIL: the rules " << (sample.second ? "refuse" : "pass") << " \"" << sample.first << "\"\n";
            ok = false;
        }
    }
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    out.setCodec("UTF-8");
    if (argc != 2) {
        out << "usage: uitextgrammar <source root>\n";
        return 2;
    }
    if (!rulesFind(out))
        return 1;
    const QVector<UiTexts::Text> texts = UiTexts::sellerTexts(QString::fromLocal8Bit(argv[1]));
    int found = 0;
    for (const UiTexts::Text &text : texts) {
        for (const QString &fault : faultsOf(text.text)) {
            out << fault << "\t" << text.where << "\t" << text.text.simplified().left(160) << "\n";
            ++found;
        }
    }
    out << texts.size() << " texts, " << found << " faults\n";
    return found == 0 ? 0 : 1;
}
