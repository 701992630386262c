#pragma once

// The three scrambler keys by role. They are settings so they can be changed
// without a new build; the defaults are the values every earlier version used,
// so stored credentials stay readable.
class CryptKeys
{
public:
    CryptKeys() = delete;

    static unsigned long long accountKey();  // marketplace account passwords
    static unsigned long long settingsKey(); // mysql.setup password, Afterbuy credentials
    static unsigned long long shopKey();     // Shopware and Magento credentials
};
