#include "common/decodedtext.h"

#include <algorithm>

namespace {

int hexDigit(QChar c)
{
    const ushort u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

// The byte written as "%XX" at `at`, -1 where there is none.
int percentByte(const QString &text, int at)
{
    if (at + 2 >= text.size() || text.at(at) != QLatin1Char('%'))
        return -1;
    const int high = hexDigit(text.at(at + 1));
    const int low = hexDigit(text.at(at + 2));
    return high < 0 || low < 0 ? -1 : high * 16 + low;
}

QString codePoint(uint value)
{
    if (QChar::requiresSurrogates(value))
        return QString(QChar(QChar::highSurrogate(value))) + QChar(QChar::lowSurrogate(value));
    return QString(QChar(ushort(value)));
}

bool validCodePoint(uint value)
{
    return value > 0 && value <= 0x10FFFF && !(value >= 0xD800 && value <= 0xDFFF);
}

// A percent-encoded character at `at`: one byte, or the whole UTF-8 sequence. Gives its length
// in the original, 0 where none stands there (a bare "%", a broken sequence).
int percentCharacter(const QString &text, int at, QString &decoded)
{
    const int lead = percentByte(text, at);
    if (lead < 0)
        return 0;
    if (lead < 0x80) {
        decoded = QString(QChar(ushort(lead)));
        return 3;
    }
    const int length = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3 : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
    if (length == 0)
        return 0;
    uint value = uint(lead) & (length == 2 ? 0x1F : length == 3 ? 0x0F : 0x07);
    for (int k = 1; k < length; ++k) {
        const int next = percentByte(text, at + 3 * k);
        if (next < 0 || (next & 0xC0) != 0x80)
            return 0;
        value = value << 6 | uint(next & 0x3F);
    }
    const uint smallest = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
    if (value < smallest || !validCodePoint(value))
        return 0;
    decoded = codePoint(value);
    return 3 * length;
}

// A character reference at `at` ("&amp;", "&#64;", "&#x40;"): its length, 0 where none stands there.
int htmlCharacter(const QString &text, int at, QString &decoded)
{
    int semicolon = at + 1;
    while (semicolon < text.size() && semicolon - at <= 10 && text.at(semicolon) != QLatin1Char(';'))
        ++semicolon;
    if (semicolon >= text.size() || text.at(semicolon) != QLatin1Char(';'))
        return 0;
    const QStringRef name = text.midRef(at + 1, semicolon - at - 1);
    static const struct {
        const char *name;
        char character;
    } named[] = {{"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
    for (const auto &entry : named) {
        if (name == QLatin1String(entry.name)) {
            decoded = QString(QLatin1Char(entry.character));
            return semicolon - at + 1;
        }
    }
    if (name.size() < 2 || name.at(0) != QLatin1Char('#'))
        return 0;
    const bool hex = name.at(1) == QLatin1Char('x') || name.at(1) == QLatin1Char('X');
    bool ok = false;
    const uint value = name.mid(hex ? 2 : 1).toUInt(&ok, hex ? 16 : 10);
    if (!ok || !validCodePoint(value))
        return 0;
    decoded = codePoint(value);
    return semicolon - at + 1;
}

// An escape of a JSON string at `at`: its length, 0 where none stands there.
int jsonCharacter(const QString &text, int at, QString &decoded)
{
    if (at + 1 >= text.size())
        return 0;
    const QChar next = text.at(at + 1);
    if (next == QLatin1Char('"') || next == QLatin1Char('/') || next == QLatin1Char('\\')) {
        decoded = QString(next);
        return 2;
    }
    // A line break a JSON string carries stands as a line break, so it is one for LineBreaks too.
    for (const auto &control : {qMakePair('n', '\n'), qMakePair('r', '\r'), qMakePair('t', '\t')}) {
        if (next == QLatin1Char(control.first)) {
            decoded = QString(QLatin1Char(control.second));
            return 2;
        }
    }
    if (next != QLatin1Char('u') || at + 5 >= text.size())
        return 0;
    int value = 0;
    for (int k = 2; k < 6; ++k) {
        const int digit = hexDigit(text.at(at + k));
        if (digit < 0)
            return 0;
        value = value * 16 + digit;
    }
    if (value == 0)
        return 0;
    // A surrogate half stays one: its partner follows as an escape of its own.
    decoded = QString(QChar(ushort(value)));
    return 6;
}

} // namespace

DecodedText::DecodedText(const QString &original, int escapes)
{
    const QChar *in = original.constData();
    const int size = original.size();
    int copied = 0; // the original up to here is in m_text
    QString decoded;
    for (int at = 0; at < size; ++at) {
        const ushort c = in[at].unicode();
        if (c != '%' && c != '&' && c != '\\' && c != '\n' && c != '\r')
            continue;
        int length = 0;
        if (c == '\n' || c == '\r') {
            if (!(escapes & LineBreaks))
                continue;
            decoded.clear();
            length = c == '\r' && at + 1 < size && in[at + 1] == QLatin1Char('\n') ? 2 : 1;
        } else if (c == '%' && (escapes & Percent))
            length = percentCharacter(original, at, decoded);
        else if (c == '&' && (escapes & Html))
            length = htmlCharacter(original, at, decoded);
        else if (c == '\\' && (escapes & Json))
            length = jsonCharacter(original, at, decoded);
        if (length == 0)
            continue;
        // A line break a JSON string writes as an escape is left out like one that stands as it is.
        if ((escapes & LineBreaks) && (decoded == QLatin1String("\n") || decoded == QLatin1String("\r")))
            decoded.clear();
        if (m_undone.empty())
            m_text.reserve(size);
        m_text.append(in + copied, at - copied);
        m_undone.push_back({int(m_text.size()), int(decoded.size()), at, length});
        m_text += decoded;
        at += length - 1;
        copied = at + 1;
    }
    if (m_undone.empty())
        m_text = original;
    else
        m_text.append(in + copied, size - copied);
}

const DecodedText::Undone *DecodedText::undoneAt(int decoded) const
{
    const auto after = std::upper_bound(m_undone.cbegin(), m_undone.cend(), decoded,
                                        [](int position, const Undone &undone) { return position < undone.decoded; });
    return after == m_undone.cbegin() ? nullptr : &*(after - 1);
}

int DecodedText::originalStart(int from) const
{
    const Undone *undone = undoneAt(from);
    if (!undone)
        return from;
    if (from < undone->decoded + undone->decodedLength)
        return undone->original;
    return undone->original + undone->originalLength + from - undone->decoded - undone->decodedLength;
}

int DecodedText::originalEnd(int to) const
{
    if (to <= 0)
        return 0;
    const Undone *undone = undoneAt(to - 1);
    if (undone && to - 1 < undone->decoded + undone->decodedLength)
        return undone->original + undone->originalLength;
    return originalStart(to - 1) + 1;
}
