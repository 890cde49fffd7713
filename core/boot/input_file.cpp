#include "boot/input_file.h"

#include <memory>
#include <utility>

#include "platform/files.h"

namespace corvane {

InputFileSource FileFromDialog(Host& host, FileKind kind, uint64_t maxBytes) {
  return [&host, kind, maxBytes]() -> std::optional<InputFile> {
    std::optional<std::filesystem::path> path = host.ChooseFile(kind);
    if (!path) return std::nullopt;
    std::vector<uint8_t> bytes = ReadWholeFile(*path, maxBytes);
    return InputFile{std::move(*path), std::move(bytes)};
  };
}

InputFileSource GivenFile(InputFile file) {
  // Shared so that the source stays copyable, as std::function needs; the bytes are copied
  // out, since a step may in principle be run again with the same source.
  auto given = std::make_shared<const InputFile>(std::move(file));
  return [given]() -> std::optional<InputFile> { return *given; };
}

}  // namespace corvane
