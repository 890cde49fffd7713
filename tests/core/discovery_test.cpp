// Finding the device's port and waiting for its bootloader.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "base/errors.h"
#include "base/texts.h"
#include "boot/device_connection.h"
#include "boot/location_watch.h"
#include "boot/step_opening.h"
#include "boot_test_fixture.h"
#include "link/open_failure_advice.h"

namespace corvane::testing {
namespace {

// The port comes from the list's entry, never from the text of its name: a product string is
// the device's own and may hold anything, "COM" and digits included.
TEST(FindDevicePortTest, TakesThePortTheListFoundNotOneInTheName) {
  BootFixture f({3, 5}, 5);
  DeviceEntry entry{"ttyACM4", "Caldervonite (COM3) (COM5)", "1-1.2", ""};
  entry.port = 5;
  f.devices.entries = {entry};
  auto context = f.Context();
  EXPECT_TRUE(FindDevicePort(context));
  EXPECT_EQ(f.link->PortNumber, 5);
  EXPECT_EQ(f.ports.opened, std::vector<int>{5});
}

TEST(FindDevicePortTest, AutoSearchOffTouchesNothing) {
  BootFixture f;
  f.link->PortNumber = 5;
  auto context = f.Context(false);
  EXPECT_TRUE(FindDevicePort(context));
  EXPECT_EQ(f.devices.reads, 0);
  EXPECT_TRUE(f.ports.opened.empty());
  EXPECT_EQ(f.link->PortNumber, 5);
  EXPECT_TRUE(f.host.errors.empty());
}

TEST(FindDevicePortTest, OpensTheNamedPortAt115200) {
  BootFixture f({1, 3}, 3);
  f.link->BaudRate = 9600;
  auto context = f.Context();
  EXPECT_TRUE(FindDevicePort(context));
  EXPECT_EQ(f.link->PortNumber, 3);
  EXPECT_TRUE(f.link->Opened);
  EXPECT_EQ(f.link->BaudRate, 115200);
  EXPECT_EQ(f.ports.Line(3).settings.baudRate, 115200u);
  EXPECT_EQ(f.ports.opened, std::vector<int>{3});
  EXPECT_TRUE(f.host.errors.empty());
}

TEST(FindDevicePortTest, FirstMatchingEntryWithAnAvailablePortWins) {
  BootFixture f({3, 4}, 3);
  f.devices.entries = {{"a", "USB Serial (COM4)", "", ""},               // not the device
                       {"b", "Caldervonite Bootloader (COM5)", "", ""},  // not present at the scan
                       {"c", "Caldervonite Bootloader (COM3)", "", ""},
                       {"d", "Caldervonite Bootloader (COM4)", "", ""}};
  auto context = f.Context();
  EXPECT_TRUE(FindDevicePort(context));
  EXPECT_EQ(f.link->PortNumber, 3);
  // COM5 was skipped without an open (which would have fallen back to COM3), COM4 never tried.
  EXPECT_EQ(f.ports.opened, std::vector<int>{3});
}

// Windows keeps an instance key for every socket a device was ever plugged into: a device
// whose port is not on the machine is not attached, one whose port is held or locked is.
TEST(AttachedDevicesTest, OnlyDevicesWhosePortIsNotOnTheMachineAreLeftOut) {
  BootFixture f({3, 5, 7}, 3);
  f.ports.refused[5] = FakePortSystem::Refusal(OpenFailureKind::Busy);
  f.ports.refused[7] = FakePortSystem::Refusal(OpenFailureKind::PermissionDenied);
  f.ports.refused[9] = FakePortSystem::Refusal(OpenFailureKind::NoSuchDevice);
  f.devices.entries = {{"a", "Caldervonite Bootloader (COM9)", "1-1.1", ""},
                       {"b", "Caldervonite Bootloader (COM3)", "1-1.2", ""},
                       {"c", "Caldervonite Bootloader (COM5)", "1-1.3", ""},
                       {"d", "Caldervonite Bootloader (COM7)", "1-1.4", ""}};
  std::vector<std::string> locations;
  for (const ListedDevice& device : AttachedDevices(f.devices, f.ports)) {
    locations.push_back(device.location);
  }
  EXPECT_EQ(locations, (std::vector<std::string>{"1-1.2", "1-1.3", "1-1.4"}));
}

// A list that shows a device only while it is plugged in (sysfs) names a device there even when
// its port cannot be found: it is kept, to be served or said why not. Entries without a port
// number are the unnumbered ones, never guessed from their names.
TEST(AttachedDevicesTest, ADevicePresentByItsListIsKeptWhateverItsPort) {
  BootFixture f({3}, 3);
  DeviceEntry present{"ttyACM8", "Caldervonite Bootloader (COM9)", "1-1.9", "", 9, true};
  DeviceEntry unnumbered{"ttyACM0", "Caldervonite (COM3) Bootloader", "1-1.1", "", std::nullopt,
                         true};
  DeviceEntry other{"ttyACM2", "Caldervonite COMBO (COM3)", "1-1.3", "", 3, true};
  f.devices.entries = {present, unnumbered, other};
  const std::vector<DeviceEntry> entries = f.devices.Entries();
  std::vector<std::pair<int32_t, std::string>> attached;
  for (const ListedDevice& device : AttachedDevices(entries, f.ports)) {
    attached.emplace_back(device.port, device.location);
  }
  EXPECT_EQ(attached, (std::vector<std::pair<int32_t, std::string>>{{9, "1-1.9"}, {3, "1-1.3"}}));
  const std::vector<UnnumberedDevice> seen = UnnumberedDevices(entries);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].instance, "ttyACM0");
  EXPECT_EQ(seen[0].location, "1-1.1");

  // The cycle follows each device by its place with the port the list found, not its name's.
  EXPECT_EQ(PortAtLocation(f.devices, "1-1.3"), 3);
  EXPECT_EQ(PortAtLocation(f.devices, "1-1.1"), std::nullopt);
  EXPECT_EQ(LocationOfPort(f.devices, 3), "1-1.3");
}

TEST(FindDevicePortTest, AThreeDigitPortIsNeverTakenForItsFirstTwoDigits) {
  // COM12 is another device; the entry naming COM123 counts as not available.
  BootFixture f({3, 12}, 3);
  f.devices.entries = {{"a", "Caldervonite Bootloader (COM123)", "", ""},
                       {"b", "Caldervonite Bootloader (COM3)", "", ""}};
  auto context = f.Context();
  EXPECT_TRUE(FindDevicePort(context));
  EXPECT_EQ(f.link->PortNumber, 3);
  EXPECT_EQ(f.ports.opened, std::vector<int>{3});
}

TEST(FindDevicePortTest, FailedSearchSaysSoAndLeavesNothingOpen) {
  const struct {
    const char* why;
    std::vector<DeviceEntry> entries;
  } cases[] = {
      {"no entries", {}},
      {"not the device", {{"a", "USB Serial (COM3)", "", ""}}},
      {"COM33 not present", {{"a", "Caldervonite Bootloader (COM33)", "", ""}}},
      {"COM257 is no port", {{"a", "Caldervonite Bootloader (COM257)", "", ""}}},
      {"port not present", {{"a", "Caldervonite Bootloader (COM9)", "", ""}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    BootFixture f({1, 3}, 3);
    f.link->PortNumber = 1;
    f.link->OpenPort(1);  // left open by an earlier step: the scan closes it
    f.ports.opened.clear();
    f.devices.entries = c.entries;
    auto context = f.Context();
    EXPECT_FALSE(FindDevicePort(context));
    EXPECT_EQ(f.host.errors, std::vector<std::string>{std::string(text::kDeviceNotFound)});
    EXPECT_TRUE(f.ports.opened.empty());
    EXPECT_FALSE(f.link->Opened);
    EXPECT_EQ(f.link->PortNumber, 1);
  }
}

TEST(FindDevicePortTest, NoPortAtAllIsNotFound) {
  BootFixture f({3}, 3);
  f.ports.RemovePort(3);
  auto context = f.Context();
  EXPECT_FALSE(FindDevicePort(context));
  EXPECT_EQ(f.host.errors.back(), text::kDeviceNotFound);
  EXPECT_TRUE(f.ports.opened.empty());
}

// A device whose name holds no port and that the system gave none is passed over; it never
// ends the search for the others.
TEST(FindDevicePortTest, AnEntryWithoutAPortIsPassedOver) {
  BootFixture f({3}, 3);
  f.devices.entries = {{"a", "Caldervonite COMBO", "", ""}, {"b", "Caldervonite (COM3)", "", ""}};
  auto context = f.Context();
  EXPECT_TRUE(FindDevicePort(context));
  EXPECT_EQ(f.link->PortNumber, 3);
  EXPECT_EQ(f.ports.opened, std::vector<int>{3});
  EXPECT_TRUE(f.host.errors.empty());
}

// Windows numbers USB serial devices far above the probed table COM1..COM32.
TEST(FindDevicePortTest, APortAboveTheTableIsProbedAndOpened) {
  BootFixture f({1, 45}, 45);
  f.devices.entries = {{"a", "Caldervonite Bootloader (COM45)", "", ""}};
  auto context = f.Context();
  EXPECT_TRUE(FindDevicePort(context));
  EXPECT_EQ(f.link->PortNumber, 45);
  EXPECT_TRUE(f.link->Opened);
  EXPECT_EQ(f.ports.opened, std::vector<int>{45});
}

// The system refusing the port a device entry names: the search fails as before, opening
// nothing, and says why under its message; the link keeps the reason.
TEST(FindDevicePortTest, ARefusedDevicePortIsExplainedUnderTheMessage) {
  const struct {
    const char* why;
    int refusedPort;
    OpenFailureKind kind;
    std::string devicePort;
    bool explained;
  } cases[] = {
      {"no rights to the device's port", 3, OpenFailureKind::PermissionDenied, "COM3", true},
      {"held by another program", 3, OpenFailureKind::Busy, "COM3", true},
      {"a port the device list does not name", 1, OpenFailureKind::PermissionDenied, "COM9", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    BootFixture f({1, 3}, 3);
    const OpenFailure refusal = FakePortSystem::Refusal(c.kind);
    f.ports.refused[c.refusedPort] = refusal;
    f.devices.entries = {{"a", "Caldervonite Bootloader (" + c.devicePort + ")", "", ""}};
    auto context = f.Context();
    EXPECT_FALSE(FindDevicePort(context));
    std::string expected(text::kDeviceNotFound);
    if (c.explained) expected += '\n' + OpenFailureAdvice(refusal);
    EXPECT_EQ(f.host.errors, std::vector<std::string>{expected});
    EXPECT_TRUE(f.ports.opened.empty());
    EXPECT_EQ(f.link->LastOpenFailure().has_value(), c.explained);
    if (c.explained) {
      EXPECT_EQ(f.link->LastOpenFailure()->kind, c.kind);
    }
  }

  // A later entry whose port is free still wins, without a message.
  BootFixture f({1, 3}, 3);
  f.ports.refused[3] = FakePortSystem::Refusal(OpenFailureKind::PermissionDenied);
  f.devices.entries = {{"a", "Caldervonite Bootloader (COM3)", "", ""},
                       {"b", "Caldervonite Bootloader (COM1)", "", ""}};
  auto context = f.Context();
  EXPECT_TRUE(FindDevicePort(context));
  EXPECT_TRUE(f.host.errors.empty());
  EXPECT_EQ(f.link->PortNumber, 1);
}

// What a step is handed back when its opening ends: the reason a refused port gave, and
// nothing of the kind once the device has answered.
TEST(OpenStepTest, TheResultSaysWhyTheSystemRefusedThePort) {
  {
    SCOPED_TRACE("the search found the device's port refused");
    BootFixture f;
    f.ports.refused[3] = FakePortSystem::Refusal(OpenFailureKind::PermissionDenied);
    auto context = f.Context();
    const StepOpening opening = OpenStep(context);
    EXPECT_FALSE(opening.device);
    EXPECT_EQ(opening.result.outcome, StepOutcome::Failed);
    EXPECT_FALSE(opening.result.device);
    ASSERT_TRUE(opening.result.portFailure);
    EXPECT_EQ(opening.result.portFailure->kind, OpenFailureKind::PermissionDenied);
  }
  {
    SCOPED_TRACE("another program took the port while the loop waited, then Cancel");
    BootFixture f;
    f.device.silent[cmdConnect] = 100;
    f.host.onProcessMessages = [&f] {
      // Another program takes the port; once reopening it has failed, the person gives up.
      if (f.link->LastOpenFailure()) f.host.PressCancel();
      f.ports.refused[3] = FakePortSystem::Refusal(OpenFailureKind::Busy);
    };
    auto context = f.Context();
    const StepOpening opening = OpenStep(context);
    EXPECT_FALSE(opening.device);
    EXPECT_EQ(opening.result.outcome, StepOutcome::Cancelled);
    ASSERT_TRUE(opening.result.portFailure);
    EXPECT_EQ(opening.result.portFailure->kind, OpenFailureKind::Busy);
    EXPECT_FALSE(f.host.progress.alive);
    EXPECT_FALSE(f.link->Opened);
  }
  {
    SCOPED_TRACE("the port came back and the device answered");
    BootFixture f;
    f.device.silent[cmdConnect] = 3;
    int failedProbes = 0;
    f.host.onProcessMessages = [&f, &failedProbes] {
      // Refused for the first reopening only.
      if (++failedProbes == 1) {
        f.ports.refused[3] = FakePortSystem::Refusal(OpenFailureKind::Busy);
      } else {
        f.ports.refused.erase(3);
      }
    };
    auto context = f.Context();
    const StepOpening opening = OpenStep(context);
    ASSERT_TRUE(opening.device);
    EXPECT_EQ(opening.result.outcome, StepOutcome::Completed);
    EXPECT_EQ(opening.result.device, (DeviceIdentity{7, 0x0203}));
    EXPECT_FALSE(opening.result.portFailure);
  }
}

class ConnectTest : public ::testing::Test {
 protected:
  ConnectTest() { f.link->PortNumber = 3; }
  bool Connect() {
    auto context = f.Context(false);
    identity = ConnectToDevice(context, progress);
    return identity.has_value();
  }
  std::vector<std::vector<uint8_t>> Writes() { return f.ports.Line(3).Writes(); }
  size_t Sleeps(uint32_t ms) {
    const auto& s = f.clock.Sleeps();
    return static_cast<size_t>(std::count(s.begin(), s.end(), ms));
  }

  BootFixture f;
  std::unique_ptr<ProgressWindow> progress;
  std::optional<DeviceIdentity> identity;
};

TEST_F(ConnectTest, AnsweredProbeLeavesPortOpenAndWindowUp) {
  f.link->BaudRate = 9600;
  EXPECT_TRUE(Connect());
  ASSERT_TRUE(progress);
  EXPECT_TRUE(f.host.progress.alive);
  EXPECT_TRUE(f.host.progress.cancelVisible);
  EXPECT_FALSE(f.host.progress.gaugeVisible);
  EXPECT_EQ(f.host.progress.labels, std::vector<std::string>{std::string(text::kCannotConnect)});
  EXPECT_TRUE(f.link->Opened);
  EXPECT_EQ(f.link->BaudRate, 115200);
  EXPECT_EQ(f.link->ReplyTimeout, 100);
  EXPECT_EQ(Writes(), (std::vector<std::vector<uint8_t>>{{0x06, 0xFD, 0x01, 0x00, 0x01, 0xFB}}));
  // Type and version come from the reply that ended the wait.
  EXPECT_EQ(identity, (DeviceIdentity{7, 0x0203}));
}

TEST_F(ConnectTest, RepeatsEveryThreeSecondsReopeningThePortBeforeEachPause) {
  f.device.silent[cmdConnect] = 6;  // two probes of Transact's three attempts each
  EXPECT_TRUE(Connect());
  EXPECT_EQ(Writes().size(), 7u);  // 3 + 3 unanswered, then the answered one
  EXPECT_EQ(Sleeps(3000), 2u);
  EXPECT_EQ(f.ports.opened, (std::vector<int>{3, 3, 3}));
  for (const auto& r : f.device.requests) EXPECT_EQ(r.replyTimeout, 100);
  // Each reopening (its input purge) comes before the pause, so 3000 ms before the next probe.
  const auto& events = f.ports.Line(3).Events();
  std::vector<uint64_t> writes, purges;
  for (const auto& e : events) {
    if (e.kind == LineEvent::Write) writes.push_back(e.at);
    if (e.kind == LineEvent::PurgeInput) purges.push_back(e.at);
  }
  for (size_t probe : {3u, 6u}) {
    SCOPED_TRACE(probe);
    EXPECT_GE(writes[probe] - writes[probe - 1], 3000u);
    EXPECT_TRUE(std::any_of(purges.begin(), purges.end(), [&](uint64_t at) {
      return at > writes[probe - 1] && at + 3000 <= writes[probe];
    }));
  }
}

TEST_F(ConnectTest, CancelStopsAfterTheFailedProbeWithoutPausing) {
  f.device.silent[cmdConnect] = 100;
  f.host.onProcessMessages = [this] { f.host.PressCancel(); };
  EXPECT_FALSE(Connect());
  EXPECT_EQ(Writes().size(), 3u);  // the probe that was under way is finished
  EXPECT_EQ(Sleeps(3000), 0u);
  EXPECT_TRUE(progress);  // the caller frees it
  EXPECT_TRUE(f.link->Opened);
  EXPECT_TRUE(f.host.errors.empty());
}

TEST_F(ConnectTest, CancelPressedDuringAnAnsweredProbeStillConnects) {
  f.host.onProcessMessages = [this] { f.host.PressCancel(); };
  EXPECT_TRUE(Connect());
  EXPECT_TRUE(progress->Cancelled());
}

TEST_F(ConnectTest, CancelAfterSeveralProbes) {
  f.device.silent[cmdConnect] = 100;
  f.host.onProcessMessages = [this] {
    if (f.ports.Line(3).Writes().size() >= 7) f.host.PressCancel();
  };
  EXPECT_FALSE(Connect());
  EXPECT_EQ(Writes().size(), 9u);
  EXPECT_EQ(Sleeps(3000), 2u);
}

}  // namespace
}  // namespace corvane::testing
