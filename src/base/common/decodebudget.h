#pragma once

#include <QtGlobal>
#include <qnamespace.h>

#include <memory>

// The memory that pictures take while they are judged and decoded, process-wide, in two shares
// of one budget: what decoders make (pixels, coefficients, the decoders' own buffers, the copies
// made of a picture while it is worked on), and the picture files themselves, held in memory from
// before they are read or downloaded until their decode ends. Each reserves what it will take
// before it is made and frees it when it ends; one that finds too little left waits for the ones
// before it (in the order they asked). Pictures decoded side by side on several threads so stay
// within the budget, where each one alone stays within the bound the picture check sets: the
// decoders' share is that bound. The shares are apart, so that a file waiting for its decode
// never keeps a decode from the memory it waits for.
//
// The end of the program ends every wait at once: a reservation then holds nothing and says so,
// and no decode starts from then on.
class DecodeBudget
{
public:
    static constexpr qint64 kBytes = 200 * 1024 * 1024;
    // Two of the largest picture files beside a few small ones.
    static constexpr qint64 kFileBytes = 48 * 1024 * 1024;

    enum class Share { Decode, Files };

    // Holds `bytes` of its share (at most all of it) while it lives, wherever it is given back.
    // On the program's main thread it never waits (the window would stand still): its one
    // decode may go beyond the budget for its time. A thread that holds a reservation of the
    // share already does not wait for a second: it would wait for itself; nor does one that holds
    // a decode's wait for a file's.
    class Reservation
    {
    public:
        explicit Reservation(qint64 bytes, Share share = Share::Decode);
        ~Reservation();
        // Bytes that are in memory already: counted at once, whatever is left.
        static std::unique_ptr<Reservation> counted(qint64 bytes, Share share);
        // Taken only where the room is free now and nobody waits for it; null otherwise.
        static std::unique_ptr<Reservation> ifFree(qint64 bytes, Share share);
        // Whether the program's end stopped its wait: it then holds nothing.
        bool ended() const { return m_ended; }
        qint64 bytes() const { return m_bytes; }
        // Gives back what it holds beyond `bytes`: a decode ends holding only its picture.
        void shrink(qint64 bytes);
        Reservation(const Reservation &) = delete;
        Reservation &operator=(const Reservation &) = delete;

    private:
        enum class Taking { Wait, Count, IfFree };
        Reservation(qint64 bytes, Share share, Taking taking);
        qint64 m_bytes = 0;
        Share m_share;
        bool m_ended = false;
        bool m_taken = true;
        Qt::HANDLE m_holder; // the thread that made it
    };
    using Held = std::shared_ptr<Reservation>;

    // What the reservations of the share hold now.
    static qint64 reserved(Share share = Share::Decode);
    // How many reservations wait for their memory now.
    static int waiting();
    // Whether the program ends (its workers are told to stop, or the application goes): no
    // picture is read or decoded any more, and every wait of the budget ends.
    static bool ending();
    // The application goes: ending() for good.
    static void end();
};
