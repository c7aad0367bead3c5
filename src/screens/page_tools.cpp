#include "screens/page_tools.h"

#include <cstdio>

namespace vd::screens {

std::string findCountText(const std::optional<webview::FindResult>& result) {
  if (!result) return {};
  if (result->matchCount <= 0) return "No results";
  // The engine may not have placed the selection yet; a count alone still
  // reads as "1 of N" rather than "0 of N".
  const int active = result->activeMatch < 1 ? 1 : (result->activeMatch > result->matchCount ? result->matchCount
                                                                                              : result->activeMatch);
  return std::to_string(active) + " of " + std::to_string(result->matchCount);
}

std::string byteSizeText(std::uint64_t bytes) {
  // Decimal units, as the desktop's file managers show sizes.
  constexpr double kKilo = 1000.0;
  if (bytes < 1000) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
  const char* units[] = {"KB", "MB", "GB", "TB"};
  double value = static_cast<double>(bytes) / kKilo;
  int unit = 0;
  while (value >= kKilo && unit < 3) {
    value /= kKilo;
    ++unit;
  }
  char text[32];
  // One decimal below 10, where it still tells something.
  if (value < 10) {
    std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
  } else {
    std::snprintf(text, sizeof text, "%.0f %s", value, units[unit]);
  }
  return text;
}

std::string downloadText(const webview::Download& download) {
  const std::string name = download.fileName.empty() ? std::string("a file") : download.fileName;
  switch (download.state) {
    case webview::DownloadState::running: {
      // Appended piece by piece: GCC 12 at -O3 takes `" " + std::string`
      // here for an overlapping copy and fails the hardened build.
      std::string text = "Downloading ";
      text += name;
      text += "\u2026";
      if (download.totalBytes > 0 && download.receivedBytes <= download.totalBytes) {
        const auto percent = static_cast<unsigned>(download.receivedBytes * 100 / download.totalBytes);
        if (download.receivedBytes > 0) {
          text += ' ';
          text += std::to_string(percent);
          text += '%';
        }
      } else if (download.receivedBytes > 0) {
        text += ' ';
        text += byteSizeText(download.receivedBytes);
      }
      return text;
    }
    case webview::DownloadState::finished:
      return "Downloaded " + name;
    case webview::DownloadState::failed:
      return "Download failed: " + name;
  }
  return name;
}

}  // namespace vd::screens
