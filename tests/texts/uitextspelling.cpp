// Spell-checks the German texts the seller reads: every <string> of the forms and every text
// passed to tr(), translate(), ui() and the QT_*_NOOP markers in the sources, through
// hunspell's German dictionary. Prints each unknown word with where it stands and fails; skips
// (exit code 77) when hunspell or its German dictionary is not installed. English words the
// dictionary knows as loans are refused by a list of their own, except where they open a text.
//
// uitextspelling <source root> <accepted words file> <refused words file>

#include "uitexts.h"

#include <QCoreApplication>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTextStream>
#include <QVector>

#include <cstdio>

namespace {

constexpr int kSkipped = 77;

// The words of a text: markup, placeholders, addresses, file names and words with digits are
// left out, and so are the accepted names written with a hyphen or blank ("JTL-Wawi") where they
// stand whole; the rest is split at everything that is not a letter (so "Online-Shop" gives two
// words, as the dictionary knows the parts).
QStringList wordsOf(QString text, const QStringList &compoundNames)
{
    for (const QString &name : compoundNames)
        text.replace(QRegularExpression(QStringLiteral("(?<![\\p{L}\\p{N}])") + QRegularExpression::escape(name)
                                        + QStringLiteral("(?![\\p{L}\\p{N}])")),
                     QStringLiteral(" "));
    static const QRegularExpression markup(QStringLiteral("<[^>]*>|&[a-zA-Z#0-9]+;"));
    static const QRegularExpression skipped(
        QStringLiteral("%[0-9n]|\\b[a-z][a-z0-9+.-]*://\\S*|\\S+@\\S+|\\bwww\\.\\S+|\\S+\\.(?:de|at|ch|com|net|org|html?|"
                       "it|php|csv|json|xml|txt|png|jpe?g|gif|wav|sqlite|setup|backup|conf|log|exe|sh|ui)\\b|\\$[a-zA-Z_]+\\$|"
                       // a setting's key in quotes, a date or time pattern
                       "[\"„][A-Za-z0-9_]+/[A-Za-z0-9_/]+[\"“]|\\b(?:dd|MM|yyyy|HH|mm|ss)(?:[-.: ](?:dd|MM|yyyy|HH|mm|ss))+\\b"));
    static const QRegularExpression split(QStringLiteral("[^\\p{L}\\p{N}]+"));
    // "title - Anzeigentitel": a CSV column, by its key, before its description.
    static const QRegularExpression columnKey(QStringLiteral("^[a-z0-9_]+ - "));
    text.replace(columnKey, QString());
    text.replace(markup, QStringLiteral(" "));
    text.replace(skipped, QStringLiteral(" "));
    QStringList words;
    for (const QString &word : text.split(split, Qt::SkipEmptyParts)) {
        bool digit = false;
        for (const QChar c : word)
            digit = digit || c.isDigit();
        if (!digit && word.size() > 1)
            words << word;
    }
    return words;
}

// One word a line; "#" starts a comment.
bool readWords(const QString &path, QSet<QString> &words)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        const QString word = line.section(QLatin1Char('#'), 0, 0).trimmed();
        if (!word.isEmpty())
            words.insert(word);
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    if (argc != 4) {
        out << "usage: uitextspelling <source root> <accepted words file> <refused words file>\n";
        return 2;
    }
    const QString root = QString::fromLocal8Bit(argv[1]);
    const QString hunspell = QStandardPaths::findExecutable(QStringLiteral("hunspell"));
    if (hunspell.isEmpty() || !QFile::exists(QStringLiteral("/usr/share/hunspell/de_DE.dic"))) {
        out << "SKIPPED: hunspell with its German dictionary is not installed "
               "(Debian packages hunspell and hunspell-de-de; scripts/test.sh installs them)\n";
        return kSkipped;
    }

    const QVector<UiTexts::Text> texts = UiTexts::sellerTexts(root);

    QSet<QString> accepted;
    QSet<QString> refused;
    if (!readWords(QString::fromLocal8Bit(argv[2]), accepted) || !readWords(QString::fromLocal8Bit(argv[3]), refused)) {
        out << "FAIL: cannot read the word lists\n";
        return 1;
    }

    QStringList compoundNames;
    for (const QString &word : qAsConst(accepted)) {
        if (word.contains(QRegularExpression(QStringLiteral("[^\\p{L}]"))))
            compoundNames << word;
    }

    // Each word once to hunspell; where it came from kept for the report.
    QMap<QString, QStringList> places;
    QMap<QString, QStringList> refusedPlaces;
    for (const UiTexts::Text &text : texts) {
        const QStringList words = wordsOf(text.text, compoundNames);
        for (int i = 0; i < words.size(); ++i) {
            const bool opens = i == 0 && text.text.trimmed().startsWith(words.at(i));
            if (!opens && refused.contains(words.at(i)))
                refusedPlaces[words.at(i)] << text.where;
            else if (!accepted.contains(words.at(i)))
                places[words.at(i)] << text.where;
        }
    }
    QProcess check;
    check.start(hunspell, {QStringLiteral("-d"), QStringLiteral("de_DE"), QStringLiteral("-i"), QStringLiteral("UTF-8"),
                           QStringLiteral("-l")});
    if (!check.waitForStarted()) {
        out << "FAIL: hunspell did not start: " << check.errorString() << "\n";
        return 1;
    }
    check.write(places.keys().join(QLatin1Char('\n')).toUtf8() + '\n');
    check.closeWriteChannel();
    if (!check.waitForFinished(120000) || check.exitStatus() != QProcess::NormalExit || check.exitCode() != 0) {
        out << "FAIL: hunspell failed: " << QString::fromLocal8Bit(check.readAllStandardError()) << "\n";
        return 1;
    }
    QStringList unknown = QString::fromUtf8(check.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    unknown.removeDuplicates();
    unknown.sort();
    const auto report = [&out](const QString &word, QStringList where, const char *what) {
        where.removeDuplicates();
        out << what << " " << word << "\t" << where.join(QLatin1String(", ")) << "\n";
    };
    for (const QString &word : qAsConst(unknown))
        report(word, places.value(word), "unknown");
    for (auto it = refusedPlaces.cbegin(); it != refusedPlaces.cend(); ++it)
        report(it.key(), it.value(), "English");
    out << texts.size() << " texts, " << places.size() << " distinct words checked, " << unknown.size()
        << " unknown, " << refusedPlaces.size() << " English\n";
    return unknown.isEmpty() && refusedPlaces.isEmpty() ? 0 : 1;
}
