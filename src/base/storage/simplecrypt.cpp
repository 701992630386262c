#include "simplecrypt.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

namespace {
const char kVersion = char(3);

quint16 checksum(const QByteArray &data)
{
    return qChecksum(data.constData(), uint(data.size()), Qt::ChecksumIso3309);
}
} // namespace

SimpleCrypt::SimpleCrypt(unsigned long long key)
    : m_key(key)
{
    splitKey();
}

void SimpleCrypt::splitKey()
{
    m_keyBytes.clear();
    m_keyBytes.resize(8);
    for (int i = 0; i < 8; ++i)
        m_keyBytes[i] = char((m_key >> (8 * i)) & 0xFF);
}

QString SimpleCrypt::encryptToString(const QString &plaintext)
{
    return QString::fromLatin1(encryptToByteArray(plaintext.toUtf8()).toBase64());
}

QString SimpleCrypt::decryptToString(const QString &cyphertext)
{
    return QString::fromUtf8(decryptToByteArray(QByteArray::fromBase64(cyphertext.toLatin1())));
}

QByteArray SimpleCrypt::encryptToByteArray(QByteArray plaintext)
{
    QByteArray data = plaintext;
    char flags = CryptoFlagNone;
    if (m_compressionMode != CompressionNever) {
        const QByteArray compressed = qCompress(data, 9);
        if (m_compressionMode == CompressionAlways || compressed.size() < data.size()) {
            data = compressed;
            flags |= CryptoFlagCompression;
        }
    }

    QByteArray integrity;
    if (m_protectionMode == ProtectionChecksum) {
        flags |= CryptoFlagChecksum;
        const quint16 sum = checksum(data);
        integrity.append(char(sum >> 8));
        integrity.append(char(sum & 0xFF));
    } else if (m_protectionMode == ProtectionHash) {
        flags |= CryptoFlagHash;
        integrity = QCryptographicHash::hash(data, QCryptographicHash::Sha1);
    }

    QByteArray payload;
    payload.reserve(1 + integrity.size() + data.size());
    payload.append(char(QRandomGenerator::global()->generate() & 0xFF));
    payload.append(integrity);
    payload.append(data);

    char last = 0;
    for (int i = 0; i < payload.size(); ++i) {
        payload[i] = char(payload.at(i) ^ m_keyBytes.at(i % 8) ^ last);
        last = payload.at(i);
    }

    QByteArray result;
    result.reserve(payload.size() + 2);
    result.append(kVersion);
    result.append(flags);
    result.append(payload);
    return result;
}

QByteArray SimpleCrypt::decryptToByteArray(QByteArray cypher)
{
    m_lastError = ErrorNoError;
    if (cypher.size() < 3 || cypher.at(0) != kVersion) {
        m_lastError = ErrorUnknownVersion;
        return QByteArray();
    }

    const char flags = cypher.at(1);
    QByteArray ba = cypher.mid(2);
    char last = 0;
    for (int i = 0; i < ba.size(); ++i) {
        const char current = ba.at(i);
        ba[i] = char(current ^ last ^ m_keyBytes.at(i % 8));
        last = current;
    }
    ba = ba.mid(1); // the random byte

    if (flags & CryptoFlagChecksum) {
        if (ba.size() < 2) {
            m_lastError = ErrorIntegrityFailed;
            return QByteArray();
        }
        const quint16 stored = quint16((quint8(ba.at(0)) << 8) | quint8(ba.at(1)));
        ba = ba.mid(2);
        if (checksum(ba) != stored) {
            m_lastError = ErrorIntegrityFailed;
            return QByteArray();
        }
    } else if (flags & CryptoFlagHash) {
        if (ba.size() < 20) {
            m_lastError = ErrorIntegrityFailed;
            return QByteArray();
        }
        const QByteArray stored = ba.left(20);
        ba = ba.mid(20);
        if (QCryptographicHash::hash(ba, QCryptographicHash::Sha1) != stored) {
            m_lastError = ErrorIntegrityFailed;
            return QByteArray();
        }
    }

    if (flags & CryptoFlagCompression)
        ba = qUncompress(ba);
    return ba;
}
