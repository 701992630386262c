#pragma once

#include <QString>

#include <vector>

// A text with its escapes undone, each character knowing the stretch of the original it came
// from: what is found in the decoded text can be replaced in the original, which keeps its form.
class DecodedText
{
public:
    enum Escape {
        Percent = 0x1, // %XX, UTF-8 sequences as one character
        Html = 0x2,    // &amp; &lt; &gt; &quot; &apos; and numeric references
        Json = 0x4,    // \" \/ \\ \n \r \t and \uXXXX
        // Line breaks (CR LF, LF, CR, also as JSON or percent escapes) left out: a value a peer
        // broke over two lines reads whole.
        LineBreaks = 0x8,
    };

    DecodedText(const QString &original, int escapes);

    const QString &text() const { return m_text; }
    // Whether any escape was undone.
    bool changed() const { return !m_undone.empty(); }
    // The stretch of the original that the decoded characters [from, to) came from.
    int originalStart(int from) const;
    int originalEnd(int to) const;

private:
    // An escape undone: where it stands in the decoded text and in the original.
    struct Undone
    {
        int decoded;
        int decodedLength;
        int original;
        int originalLength;
    };
    // The last escape undone that starts at or before a decoded position, null before the first.
    const Undone *undoneAt(int decoded) const;

    QString m_text;
    std::vector<Undone> m_undone; // in the order of the text
};
