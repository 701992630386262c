#pragma once

#include <QString>

// The credentials the program holds, known by their values, so the masker of the log, the dumps
// and the support ticket (loggableText) and of every outside text the program keeps or shows
// finds them where no field name gives them away: as they are, percent-encoded (also twice),
// HTML- or JSON-escaped, in hex, inside base64, or split by a line break. Filled where accounts,
// shop interfaces and settings are read and where a request carries a credential; shared by
// every thread. A value added is known to every line masked after addSecret() returned, and no
// line waits while the values are compiled. The values are never written anywhere.
class SecretValues
{
public:
    SecretValues() = delete;

    // The values kept; beyond them the one registered longest ago is dropped.
    static constexpr int kMaxValues = 1000;
    // Values of this length and longer are found anywhere, also inside words, base64 and hex, in
    // any case of their letters and split by a line break.
    static constexpr int kAnywhere = 8;

    // A password, key, token or session key. Under 4 characters it is not looked for; shorter
    // than kAnywhere or of digits alone it is masked only where it stands as a word of its own,
    // so ordinary words and numbers that contain it stay whole.
    static void addSecret(const QString &value);
    // A login name: an e-mail address is masked as a word of its own, in any case of its
    // letters; any other name is no secret and is left alone.
    static void addLogin(const QString &name);

    // `text` with every registered value, in each of its forms, replaced by "***". Masking a
    // masked text changes nothing.
    static QString mask(const QString &text);

    // Forgets every value.
    static void clear();
};
