// The service cycle as the core runs it, on fake ports: a device that restarts may come back
// under another port name, and the device at another place on the bus may turn up meanwhile.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "base/errors.h"
#include "base/texts.h"
#include "boot/devices_away.h"
#include "boot/location_watch.h"
#include "cli/device_return.h"
#include "platform/files.h"
#include "settings/backup_file.h"
#include "settings/service_cycle.h"
#include "settings_fake_device.h"
#include "support/numbered_entries.h"
#include "support/temp_dir.h"

namespace corvane::testing {
namespace {

constexpr uint8_t kType = 9;
constexpr uint16_t kVersion = 0x1234;

// A ".rom" of two whole pages for the fake device.
std::vector<uint8_t> Rom(uint8_t type = kType, uint16_t version = kVersion) {
  std::vector<uint8_t> bytes(2 * 16384 + 7);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 2048);
  const uint8_t trailer[] = {
      type, static_cast<uint8_t>(version), static_cast<uint8_t>(version >> 8), 0, 0, 0, 0x9D};
  std::copy(std::begin(trailer), std::end(trailer), bytes.end() - 7);
  return bytes;
}

// The devices the system lists. A change scripted for a moment is made once the clock has
// reached it, as a device is listed again some time after it left.
class Listed final : public DeviceList {
 public:
  explicit Listed(FakeClock& clock) : clock_(clock) {}
  std::vector<DeviceEntry> Entries() override {
    if (pending && clock_.NowMs() >= pendingAt) {
      auto change = std::move(pending);
      pending = nullptr;
      change();
    }
    return testing::NumberedAsWindows(entries);
  }
  std::vector<DeviceEntry> entries;
  std::function<void()> pending;
  uint64_t pendingAt = 0;

 private:
  FakeClock& clock_;
};

std::string Errors(const ScriptedHost& host) {
  std::string all;
  for (const std::string& error : host.errors) all += error + "\n";
  return all;
}

DeviceEntry At(int port, const std::string& location) {
  return {"ttyACM" + std::to_string(port - 1),
          "Caldervonite Bootloader (COM" + std::to_string(port) + ")", location, "SN" + location};
}

// A device on a fake port that also answers the firmware update's row programming.
struct PlacedDevice {
  PlacedDevice(FakePortSystem& ports, int port) : device(ports.AddPort(port)) {
    device.type = kType;
    device.version = kVersion;
  }
  FakeSettingsDevice device;
  size_t Count(uint8_t command) const { return device.Requests(command).size(); }
};

// The front end of the test: steps run as they are; the restart is what `restart` makes of the
// machine, and the device is then followed as the command line follows it.
class TestFront final : public CycleFront {
 public:
  TestFront(DeviceList& devices, FakeClock& clock, FakePortSystem& ports)
      : devices_(devices), clock_(clock), ports_(ports) {}

  StepResult RunStep(CyclePhase phase,
                     const std::function<StepResult(StepContext&)>& step) override {
    phases.push_back(phase);
    // As a front end does: an error the step leaves with ends it as Failed.
    try {
      return step(*context);
    } catch (const Error& error) {
      StepResult failed;
      failed.failure = context->failureSoFar;
      failed.message = error.what();
      return failed;
    }
  }
  std::optional<int32_t> WaitForReturn(const DeviceDeparture& departure) override {
    this->departure = departure;
    if (restart) restart();
    if (departure.location.empty()) {
      // Followed by its port, as a port watch would: back once it is listed again.
      clock_.Advance(60000);
      devices_.Entries();
      return departure.port;
    }
    LocationWatch watch(devices_, clock_, departure.location, departure.port,
                        [this](int32_t n) { return ports_.Probe(n); });
    cli::ReturnWait wait;
    wait.cancelled = [](uint64_t elapsed) { return elapsed > 60000; };
    if (cli::WaitForDeviceReturn(watch, clock_, wait) != cli::ReturnResult::Back) {
      return std::nullopt;
    }
    return watch.ReturnedPort();
  }

  StepContext* context = nullptr;
  std::function<void()> restart;
  std::vector<CyclePhase> phases;
  DeviceDeparture departure;

 private:
  DeviceList& devices_;
  FakeClock& clock_;
  FakePortSystem& ports_;
};

class ServiceCycleTest : public ::testing::Test {
 protected:
  ServiceCycleTest() {
    first.device.link = link.get();
    first.device.SetTable({2, {{128, 40}, {400, 200}}, 0x0305});
    link->SetActive(false);
    front.context = &context;
    input.firmware = GivenFile(InputFile{"new.rom", Rom()});
    input.firmwareFor = DeviceIdentity{kType, kVersion};
    input.backupChangedFormat = "changed: %s";
    // A port where nothing answers is given up as a person would give up the wait, so that the
    // test fails rather than waits for ever.
    host.onProcessMessages = [this, start = clock.NowMs()] {
      if (clock.NowMs() - start > 600000) host.PressCancel();
    };
  }

  // The device at 1-1.3 restarts: it leaves COM3 and, 2 s later, is listed at 1-1.3 again as
  // COM`port`, with its settings memory as the update left it, answering as `type`.
  std::function<void()> ReturnsAs(int port, uint8_t type = kType) {
    return [this, port, type] {
      const auto memory = first.device.memory;
      ports.RemovePort(3);
      devices.entries.clear();
      devices.pendingAt = clock.NowMs() + 2000;
      devices.pending = [this, port, type, memory] {
        second = std::make_unique<PlacedDevice>(ports, port);
        second->device.type = type;
        second->device.memory = memory;
        second->device.link = link.get();
        devices.entries.push_back(At(port, "1-1.3"));
      };
    };
  }

  std::vector<std::filesystem::path> Backups() const {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      files.push_back(entry.path().filename());
    }
    return files;
  }

  FakeClock clock;
  FakePortSystem ports{clock};
  // Something on COM1, so that a port the link has not scanned would be swapped for it.
  FakeLine& other = ports.AddPort(1);
  PlacedDevice first{ports, 3};
  ScriptedHost host;
  RecordingPriority priority;
  Listed devices{clock};
  SettingsState settings;
  TempDir dir;
  std::unique_ptr<PlacedDevice> second, stranger;
  std::unique_ptr<TSL_RS> link =
      std::make_unique<TSL_RS>(LinkServices{host, ports, clock, priority});
  StepContext context{*link,
                      host,
                      clock,
                      devices,
                      true,
                      dir.path(),
                      [] { return LocalMoment{2017, 11, 25, 9, 5}; }};
  TestFront front{devices, clock, ports};
  CycleInput input;
};

TEST_F(ServiceCycleTest, TheDeviceBackUnderAnotherPortNameGetsItsOwnSettingsBack) {
  devices.entries = {At(3, "1-1.3")};
  const auto before = first.device.memory;
  front.restart = ReturnsAs(5);
  const CycleResult result = RunServiceCycle(context, settings, input, front);

  EXPECT_EQ(result.phase, CyclePhase::Restore);
  EXPECT_EQ(result.outcome, StepOutcome::Completed) << Errors(host);
  EXPECT_EQ(front.phases,
            (std::vector<CyclePhase>{CyclePhase::Backup, CyclePhase::Flash, CyclePhase::Restore}));
  EXPECT_EQ(front.departure.port, 3);
  EXPECT_EQ(front.departure.location, "1-1.3");
  // Flashed on COM3, restored on COM5; the settings are the ones backed up.
  EXPECT_EQ(first.Count(cmdProgramRow), 16u);
  EXPECT_EQ(first.Count(cmdStoreRegion), 1u);  // the update's settings header only
  ASSERT_TRUE(second);
  EXPECT_GT(second->Count(cmdStoreRegion), 0u);
  EXPECT_TRUE(std::equal(before.begin() + 32, before.end(), second->device.memory.begin() + 32));
  EXPECT_EQ(Backups(), std::vector<std::filesystem::path>{"2017_11_25_09_05.nast"});
  // The context is left as it was found.
  EXPECT_TRUE(context.autoSearch);
  EXPECT_FALSE(context.expectedDevice);
}

TEST_F(ServiceCycleTest, ADeviceTurningUpAtAnotherPlaceIsNotTheOneFollowed) {
  devices.entries = {At(3, "1-1.3")};
  const auto before = first.device.memory;
  // While the device is away, another one is plugged in elsewhere and takes the freed COM3;
  // the device itself comes back as COM4.
  front.restart = [this, restart = ReturnsAs(4)] {
    restart();
    stranger = std::make_unique<PlacedDevice>(ports, 3);
    stranger->device.link = link.get();
    devices.entries.push_back(At(3, "1-1.7"));
  };
  const CycleResult result = RunServiceCycle(context, settings, input, front);

  EXPECT_EQ(result.outcome, StepOutcome::Completed) << Errors(host);
  EXPECT_TRUE(stranger->device.requests.empty());
  ASSERT_TRUE(second);
  EXPECT_TRUE(std::equal(before.begin() + 32, before.end(), second->device.memory.begin() + 32));
}

TEST_F(ServiceCycleTest, AnotherTypeAnsweringAtThePlaceGetsNothing) {
  devices.entries = {At(3, "1-1.3")};
  front.restart = ReturnsAs(5, kType + 1);
  const CycleResult result = RunServiceCycle(context, settings, input, front);

  EXPECT_EQ(result.phase, CyclePhase::Restore);
  EXPECT_EQ(result.outcome, StepOutcome::Failed);
  EXPECT_EQ(result.failure, FailureReason::AnotherDevice);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->device.Commands(), std::vector<uint8_t>{cmdConnect});
  EXPECT_EQ(result.backupFile, dir.path() / "2017_11_25_09_05.nast");
}

TEST_F(ServiceCycleTest, AnImageForAnotherDeviceEndsTheCycleBeforeABlockIsRead) {
  devices.entries = {At(3, "1-1.3")};
  input.firmwareFor = DeviceIdentity{kType, kVersion + 1};
  const CycleResult result = RunServiceCycle(context, settings, input, front);

  EXPECT_EQ(result.phase, CyclePhase::Backup);
  EXPECT_EQ(result.failure, FailureReason::AnotherDevice);
  EXPECT_EQ(first.device.Commands(), std::vector<uint8_t>{cmdConnect});
  EXPECT_TRUE(Backups().empty());
  EXPECT_FALSE(context.expectedDevice);
}

// Settings the restore would refuse are known the moment they are saved: the firmware is not
// loaded over them, and the file keeps them.
struct UnrestorableCount {
  int32_t count;
  std::string_view error;
};
void PrintTo(const UnrestorableCount& c, std::ostream* out) {
  *out << "RegionCount " << c.count;
}
class UnrestorableBackupCycleTest : public ServiceCycleTest,
                                    public ::testing::WithParamInterface<UnrestorableCount> {};

TEST_P(UnrestorableBackupCycleTest, EndsTheCycleBeforeTheFlash) {
  devices.entries = {At(3, "1-1.3")};
  first.device.SetTable({GetParam().count, {{128, 40}, {400, 200}}, 0x0305});
  const CycleResult result = RunServiceCycle(context, settings, input, front);

  EXPECT_EQ(result.phase, CyclePhase::Backup);
  EXPECT_EQ(result.outcome, StepOutcome::Failed);
  EXPECT_EQ(result.failure, FailureReason::NothingWritten);
  EXPECT_EQ(host.errors, std::vector<std::string>{std::string(GetParam().error)});
  EXPECT_EQ(first.Count(cmdErasePage) + first.Count(cmdProgramRow) + first.Count(cmdStoreRegion),
            0u);
  EXPECT_EQ(Backups(), std::vector<std::filesystem::path>{"2017_11_25_09_05.nast"});
  EXPECT_EQ(result.backupFile, dir.path() / "2017_11_25_09_05.nast");
}

INSTANTIATE_TEST_SUITE_P(Counts, UnrestorableBackupCycleTest,
                         ::testing::Values(UnrestorableCount{0, text::kNoBackupRegions},
                                           UnrestorableCount{-5, text::kNoBackupRegions},
                                           UnrestorableCount{15, text::kTooManyRegions}));

TEST_F(ServiceCycleTest, ABackupFileChangedMeanwhileIsNotUsedAndTheSavedBytesAreKept) {
  devices.entries = {At(3, "1-1.3")};
  front.restart = [this, restart = ReturnsAs(5)] {
    restart();
    const std::vector<uint8_t> spoiled(kBackupFileSize, 0x55);
    WriteFileAtomically(dir.path() / "2017_11_25_09_05_1-1.3.nast", spoiled);
  };
  context.run.backupNameTag = "1-1.3";  // named as under --all
  const auto before = first.device.memory;
  const CycleResult result = RunServiceCycle(context, settings, input, front);

  EXPECT_EQ(result.phase, CyclePhase::Restore);
  EXPECT_NE(result.outcome, StepOutcome::Completed);
  EXPECT_TRUE(result.backupFileChanged);
  EXPECT_EQ(result.backupFile, dir.path() / "2017_11_25_09_05_1-1.3.nast");
  EXPECT_EQ(result.savedAgain, dir.path() / "2017_11_25_09_05_1-1.3_2.nast");
  // The bytes the backup read, not the file as it is now.
  const BackupContents again =
      ReadBackupFile(ReadWholeFile(result.savedAgain, kMaxBackupFileReadSize));
  EXPECT_TRUE(again.image == std::vector<uint8_t>(before.begin() + 32, before.end()));
  ASSERT_TRUE(second);
  EXPECT_EQ(second->Count(cmdPrepareRegion), 0u);
}

TEST_F(ServiceCycleTest, WithoutALocationTheDeviceIsFollowedOnItsPort) {
  devices.entries = {At(3, "")};
  front.restart = [this] {
    const auto memory = first.device.memory;
    ports.RemovePort(3);
    devices.entries.clear();
    devices.pendingAt = clock.NowMs() + 1000;
    devices.pending = [this, memory] {
      second = std::make_unique<PlacedDevice>(ports, 3);
      second->device.memory = memory;
      second->device.link = link.get();
      devices.entries.push_back(At(3, ""));
    };
  };
  const CycleResult result = RunServiceCycle(context, settings, input, front);
  EXPECT_EQ(result.outcome, StepOutcome::Completed) << Errors(host);
  EXPECT_EQ(front.departure.port, 3);
  ASSERT_TRUE(second);
  EXPECT_GT(second->Count(cmdStoreRegion), 0u);
}

// Two devices the system names no place for restart together: either may come back on the
// other's port name, so what answers there gets nothing, and the cycle says why.
TEST_F(ServiceCycleTest, WithoutALocationADeviceAwayWithAnotherGetsNothing) {
  devices.entries = {At(3, "")};
  std::optional<DevicesAway::Absence> otherAway;
  front.restart = [this, &otherAway] {
    otherAway.emplace(*context.run.devicesAway);
    const auto memory = first.device.memory;
    ports.RemovePort(3);
    devices.entries.clear();
    devices.pendingAt = clock.NowMs() + 1000;
    devices.pending = [this, memory] {
      second = std::make_unique<PlacedDevice>(ports, 3);
      second->device.memory = memory;
      second->device.link = link.get();
      devices.entries.push_back(At(3, ""));
    };
  };
  const CycleResult result = RunServiceCycle(context, settings, input, front);
  EXPECT_EQ(result.phase, CyclePhase::Wait);
  EXPECT_EQ(result.outcome, StepOutcome::Failed);
  EXPECT_EQ(result.failure, FailureReason::SettingsIncomplete);
  EXPECT_TRUE(result.returnUntold);
  ASSERT_TRUE(second);
  EXPECT_TRUE(second->device.requests.empty());
}

// At its place on the bus a device is told apart whoever else is away.
TEST_F(ServiceCycleTest, AtItsPlaceADeviceAwayWithAnotherGetsItsSettingsBack) {
  devices.entries = {At(3, "1-1.3")};
  std::optional<DevicesAway::Absence> otherAway;
  front.restart = [this, &otherAway, restart = ReturnsAs(5)] {
    otherAway.emplace(*context.run.devicesAway);
    restart();
  };
  const CycleResult result = RunServiceCycle(context, settings, input, front);
  EXPECT_EQ(result.outcome, StepOutcome::Completed) << Errors(host);
  EXPECT_FALSE(result.returnUntold);
}

TEST(DevicesAwayTest, AnAbsenceIsAloneOnlyWhenNoOtherOverlapsIt) {
  DevicesAway board;
  auto first = std::make_optional<DevicesAway::Absence>(board);
  EXPECT_TRUE(first->Alone());
  {
    // Back before the first is: the overlap still counts for the first.
    const DevicesAway::Absence second(board);
    EXPECT_FALSE(second.Alone());
  }
  EXPECT_FALSE(first->Alone());
  first.reset();
  // After everyone is back, the next one is alone again.
  const DevicesAway::Absence third(board);
  EXPECT_TRUE(third.Alone());
}

TEST(LocationWatchTest, FollowsThePlaceNotThePort) {
  struct Case {
    const char* what;
    std::vector<DeviceEntry> back;  // the list once the device is back
    std::optional<int32_t> port;    // where it is found
  };
  const Case cases[] = {
      {"same port", {At(3, "1-1.3")}, 3},
      {"another port", {At(6, "1-1.3")}, 6},
      {"names swapped with a neighbour", {At(4, "1-1.3"), At(3, "1-1.4")}, 4},
      {"only another device is back", {At(3, "1-1.4")}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeClock clock;
    Listed devices(clock);
    devices.entries = {At(3, "1-1.3"), At(4, "1-1.4")};
    LocationWatch watch(devices, clock, "1-1.3", 3, nullptr);
    EXPECT_TRUE(watch.Present());
    devices.entries.clear();
    EXPECT_FALSE(watch.Present());
    devices.entries = c.back;
    EXPECT_EQ(watch.Present(), c.port.has_value());
    EXPECT_EQ(watch.ReturnedPort(), c.port);
  }
}

TEST(LocationWatchTest, ADeviceBackUnderAnotherNameBetweenTwoLooksHasLeftAndIsBack) {
  FakeClock clock;
  Listed devices(clock);
  devices.entries = {At(3, "1-1.3")};
  std::vector<int32_t> probed;
  LocationWatch watch(devices, clock, "1-1.3", 3, [&probed](int32_t n) {
    probed.push_back(n);
    return probed.size() > 1;  // its port opens from the second try
  });
  EXPECT_TRUE(watch.Present());
  devices.entries = {At(7, "1-1.3")};
  EXPECT_FALSE(watch.Present());
  EXPECT_FALSE(watch.Present());
  EXPECT_TRUE(watch.Present());
  EXPECT_EQ(watch.ReturnedPort(), 7);
  EXPECT_EQ(probed, (std::vector<int32_t>{7, 7}));
}

}  // namespace
}  // namespace corvane::testing
