#pragma once

#include "standinserver.h"

#include <QByteArray>
#include <QList>
#include <QString>

// One part of a multipart/form-data request as the stand-in received it.
struct MultipartPart
{
    QMap<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;

    QByteArray header(const QByteArray &name) const { return headers.value(name.toLower()); }
    // The name="…" and filename="…" of the Content-Disposition.
    QString name() const;
    QString fileName() const;
};

// The parts of a multipart request, split at the boundary of its Content-Type.
QList<MultipartPart> multipartParts(const RecordedRequest &request);
