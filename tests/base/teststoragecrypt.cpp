#include "testdatadir.h"

#include "storage/cryptkeys.h"
#include "storage/simplecrypt.h"

#include <QCryptographicHash>
#include <QSettings>
#include <QtTest>

namespace {
const unsigned long long kKey = 0x0123456789ABCDEFULL;

// Builds a scrambled byte string by hand, the way an older writer did, so the
// reader is checked against the format and not against our own writer.
QByteArray handMade(unsigned long long key, char flags, const QByteArray &integrity, const QByteArray &data, char random)
{
    QByteArray payload;
    payload.append(random);
    payload.append(integrity);
    payload.append(data);
    char last = 0;
    for (int i = 0; i < payload.size(); ++i) {
        payload[i] = char(payload.at(i) ^ char((key >> (8 * (i % 8))) & 0xFF) ^ last);
        last = payload.at(i);
    }
    return QByteArray(1, char(3)) + QByteArray(1, flags) + payload;
}

QByteArray crc(const QByteArray &data)
{
    const quint16 sum = qChecksum(data.constData(), uint(data.size()), Qt::ChecksumIso3309);
    return QByteArray(1, char(sum >> 8)) + QByteArray(1, char(sum & 0xFF));
}
} // namespace

class TestStorageCrypt : public QObject
{
    Q_OBJECT

private slots:
    void roundTrip_data();
    void roundTrip();
    void writesTheFixedFormat();
    void readsEveryFlagForm_data();
    void readsEveryFlagForm();
    void rejects_data();
    void rejects();
    void tamperedPayloadFails();
    void keysComeFromSettings();
};

void TestStorageCrypt::roundTrip_data()
{
    QTest::addColumn<QString>("plain");
    QTest::addColumn<bool>("compressed");
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("password") << QStringLiteral("geheim'1") << false;
    QTest::newRow("umlauts") << QStringLiteral("Päßwört €") << false;
    QTest::newRow("long repetitive") << QString(400, QLatin1Char('a')) << true;
}

void TestStorageCrypt::roundTrip()
{
    QFETCH(QString, plain);
    QFETCH(bool, compressed);
    SimpleCrypt crypt(kKey);
    const QString first = crypt.encryptToString(plain);
    QCOMPARE(crypt.decryptToString(first), plain);
    QCOMPARE(SimpleCrypt(kKey).decryptToString(first), plain);
    const QByteArray raw = QByteArray::fromBase64(first.toLatin1());
    QCOMPARE(bool(raw.at(1) & 1), compressed);
    if (plain.size() > 4) {
        bool differs = false;
        for (int i = 0; i < 8 && !differs; ++i)
            differs = crypt.encryptToString(plain) != first;
        QVERIFY(differs);
    }
}

void TestStorageCrypt::writesTheFixedFormat()
{
    SimpleCrypt crypt(kKey);
    const QString empty = crypt.encryptToString(QString());
    QCOMPARE(empty.size(), 8);
    const QByteArray plain = QByteArrayLiteral("abc");
    const QByteArray raw = crypt.encryptToByteArray(plain);
    QCOMPARE(raw.size(), 5 + plain.size());
    QCOMPARE(int(raw.at(0)), 3);
    QCOMPARE(int(raw.at(1)), 2);
    // Undo the chain by hand: the checksum and data follow the random byte.
    QByteArray payload = raw.mid(2);
    QByteArray open(payload.size(), 0);
    char last = 0;
    for (int i = 0; i < payload.size(); ++i) {
        open[i] = char(payload.at(i) ^ char((kKey >> (8 * (i % 8))) & 0xFF) ^ last);
        last = payload.at(i);
    }
    QCOMPARE(open.mid(1, 2), crc(plain));
    QCOMPARE(open.mid(3), plain);
    QCOMPARE(crypt.encryptToString(QStringLiteral("abcdef")).size(), 4 * ((5 + 6 + 2) / 3));
}

void TestStorageCrypt::readsEveryFlagForm_data()
{
    QTest::addColumn<QByteArray>("cypher");
    const QByteArray data = QByteArrayLiteral("Kennwort");
    const QByteArray packed = qCompress(data, 9);
    QTest::newRow("checksum") << handMade(kKey, 2, crc(data), data, 'x');
    QTest::newRow("sha1 digest") << handMade(kKey, 4, QCryptographicHash::hash(data, QCryptographicHash::Sha1), data, 'y');
    QTest::newRow("compressed with checksum") << handMade(kKey, 3, crc(packed), packed, 'z');
    QTest::newRow("no protection") << handMade(kKey, 0, QByteArray(), data, 'q');
}

void TestStorageCrypt::readsEveryFlagForm()
{
    QFETCH(QByteArray, cypher);
    SimpleCrypt crypt(kKey);
    QCOMPARE(crypt.decryptToByteArray(cypher), QByteArrayLiteral("Kennwort"));
    QCOMPARE(crypt.decryptToString(QString::fromLatin1(cypher.toBase64())), QStringLiteral("Kennwort"));
}

void TestStorageCrypt::rejects_data()
{
    QTest::addColumn<QString>("cyphertext");
    QTest::addColumn<unsigned long long>("key");
    const QString good = SimpleCrypt(kKey).encryptToString(QStringLiteral("secret"));
    QTest::newRow("other key") << good << CryptKeys::settingsKey();
    QTest::newRow("plain text") << QStringLiteral("secret") << kKey;
    QTest::newRow("too short") << QString::fromLatin1(QByteArray("\x03\x02").toBase64()) << kKey;
    QByteArray wrongVersion = QByteArray::fromBase64(good.toLatin1());
    wrongVersion[0] = 2;
    QTest::newRow("unknown version") << QString::fromLatin1(wrongVersion.toBase64()) << kKey;
    QTest::newRow("sha1 too short") << QString::fromLatin1(handMade(kKey, 4, QByteArray(5, 'a'), QByteArray(), 'r').toBase64())
                                    << kKey;
}

void TestStorageCrypt::rejects()
{
    QFETCH(QString, cyphertext);
    QFETCH(unsigned long long, key);
    SimpleCrypt crypt(key);
    QCOMPARE(crypt.decryptToString(cyphertext), QString());
    QVERIFY(crypt.lastError() != SimpleCrypt::ErrorNoError);
}

void TestStorageCrypt::tamperedPayloadFails()
{
    SimpleCrypt crypt(kKey);
    const QByteArray good = crypt.encryptToByteArray(QByteArrayLiteral("a longer secret text"));
    int accepted = 0;
    for (int i = 2; i < good.size(); ++i) {
        QByteArray bad = good;
        bad[i] = char(bad.at(i) ^ 0x5A);
        accepted += crypt.decryptToByteArray(bad).isEmpty() ? 0 : 1;
    }
    // Only a change of the random byte's scrambled form may by rare chance keep the checksum.
    QVERIFY(accepted <= 1);
}

void TestStorageCrypt::keysComeFromSettings()
{
    TestDataDir dir;
    const unsigned long long builtIn = CryptKeys::accountKey();
    const QString stored = SimpleCrypt(builtIn).encryptToString(QStringLiteral("pw"));
    {
        QSettings settings(QStringLiteral("Pellicor"), QStringLiteral("AdverdoV2"));
        settings.setValue(QStringLiteral("crypt/accountKey"), QStringLiteral("0x10"));
    }
    QCOMPARE(CryptKeys::accountKey(), 0x10ULL);
    QCOMPARE(SimpleCrypt(CryptKeys::accountKey()).decryptToString(stored), QString());
    {
        QSettings settings(QStringLiteral("Pellicor"), QStringLiteral("AdverdoV2"));
        settings.remove(QStringLiteral("crypt/accountKey"));
    }
    QCOMPARE(SimpleCrypt(CryptKeys::accountKey()).decryptToString(stored), QStringLiteral("pw"));
    QVERIFY(CryptKeys::accountKey() != CryptKeys::settingsKey());
    QVERIFY(CryptKeys::settingsKey() != CryptKeys::shopKey());
}

QTEST_GUILESS_MAIN(TestStorageCrypt)
#include "teststoragecrypt.moc"
