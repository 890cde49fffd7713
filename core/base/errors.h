#pragma once

#include <stdexcept>
#include <string>

namespace corvane {

// A failure whose message is meant for the person at the screen, in the product's words.
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A file that cannot be read, created or written; the message names the file.
class FileError : public Error {
 public:
  using Error::Error;
};

}  // namespace corvane
