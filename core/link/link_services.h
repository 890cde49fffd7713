#pragma once

namespace corvane {

class Clock;
class Host;
class PortSystem;
class Priority;

// What a link object needs from its surroundings; each outlives the link object.
struct LinkServices {
  Host& host;
  PortSystem& ports;
  Clock& clock;
  Priority& priority;
};

}  // namespace corvane
