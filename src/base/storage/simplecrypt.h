#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>

// Scrambles stored credentials into a printable text: a keyed XOR chain over a
// random first byte, a CRC-16 and the (optionally compressed) data, as Base64.
// The byte format is fixed, because texts written by one version are read by the next.
class SimpleCrypt
{
public:
    enum CompressionMode { CompressionAuto, CompressionAlways, CompressionNever };
    enum IntegrityProtectionMode { ProtectionNone, ProtectionChecksum, ProtectionHash };
    enum CryptoFlag { CryptoFlagNone = 0, CryptoFlagCompression = 0x01, CryptoFlagChecksum = 0x02, CryptoFlagHash = 0x04 };

    enum Error { ErrorNoError, ErrorUnknownVersion, ErrorIntegrityFailed };

    explicit SimpleCrypt(unsigned long long key);
    // The outcome of the last decryption: tells an empty plain text from a failure.
    Error lastError() const { return m_lastError; }

    QString encryptToString(const QString &plaintext);
    QString decryptToString(const QString &cyphertext);
    QByteArray encryptToByteArray(QByteArray plaintext);
    QByteArray decryptToByteArray(QByteArray cypher);

private:
    void splitKey();

    unsigned long long m_key;
    QVector<char> m_keyBytes;
    CompressionMode m_compressionMode = CompressionAuto;
    IntegrityProtectionMode m_protectionMode = ProtectionChecksum;
    Error m_lastError = ErrorNoError;
};
