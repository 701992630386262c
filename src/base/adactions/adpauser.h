#pragma once

#include "adactions/postingaction.h"

#include <QList>

// Pauses running ads ("Reservieren") and resumes paused ones ("Fortsetzen") on every
// marketplace they run on; each ad by its own folder. An ad changes folder as soon as
// one marketplace took the call.
class AdPauser : public PostingAction
{
    Q_DECLARE_TR_FUNCTIONS(AdPauser)

public:
    using PostingAction::PostingAction;

    // Returns the number of ads that changed folder.
    int run(const QList<SelectedAd> &ads);
};
