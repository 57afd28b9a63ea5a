#pragma once

// A PIN given with -p is in the process's command line, which every user of the machine
// can read while the program runs (/proc/PID/cmdline, ps). Once main has copied its
// arguments it overwrites the PIN in the program's own argument memory, before the
// application object takes the arguments over, so that the PIN can be read there only
// for the moment of the start (and stays in the shell's history: the README says so).

namespace lb {

// Overwrites, with zero bytes, every parameter that follows a -p switch (the PIN switch's
// rule: "-" or "/" plus the letter, either case), through the pointers main was given.
// The number of parameters and every other byte stay.
void overwritePinArguments(int argc, char** argv);

}  // namespace lb
