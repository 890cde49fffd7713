#include "cli/command.h"

namespace corvane::cli {

// One factory per command file.
std::unique_ptr<Command> MakeInfoCommand();
std::unique_ptr<Command> MakePortsCommand();
std::unique_ptr<Command> MakeFlashCommand();
std::unique_ptr<Command> MakeBackupCommand();
std::unique_ptr<Command> MakeRestoreCommand();
std::unique_ptr<Command> MakeLoadACommand();
std::unique_ptr<Command> MakeLoadBCommand();

std::span<const CommandEntry> CommandTable() {
  static const CommandEntry table[] = {
      {"info",
       "  info          open the port at 115200 baud, ReplyTimeout 100 ms, send cmdConnect "
       "(address "
       "253, command 1)\n"
       "                as one transaction with Transact's three attempts; print \"type T, version "
       "0xVVVV\" (T decimal,\n"
       "                V four hex digits) on stdout and exit 0; on a link error print its text on "
       "stderr, exit 1\n",
       MakeInfoCommand},
      {"ports",
       "  ports         one line for each of COM1..COM32 that a scan finds available: \"COMn "
       "PATH\";\n"
       "                then one line for each device that discovery finds:\n"
       "                \"device INSTANCE \\\"FRIENDLY NAME\\\" COMn\" (\"-\" when the name is not "
       "the device's)\n",
       MakePortsCommand},
      {"backup",
       "  backup [--dir DIR]\n"
       "                read the device's settings into a new backup file (step 1)\n"
       "    --dir DIR   the folder for the file (default: the current directory); it is named\n"
       "                after the date and time, 2017_11_25_09_05.nast (\"_2\", \"_3\", ... when\n"
       "                that name is taken); the closing message on stdout names it\n",
       MakeBackupCommand},
      {"flash",
       "  flash FILE    load a new firmware image into the device (step 2)\n"
       "    FILE        the \".rom\" image (it takes the place of the file dialog)\n",
       MakeFlashCommand},
      {"restore",
       "  restore FILE [--yes]\n"
       "                write the settings saved in a backup file back into the device (step 3)\n"
       "    FILE        the \".nast\" backup (it takes the place of the file dialog)\n"
       "    --yes       the device has been replugged: do not ask; without it the question is\n"
       "                asked on the terminal (y/N); with no terminal the answer is No (exit 3)\n",
       MakeRestoreCommand},
      {"load-a",
       "  load-a FILE [--clock HZ] [--type N]\n"
       "                load FILE into a device whose bootloader answers on address 240 (generic\n"
       "                loader A); needs --port, such devices are not searched for\n"
       "    --clock HZ  the device's clock frequency, which sets the baud rate (default 7372800:\n"
       "                4800 baud)\n"
       "    --type N    the type code the device must report\n",
       MakeLoadACommand},
      {"load-b",
       "  load-b FILE [--type N --revision N]\n"
       "                load FILE into a device whose bootloader answers on address 241 (generic\n"
       "                loader B) at 115200 baud; needs --port\n"
       "    --type N --revision N\n"
       "                the type code and revision (0-15) the device must report; both or "
       "neither\n",
       MakeLoadBCommand},
  };
  return table;
}

}  // namespace corvane::cli
