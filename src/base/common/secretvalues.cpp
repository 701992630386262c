#include "common/secretvalues.h"

#include "common/decodedtext.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QMutex>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <functional>
#include <iterator>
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

// How a find grows to the run of encoded text it stands in, which goes as a whole.
enum class Run { None, Base64, Hex };

struct Pattern
{
    QString text;
    int entry = 0;          // the value it is a form of
    bool caseless = false;  // any case of its letters
    bool alone = false;     // only as a word of its own
    bool breakable = false; // also where a line break splits it
    Run run = Run::None;
};

// A stretch [start, end) of a text that holds the value `entry`.
struct Found
{
    int start;
    int end;
    int entry;
};

bool hexCharacter(QChar c)
{
    const ushort u = c.unicode();
    return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F');
}

// Finds every pattern in one pass over a text, however many there are (Aho-Corasick over
// case-folded UTF-16 units; a pattern that keeps its case is compared once found).
class Matcher
{
public:
    explicit Matcher(std::vector<Pattern> patterns);

    // Adds the stretches of `text` that hold a value, in no order. In a text whose line breaks
    // were left out, `joinedAt` tells where one stood: only the patterns that may be broken count
    // there, and such a place is the edge of a word.
    void find(const QString &text, const std::function<bool(int)> *joinedAt, std::vector<Found> &found) const;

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
    bool accepted(const Pattern &pattern, const QString &text, int start, int end,
                  const std::function<bool(int)> *joinedAt) const;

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

bool Matcher::accepted(const Pattern &pattern, const QString &text, int start, int end,
                       const std::function<bool(int)> *joinedAt) const
{
    if (joinedAt && !pattern.breakable)
        return false;
    if (!pattern.caseless && text.midRef(start, end - start) != pattern.text)
        return false;
    if (!pattern.alone)
        return true;
    const auto joined = [joinedAt](int at) { return joinedAt && (*joinedAt)(at); };
    return (start == 0 || !text.at(start - 1).isLetterOrNumber() || joined(start))
           && (end == text.size() || !text.at(end).isLetterOrNumber() || joined(end));
}

void Matcher::find(const QString &text, const std::function<bool(int)> *joinedAt, std::vector<Found> &found) const
{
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
                if (!accepted(pattern, text, start, end, joinedAt))
                    continue;
                if (pattern.run == Run::Base64) {
                    while (start > 0 && base64Character(text.at(start - 1)))
                        --start;
                    while (end < text.size() && base64Character(text.at(end)))
                        ++end;
                    while (end < text.size() && text.at(end) == QLatin1Char('='))
                        ++end;
                } else if (pattern.run == Run::Hex) {
                    while (start > 0 && hexCharacter(text.at(start - 1)))
                        --start;
                    while (end < text.size() && hexCharacter(text.at(end)))
                        ++end;
                }
                found.push_back({start, end, pattern.entry});
            }
        }
    }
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

// A value as the program registered it, with the number that names it while it is known.
struct Source
{
    int entry;
    QString value;
    bool mail;
};

void addForms(std::vector<Pattern> &patterns, const Source &source)
{
    const QString &value = source.value;
    // A value of this length is no word by chance: found anywhere, in any case, also split by a line break.
    const bool anywhere = !source.mail && value.size() >= SecretValues::kAnywhere && !digitsOnly(value);
    const bool caseless = source.mail || value.size() >= SecretValues::kAnywhere;
    const bool breakable = source.mail || anywhere;
    // The value as the masker sees it after undoing escapes: a value with "%41" in it is found
    // as itself only in this form. A blank may stand as "+" in a form field.
    QStringList forms{value, DecodedText(value, kEveryEscape).text()};
    if (value.contains(QLatin1Char(' ')))
        forms << QString(value).replace(QLatin1Char(' '), QLatin1Char('+'));
    forms.removeDuplicates();
    for (const QString &form : qAsConst(forms))
        patterns.push_back({form, source.entry, caseless, !anywhere, breakable, Run::None});
    // The encodings of a shorter value would turn up by chance in pictures and hashes.
    const QByteArray bytes = value.toUtf8();
    if (bytes.size() < SecretValues::kAnywhere)
        return;
    for (const QString &fragment : base64Fragments(bytes))
        patterns.push_back({fragment, source.entry, false, false, true, Run::Base64});
    patterns.push_back({QString::fromLatin1(bytes.toHex()), source.entry, true, false, true, Run::Hex});
}

// The matcher of a group of values, kept with them so that groups can be joined.
struct Tier
{
    std::shared_ptr<const Matcher> matcher;
    std::shared_ptr<const std::vector<Source>> sources;
};

// What mask() works with; never changed once published, so a line reads it without a lock.
struct State
{
    std::vector<Tier> tiers;  // every value compiled, each in one tier; largest first
    QSet<int> dropped;        // values dropped since their tier was built: their finds are left out
};

struct Entry
{
    QString value;
    bool mail = false;
    quint64 stamp = 0;
    int entry = 0;
};

struct Registry
{
    // Held only to read or swap what it guards, never while a matcher is built.
    QMutex mutex;
    QHash<QString, Entry> values;
    quint64 clock = 0;
    int entries = 0;
    std::vector<Source> uncompiled; // registered, in no tier yet
    // Written with the lock held, read by mask() without it (atomic_load): a line never waits
    // for the lock, nor sleeps on it while another thread holds it.
    std::shared_ptr<const State> state;
    // States replaced while a line may still hold them: freed by the builder once none does, so
    // no line pays for freeing the matchers a join replaced.
    std::vector<std::shared_ptr<const State>> retired;
    std::atomic<bool> any{false};
    // One builder at a time; mask() never takes it.
    QMutex building;
};

Registry &registry()
{
    static Registry instance;
    return instance;
}

// Builds a tier of the values not compiled yet and publishes it. Tiers grow like the digits of a
// binary counter: a new tier takes in every tier no larger than itself, so a value is compiled
// again only a few times however many come, and a line looks through a few tiers only. The
// building runs outside the registry's lock: no line waits for it.
void compile(Registry &r)
{
    const QMutexLocker building(&r.building);
    std::vector<Source> sources;
    std::shared_ptr<const State> before;
    {
        const QMutexLocker lock(&r.mutex);
        sources.swap(r.uncompiled);
        before = r.state;
    }
    if (sources.empty())
        return;
    std::vector<Tier> tiers = before ? before->tiers : std::vector<Tier>();
    QSet<int> leftOut;
    while (!tiers.empty() && tiers.back().sources->size() <= sources.size()) {
        for (const Source &source : *tiers.back().sources) {
            if (before->dropped.contains(source.entry))
                leftOut.insert(source.entry);
            else
                sources.push_back(source);
        }
        tiers.pop_back();
    }
    std::vector<Pattern> patterns;
    for (const Source &source : sources)
        addForms(patterns, source);
    auto matcher = std::make_shared<const Matcher>(std::move(patterns));
    tiers.push_back({std::move(matcher), std::make_shared<const std::vector<Source>>(std::move(sources))});
    auto next = std::make_shared<State>();
    next->tiers = std::move(tiers);
    std::vector<std::shared_ptr<const State>> unused;
    {
        const QMutexLocker lock(&r.mutex);
        // Values dropped meanwhile stay dropped.
        if (r.state)
            next->dropped = r.state->dropped - leftOut;
        r.retired.push_back(r.state);
        std::atomic_store(&r.state, std::shared_ptr<const State>(std::move(next)));
        // A state held by nobody else can be held by nobody again: only the current one is handed out.
        const auto held = std::partition(r.retired.begin(), r.retired.end(),
                                         [](const std::shared_ptr<const State> &state) { return state.use_count() > 1; });
        std::move(held, r.retired.end(), std::back_inserter(unused));
        r.retired.erase(held, r.retired.end());
    }
    before.reset();
    // `unused` and the tiers joined are freed here, outside the lock.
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
    {
        const QMutexLocker lock(&r.mutex);
        const auto known = r.values.find(key);
        if (known != r.values.end()) {
            known->stamp = ++r.clock;
            return;
        }
        const int entry = ++r.entries;
        r.values.insert(key, {value, mail, ++r.clock, entry});
        r.uncompiled.push_back({entry, value, mail});
        if (r.values.size() > SecretValues::kMaxValues) {
            const auto oldest = std::min_element(r.values.begin(), r.values.end(),
                                                 [](const Entry &a, const Entry &b) { return a.stamp < b.stamp; });
            const int gone = oldest->entry;
            r.values.erase(oldest);
            const auto waiting = std::find_if(r.uncompiled.begin(), r.uncompiled.end(),
                                              [gone](const Source &source) { return source.entry == gone; });
            if (waiting != r.uncompiled.end()) {
                r.uncompiled.erase(waiting);
            } else if (r.state) {
                auto next = std::make_shared<State>(*r.state);
                next->dropped.insert(gone);
                r.retired.push_back(r.state);
                std::atomic_store(&r.state, std::shared_ptr<const State>(std::move(next)));
            }
        }
        r.any.store(true, std::memory_order_release);
    }
    // Known to every line logged once this returns.
    compile(r);
}

// The stretches found in a text made from another mapped back to that other text.
void outward(const DecodedText &decoded, std::vector<Found> &found)
{
    for (Found &stretch : found)
        stretch = {decoded.originalStart(stretch.start), decoded.originalEnd(stretch.end), stretch.entry};
}

bool holdsEscape(const QString &text)
{
    return text.contains(QLatin1Char('%')) || text.contains(QLatin1Char('&')) || text.contains(QLatin1Char('\\'));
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
    const std::shared_ptr<const State> state = std::atomic_load(&r.state);
    if (!state || state->tiers.empty())
        return text;
    // The escapes undone twice over: a value percent-encoded twice reads as itself.
    const DecodedText once(text, kEveryEscape);
    std::unique_ptr<DecodedText> twice;
    if (once.changed() && holdsEscape(once.text())) {
        twice = std::make_unique<DecodedText>(once.text(), kEveryEscape);
        if (!twice->changed())
            twice.reset();
    }
    const QString &plain = twice ? twice->text() : once.text();
    std::vector<Found> found;
    for (const Tier &tier : state->tiers)
        tier.matcher->find(plain, nullptr, found);
    if (twice)
        outward(*twice, found);
    outward(once, found);
    // Once more with the line breaks left out, for the values a peer broke over two lines: left
    // out as the escapes are undone, so that an escape a break split reads whole at the second go.
    if (plain.contains(QLatin1Char('\n')) || plain.contains(QLatin1Char('\r'))) {
        std::vector<std::unique_ptr<DecodedText>> levels;
        levels.push_back(std::make_unique<DecodedText>(text, kEveryEscape | DecodedText::LineBreaks));
        // An escape split by a break reads at the next go, a value encoded twice at the one after.
        while (levels.size() < 3 && holdsEscape(levels.back()->text())) {
            auto again = std::make_unique<DecodedText>(levels.back()->text(), kEveryEscape | DecodedText::LineBreaks);
            if (!again->changed())
                break;
            levels.push_back(std::move(again));
        }
        const QString &joined = levels.back()->text();
        // Where the text read whole had a line break left out: a gap between neighbours in the original.
        const std::function<bool(int)> joinedAt = [&levels, &joined](int at) {
            if (at <= 0 || at >= joined.size())
                return false;
            int start = at;
            int end = at;
            for (auto level = levels.crbegin(); level != levels.crend(); ++level) {
                start = (*level)->originalStart(start);
                end = (*level)->originalEnd(end);
            }
            return start > end;
        };
        std::vector<Found> broken;
        for (const Tier &tier : state->tiers)
            tier.matcher->find(joined, &joinedAt, broken);
        for (auto level = levels.crbegin(); level != levels.crend(); ++level)
            outward(**level, broken);
        found.insert(found.end(), broken.begin(), broken.end());
    }
    if (!state->dropped.isEmpty()) {
        found.erase(std::remove_if(found.begin(), found.end(),
                                   [&state](const Found &f) { return state->dropped.contains(f.entry); }),
                    found.end());
    }
    if (found.empty())
        return text;
    std::sort(found.begin(), found.end(), [](const Found &a, const Found &b) { return a.start < b.start; });
    QString result;
    result.reserve(text.size());
    int from = 0;
    for (size_t at = 0; at < found.size();) {
        const int start = std::max(found[at].start, from);
        int end = found[at].end;
        // Overlapping and touching values go as one.
        for (++at; at < found.size() && found[at].start <= end; ++at)
            end = std::max(end, found[at].end);
        if (end <= start)
            continue;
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
    const QMutexLocker building(&r.building);
    const QMutexLocker lock(&r.mutex);
    r.values.clear();
    r.uncompiled.clear();
    std::atomic_store(&r.state, std::shared_ptr<const State>());
    r.retired.clear();
    r.any.store(false, std::memory_order_release);
}
