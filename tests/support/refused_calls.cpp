/*
 * Turns a list of refusals into a classic BPF seccomp program and installs it. The program kills
 * the process on a call tagged with a foreign architecture. It then tests each refusal in turn, by
 * call number and optionally a flag bit of one argument, and returns that refusal's errno on a
 * match. Any other call is allowed. callFiltersWork tries an empty filter in a forked child, so
 * the caller itself stays unfiltered.
 */
#include "support/refused_calls.h"

#include <cstddef>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

#if defined(__x86_64__)
constexpr uint32_t nativeArchitecture = AUDIT_ARCH_X86_64;
#elif defined(__i386__)
constexpr uint32_t nativeArchitecture = AUDIT_ARCH_I386;
#elif defined(__powerpc__) && !defined(__powerpc64__)
constexpr uint32_t nativeArchitecture = AUDIT_ARCH_PPC;
#else
constexpr uint32_t nativeArchitecture = 0;
#endif

// Where the low 32 bits of a call's argument sit in the filter's view of the call.
constexpr uint32_t argumentLow(int index) {
    // Each argument fills a 64-bit slot and the filter loads 32-bit words, so on big-endian
    // machines the low half sits 4 bytes further on; index 2 on little-endian lands 16 bytes past
    // args.
    uint32_t offset = offsetof(seccomp_data, args) + 8 * static_cast<uint32_t>(index);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    offset += 4;
#endif
    return offset;
}

} // namespace

bool refuseCalls(const std::vector<RefusedCall>& refusals) {
    if (nativeArchitecture == 0)
        return false;
    // A call of another architecture's numbering would be judged by the wrong table: none passes.
    std::vector<sock_filter> program = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, nativeArchitecture, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
    };
    for (const RefusedCall& r : refusals) {
        const sock_filter refuse =
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | static_cast<uint32_t>(r.error));
        const uint32_t call = static_cast<uint32_t>(r.call);
        program.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
        if (r.flagArgument < 0) {
            // With no flag condition, a different call number skips just the refuse instruction.
            program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, call, 0, 1));
        } else {
            // A different call number skips the argument load, the flag test and refuse to reach
            // the next refusal; a match refuses only when JSET finds a bit of flagMask set, and
            // otherwise skips refuse.
            program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, call, 0, 3));
            program.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, argumentLow(r.flagArgument)));
            program.push_back(BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, r.flagMask, 0, 1));
        }
        program.push_back(refuse);
    }
    program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    sock_fprog filter{static_cast<unsigned short>(program.size()), program.data()};
    // The kernel accepts a filter from an unprivileged process only once no-new-privileges is set,
    // so this order is needed.
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
}

bool callFiltersWork() {
    pid_t child = fork();
    if (child == 0)
        _exit(refuseCalls({}) ? 0 : 1);
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
