#pragma once

#include <QString>

// The lock of the settings dialog. A password is kept as a salted PBKDF2 value
// ("pbkdf2-sha256$<iterations>$<salt>$<hash>", salt and hash in Base64); an old
// stored value of 32 hex digits is an unsalted MD5 that still unlocks once.
class SettingsPassword
{
public:
    SettingsPassword() = delete;

    static constexpr int kIterations = 120000;

    // The stored form of a new password.
    static QString hash(const QString &password);
    // True when the password matches the stored value (either form).
    static bool verify(const QString &password, const QString &stored);
    // True for a value in the old MD5 form, which should be replaced after unlocking.
    static bool isLegacy(const QString &stored);
};
