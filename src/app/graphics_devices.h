// Whether this machine can draw in hardware.
//
// Without a GPU, Mesa still offers GL, emulated on the CPU (llvmpipe), and
// GTK and the engine both take it and pay for the emulation: GTK loads and
// sets up the emulator before its first frame, and the engine paints pages
// through it. The hosts choose their CPU paths on such a machine instead.
#pragma once

#include <filesystem>

namespace vd::app {

// A DRM render node (dri/renderD*), which every kernel driver that renders
// offers, or the device of NVIDIA's own driver (nvidia0, …), under `devices`
// (normally /dev). A display-only device (dri/card* alone: simpledrm, a VM's
// plain frame buffer) does not count.
bool hasGpuDevice(const std::filesystem::path& devices = "/dev");

}  // namespace vd::app
