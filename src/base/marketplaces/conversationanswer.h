#pragma once

class RefusedPictures;

// What reading a conversation's messages noted besides the text they came as, for the
// conversation worker to tell once and to fetch again.
struct ConversationAnswer
{
    // Where refused pictures are noted (the round tells them at its end); may be null.
    RefusedPictures *refused = nullptr;
    // The answer held bytes that are no UTF-8: each replaced, every message kept.
    bool repaired = false;
    // A picture's download failed (it was not refused): a later round fetches it again.
    bool picturesMissing = false;
};
