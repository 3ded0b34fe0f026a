// Standard input, output and error held open from the first moment of a run. A
// process started with one of them closed would otherwise give that number to the
// next descriptor it opens (the signal pipe, a display's socket, the terminal
// opened anew), and whatever is then written to standard error, by the program or
// by a library, would land there: read as a signal, or sent to a display server.
#pragma once

namespace platform {

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed (read-only for
// input, write-only for the other two) and leaves the open ones as they are;
// called first thing in a run. A run that cannot have its standard descriptors
// (no /dev/null, as in a bare chroot) ends at once with status 1, with a line on
// standard error when that at least is open: going on would put its own
// descriptors where the standard ones are expected.
void HoldStandardDescriptors();

}  // namespace platform
