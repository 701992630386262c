#include "csvimport/stringdata.h"

namespace QtCSV {

void StringData::addEmptyRow()
{
    m_rows.append(QStringList());
}

void StringData::addRow(const QStringList &values)
{
    m_rows.append(values);
}

void StringData::clear()
{
    m_rows.clear();
}

bool StringData::isEmpty() const
{
    return m_rows.isEmpty();
}

int StringData::rowCount() const
{
    return m_rows.size();
}

QStringList StringData::rowValues(const int &row) const
{
    if (row < 0 || row >= m_rows.size())
        return QStringList();
    return m_rows.at(row);
}

} // namespace QtCSV
