#pragma once

// While an object of this class lives, file modes bind the calling thread
// even when it runs as root: the capabilities that let root read, write and
// delete past the modes are taken out of the thread's effective set, and put
// back when the object goes. Tests of "cannot read" and "cannot delete" then
// run in CI, which runs as root, like anywhere else.
//
// Only the calling thread is affected; keep the file work under test on it.

#ifdef __linux__
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <initializer_list>
#endif

class FileModesBind {
public:
    FileModesBind()
    {
#ifdef __linux__
        if (!get(m_saved))
            return;
        Caps lowered = m_saved;
        for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
            lowered.data[cap / 32].effective &= ~(1u << (cap % 32));
        m_changed = set(lowered);
#endif
    }
    ~FileModesBind()
    {
#ifdef __linux__
        if (m_changed)
            set(m_saved);
#endif
    }
    FileModesBind(const FileModesBind &) = delete;
    FileModesBind &operator=(const FileModesBind &) = delete;

private:
#ifdef __linux__
    struct Caps {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    };
    static bool get(Caps &caps)
    {
        caps.header = {_LINUX_CAPABILITY_VERSION_3, 0};
        return syscall(SYS_capget, &caps.header, caps.data) == 0;
    }
    static bool set(Caps caps)
    {
        caps.header = {_LINUX_CAPABILITY_VERSION_3, 0};
        return syscall(SYS_capset, &caps.header, caps.data) == 0;
    }
    Caps m_saved;
    bool m_changed = false;
#endif
};
