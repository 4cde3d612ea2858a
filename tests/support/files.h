#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace test_support {

// The bytes of a file; throws when it can't be read.
std::string read_file(const std::filesystem::path& path);

// The regular files below `folder`, its subfolders included, whose names end
// in `extension` (".dat"; empty for any), sorted by path, so that a suite's
// cases and a benchmark's pages come in the same order every run. Throws
// when the folder can't be read.
std::vector<std::filesystem::path> files_below(const std::filesystem::path& folder,
                                               std::string_view extension = {});

}  // namespace test_support
