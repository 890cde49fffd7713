#include "platform/translation.h"

namespace corvane {

void UseUserLanguage(const char* /*domain*/) {}

const char* Tr(const char* english) {
  return english;
}

}  // namespace corvane
