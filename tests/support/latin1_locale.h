#pragma once

#include <filesystem>

namespace test_support {

inline constexpr const char* latin1_locale = "en_US.ISO-8859-1";

// Systems seldom ship a single-byte locale any more, so a test builds its
// own: localedef makes latin1_locale in `folder`, and LOCPATH points glibc
// at that folder (C.UTF-8 stays built in). Throws when localedef fails.
void build_latin1_locale(const std::filesystem::path& folder);

}  // namespace test_support
