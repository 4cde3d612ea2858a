#include "output/day_file.h"

#include <fcntl.h>
#include <langinfo.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "common/error.h"

namespace {

constexpr std::string_view name_suffix = "_articles.txt";

// Large enough that a record costs a write or two, small enough that a run
// holds little that a crash could lose.
constexpr std::size_t write_buffer_bytes = std::size_t{64} << 10;

// The platform's line terminator for text files.
constexpr std::string_view line_terminator = "\n";

// The codeset text files are written in under the current locale. The C and
// POSIX locales count as UTF-8: cron runs jobs in them, and a strict ASCII
// file would drop every heading with an accent in it.
const char* locale_codeset() {
  const char* locale = std::setlocale(LC_CTYPE, nullptr);
  if (locale == nullptr || std::strcmp(locale, "C") == 0 || std::strcmp(locale, "POSIX") == 0) {
    return "UTF-8";
  }
  return nl_langinfo(CODESET);
}

bool is_utf8(const char* codeset) {
  return strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "UTF8") == 0;
}

std::string error_text(int error) { return std::strerror(error); }

// Appends `text` to `out` in the encoder's codeset, all of it or nothing.
void encode(iconv_t cd, std::string_view text, std::string& out) {
  const std::size_t start = out.size();
  out.resize(start + text.size() + 16);
  // iconv's interface wants non-const input; it does not write through it.
  char* in = const_cast<char*>(text.data());
  std::size_t in_left = text.size();
  std::size_t used = start;
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  bool shift_reset = false;
  while (true) {
    char* out_ptr = out.data() + used;
    std::size_t out_left = out.size() - used;
    // Once the text is in, one more call ends a stateful codeset's shift.
    const std::size_t rc = shift_reset ? iconv(cd, nullptr, nullptr, &out_ptr, &out_left)
                                       : iconv(cd, &in, &in_left, &out_ptr, &out_left);
    const int error = errno;
    used = out.size() - out_left;
    if (rc == static_cast<std::size_t>(-1) && error == E2BIG) {
      out.resize(out.size() * 2);
      continue;
    }
    // A character the codeset lacks, or one it could only approximate.
    if (rc != 0) {
      out.resize(start);
      throw Error(std::string("a character can't be written in ") + locale_codeset());
    }
    if (shift_reset) {
      break;
    }
    shift_reset = true;
  }
  out.resize(used);
}

}  // namespace

std::string day_file_name(std::time_t when) {
  std::tm local{};
  if (localtime_r(&when, &local) == nullptr) {
    throw Error("cannot tell the local date");
  }
  std::array<char, 32> date{};
  const std::size_t length = std::strftime(date.data(), date.size(), "%Y-%m-%d", &local);
  return std::string(date.data(), length) + std::string(name_suffix);
}

DayFile DayFile::open_for_today() {
  std::string name = day_file_name(std::time(nullptr));
  const char* codeset = locale_codeset();
  IconvHandle encoder;
  if (!is_utf8(codeset)) {
    encoder = open_iconv(codeset, "UTF-8");
  }
  // Hidden and unique, beside the day's name so that the rename stays on the
  // same file system.
  std::string temporary_name = "." + name + ".XXXXXX";
  const int fd = mkostemp(temporary_name.data(), O_CLOEXEC);
  if (fd < 0) {
    throw Error("cannot create " + name + ": " + error_text(errno));
  }
  DayFile file(std::move(name), std::move(temporary_name), fd, std::move(encoder));
  // mkostemp makes the file private; give it the permissions of any file the
  // user creates. The run is single-threaded, so reading the umask by
  // setting it is safe.
  const mode_t mask = umask(0);
  umask(mask);
  if (fchmod(fd, 0666 & ~mask) != 0) {
    throw Error("cannot create " + file.name_ + ": " + error_text(errno));
  }
  return file;
}

DayFile::DayFile(std::string name, std::string temporary_name, int fd, IconvHandle encoder)
    : name_(std::move(name)),
      temporary_name_(std::move(temporary_name)),
      fd_(fd),
      encoder_(std::move(encoder)) {
  buffer_.reserve(write_buffer_bytes * 2);
}

DayFile::DayFile(DayFile&& other) noexcept
    : name_(std::move(other.name_)),
      temporary_name_(std::move(other.temporary_name_)),
      fd_(std::exchange(other.fd_, -1)),
      encoder_(std::move(other.encoder_)),
      buffer_(std::move(other.buffer_)),
      encoded_(std::move(other.encoded_)),
      failure_(std::move(other.failure_)) {
  other.temporary_name_.clear();
}

DayFile::~DayFile() {
  if (fd_ >= 0) {
    ::close(fd_);
  }
  if (!temporary_name_.empty()) {
    ::unlink(temporary_name_.c_str());
  }
}

void DayFile::append_heading(std::string_view text) { append(text, line_terminator); }

void DayFile::append_link(std::string_view link) { append(link, line_terminator); }

void DayFile::append_paragraph(std::string_view text) { append(text, {}); }

void DayFile::append(std::string_view text, std::string_view terminator) {
  if (!failure_.empty()) {
    throw Error(failure_);
  }
  if (encoder_) {
    encoded_.clear();
    encode(encoder_.get(), text, encoded_);
    encode(encoder_.get(), terminator, encoded_);
    buffer_ += encoded_;
  } else {
    // Text is valid UTF-8 throughout, so it goes out as it is.
    buffer_ += text;
    buffer_ += terminator;
  }
  if (buffer_.size() >= write_buffer_bytes) {
    flush();
  }
}

void DayFile::flush() {
  std::size_t written = 0;
  while (written < buffer_.size()) {
    const ssize_t n = ::write(fd_, buffer_.data() + written, buffer_.size() - written);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      fail(errno);
    }
    written += static_cast<std::size_t>(n);
  }
  buffer_.clear();
}

void DayFile::fail(int error) {
  // Part of a piece may have reached the disk, so nothing after this point
  // can be trusted: every later append and the close report it too.
  failure_ = "cannot write " + name_ + ": " + error_text(error);
  throw Error(failure_);
}

void DayFile::close() {
  if (!failure_.empty()) {
    throw Error(failure_);
  }
  flush();
  if (::fsync(fd_) != 0) {
    fail(errno);
  }
  if (::close(std::exchange(fd_, -1)) != 0) {
    fail(errno);
  }
  if (std::rename(temporary_name_.c_str(), name_.c_str()) != 0) {
    fail(errno);
  }
  temporary_name_.clear();
  // Makes the rename itself durable. The file is in place whatever this
  // answers, so a failure here changes nothing for the run.
  const int directory = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory >= 0) {
    ::fsync(directory);
    ::close(directory);
  }
}
