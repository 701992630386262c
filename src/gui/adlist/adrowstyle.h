#pragma once

#include <QColor>
#include <QString>

// Colour and state rules that the card and the detail painter of the ad list share.
class AdRowStyle
{
public:
    AdRowStyle() = delete;

    struct Gradient
    {
        QColor top;
        QColor bottom;
        bool valid() const { return top.isValid() && bottom.isValid(); }
    };

    static Gradient unread();
    static Gradient error();
    // Fixed markers 1 to 5, own markers (6 and more) from the property "markerColors_0"
    // as a flat colour; an invalid gradient when the marker has no colour.
    static Gradient marker(int marker);
    // Black or white, whichever reads better on `background`.
    static QColor textOn(const QColor &background);

    static QColor greyedText() { return QColor(140, 140, 140); }
    static QColor statusWordText() { return QColor(111, 111, 111); }
    static QColor errorText() { return QColor(255, 255, 0); }
    static QColor lightLine() { return QColor(211, 211, 211); }
    static QColor quokaBadge() { return QColor(124, 171, 221); }
    static QColor marktDeBadge() { return QColor(255, 206, 142); }
    static QColor greyBadge() { return QColor(216, 214, 214); }

    // Hits of a search agent lie in its folder; the sold stages and the other
    // system folders below -10 are no agent folders.
    static bool isAgentHitFolder(int folder);
    // "WILLSEND", "WILLUPDATE" and "PROGRESS" mark a queued or running action, not an error.
    static bool hasStatusWord(const QString &status);
    static QString withoutStatusWords(QString status);
    static bool isErrorStatus(const QString &status);
    // The folders whose ads show their status (queued, failed, held): the system folders but
    // the drafts and the online ads, where a status left over means nothing.
    static bool showsStatus(int folder) { return folder < 0 && folder != -10 && folder != -9; }
    // A marketplace state that counts as live: "ACTIVE" anywhere, or exactly "PAUSED".
    static bool isLiveState(const QString &state, bool caseSensitive);
};
