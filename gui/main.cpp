#include <QApplication>

#include "main_form.h"
#include "platform/files.h"
#include "platform/single_instance.h"

int main(int argc, char** argv) {
  std::filesystem::path executable = corvane::ExecutablePath();
  if (executable.empty() && argc > 0) {
    executable = std::filesystem::absolute(corvane::PathFromUtf8(argv[0]));
  }
  // A second copy under the same executable file name ends at once, without a message.
  const auto claim = corvane::ClaimSingleInstance(corvane::PathToUtf8(executable.filename()));
  if (!claim) return 0;

  QApplication application(argc, argv);
  corvane::gui::TMainForm mainForm(corvane::gui::SystemMainFormOptions(executable));
  mainForm.show();
  return application.exec();
}
