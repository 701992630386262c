#pragma once

#include "csvimport/abstractdata.h"

#include <QList>
#include <QStringList>

namespace QtCSV {

// The plain table: every cell is kept as the text it was given.
class StringData : public AbstractData
{
public:
    StringData() = default;
    ~StringData() override = default;

    void addEmptyRow() override;
    void addRow(const QStringList &values) override;
    void clear() override;
    bool isEmpty() const override;
    int rowCount() const override;
    QStringList rowValues(const int &row) const override;

private:
    QList<QStringList> m_rows;
};

} // namespace QtCSV
