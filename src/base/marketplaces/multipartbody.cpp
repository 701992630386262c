#include "marketplaces/multipartbody.h"

#include <QRandomGenerator>

MultipartBody::MultipartBody(const QByteArray &boundary)
    : m_boundary(boundary)
{
    if (m_boundary.isEmpty()) {
        m_boundary = "boundary_.oOo._";
        for (int i = 0; i < 4; ++i)
            m_boundary += QByteArray::number(QRandomGenerator::global()->generate(), 16);
    }
}

void MultipartBody::addField(const QString &name, const QByteArray &value)
{
    addPart("form-data; name=\"" + name.toUtf8() + '"', QByteArray(), value);
}

void MultipartBody::addFile(const QString &name, const QString &fileName, const QByteArray &contentType,
                            const QByteArray &data)
{
    addPart("form-data; name=\"" + name.toUtf8() + "\"; filename=\"" + fileName.toUtf8() + '"', contentType, data);
}

void MultipartBody::addPart(const QByteArray &disposition, const QByteArray &contentType, const QByteArray &data)
{
    m_parts += "--" + m_boundary + "\r\n";
    if (!contentType.isEmpty())
        m_parts += "Content-Type: " + contentType + "\r\n";
    m_parts += "Content-Disposition: " + disposition + "\r\n\r\n";
    m_parts += data;
    m_parts += "\r\n";
}

QByteArray MultipartBody::contentType() const
{
    return "multipart/form-data; boundary=" + m_boundary;
}

QByteArray MultipartBody::body() const
{
    return m_parts + "--" + m_boundary + "--\r\n";
}
