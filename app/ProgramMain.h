// The program's entry body: answers --help and --version, and decides from the first parameter,
// the single-instance lock and the marker file what this process is (an uninstall run, a wait
// for the uninstaller, a second instance that hands its target to the running one, or the
// running instance itself) and runs that role. Ends with exit code 1 when the file or folder it
// was started on cannot be shown (a second start: when it names nothing) or there is no display
// to show it on, with 2 on a wrong option, else 0.
#pragma once

#include <QString>

// The folder of the running executable, ending with "/": where the marker files
// "MultiInstances.db", "Portable.db" and "lock.bin" are looked for.
QString ExecutableFolder();

int ProgramMain(int argc, char** argv);

// The application's exception handler: drops the exception without a message.
void EmptyExceptionHandler();
