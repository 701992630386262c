#include "uitexts.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QXmlStreamReader>

namespace UiTexts {
namespace {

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

} // namespace

QVector<Text> sellerTexts(const QString &root)
{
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
    return texts;
}

} // namespace UiTexts
