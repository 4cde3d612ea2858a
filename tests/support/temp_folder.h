#pragma once

#include <filesystem>
#include <string_view>

namespace test_support {

// A fresh folder under the system's temporary folder, removed with
// everything in it when this goes.
class TempFolder {
 public:
  // The folder's name starts with `prefix`; throws when it can't be made.
  explicit TempFolder(std::string_view prefix);
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  ~TempFolder();

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace test_support
