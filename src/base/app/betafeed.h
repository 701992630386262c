#pragma once

#include <QDate>
#include <QList>
#include <QString>

// The beta feed: the offered beta and its release notes, cut out of the
// feed's text (it is not read as XML).
class BetaFeed
{
public:
    struct Note
    {
        QString date;  // "dd.MM.yyyy hh:mm" as the feed writes it
        QString title;
        QString text;  // HTML, used as it is
    };

    static BetaFeed parse(const QString &feed);

    QString currentBeta() const { return m_currentBeta; }
    QList<Note> notes() const { return m_notes; }
    // Release notes as HTML; dates of today and the two days before read "Heute", "Gestern", "Vorgestern".
    QString notesHtml(const QDate &today) const;

private:
    QString m_currentBeta;
    QList<Note> m_notes;
};
