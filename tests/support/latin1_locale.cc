/*
 * Runs the localedef tool to build a locale, then changes the environment of the whole process so
 * that later setlocale calls can find it; LOCPATH stays set until a caller unsets it.
 */
#include "tests/support/latin1_locale.h"

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <system_error>

namespace test_support {

void build_latin1_locale(const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  const std::string command = "localedef -i en_US -f ISO-8859-1 '" +
                              (folder / latin1_locale).string() + "' >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) {
    throw std::runtime_error("localedef could not build " + std::string(latin1_locale) + ": " +
                             command);
  }
  // Set only after a successful build, so a failed one leaves LOCPATH as it was; the 1 replaces an
  // earlier value.
  if (setenv("LOCPATH", folder.c_str(), 1) != 0) {
    throw std::system_error(errno, std::generic_category(), "cannot set LOCPATH");
  }
}

}  // namespace test_support
