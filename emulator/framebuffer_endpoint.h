#pragma once
// The framebuffer "/dev/fb/0": FBIOGET_FSCREENINFO and FBIOGET_VSCREENINFO describe a 720 x 576
// screen of 8 bits per pixel (palettised), and a mapping request hands over the screen memory
// itself. Other requests fail with ENOTTY, as the kernel's do.

#include "emulator/device_endpoint.h"
#include "emulator/screen.h"

namespace emulator {

class FramebufferEndpoint : public DeviceEndpoint {
  public:
    FramebufferEndpoint(EventLoop& eventLoop, Screen& shown)
        : DeviceEndpoint(eventLoop, "framebuffer"), screen(shown) {}

  private:
    void handle(Client& client, const emu::RequestHeader& header, const uint8_t* record) override;
    Screen& screen;
};

} // namespace emulator
