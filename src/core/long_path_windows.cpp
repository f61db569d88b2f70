#include "long_path.h"

#include <string>
#include <system_error>

namespace tallemor {

std::filesystem::path long_path(const std::filesystem::path& path) {
  const std::wstring& text = path.native();
  if (text.starts_with(LR"(\\?\)") || text.starts_with(LR"(\\.\)")) return path;
  std::error_code error;
  // The extended form is taken as it stands: no "..", ".", or "/" is
  // interpreted, so the path is made absolute and normal first.
  const std::wstring normal = std::filesystem::absolute(path, error).lexically_normal().native();
  if (error) return path;
  if (normal.starts_with(LR"(\\)")) return std::filesystem::path(LR"(\\?\UNC\)" + normal.substr(2));
  if (normal.size() >= 3 && normal[1] == L':' && normal[2] == L'\\') return std::filesystem::path(LR"(\\?\)" + normal);
  return path;
}

}  // namespace tallemor

namespace tallemor {

std::filesystem::path shown_path(const std::filesystem::path& path) {
  const std::wstring& text = path.native();
  if (text.starts_with(LR"(\\?\UNC\)")) return std::filesystem::path(LR"(\\)" + text.substr(8));
  if (text.starts_with(LR"(\\?\)")) return std::filesystem::path(text.substr(4));
  return path;
}

}  // namespace tallemor
