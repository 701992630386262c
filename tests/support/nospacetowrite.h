#pragma once

#include <csignal>
#include <sys/resource.h>

// No file of this process may grow while the guard lives: every write fails as on a full disk.
class NoSpaceToWrite
{
public:
    NoSpaceToWrite()
    {
        getrlimit(RLIMIT_FSIZE, &m_old);
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit none = m_old;
        none.rlim_cur = 0;
        setrlimit(RLIMIT_FSIZE, &none);
    }
    ~NoSpaceToWrite()
    {
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }
    NoSpaceToWrite(const NoSpaceToWrite &) = delete;
    NoSpaceToWrite &operator=(const NoSpaceToWrite &) = delete;

private:
    rlimit m_old{};
    void (*m_oldHandler)(int) = nullptr;
};
