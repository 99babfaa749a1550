// Root reads and writes wherever it likes; while this lives, the calling
// thread reads and writes only where the permissions let it, as a user
// does. Tests run as root in CI; for anyone else it does nothing.
#pragma once

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

class SinPrivilegios {
public:
    SinPrivilegios()
    {
        if (::geteuid() != 0)
            return;
        if (::syscall(SYS_capget, &m_cabecera, m_antes) != 0)
            return;
        __user_cap_data_struct sin[2] = {m_antes[0], m_antes[1]};
        sin[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER));
        m_quitados = ::syscall(SYS_capset, &m_cabecera, sin) == 0;
    }
    ~SinPrivilegios()
    {
        if (m_quitados)
            (void)::syscall(SYS_capset, &m_cabecera, m_antes); // only the test's own thread
    }
    SinPrivilegios(const SinPrivilegios &) = delete;
    SinPrivilegios &operator=(const SinPrivilegios &) = delete;

private:
    __user_cap_header_struct m_cabecera{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct m_antes[2]{};
    bool m_quitados = false;
};
