#pragma once

#include <QStringList>

namespace QtCSV {

// A table of text rows as the CSV writer reads it.
class AbstractData
{
public:
    explicit AbstractData() = default;
    virtual ~AbstractData() = default;

    virtual void addEmptyRow() = 0;
    virtual void addRow(const QStringList &values) = 0;
    virtual void clear() = 0;
    virtual bool isEmpty() const = 0;
    virtual int rowCount() const = 0;
    virtual QStringList rowValues(const int &row) const = 0;
};

} // namespace QtCSV
