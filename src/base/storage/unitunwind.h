#pragma once

#include "storage/dbfunc.h"

#include <exception>

// Units of work opened inside its scope do not outlive an exception that leaves it. A step
// that throws between beginWork and endWork would leave its unit open, and everything the
// worker wrote after the catch would join that transaction and never be committed: put one
// inside each try whose catch goes on with the same database object.
//
//     try {
//         const UnitUnwind unwind(db);
//         runRound(db);
//     } catch (const std::exception &error) { ... }
class UnitUnwind
{
public:
    explicit UnitUnwind(Dbfunc *db)
        : m_db(db)
        , m_depth(db ? db->workDepth() : 0)
        , m_exceptions(std::uncaught_exceptions())
    {
    }
    explicit UnitUnwind(Dbfunc &db)
        : UnitUnwind(&db)
    {
    }
    ~UnitUnwind()
    {
        if (m_db && std::uncaught_exceptions() > m_exceptions)
            m_db->abandonWork(m_depth);
    }
    UnitUnwind(const UnitUnwind &) = delete;
    UnitUnwind &operator=(const UnitUnwind &) = delete;

private:
    Dbfunc *m_db;
    int m_depth;
    int m_exceptions;
};
