#include "jtlfixture.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QTextStream>

namespace {

const char *const kSchema[] = {
    "CREATE TABLE tShop (kShop INTEGER, cName TEXT)",
    "CREATE TABLE tPlattform (nPlattform INTEGER, cName TEXT)",
    "CREATE TABLE tArtikelbildPlattform (kBild INTEGER, kArtikel INTEGER, kPlattform INTEGER, kShop INTEGER DEFAULT 0, "
    "kEbayUser INTEGER DEFAULT 0, nNr INTEGER)",
    "CREATE TABLE ebay_user (kEbayuser INTEGER, Name TEXT)",
    "CREATE TABLE tSpracheUsed (kSprache INTEGER, nStandard INTEGER)",
    "CREATE TABLE tAttribut (kAttribut INTEGER, nIstMehrsprachig INTEGER, cBeschreibung TEXT, kFeldTyp INTEGER, "
    "cGruppeName TEXT, nIstFreifeld INTEGER, nReadOnly INTEGER, nSortierung INTEGER)",
    "CREATE TABLE tAttributSprache (kAttribut INTEGER, kSprache INTEGER, cName TEXT)",
    "CREATE TABLE tKundenGruppe (kKundenGruppe INTEGER, cName TEXT, fRabatt REAL DEFAULT 0)",
    "CREATE TABLE tkategorie (kKategorie INTEGER, kOberKategorie INTEGER)",
    "CREATE TABLE tKategorieSprache (kKategorie INTEGER, kSprache INTEGER, kShop INTEGER, cName TEXT)",
    "CREATE TABLE tkategorieartikel (kKategorieArtikel INTEGER PRIMARY KEY, kKategorie INTEGER, kArtikel INTEGER)",
    "CREATE TABLE tArtikel (kArtikel INTEGER PRIMARY KEY, kVaterArtikel INTEGER DEFAULT 0, cArtNr TEXT, dMod TEXT, "
    "cAktiv TEXT DEFAULT 'Y', nIstVater INTEGER DEFAULT 0, nPuffer INTEGER DEFAULT 0, kSteuerklasse INTEGER DEFAULT 1, "
    "cLagerAktiv TEXT DEFAULT 'Y', fVKNetto REAL DEFAULT 10, fUVP REAL DEFAULT 0, fEbayPreis REAL DEFAULT 0, "
    "fAmazonVK REAL DEFAULT 0, fLagerbestand REAL DEFAULT 0, fGrundpreisMenge REAL DEFAULT 0, "
    "fMassMenge REAL DEFAULT 0, kGrundPreisEinheit INTEGER DEFAULT 0, kVersandklasse INTEGER DEFAULT 0)",
    "CREATE TABLE tArtikelShop (kArtikel INTEGER, kShop INTEGER)",
    "CREATE TABLE tlagerbestand (kArtikel INTEGER, fVerfuegbar REAL, nLagerAktiv INTEGER DEFAULT 1)",
    "CREATE TABLE tArtikelBeschreibung (kArtikel INTEGER, kPlattform INTEGER, kSprache INTEGER, cName TEXT, "
    "cKurzBeschreibung TEXT, cBeschreibung TEXT)",
    "CREATE TABLE tArtikelAttribut (kArtikelAttribut INTEGER, kAttribut INTEGER, kArtikel INTEGER)",
    "CREATE TABLE tArtikelAttributSprache (kArtikelAttribut INTEGER, kSprache INTEGER, cWertVarchar TEXT, "
    "fWertDecimal REAL)",
    "CREATE TABLE tArtikelMerkmal (kArtikel INTEGER, kMerkmal INTEGER, kMerkmalWert INTEGER)",
    "CREATE TABLE tmerkmal (kMerkmal INTEGER)",
    "CREATE TABLE tMerkmalSprache (kMerkmal INTEGER, cName TEXT)",
    "CREATE TABLE tMerkmalWertSprache (kMerkmalWert INTEGER, cWert TEXT)",
    "CREATE TABLE tBild (kBild INTEGER, cQuelle TEXT, bBild BLOB)",
    "CREATE TABLE tSteuersatz (kSteuerklasse INTEGER, fSteuersatz REAL)",
    "CREATE TABLE tPreis (kPreis INTEGER, kKundenGruppe INTEGER, kArtikel INTEGER)",
    "CREATE TABLE tPreisDetail (kPreis INTEGER, nAnzahlAb INTEGER, fNettoPreis REAL)",
    "CREATE TABLE tartikelsonderpreis (kArtikelSonderpreis INTEGER, kArtikel INTEGER, nAktiv INTEGER, dStart TEXT, "
    "dEnde TEXT, nAnzahl INTEGER)",
    "CREATE TABLE tSonderpreise (kArtikelSonderpreis INTEGER, kShop INTEGER, fNettoPreis REAL)",
    "CREATE TABLE tMassEinheit (kMassEinheit INTEGER, cDisplayCode TEXT)",
    "CREATE TABLE tVersandklasse (kVersandklasse INTEGER, cName TEXT)",
    // Lets SQLite walk the article pages in article order instead of sorting every batch.
    "CREATE INDEX ka_article ON tkategorieartikel (kArtikel, kKategorie)",
    "CREATE INDEX lb_article ON tlagerbestand (kArtikel)",
    "CREATE INDEX ab_article ON tArtikelBeschreibung (kArtikel, kPlattform)",
    "CREATE INDEX am_article ON tArtikelMerkmal (kArtikel)",
    "CREATE INDEX sp_article ON tartikelsonderpreis (kArtikel)",
    "CREATE INDEX art_parent ON tArtikel (kVaterArtikel)",
    "INSERT INTO tSpracheUsed VALUES (1, 1)",
    "INSERT INTO tSteuersatz VALUES (1, 19)",
};

int g_fixtures = 0;

} // namespace

bool JtlFixture::registerDriver(const QString &folder, QString *why)
{
    QFile system(QStringLiteral("/etc/odbcinst.ini"));
    QString driver;
    if (system.open(QIODevice::ReadOnly | QIODevice::Text)) {
        bool inSection = false;
        QTextStream in(&system);
        while (!in.atEnd()) {
            const QString line = in.readLine().trimmed();
            if (line.startsWith(QLatin1Char('[')))
                inSection = line == QLatin1String("[SQLite3]");
            else if (inSection && line.startsWith(QLatin1String("Driver")) && line.contains(QLatin1Char('=')))
                driver = line;
        }
    }
    if (driver.isEmpty()) {
        *why = QStringLiteral("no SQLite3 entry in /etc/odbcinst.ini (packages unixodbc, odbcinst, libsqliteodbc)");
        return false;
    }
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QODBC"))) {
        *why = QStringLiteral("Qt ODBC driver missing (libqt5sql5-odbc)");
        return false;
    }
    QFile ini(QDir(folder).filePath(QStringLiteral("odbcinst.ini")));
    if (!ini.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        *why = ini.errorString();
        return false;
    }
    ini.write(QStringLiteral("[SQL Server]\nDescription=JTL-Wawi stand-in\n%1\n").arg(driver).toUtf8());
    ini.close();
    qputenv("ODBCSYSINI", QFile::encodeName(folder));
    return true;
}

JtlFixture::JtlFixture(const QString &file)
    : m_file(file)
    , m_connection(QStringLiteral("jtlfixture%1").arg(++g_fixtures))
{
    QFile::remove(file);
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    m_db.setDatabaseName(file);
    if (!m_db.open()) {
        m_error = m_db.lastError().text();
        return;
    }
    m_valid = true;
    begin();
    for (const char *statement : kSchema)
        m_valid = exec(QLatin1String(statement)) && m_valid;
    commit();
}

JtlFixture::~JtlFixture()
{
    m_db.close();
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_connection);
}

bool JtlFixture::exec(const QString &sql, const QVariantList &values)
{
    QSqlQuery query(m_db);
    if (!query.prepare(sql)) {
        m_error = query.lastError().text() + QStringLiteral(": ") + sql;
        return false;
    }
    for (const QVariant &value : values)
        query.addBindValue(value);
    if (!query.exec()) {
        m_error = query.lastError().text() + QStringLiteral(": ") + sql;
        return false;
    }
    return true;
}

void JtlFixture::addCategory(int id, int parent, const QString &name, int language, int shop)
{
    exec(QStringLiteral("INSERT INTO tkategorie VALUES (?,?)"), {id, parent});
    if (!name.isNull())
        exec(QStringLiteral("INSERT INTO tKategorieSprache VALUES (?,?,?,?)"), {id, language, shop, name});
}

void JtlFixture::addArticle(int id, const QVariantMap &columns)
{
    QVariantMap row{{"kArtikel", id}, {"cArtNr", QStringLiteral("A-%1").arg(id)},
                    {"dMod", QStringLiteral("2024-05-01T10:00:00.000")}};
    for (auto it = columns.cbegin(); it != columns.cend(); ++it)
        row.insert(it.key(), it.value());
    QStringList marks;
    for (int i = 0; i < row.size(); ++i)
        marks << QStringLiteral("?");
    exec(QStringLiteral("INSERT INTO tArtikel (%1) VALUES (%2)").arg(row.keys().join(QLatin1Char(',')), marks.join(QLatin1Char(','))),
         row.values());
}

void JtlFixture::addText(int article, const QString &name, const QString &shortText, const QString &longText,
                         int platform, int language)
{
    exec(QStringLiteral("INSERT INTO tArtikelBeschreibung VALUES (?,?,?,?,?,?)"),
         {article, platform, language, name, shortText, longText});
}

void JtlFixture::link(int article, int category)
{
    exec(QStringLiteral("INSERT INTO tkategorieartikel (kKategorie, kArtikel) VALUES (?,?)"), {category, article});
}

void JtlFixture::setStock(int article, double available)
{
    exec(QStringLiteral("DELETE FROM tlagerbestand WHERE kArtikel=?"), {article});
    exec(QStringLiteral("INSERT INTO tlagerbestand VALUES (?,?,1)"), {article, available});
}

void JtlFixture::addPicture(int article, int picture, int number, const QByteArray &bytes, int platform)
{
    exec(QStringLiteral("INSERT INTO tBild VALUES (?,?,?)"), {picture, QStringLiteral("x"), bytes});
    exec(QStringLiteral("INSERT INTO tArtikelbildPlattform (kBild,kArtikel,kPlattform,nNr) VALUES (?,?,?,?)"),
         {picture, article, platform, number});
}

QString JtlFixture::translated(QString sql)
{
    static const QRegularExpression top(QStringLiteral("^SELECT TOP (\\d+) "));
    const QRegularExpressionMatch match = top.match(sql);
    if (match.hasMatch()) {
        sql = QStringLiteral("SELECT ") + sql.mid(match.capturedLength()) + QStringLiteral(" LIMIT ")
            + match.captured(1);
    }
    sql.replace(QLatin1String("getdate()"), QLatin1String("datetime('now')"));
    static const QRegularExpression cast(QStringLiteral("CAST\\('([^']*)' AS DATE\\)"));
    sql.replace(cast, QStringLiteral("date('\\1')"));
    return sql;
}

JtlQueryRecorder::JtlQueryRecorder()
{
    Dbfunc::setJtlQueryFunction([this](Dbfunc &db, const QString &sql) {
        statements << sql;
        if (before)
            before(sql);
        return db.selectFromDb(JtlFixture::translated(sql), db.externalDb);
    });
}

JtlQueryRecorder::~JtlQueryRecorder()
{
    Dbfunc::setJtlQueryFunction(nullptr);
}

QStringList JtlQueryRecorder::starting(const QString &prefix) const
{
    QStringList result;
    for (const QString &statement : statements) {
        if (statement.startsWith(prefix))
            result << statement;
    }
    return result;
}
