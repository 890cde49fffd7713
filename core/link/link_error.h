#pragma once

#include "base/errors.h"

namespace corvane {

// A failed exchange with the device, carrying the product's text for it.
class LinkError : public Error {
 public:
  using Error::Error;
};

}  // namespace corvane
