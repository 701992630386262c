#pragma once

#include <QString>
#include <QVariant>
#include <QVector>

#include <bitset>

class AdListModel;

// The values of one ad row as the list shows them: the data roles +1 … +60 of
// column 0, the column texts and the picture, held in one block. Role +6 is made
// of the location and the dates; the column texts that repeat a role are made
// from it.
struct AdListRecord
{
    static constexpr int kRoles = 60;
    static constexpr int kNumbers = 15;
    static constexpr int kTexts = kRoles - kNumbers - 1;

    // Where a role lies: a number slot (>= 0 in numbers), a text slot (texts) or neither (+6).
    static bool isNumberRole(int offset);
    static int slot(int offset);

    QString texts[kTexts];
    int numbers[kNumbers] = {};
    QString title;               // column 0
    QString dateText;            // " (…)" behind the location, empty without dates
    QString freeFields[5];       // columns 8 … 12
    QString picture;             // Qt::DecorationRole

    QString text(int offset) const;
    int number(int offset) const;
    void setText(int offset, const QString &value);
    void setNumber(int offset, int value);
    QVariant role(int offset) const;
    QString columnText(int column) const;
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
    // True when the row holds nothing but its record's texts and numbers: such a row,
    // out of every list, may be freed on any thread.
    bool holdsPlainValuesOnly() const { return m_kept.isEmpty() && !m_model; }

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
    int m_row = -1; // kept up to date by the model
};
