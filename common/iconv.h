#pragma once

#include <iconv.h>

#include <memory>
#include <type_traits>

#include "common/error.h"

struct IconvCloser {
  void operator()(iconv_t cd) const { iconv_close(cd); }
};
using IconvHandle = std::unique_ptr<std::remove_pointer_t<iconv_t>, IconvCloser>;

// A conversion descriptor from one of glibc's fixed names to another.
inline IconvHandle open_iconv(const char* to, const char* from) {
  iconv_t cd = iconv_open(to, from);
  // NOLINTNEXTLINE(performance-no-int-to-ptr): iconv's documented error value
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    throw Error(std::string("no conversion from ") + from + " to " + to);
  }
  return IconvHandle(cd);
}
