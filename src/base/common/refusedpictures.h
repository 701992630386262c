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
    // text(), the tally cleared with it in one step: what a pass's end tells. A refusal noted on
    // another thread meanwhile is in this text or in the next, never in neither.
    QString take();
    void clear();

    // The addresses refused in this program's run, whichever road or pass refused them: no road
    // fetches or tells one of them again (PictureStore::download() asks and remembers on its
    // own; a road fetching by other means asks before it fetches and remembers what it refused).
    // A download that failed is not remembered: a later round fetches it again. Shared by every
    // thread; bounded, so a program running for months forgets and judges them once more.
    static bool isRemembered(const QString &address);
    // The German reason the address was refused for; null when it is not remembered. A road
    // that tells the seller every picture it did not take (an import) tells it again.
    static QString rememberedReason(const QString &address);
    static void remember(const QString &address, const QString &reason);
    static void forgetRemembered();

private:
    // Both with m_mutex held.
    QString textLocked() const;
    void clearLocked();

    mutable QMutex m_mutex;
    int m_count = 0;
    QStringList m_named;
};
