// Spell-checks the German texts the seller reads: every <string> of the forms and every text
// passed to tr(), translate(), ui() and the QT_*_NOOP markers in the sources, through
// hunspell's German dictionary. Prints each unknown word with where it stands and fails; skips
// (exit code 77) when hunspell or its German dictionary is not installed. English words the
// dictionary knows as loans are refused by a list of their own, except where they open a text.
//
// uitextspelling <source root> <accepted words file> <refused words file>

#include <QCoreApplication>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTextStream>
#include <QVector>
#include <QXmlStreamReader>

#include <cstdio>

namespace {

constexpr int kSkipped = 77;

struct Text
{
    QString where; // file:line
    QString text;
};

struct Token
{
    enum Kind { Identifier, Literal, Punct } kind;
    QString value;
    int line;
};

QString decodeEscapes(const QString &raw)
{
    QString out;
    for (int i = 0; i < raw.size(); ++i) {
        const QChar c = raw.at(i);
        if (c != QLatin1Char('\\') || i + 1 >= raw.size()) {
            out += c;
            continue;
        }
        const QChar e = raw.at(++i);
        if (e == QLatin1Char('n') || e == QLatin1Char('t') || e == QLatin1Char('r'))
            out += QLatin1Char(' ');
        else if (e == QLatin1Char('"') || e == QLatin1Char('\'') || e == QLatin1Char('\\') || e == QLatin1Char('?'))
            out += e;
        else
            out += QLatin1Char(' '); // \x.., octal, \u....: never a letter of a German word here
    }
    return out;
}

// A small C++ lexer: identifiers, string literals (adjacent ones are joined later), and the
// rest as single characters. Comments, character literals and raw strings are skipped.
QVector<Token> lex(const QString &src)
{
    QVector<Token> tokens;
    int line = 1;
    const int n = src.size();
    int i = 0;
    auto isIdent = [](QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_'); };
    while (i < n) {
        const QChar c = src.at(i);
        if (c == QLatin1Char('\n')) {
            ++line;
            ++i;
        } else if (c.isSpace()) {
            ++i;
        } else if (src.midRef(i, 2) == QLatin1String("//")) {
            while (i < n && src.at(i) != QLatin1Char('\n'))
                ++i;
        } else if (src.midRef(i, 2) == QLatin1String("/*")) {
            const int end = src.indexOf(QLatin1String("*/"), i + 2);
            const int stop = end < 0 ? n : end + 2;
            line += src.midRef(i, stop - i).count(QLatin1Char('\n'));
            i = stop;
        } else if (c == QLatin1Char('R') && src.midRef(i, 2) == QLatin1String("R\"")) {
            const int open = src.indexOf(QLatin1Char('('), i + 2);
            const QString close = QLatin1Char(')') + src.mid(i + 2, open - i - 2) + QLatin1Char('"');
            const int end = src.indexOf(close, open);
            const int stop = end < 0 ? n : end + close.size();
            line += src.midRef(i, stop - i).count(QLatin1Char('\n'));
            i = stop;
        } else if (c == QLatin1Char('"')) {
            const int start = ++i;
            while (i < n && src.at(i) != QLatin1Char('"')) {
                if (src.at(i) == QLatin1Char('\\'))
                    ++i;
                ++i;
            }
            tokens.append({Token::Literal, decodeEscapes(src.mid(start, i - start)), line});
            ++i;
        } else if (c == QLatin1Char('\'')) {
            // A digit separator (1'000) stands between digits; else a character literal.
            if (i > 0 && src.at(i - 1).isDigit()) {
                ++i;
                continue;
            }
            ++i;
            while (i < n && src.at(i) != QLatin1Char('\'')) {
                if (src.at(i) == QLatin1Char('\\'))
                    ++i;
                ++i;
            }
            ++i;
        } else if (isIdent(c)) {
            const int start = i;
            while (i < n && isIdent(src.at(i)))
                ++i;
            const QString word = src.mid(start, i - start);
            // u8"…", u"…", L"…": the prefix belongs to the literal.
            if (i < n && src.at(i) == QLatin1Char('"')
                && (word == QLatin1String("u8") || word == QLatin1String("u") || word == QLatin1String("L")))
                continue;
            tokens.append({Token::Identifier, word, line});
        } else {
            tokens.append({Token::Punct, QString(c), line});
            ++i;
        }
    }
    return tokens;
}

// The literals from `at` on, joined as the compiler joins adjacent ones; `at` moves past them.
bool literalRun(const QVector<Token> &tokens, int &at, QString &text)
{
    if (at >= tokens.size() || tokens.at(at).kind != Token::Literal)
        return false;
    text.clear();
    while (at < tokens.size() && tokens.at(at).kind == Token::Literal)
        text += tokens.at(at++).value;
    return true;
}

void sourceTexts(const QString &path, const QString &shown, QVector<Text> &texts)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QVector<Token> tokens = lex(QString::fromUtf8(file.readAll()));
    static const QSet<QString> plain{QStringLiteral("tr"), QStringLiteral("ui"), QStringLiteral("QT_TR_NOOP")};
    static const QSet<QString> withContext{QStringLiteral("translate"), QStringLiteral("QT_TRANSLATE_NOOP")};
    // Qt's own contexts (QPlatformTheme, MAC_APPLICATION_MENU) carry Qt's English source texts.
    static const QRegularExpression qtContext(QStringLiteral("^(Q[A-Z]|[A-Z_]+$)"));
    for (int i = 0; i + 2 < tokens.size(); ++i) {
        const Token &name = tokens.at(i);
        if (name.kind != Token::Identifier || tokens.at(i + 1).value != QLatin1String("(")
            || tokens.at(i + 1).kind != Token::Punct)
            continue;
        int at = i + 2;
        QString text;
        if (withContext.contains(name.value)) {
            if (!literalRun(tokens, at, text) || at >= tokens.size() || tokens.at(at).value != QLatin1String(",")
                || qtContext.match(text).hasMatch())
                continue;
            ++at;
        } else if (!plain.contains(name.value)) {
            continue;
        }
        const int line = at < tokens.size() ? tokens.at(at).line : name.line;
        if (literalRun(tokens, at, text))
            texts.append({shown + QLatin1Char(':') + QString::number(line), text});
    }
}

void formTexts(const QString &path, const QString &shown, QVector<Text> &texts)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    // Properties whose strings are no text for the seller.
    static const QSet<QString> notText{QStringLiteral("styleSheet"), QStringLiteral("objectName"),
                                       QStringLiteral("displayFormat"), QStringLiteral("inputMask"),
                                       QStringLiteral("shortcut")};
    QXmlStreamReader xml(&file);
    QString property;
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::StartElement && xml.name() == QLatin1String("property"))
            property = xml.attributes().value(QLatin1String("name")).toString();
        if (token != QXmlStreamReader::StartElement || xml.name() != QLatin1String("string"))
            continue;
        if (xml.attributes().value(QLatin1String("notr")) == QLatin1String("true") || notText.contains(property))
            continue;
        // Forms written on few lines: the widget's name says where better than the line.
        const QString where = shown + QLatin1Char(':') + QString::number(xml.lineNumber());
        texts.append({where, xml.readElementText()});
    }
}

// The words of a text: markup, placeholders, addresses, file names and words with digits are
// left out; the rest is split at everything that is not a letter (so "Online-Shop" gives two
// words, as the dictionary knows the parts).
QStringList wordsOf(QString text)
{
    static const QRegularExpression markup(QStringLiteral("<[^>]*>|&[a-zA-Z#0-9]+;"));
    static const QRegularExpression skipped(
        QStringLiteral("%[0-9n]|\\b[a-z][a-z0-9+.-]*://\\S*|\\S+@\\S+|\\bwww\\.\\S+|\\S+\\.(?:de|at|ch|com|net|org|html?|"
                       "it|php|csv|json|xml|txt|png|jpe?g|gif|wav|sqlite|setup|backup|conf|log|exe|sh|ui)\\b|\\$[a-zA-Z_]+\\$|"
                       // a setting's key in quotes, a date or time pattern
                       "\"[A-Za-z0-9_]+/[A-Za-z0-9_/]+\"|\\b(?:dd|MM|yyyy|HH|mm|ss)(?:[-.: ](?:dd|MM|yyyy|HH|mm|ss))+\\b"));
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

    QVector<Text> texts;
    QDirIterator sources(root + QStringLiteral("/src"), {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                         QDirIterator::Subdirectories);
    while (sources.hasNext()) {
        const QString path = sources.next();
        sourceTexts(path, path.mid(root.size() + 1), texts);
    }
    QDirIterator forms(root + QStringLiteral("/forms"), {QStringLiteral("*.ui")}, QDir::Files);
    while (forms.hasNext()) {
        const QString path = forms.next();
        formTexts(path, path.mid(root.size() + 1), texts);
    }

    QSet<QString> accepted;
    QSet<QString> refused;
    if (!readWords(QString::fromLocal8Bit(argv[2]), accepted) || !readWords(QString::fromLocal8Bit(argv[3]), refused)) {
        out << "FAIL: cannot read the word lists\n";
        return 1;
    }

    // Each word once to hunspell; where it came from kept for the report.
    QMap<QString, QStringList> places;
    QMap<QString, QStringList> refusedPlaces;
    for (const Text &text : texts) {
        const QStringList words = wordsOf(text.text);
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
