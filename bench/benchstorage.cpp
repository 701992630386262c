// Measures the storage layer on generated data: schema creation, the upgrade of
// a large older database, reading many ads and many map updates. Prints one line
// per figure. Run by hand: build/bench/benchstorage [ads] [old version] [upgrade-only]
#include "benchdata.h"
#include "benchoutput.h"
#include "storage/dbfunc.h"
#include "storage/schemadefinition.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>

#include <cstdio>
#include <functional>

using BenchOutput::compare;
using BenchOutput::quiet;
using BenchOutput::report;

namespace {
void forgetMainObject()
{
    Dbfunc::Close();
    QCoreApplication::instance()->setProperty("datadir", QVariant());
}

// An older database: the layout without the columns that only the upgrade adds,
// filled in one transaction with stored ads and their listed copies.
bool buildOldDatabase(const QString &file, int ads, int version)
{
    bool ok = true;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench_fixture"));
        db.setDatabaseName(file);
        if (!db.open())
            return false;
        QSqlQuery query(db);
        for (const SchemaDefinition::Table &table : SchemaDefinition::tables()) {
            QStringList columns;
            for (const SchemaDefinition::Column &column : table.columns) {
                if (!column.onlyByCheck)
                    columns.append(column.name + QLatin1Char(' ') + column.definition);
            }
            ok = query.exec(QStringLiteral("CREATE TABLE %1 (%2)").arg(table.name, columns.join(QStringLiteral(", ")))) && ok;
        }
        ok = query.exec(QStringLiteral("INSERT INTO options (optionname, optionvalue) VALUES ('DatabaseVersion', '%1')").arg(version)) && ok;
        db.transaction();
        query.prepare(QStringLiteral("INSERT INTO items (id, title, folder, parentad, starttime, viewcount, watchcount, "
                                     "itemid, account) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"));
        const int folders[] = {3, 3, 3, 3, -9, -9, -9, -7, -8, -8};
        for (int id = 1; id <= ads; ++id) {
            const int folder = folders[id % 10];
            query.addBindValue(id);
            query.addBindValue(QStringLiteral("Anzeige %1 mit einem etwas längeren Titel").arg(id));
            query.addBindValue(folder);
            query.addBindValue(folder < 0 ? qMax(1, id - 4) : 0);
            query.addBindValue(QStringLiteral("2024-01-%1 10:00:00").arg(1 + id % 28, 2, 10, QLatin1Char('0')));
            query.addBindValue(id % 50);
            query.addBindValue(id % 7);
            query.addBindValue(QString::number(1000000 + id));
            query.addBindValue(1 + id % 3);
            ok = query.exec() && ok;
        }
        db.commit();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench_fixture"));
    return ok;
}
// The reference of the schema creation: every table, index and trigger of the layout
// made directly, in one transaction, on an empty file.
qint64 layoutInOneTransaction(const QString &folder)
{
    QElapsedTimer timer;
    timer.start();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench_layout"));
        db.setDatabaseName(folder + QStringLiteral("/layout.sqlite"));
        db.open();
        db.transaction();
        QSqlQuery query(db);
        for (const SchemaDefinition::Table &table : SchemaDefinition::tables())
            query.exec(SchemaDefinition::createStatement(table.name, false));
        for (const SchemaDefinition::Index &index : SchemaDefinition::indexes())
            query.exec(SchemaDefinition::indexStatement(index, false));
        for (const SchemaDefinition::Trigger &trigger : SchemaDefinition::triggers()) {
            if (!trigger.sqlite.isEmpty())
                query.exec(trigger.sqlite);
        }
        db.commit();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench_layout"));
    return timer.elapsed();
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    qInstallMessageHandler(quiet);
    const int ads = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 50000;
    const int version = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 10;
    const bool upgradeOnly = argc > 3 && qstrcmp(argv[3], "upgrade-only") == 0;
    QElapsedTimer timer;

    {
        // Both sides wait for the disk at their commit, which varies widely on a busy
        // machine: the best of five each, taken in turns.
        qint64 createMs = -1;
        qint64 layoutMs = -1;
        for (int round = 0; round < 5; ++round) {
            QTemporaryDir dir;
            timer.start();
            { Dbfunc db(dir.path()); }
            const qint64 ms = timer.elapsed();
            createMs = createMs < 0 ? ms : qMin(createMs, ms);
            forgetMainObject();
            QTemporaryDir other;
            const qint64 reference = layoutInOneTransaction(other.path());
            layoutMs = layoutMs < 0 ? reference : qMin(layoutMs, reference);
        }
        compare("schema creation on an empty database (best of 5)", createMs,
                "the same tables, indexes and triggers in one transaction", layoutMs);
    }

    QTemporaryDir dir;
    const QString dataPath = dir.path() + QLatin1Char('/');
    if (!buildOldDatabase(dataPath + Dbfunc::getDatabaseName(), ads, version)) {
        std::fprintf(stderr, "could not build the old database\n");
        return 1;
    }
    timer.start();
    Dbfunc *main = new Dbfunc(dataPath);
    report(qPrintable(QStringLiteral("upgrade of a %1-ad database from version %2").arg(ads).arg(version)), timer.elapsed());
    if (main->getOption(QStringLiteral("DatabaseVersion")).valueOr(QString()) != QLatin1String("26"))
        std::fprintf(stderr, "upgrade did not reach version 26\n");
    if (upgradeOnly) {
        delete main;
        forgetMainObject();
        return 0;
    }

    for (int count : {10000, 50000}) {
        timer.start();
        const DbRows rows = main->select(QStringLiteral("SELECT * FROM items LIMIT %1").arg(count)).value();
        report(qPrintable(QStringLiteral("select of %1 ads (%2 rows read)").arg(count).arg(rows.size())), timer.elapsed());
    }

    const auto updates = [main](bool inTransaction) {
        QElapsedTimer t;
        t.start();
        if (inTransaction)
            main->database().transaction();
        for (int i = 0; i < 10000; ++i) {
            QMap<QString, QVariant> change;
            change.insert(QStringLiteral("title"), QStringLiteral("Neu %1").arg(i));
            change.insert(QStringLiteral("price"), i);
            change.insert(QStringLiteral("notes"), QStringLiteral("geändert"));
            BenchData::stands(main->updateSqlClean(change, QStringLiteral("items"), QStringLiteral("id=%1").arg(1 + (i * 7) % 10000)),
                              *main);
        }
        if (inTransaction)
            main->database().commit();
        return t.elapsed();
    };
    // The best of three: the figure is the statements' own time, not the machine's load.
    const auto best = [&updates](bool inTransaction) {
        qint64 ms = updates(inTransaction);
        for (int round = 1; round < 3; ++round)
            ms = qMin(ms, updates(inTransaction));
        return ms;
    };
    report("10000 updateSqlClean calls in one transaction (best of 3)", best(true));
    report("10000 updateSqlClean calls, each on its own (best of 3)", best(false));
    BenchOutput::reportPeakMemory("at the end");

    delete main;
    forgetMainObject();
    return 0;
}
