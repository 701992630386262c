#pragma once

#include <QMutex>
#include <QString>
#include <QStringList>

// The pictures one pass or import refused (unfit, cut short, no picture at all), told to the
// seller once at its end rather than only in the log. Downloads of one pass may run on several
// threads: every call is safe from any thread.
class RefusedPictures
{
public:
    // How many refusals the seller's text names with their reason; the rest are only counted.
    static constexpr int kNamed = 3;

    // One refused picture: `source` is its web address or file, `reason` the German reason
    // (empty: "Die Datei ist kein Bild").
    void note(const QString &source, const QString &reason);
    int count() const;
    // The seller's text, empty when nothing was refused: how many pictures were refused and,
    // for the first ones, the picture's file name and the reason.
    QString text() const;
    // text(), the tally cleared with it: what a pass's end tells.
    QString take();
    void clear();

private:
    mutable QMutex m_mutex;
    int m_count = 0;
    QStringList m_named;
};
