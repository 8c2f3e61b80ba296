// The web-interface client's reading of a reply: the PMT-id and error-status tokens found by the
// scanner, the PMT PID taken over and the authorization fall-back. The reply lies in a buffer of
// exactly its bytes and the two NUL bytes after them, as received. Whatever it says, the PMT PID
// stays unknown or a 13-bit PID, and the authorization mode only ever moves on.
//
// Input: the request the reply answers (bit 0: setAudio, else getPMT) and the client's state
// (authorization mode, the PMT PID known before; 0xFFFF: none), then the reply.

#include "daemon_state.h"
#include "fuzz_input.h"

#include "service/web_client.h"

#include <algorithm>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::resetDaemonState();
    fuzzing::FuzzInput in(data, size);
    uint8_t request = in.byte();
    WebClient client;
    client.authMode = static_cast<int>(in.pick(3));
    uint16_t known = in.word();
    client.pmtPid = known > 0x1FFF ? -1 : known;

    // One receive returns at most this much.
    std::vector<uint8_t> text = in.take(WebClient::bufferSize - 1);
    std::unique_ptr<char[]> reply(new char[text.size() + 2]);
    std::copy(text.begin(), text.end(), reply.get());
    reply[text.size()] = reply[text.size() + 1] = '\0';

    int modeBefore = client.authMode;
    int pidBefore = client.pmtPid;
    int index = request & 1 ? SetAudioRequest : GetPmtRequest;
    client.scanReply(index, reply.get());
    if (client.pmtPid < -1 || client.pmtPid > 0x1FFF || client.authMode < modeBefore ||
        client.authMode > AuthRefused || (index == SetAudioRequest && client.pmtPid != pidBefore))
        __builtin_trap();
    return 0;
}
