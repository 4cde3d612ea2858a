// gumbo's own time for the bytes a harvest run parses: each file named, in
// order and repeats included, parsed whole with max_errors = 0 as harvest
// sets it, and freed. Reading the files is not timed. Prints the seconds the
// parses took.
#include <gumbo.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: gumbo_parse FILE...\n");
    return 2;
  }
  std::vector<std::string> pages;
  for (int i = 1; i < argc; ++i) {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(argv[i], error);
    std::ifstream in(argv[i], std::ios::binary);
    std::string& page = pages.emplace_back(error ? 0 : size, '\0');
    if (error || !in.read(page.data(), static_cast<std::streamsize>(page.size()))) {
      std::fprintf(stderr, "gumbo_parse: cannot read %s\n", argv[i]);
      return 1;
    }
  }
  GumboOptions options = kGumboDefaultOptions;
  options.max_errors = 0;
  const auto start = std::chrono::steady_clock::now();
  for (const std::string& page : pages) {
    gumbo_destroy_output(&options, gumbo_parse_with_options(&options, page.data(), page.size()));
  }
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  std::printf("%.6f\n", took.count());
  return 0;
}
