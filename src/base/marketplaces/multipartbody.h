#pragma once

#include <QByteArray>
#include <QString>

// A multipart/form-data body built in memory, for the picture uploads whose
// peers expect a given boundary and part order. Pictures are prepared small
// before they get here, so holding them in memory is fine.
class MultipartBody
{
public:
    // An empty boundary makes a random one.
    explicit MultipartBody(const QByteArray &boundary = QByteArray());

    void addField(const QString &name, const QByteArray &value);
    void addFile(const QString &name, const QString &fileName, const QByteArray &contentType,
                 const QByteArray &data);
    // A part with a Content-Disposition of its own making.
    void addPart(const QByteArray &disposition, const QByteArray &contentType, const QByteArray &data);

    QByteArray boundary() const { return m_boundary; }
    QByteArray contentType() const;
    // The parts followed by the closing delimiter.
    QByteArray body() const;

private:
    QByteArray m_boundary;
    QByteArray m_parts;
};
