#include "common/secretvalues.h"

#include "common/decodedtext.h"

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <memory>
#include <utility>
#include <vector>

namespace {

const QString kMask = QStringLiteral("***");
constexpr int kShortest = 4;
constexpr int kEveryEscape = DecodedText::Percent | DecodedText::Html | DecodedText::Json;

ushort folded(ushort c)
{
    if (c < 0x80)
        return c >= 'A' && c <= 'Z' ? ushort(c + 32) : c;
    return QChar(c).toCaseFolded().unicode();
}

bool base64Character(QChar c)
{
    const ushort u = c.unicode();
    return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '+' || u == '/'
           || u == '-' || u == '_';
}

bool digitsOnly(const QString &value)
{
    return std::all_of(value.cbegin(), value.cend(), [](QChar c) { return c.isDigit(); });
}

struct Pattern
{
    QString text;
    bool caseless = false; // an e-mail address: any case of its letters
    bool alone = false;    // only as a word of its own
    bool base64 = false;   // part of a base64 text, which goes as a whole
};

// Finds every pattern in one pass over a text, however many there are (Aho-Corasick over
// case-folded UTF-16 units; a pattern that keeps its case is compared once found).
class Matcher
{
public:
    explicit Matcher(std::vector<Pattern> patterns);

    // The stretches [start, end) of `text` that hold a value, in no order.
    std::vector<std::pair<int, int>> find(const QString &text) const;

private:
    struct Node
    {
        int firstEdge = -1;
        int fail = 0;
        int output = -1;    // the first of its patterns in m_outputs
        int dictionary = 0; // the nearest node down the fail chain that ends a pattern
    };
    struct Edge
    {
        ushort unit;
        int target;
        int next; // the next edge of the same node
    };

    int child(int node, ushort c) const;
    bool accepted(const Pattern &pattern, const QString &text, int start, int end) const;

    std::vector<Pattern> m_patterns;
    std::vector<Node> m_nodes;
    std::vector<Edge> m_edges;
    std::vector<std::pair<int, int>> m_outputs; // pattern, next entry of the same node
    int m_root[128];
};

Matcher::Matcher(std::vector<Pattern> patterns)
    : m_patterns(std::move(patterns))
{
    m_nodes.emplace_back();
    std::fill(std::begin(m_root), std::end(m_root), -1);
    for (int index = 0; index < int(m_patterns.size()); ++index) {
        int node = 0;
        for (const QChar c : qAsConst(m_patterns[size_t(index)].text)) {
            const ushort unit = folded(c.unicode());
            int next = child(node, unit);
            if (next < 0) {
                next = int(m_nodes.size());
                m_edges.push_back({unit, next, m_nodes[size_t(node)].firstEdge});
                m_nodes[size_t(node)].firstEdge = int(m_edges.size()) - 1;
                if (node == 0 && unit < 128)
                    m_root[unit] = next;
                m_nodes.emplace_back();
            }
            node = next;
        }
        m_outputs.emplace_back(index, m_nodes[size_t(node)].output);
        m_nodes[size_t(node)].output = int(m_outputs.size()) - 1;
    }
    // Fail links breadth first: a node's fail target is shallower than the node.
    std::vector<int> queue;
    queue.reserve(m_nodes.size());
    for (int edge = m_nodes.front().firstEdge; edge >= 0; edge = m_edges[size_t(edge)].next)
        queue.push_back(m_edges[size_t(edge)].target);
    for (size_t at = 0; at < queue.size(); ++at) {
        const int node = queue[at];
        for (int edge = m_nodes[size_t(node)].firstEdge; edge >= 0; edge = m_edges[size_t(edge)].next) {
            const ushort unit = m_edges[size_t(edge)].unit;
            const int target = m_edges[size_t(edge)].target;
            int fail = m_nodes[size_t(node)].fail;
            int down = child(fail, unit);
            while (down < 0 && fail != 0) {
                fail = m_nodes[size_t(fail)].fail;
                down = child(fail, unit);
            }
            Node &next = m_nodes[size_t(target)];
            next.fail = down >= 0 ? down : 0;
            const Node &shorter = m_nodes[size_t(next.fail)];
            next.dictionary = shorter.output >= 0 ? next.fail : shorter.dictionary;
            queue.push_back(target);
        }
    }
}

int Matcher::child(int node, ushort c) const
{
    if (node == 0 && c < 128)
        return m_root[c];
    for (int edge = m_nodes[size_t(node)].firstEdge; edge >= 0; edge = m_edges[size_t(edge)].next) {
        if (m_edges[size_t(edge)].unit == c)
            return m_edges[size_t(edge)].target;
    }
    return -1;
}

bool Matcher::accepted(const Pattern &pattern, const QString &text, int start, int end) const
{
    if (!pattern.caseless && text.midRef(start, end - start) != pattern.text)
        return false;
    if (!pattern.alone)
        return true;
    return (start == 0 || !text.at(start - 1).isLetterOrNumber()) && (end == text.size() || !text.at(end).isLetterOrNumber());
}

std::vector<std::pair<int, int>> Matcher::find(const QString &text) const
{
    std::vector<std::pair<int, int>> found;
    int state = 0;
    for (int at = 0; at < text.size(); ++at) {
        const ushort unit = folded(text.at(at).unicode());
        int next = child(state, unit);
        while (next < 0 && state != 0) {
            state = m_nodes[size_t(state)].fail;
            next = child(state, unit);
        }
        state = next >= 0 ? next : 0;
        const Node &here = m_nodes[size_t(state)];
        for (int node = here.output >= 0 ? state : here.dictionary; node > 0; node = m_nodes[size_t(node)].dictionary) {
            for (int output = m_nodes[size_t(node)].output; output >= 0; output = m_outputs[size_t(output)].second) {
                const Pattern &pattern = m_patterns[size_t(m_outputs[size_t(output)].first)];
                int start = at + 1 - pattern.text.size();
                int end = at + 1;
                if (!accepted(pattern, text, start, end))
                    continue;
                if (pattern.base64) {
                    while (start > 0 && base64Character(text.at(start - 1)))
                        --start;
                    while (end < text.size() && base64Character(text.at(end)))
                        ++end;
                    while (end < text.size() && text.at(end) == QLatin1Char('='))
                        ++end;
                }
                found.emplace_back(start, end);
            }
        }
    }
    return found;
}

// The stretches of base64 that hold `value` wherever it starts within the encoded bytes: the
// characters that carry its bits alone, for each of the three alignments.
QStringList base64Fragments(const QByteArray &value)
{
    QStringList fragments;
    const int bits = 8 * value.size();
    for (int offset = 0; offset < 3; ++offset) {
        const QByteArray encoded = (QByteArray(offset, '\0') + value).toBase64();
        const int first = (8 * offset + 5) / 6;
        const int last = (8 * offset + bits - 6) / 6;
        const QString fragment = QString::fromLatin1(encoded.mid(first, last - first + 1));
        fragments << fragment;
        QString urlSafe = fragment;
        urlSafe.replace(QLatin1Char('+'), QLatin1Char('-')).replace(QLatin1Char('/'), QLatin1Char('_'));
        fragments << urlSafe;
    }
    fragments.removeDuplicates();
    return fragments;
}

void addForms(std::vector<Pattern> &patterns, const QString &value, bool mail)
{
    const bool alone = mail || value.size() < SecretValues::kAnywhere || digitsOnly(value);
    // The value as the masker sees it after undoing escapes: a value with "%41" in it is found
    // as itself only in this form. A blank may stand as "+" in a form field.
    QStringList forms{value, DecodedText(value, kEveryEscape).text()};
    if (value.contains(QLatin1Char(' ')))
        forms << QString(value).replace(QLatin1Char(' '), QLatin1Char('+'));
    forms.removeDuplicates();
    for (const QString &form : qAsConst(forms))
        patterns.push_back({form, mail, alone, false});
    // The base64 fragments of a shorter value would turn up by chance in pictures and hashes.
    const QByteArray bytes = value.toUtf8();
    if (bytes.size() < SecretValues::kAnywhere)
        return;
    for (const QString &fragment : base64Fragments(bytes))
        patterns.push_back({fragment, false, false, true});
}

struct Entry
{
    QString value;
    bool mail = false;
    quint64 stamp = 0;
};

struct Registry
{
    QMutex mutex;
    QHash<QString, Entry> values;
    quint64 clock = 0;
    std::shared_ptr<const Matcher> matcher; // null until the next mask after a change
    std::atomic<bool> any{false};
};

Registry &registry()
{
    static Registry instance;
    return instance;
}

void add(const QString &given, bool mail)
{
    const QString value = given.trimmed();
    if (value.size() < kShortest)
        return;
    // Literals a field holds when it holds nothing, and masks: masking them would garble every answer.
    if (std::all_of(value.cbegin(), value.cend(), [](QChar c) { return c == QLatin1Char('*'); }))
        return;
    for (const char *literal : {"true", "false", "null", "none", "undefined"}) {
        if (value.compare(QLatin1String(literal), Qt::CaseInsensitive) == 0)
            return;
    }
    const QString key = mail ? value.toCaseFolded() : value;
    Registry &r = registry();
    const QMutexLocker lock(&r.mutex);
    const auto known = r.values.find(key);
    if (known != r.values.end()) {
        known->stamp = ++r.clock;
        return;
    }
    r.values.insert(key, {value, mail, ++r.clock});
    if (r.values.size() > SecretValues::kMaxValues) {
        const auto oldest = std::min_element(r.values.begin(), r.values.end(),
                                             [](const Entry &a, const Entry &b) { return a.stamp < b.stamp; });
        r.values.erase(oldest);
    }
    r.matcher.reset();
    r.any.store(true, std::memory_order_release);
}

} // namespace

void SecretValues::addSecret(const QString &value)
{
    add(value, false);
}

void SecretValues::addLogin(const QString &name)
{
    const QString address = name.trimmed();
    const int at = address.indexOf(QLatin1Char('@'));
    if (at > 0 && at < address.size() - 1)
        add(address, true);
}

QString SecretValues::mask(const QString &text)
{
    Registry &r = registry();
    if (text.isEmpty() || !r.any.load(std::memory_order_acquire))
        return text;
    std::shared_ptr<const Matcher> matcher;
    {
        const QMutexLocker lock(&r.mutex);
        if (!r.matcher && !r.values.isEmpty()) {
            std::vector<Pattern> patterns;
            for (const Entry &entry : qAsConst(r.values))
                addForms(patterns, entry.value, entry.mail);
            r.matcher = std::make_shared<const Matcher>(std::move(patterns));
        }
        matcher = r.matcher;
    }
    if (!matcher)
        return text;
    const DecodedText decoded(text, kEveryEscape);
    std::vector<std::pair<int, int>> spans = matcher->find(decoded.text());
    if (spans.empty())
        return text;
    for (auto &span : spans)
        span = {decoded.originalStart(span.first), decoded.originalEnd(span.second)};
    std::sort(spans.begin(), spans.end());
    QString result;
    result.reserve(text.size());
    int from = 0;
    for (size_t at = 0; at < spans.size();) {
        const int start = spans[at].first;
        int end = spans[at].second;
        // Overlapping and touching values go as one.
        for (++at; at < spans.size() && spans[at].first <= end; ++at)
            end = std::max(end, spans[at].second);
        result += text.midRef(from, start - from);
        result += kMask;
        from = end;
    }
    result += text.midRef(from);
    return result;
}

void SecretValues::clear()
{
    Registry &r = registry();
    const QMutexLocker lock(&r.mutex);
    r.values.clear();
    r.matcher.reset();
    r.any.store(false, std::memory_order_release);
}
