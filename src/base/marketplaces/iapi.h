#pragma once

#include "marketplaces/replypictures.h"

#include <QString>

// What every marketplace client offers the ad actions, the listing worker, the
// account set-up and the reply sender, whatever marketplace it talks to.
// Clients derive from QObject first and from this second; callers delete them
// through this interface.
class IApi
{
public:
    virtual ~IApi() = default;

    virtual bool ValidateAccount(QString &answer, bool &isCommercial, bool fromSetup) = 0;
    virtual bool PauseAd(const QString &adId) = 0;
    virtual bool ResumeAd(const QString &adId) = 0;
    virtual bool DeleteAd(const QString &adId) = 0;
    // On success newEnd holds the ad's new end as "yyyy-MM-dd HH:mm:ss".
    virtual bool ExtendAd(const QString &adId, QString &newEnd) = 0;
    // Sends the reply with all its pictures or nothing: pictures a check refused refuse the reply.
    virtual bool ResponseToMessage(const QString &conversationId, const QString &longConversationId,
                                   const QString &text, const ReplyPictures &pictures) = 0;
    // Empty after a success.
    virtual QString GetLastErrorMessage() = 0;
};
