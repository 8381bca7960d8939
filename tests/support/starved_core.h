// A core for a test that starves the program on purpose (the program and two busy loops on it).
// Such tests running side by side would otherwise all pick the same core and starve each other's
// program far past what each means; so each holds a core of its own while it lives, by a lock on
// a file in /tmp as the display numbers are held. The first core is left to the display and the
// tools that type. When every other core is held (a machine of two cores), the test shares the
// last one, as waiting in turn would take the whole run past its time.
#pragma once

#include <QString>

#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace plindertest {

class TStarvedCore {
public:
    TStarvedCore()
    {
        std::vector<int> cores;
        cpu_set_t set;
        CPU_ZERO(&set);
        if (sched_getaffinity(0, sizeof set, &set) == 0)
            for (int i = CPU_SETSIZE - 1; i >= 0; --i)
                if (CPU_ISSET(i, &set))
                    cores.push_back(i);
        if (cores.size() > 1)
            cores.pop_back();
        if (cores.empty())
            cores.push_back(0);
        for (const int core : cores)
            if (Take(core))
                return;
        core_ = cores.front();
    }
    ~TStarvedCore()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    TStarvedCore(const TStarvedCore&) = delete;
    TStarvedCore& operator=(const TStarvedCore&) = delete;

    int Core() const { return core_; }
    QString Text() const { return QString::number(core_); }

private:
    bool Take(int core)
    {
        const std::string path = "/tmp/plinder-starved-core-" + std::to_string(core) + ".lock";
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0)
            return false;
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            return false;
        }
        fd_ = fd;
        core_ = core;
        return true;
    }

    int fd_ = -1;
    int core_ = 0;
};

}  // namespace plindertest
