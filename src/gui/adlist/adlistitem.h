#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <QVector>

#include <bitset>

class AdListModel;

// The values of one ad row as the list shows them: the data roles +1 … +60 of
// column 0, the column texts and the picture, held in one block. Role +6 is made
// of the location and the dates; the column texts that repeat a role are made
// from it. Texts read from the database stay the UTF-8 bytes they were read as, in
// one buffer, and become strings only when asked for (a row painted, say): a list
// of a hundred thousand ads shows a screenful of them. A text set later is kept as
// the string it is.
class AdListRecord
{
public:
    static constexpr int kRoles = 60;
    static constexpr int kNumbers = 15;
    static constexpr int kTexts = kRoles - kNumbers - 1;
    // The texts beside the roles' ones, as slots after them.
    enum Slot { Title = kTexts, DateText, FreeField, Picture = FreeField + 5, kStrings };

    // UTF-8 bytes of one text as the database handed them out.
    struct Utf8
    {
        const char *data = nullptr;
        int size = 0;
    };

    // Where a role lies: a number slot (>= 0 in numbers), a text slot (texts) or neither (+6).
    static bool isNumberRole(int offset);
    static int slot(int offset);

    int numbers[kNumbers] = {};

    // Blocks that the records of one read keep their bytes in, so a row costs no
    // allocation of its own. A block lives as long as a record in it; the first ones
    // are small, so a read of a few rows keeps little.
    class Arena
    {
    public:
        // Room for `size` bytes: where to write them, the block they lie in and their offset there.
        char *take(int size, QByteArray &block, quint32 &offset);

    private:
        QByteArray m_block;
        char *m_free = nullptr; // written through after the block is shared: each record owns its range
        int m_left = 0;
        int m_nextSize = 4096;
    };

    // Takes the texts of every slot as bytes, replacing what was there; in a block of
    // `arena` when given. A picture with a name gets `picturePrefix` in front when asked for.
    void takeUtf8(const Utf8 (&texts)[kStrings], const QString &picturePrefix, Arena *arena = nullptr);

    QString text(int offset) const;
    int number(int offset) const;
    // The role read as a whole number (digits, a minus in front), from the bytes the record
    // keeps, without making a string of them; false when it is none.
    bool wholeNumber(int offset, qint64 *value) const;
    void setText(int offset, const QString &value);
    void setNumber(int offset, int value);
    QVariant role(int offset) const;
    QString columnText(int column) const;

    QString string(int slot) const;
    void setString(int slot, const QString &value);
    QString title() const { return string(Title); }
    QString dateText() const { return string(DateText); }
    QString picture() const { return string(Picture); }

private:
    QByteArray m_utf8; // may be a block shared with other records; this one's bytes start at m_base
    quint32 m_base = 0;
    quint32 m_ends[kStrings] = {}; // slot i holds the bytes from the end of slot i - 1 to m_ends[i]
    QString m_picturePrefix;
    std::bitset<kStrings> m_isSet; // slots set as strings, held in m_set
    QVector<QString> m_set;
};

// A row of the ad list. Its values live in one record and the roles are made on
// request, so a list of a hundred thousand ads costs little to make, keep and clear.
// A role or column text set later through setData() with another type than the
// record holds, and every other role, is kept beside the record. A change tells
// the list the row is in.
class AdListItem
{
public:
    static constexpr int kColumns = 16;

    AdListItem();
    explicit AdListItem(AdListRecord record);
    // A copy belongs to no list.
    AdListItem(const AdListItem &other);
    AdListItem &operator=(const AdListItem &) = delete;
    // A row deleted while listed leaves its list first.
    ~AdListItem();

    QVariant data(int column, int role) const;
    void setData(int column, int role, const QVariant &value);
    // A data role of column 0 read as a whole number, as cheaply as the row allows: a pass
    // over a million rows (their ids, say) makes no value or string per row. False when it is none.
    bool wholeNumber(int role, qint64 *value) const;
    QString text(int column) const { return data(column, Qt::DisplayRole).toString(); }
    void setText(int column, const QString &text) { setData(column, Qt::DisplayRole, text); }
    AdListItem *clone() const { return new AdListItem(*this); }

    // Replaces the record; roles kept apart from it (badges, for one) stay.
    void setRecord(AdListRecord record);
    // Takes all values of a row made elsewhere (off the window's thread, say), badges
    // included, as one change.
    void takeValuesOf(const AdListItem &made);
    const AdListRecord &record() const { return m_record; }

    // Selection in the view that shows the row's list; false while not listed.
    bool isSelected() const;
    void setSelected(bool selected);
    AdListModel *model() const { return m_model; }
    // True when the row holds nothing but texts and numbers (its record's and kept ones,
    // badges say): such a row, out of every list, may be freed on any thread. Only reads the row.
    bool holdsPlainValuesOnly() const;

private:
    friend class AdListModel;
    struct Kept
    {
        int column;
        int role;
        QVariant value;
    };
    void changed();
    const QVariant *kept(int column, int role) const;

    AdListRecord m_record;
    // Roles (bit = offset) and column texts (bit = 61 + column) set apart from the record.
    std::bitset<AdListRecord::kRoles + 1 + kColumns> m_apart;
    QVector<Kept> m_kept;
    AdListModel *m_model = nullptr;
    // Where the model last saw the row; rows leaving above it leave it behind, and the
    // model then finds the row by its place in the list's order.
    mutable int m_row = -1;
    qint64 m_order = 0; // grows down the list
    qint64 m_id = 0;    // the id the model finds the row by, when m_hasId
    bool m_hasId = false;
    bool m_indexed = false; // the model looked at its id (it does so soon after the row joins)
    int m_price = 0;        // what the row adds to the model's price sum, when m_indexed
};
