#pragma once

namespace corvane {

// part * 100 / whole rounded to the nearest whole number, an exact half going to the even
// neighbour (for whole = 8: 12, 25, 38, 50, 62, 75, 88, 100). Integer arithmetic, so no
// floating-point rounding mode can change a value. `whole` must be positive.
constexpr int GaugePercent(int part, int whole) {
  const long long scaled = static_cast<long long>(part) * 100;
  long long quotient = scaled / whole;
  const long long twiceRemainder = 2 * (scaled % whole);
  if (twiceRemainder > whole || (twiceRemainder == whole && quotient % 2 != 0)) ++quotient;
  return static_cast<int>(quotient);
}

}  // namespace corvane
