// Owned COM references for the Direct2D, DirectWrite, WIC and UI Automation
// objects the host holds.
#pragma once

#include <wrl/client.h>

namespace vd::win32 {

template <typename Interface>
using Com = Microsoft::WRL::ComPtr<Interface>;

}  // namespace vd::win32
