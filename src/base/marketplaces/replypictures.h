#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// The pictures of a buyer reply, judged before anything is sent: a reply goes out with all its
// pictures or not at all. Only check() makes a list that holds pictures, and the reply call of
// every marketplace client takes nothing else, so no client is handed a picture nobody judged,
// and none can drop one and send the rest.
class ReplyPictures
{
public:
    // One picture as judged: its file and the format its content is in, as the picture check
    // names it ("jpeg", "png", "gif", "webp", "bmp").
    struct Picture
    {
        QString file;
        QByteArray format;
    };

    // No pictures: a reply of text alone.
    ReplyPictures() = default;

    // Judges the files in their order for a reply on that marketplace (an account's platform):
    // each must exist, be a picture the picture check takes and be of a format the marketplace
    // takes in a reply. The first that is not refuses the whole list, with the German reason
    // that names it. Decodes: never on the window's thread.
    [[nodiscard]] static ReplyPictures check(const QStringList &files, const QString &platform);

    // The formats the marketplace takes in a reply; none where it takes no pictures.
    static QList<QByteArray> formatsOf(const QString &platform);
    // The formats some marketplace takes in a reply.
    static QList<QByteArray> anyFormats();
    // The suffixes of files of these formats, lower case, as a file chooser offers them.
    static QStringList suffixesOf(const QList<QByteArray> &formats);

    bool refused() const { return !m_refusal.isEmpty(); }
    // The German reason the list was refused; empty when it was not.
    const QString &refusal() const { return m_refusal; }
    // Empty when the list was refused.
    const QList<Picture> &pictures() const { return m_pictures; }
    bool isEmpty() const { return m_pictures.isEmpty(); }
    QStringList files() const;

private:
    QList<Picture> m_pictures;
    QString m_refusal;
};
