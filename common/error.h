#pragma once

#include <stdexcept>
#include <string>

// A failure that ends the run: the entry point prints the message on standard
// error and exits with the status. Inside a block it is just a block failure.
class Error : public std::runtime_error {
 public:
  explicit Error(const std::string& message, int exit_status = 1)
      : std::runtime_error(message), exit_status_(exit_status) {}

  int exit_status() const { return exit_status_; }

 private:
  int exit_status_;
};
