/*
 * Answers framebuffer requests. A mapping request gets the descriptor of the screen memory, and
 * the two screen-information ioctls get records built from Screen's dimensions in the client's
 * layout. Any other operation or request fails.
 */
#include "emulator/framebuffer_endpoint.h"

#include "emulator/device_requests.h"
#include "emulator/event_log.h"

#include <cerrno>
#include <cstring>
#include <linux/fb.h>

namespace emulator {

void FramebufferEndpoint::handle(Client& client, const emu::RequestHeader& header, const uint8_t*) {
    if (header.operation == emu::OperationMapMemory) {
        eventLog.event("framebuffer %d: screen memory mapped", client.id);
        replyWithDescriptor(client, screen.memoryDescriptor());
        return;
    }
    if (header.operation != emu::OperationIoctl) {
        fail(client, EINVAL);
        return;
    }
    // The ioctl number is identified through the client's layout, which also gives the size of the
    // record that this request carries.
    RequestInfo request = identifyRequest(client.layout, header.argument);
    bool screenInfo = request.request == DeviceRequest::ScreenFixedInfo ||
                      request.request == DeviceRequest::ScreenVariableInfo;
    if (!screenInfo) {
        eventLog.event("framebuffer %d: unknown request 0x%llx refused", client.id,
                       static_cast<unsigned long long>(header.argument));
        fail(client, ENOTTY);
        return;
    }
    // The client's record length must match that size exactly; otherwise the request fails with
    // EINVAL.
    if (header.length != request.recordBytes) {
        fail(client, EINVAL);
        return;
    }
    std::string bytes;
    if (request.request == DeviceRequest::ScreenFixedInfo) {
        fb_fix_screeninfo fix{};
        std::strncpy(fix.id, "emulated OSD", sizeof fix.id - 1);
        fix.smem_len = static_cast<uint32_t>(Screen::bytes);
        fix.type = FB_TYPE_PACKED_PIXELS;
        fix.visual = FB_VISUAL_PSEUDOCOLOR;
        // With one byte per pixel, a line is as many bytes as the screen is wide.
        fix.line_length = Screen::width;
        bytes = screenFixedInfoBytes(client.layout, fix);
    } else {
        fb_var_screeninfo var{};
        var.xres = var.xres_virtual = Screen::width;
        var.yres = var.yres_virtual = Screen::height;
        var.bits_per_pixel = 8;
        // Each colour component is 8 bits wide.
        var.red.length = var.green.length = var.blue.length = 8;
        bytes = screenVariableInfoBytes(client.layout, var);
    }
    reply(client, 0, 0, bytes.data(), bytes.size());
}

} // namespace emulator
