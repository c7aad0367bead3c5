// The system's fonts as DirectWrite sees them, and the UI family picked
// among them.
#pragma once

#include <dwrite.h>

#include <string>

#include "com/ptr.h"

namespace vd::win32 {

class Fonts {
 public:
  Fonts();
  IDWriteFactory* factory() const noexcept { return factory_.Get(); }
  // The family text is set in: the first of Roboto (what the GTK client
  // uses), Segoe UI and Tahoma that is installed.
  const std::wstring& family() const noexcept { return family_; }

 private:
  ComPtr<IDWriteFactory> factory_;
  std::wstring family_;
};

}  // namespace vd::win32
