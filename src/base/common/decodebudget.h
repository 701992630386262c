#pragma once

#include <QtGlobal>

// The memory that pictures being decoded may take together, process-wide. Each decode reserves
// what it will take before it starts and frees it when it ends; a decode that finds too little
// left waits for the ones before it (in the order they asked). Pictures decoded side by side on
// several threads so stay within the budget, where each one alone stays within the bound the
// picture check sets: the budget is that bound.
class DecodeBudget
{
public:
    static constexpr qint64 kBytes = 200 * 1024 * 1024;

    // Holds `bytes` of the budget (at most all of it) while it lives, wherever it is given back.
    // On the program's main thread it never waits (the window would stand still): its one
    // decode may go beyond the budget for its time. A thread that holds a reservation already
    // does not wait for a second: it would wait for itself.
    class Reservation
    {
    public:
        explicit Reservation(qint64 bytes);
        ~Reservation();
        // Gives back what it holds beyond `bytes`: a decode ends holding only its picture.
        void shrink(qint64 bytes);
        Reservation(const Reservation &) = delete;
        Reservation &operator=(const Reservation &) = delete;

    private:
        qint64 m_bytes = 0;
        Qt::HANDLE m_holder; // the thread that made it
    };

    // What the decodes running now hold.
    static qint64 reserved();
    // How many decodes wait for their memory now.
    static int waiting();
};
