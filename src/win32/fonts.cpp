#include "win32/fonts.h"

namespace vd::win32 {

Fonts::Fonts() {
  DWriteCreateFactory(DWRITE_FACTORY_TYPE_SHARED, __uuidof(IDWriteFactory),
                      reinterpret_cast<IUnknown**>(factory_.GetAddressOf()));
  family_ = L"Tahoma";
  ComPtr<IDWriteFontCollection> fonts;
  if (!factory_ || FAILED(factory_->GetSystemFontCollection(&fonts, FALSE))) return;
  for (const wchar_t* name : {L"Roboto", L"Segoe UI", L"Tahoma"}) {
    UINT32 index = 0;
    BOOL exists = FALSE;
    if (SUCCEEDED(fonts->FindFamilyName(name, &index, &exists)) && exists) {
      family_ = name;
      return;
    }
  }
}

}  // namespace vd::win32
