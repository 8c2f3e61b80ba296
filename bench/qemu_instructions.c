// A plug-in for qemu's user-mode emulation that counts the guest instructions executed: the
// load a program would put on a real core of the emulated kind. At exit it writes the count to
// the file given as out=PATH (default: standard error).
//   qemu-ppc -plugin libquilp_qemu_instructions.so,out=PATH PROGRAM...
//
// qemu ships no header for its plug-in interface here, so the few entry points used are declared
// below as its documentation describes them (interface version 1, qemu 7).
#include <stdint.h>
#include <stdio.h>
#include <string.h>

typedef uint64_t qemu_plugin_id_t;
struct qemu_info_t;
struct qemu_plugin_tb;
enum qemu_plugin_cb_flags { QEMU_PLUGIN_CB_NO_REGS };
typedef void (*qemu_plugin_vcpu_tb_trans_cb_t)(qemu_plugin_id_t id, struct qemu_plugin_tb* tb);
typedef void (*qemu_plugin_vcpu_udata_cb_t)(unsigned int vcpu_index, void* userdata);
typedef void (*qemu_plugin_udata_cb_t)(qemu_plugin_id_t id, void* userdata);
void qemu_plugin_register_vcpu_tb_trans_cb(qemu_plugin_id_t id, qemu_plugin_vcpu_tb_trans_cb_t cb);
void qemu_plugin_register_vcpu_tb_exec_cb(struct qemu_plugin_tb* tb, qemu_plugin_vcpu_udata_cb_t cb,
                                          enum qemu_plugin_cb_flags flags, void* userdata);
size_t qemu_plugin_tb_n_insns(const struct qemu_plugin_tb* tb);
void qemu_plugin_register_atexit_cb(qemu_plugin_id_t id, qemu_plugin_udata_cb_t cb, void* userdata);

__attribute__((visibility("default"))) int qemu_plugin_version = 1;

static uint64_t executed;
static const char* countFile;

// Every thread of the guest is a virtual processor of its own: the count is added atomically.
static void onBlockExecuted(unsigned int vcpu, void* instructions) {
    (void)vcpu;
    __atomic_fetch_add(&executed, (uint64_t)(uintptr_t)instructions, __ATOMIC_RELAXED);
}

static void onBlockTranslated(qemu_plugin_id_t id, struct qemu_plugin_tb* block) {
    (void)id;
    uintptr_t instructions = qemu_plugin_tb_n_insns(block);
    qemu_plugin_register_vcpu_tb_exec_cb(block, onBlockExecuted, QEMU_PLUGIN_CB_NO_REGS,
                                         (void*)instructions);
}

static void onExit(qemu_plugin_id_t id, void* unused) {
    (void)id;
    (void)unused;
    char line[64];
    snprintf(line, sizeof line, "%llu\n",
             (unsigned long long)__atomic_load_n(&executed, __ATOMIC_RELAXED));
    FILE* file = countFile ? fopen(countFile, "w") : stderr;
    if (!file) {
        perror(countFile);
        return;
    }
    fputs(line, file);
    if (file != stderr)
        fclose(file);
}

__attribute__((visibility("default"))) int
qemu_plugin_install(qemu_plugin_id_t id, const struct qemu_info_t* info, int argc, char** argv) {
    (void)info;
    for (int i = 0; i < argc; i++) {
        if (strncmp(argv[i], "out=", 4) == 0)
            countFile = argv[i] + 4;
    }
    qemu_plugin_register_vcpu_tb_trans_cb(id, onBlockTranslated);
    qemu_plugin_register_atexit_cb(id, onExit, NULL);
    return 0;
}
